// The OpenAPI description the program writes (tarvento-server --openapi): valid against the
// OpenAPI 3.0 JSON schema, and saying of every event what the catalogue declares.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "app/event_handlers.h"
#include "app/server_controller.h"
#include "server/changes/change_route.h"
#include "server/event_catalogue.h"
#include "server/openapi.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

using Json = nlohmann::ordered_json;
using server::DataMode;
using server::EventDef;
using server::HttpMethod;
using server::ParamDef;
using server::ParamDirection;
using server::ParamType;

// Every path item is expected to carry an operation for each of these five methods, whether or not
// the event accepts that method.
constexpr HttpMethod kMethods[] = {HttpMethod::Get, HttpMethod::Post, HttpMethod::Put,
                                   HttpMethod::Patch, HttpMethod::Delete};

// Path items key their operations by lower-case method names ("get", "post" below), so method
// names are lowered before lookup; each char goes through unsigned char so bytes above 127 never
// reach tolower as negative values.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path key of an event is "/" + group + "/" + name; group "mobile" and name "getCliente" give
// "/mobile/getCliente", the path the broken-document cases edit.
std::string pathOf(const EventDef& e) {
    return "/" + std::string(e.group) + "/" + std::string(e.name);
}

// The JSON type a client reads or writes for each catalogue type: inputs all travel as text
// except those a JSON schema can say more of; float inputs keep their decimal comma.
std::string expectedJsonType(ParamType type, bool input) {
    switch (type) {
        case ParamType::Integer:
            return "integer";
        case ParamType::Boolean:
            return "boolean";
        // The same Float parameter is "string" as a query input but "number" in an answer; any
        // type not listed falls to "string" both ways.
        case ParamType::Float:
            return input ? "string" : "number";
        default:
            return "string";
    }
}

// Follows one level of "$ref" only, and only the local form: dropping the leading '#' turns
// "#/a/b" into the pointer "/a/b"; at() throws when the target is absent, which fails the test.
const Json& resolve(const Json& doc, const Json& node) {
    if (!node.contains("$ref"))
        return node;
    std::string target = node["$ref"].get<std::string>();
    return doc.at(Json::json_pointer(target.substr(1)));
}

// Every "$ref" anywhere in `node`.
void collectRefs(const Json& node, std::vector<std::string>& refs) {
    // A "$ref" member with a string value is recorded and not descended into; every other member
    // and array item is walked recursively.
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "$ref" && it.value().is_string())
                refs.push_back(it.value().get<std::string>());
            else
                collectRefs(it.value(), refs);
        }
    } else if (node.is_array()) {
        for (const Json& item : node)
            collectRefs(item, refs);
    }
}

TEST(ApiDescription, SaysOfEveryEventWhatTheCatalogueDeclares) {
    // The registry holds the handlers the program registers, and is used below only to tell
    // implemented events (no 501 answer) from unimplemented ones.
    const Json doc = apiDescription();
    server::EventRegistry registry;
    registerEventHandlers(registry);
    const Json& paths = doc.at("paths");
    std::set<std::string> operationIds;

    for (const EventDef& event : server::eventCatalogue()) {
        SCOPED_TRACE(pathOf(event));
        ASSERT_TRUE(paths.contains(pathOf(event)));
        const Json& item = paths[pathOf(event)];

        // Inputs: the declared in and in-out parameters, with direction and type, as query
        // parameters; the shared welcome message and access tag besides.
        std::map<std::string, const Json*> query;
        std::set<std::string> shared;
        // Parameters reached through "$ref" are the shared ones and are recorded as "in:name";
        // inline ones are keyed by name so that each declared input can be checked against its own
        // entry.
        for (const Json& p : item.at("parameters")) {
            const Json& param = resolve(doc, p);
            if (p.contains("$ref"))
                shared.insert(param.at("in").get<std::string>() + ":" +
                              param.at("name").get<std::string>());
            else
                query[param.at("name").get<std::string>()] = &param;
        }
        // Four shared parameters: the welcome message and the access tag, each accepted both in
        // the query string and as a header.
        EXPECT_EQ(shared, (std::set<std::string>{"query:dwwelcomemessage", "query:dwaccesstag",
                                                 "header:dwwelcomemessage", "header:dwaccesstag"}));
        std::size_t inputs = 0;
        for (const ParamDef& p : event.params) {
            // Out parameters are answers only and must never be offered as inputs.
            if (p.direction == ParamDirection::Out) {
                EXPECT_FALSE(query.contains(std::string(p.name))) << p.name;
                continue;
            }
            ++inputs;
            ASSERT_TRUE(query.contains(std::string(p.name))) << p.name;
            const Json& param = *query[std::string(p.name)];
            EXPECT_EQ(param["in"], "query");
            EXPECT_EQ(param["x-direction"], server::paramDirectionName(p.direction));
            EXPECT_EQ(param["x-type"], server::paramTypeName(p.type));
            EXPECT_EQ(param["schema"]["type"], expectedJsonType(p.type, true)) << p.name;
        }
        // Together with the lookups above, this equality means the inline parameters are exactly
        // the declared in and in-out ones, none extra.
        EXPECT_EQ(query.size(), inputs);

        const bool implemented = registry.find(event) != nullptr;
        for (HttpMethod m : kMethods) {
            const std::string method = lower(server::httpMethodName(m));
            SCOPED_TRACE(method);
            ASSERT_TRUE(item.contains(method));
            const Json& op = item[method];
            // insert() returns false in .second for a name already seen, so operation ids must be
            // unique across the whole document, not just within one path.
            EXPECT_TRUE(operationIds.insert(op.at("operationId").get<std::string>()).second);
            EXPECT_EQ(op["tags"], Json::array({std::string(event.group)}));
            const Json& responses = op.at("responses");
            // A 501 answer is listed exactly when no handler is registered for the event.
            EXPECT_EQ(responses.contains("501"), !implemented);
            for (const char* shared : {"401", "413", "500", "503"})
                EXPECT_TRUE(responses.contains(shared)) << shared;

            // Plain handlers answer any method; other events only those whose bit is set in their
            // method mask, e.g. a Get-only event does not "work" for Post.
            const bool works = event.kind == server::HandlerKind::Plain ||
                               (event.methods & static_cast<server::MethodSet>(m)) != 0;
            const Json& schema =
                resolve(doc, responses.at("200")).at("content").at("application/json")["schema"];
            // A method the event does not accept is described by the fixed MESSAGE/RESULT
            // acknowledgement shape.
            if (!works) {
                EXPECT_EQ(schema["required"], Json::array({"MESSAGE", "RESULT"}));
            } else if (event.mode == DataMode::Dataware) {
                // The typed answer: exactly the out and in-out parameters, and MESSAGE.
                std::vector<std::string> members;
                // ordered_json keeps members in insertion order, so this comparison also checks
                // that outputs appear in declaration order with MESSAGE last.
                for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it)
                    members.push_back(it.key());
                std::vector<std::string> expected;
                for (const ParamDef& p : event.params) {
                    if (!p.isOutput())
                        continue;
                    expected.emplace_back(p.name);
                    const Json& member = schema["properties"][std::string(p.name)];
                    EXPECT_EQ(member["x-direction"], server::paramDirectionName(p.direction));
                    EXPECT_EQ(member["x-type"], server::paramTypeName(p.type));
                    EXPECT_EQ(member["type"], expectedJsonType(p.type, false)) << p.name;
                }
                expected.emplace_back("MESSAGE");
                EXPECT_EQ(members, expected);
                // additionalProperties false forbids any member beyond the listed ones in the
                // typed answer.
                EXPECT_EQ(schema["additionalProperties"], false);
            } else {
                EXPECT_FALSE(schema.contains("properties"));
            }
        }
    }

    // Nothing beyond the catalogue but the routes of their own, which are all there.
    std::vector<std::string> own = registry.routePaths();
    // One path per catalogue event plus one per own route, so any undeclared extra path makes the
    // count differ.
    EXPECT_EQ(paths.size(), server::eventCatalogue().size() + own.size());
    for (const std::string& route : own)
        EXPECT_TRUE(paths.contains(route)) << route;
    // The change route describes its own answers: 400 for a POST and 405 for a GET.
    ASSERT_TRUE(paths.contains("/changes/apply"));
    EXPECT_TRUE(paths["/changes/apply"]["post"]["responses"].contains("400"));
    EXPECT_TRUE(paths["/changes/apply"]["get"]["responses"].contains("405"));

    // Every reference leads somewhere (the schema cannot see that).
    std::vector<std::string> refs;
    collectRefs(doc, refs);
    EXPECT_FALSE(refs.empty());
    // Each reference must be local ("#/") and resolve inside this document; refs.empty() is
    // checked first so a document with no references cannot pass trivially.
    for (const std::string& r : refs)
        EXPECT_TRUE(r.starts_with("#/") && doc.contains(Json::json_pointer(r.substr(1)))) << r;
}

// openApiDocument throws std::logic_error both when a registered route has no description and when
// a description names a route nobody registered.
TEST(ApiDescription, RefusesARouteWithoutDescriptionAndADescriptionWithoutRoute) {
    server::EventRegistry withRoute;
    server::registerChangeRoutes(withRoute);
    EXPECT_THROW(server::openApiDocument(withRoute, {}, "1"), std::logic_error);
    server::EventRegistry withoutRoute;
    EXPECT_THROW(server::openApiDocument(withoutRoute, server::changeRouteDocs(), "1"),
                 std::logic_error);
}

// The checker of a document against the OpenAPI 3.0 schema: Debian's JSON schema validator and
// Debian's copy of the schema.
class OpenApiSchema : public ::testing::Test {
  protected:
    static constexpr const char* kSchema =
        "/usr/share/openapi-specification/schemas/v3.0/schema.json";

    // Without the schema file every test of this fixture stops here with a hint, before any
    // checker runs.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kSchema))
            << kSchema << " is missing: scripts/install-deps.sh installs openapi-specification";
    }

    // The document is written indented into the temporary folder and checked by a Python script
    // against kSchema; the exit code and output are returned as they are.
    test::ProcessResult check(const Json& doc, const std::string& name) {
        std::filesystem::path file = dir_.path() / name;
        std::ofstream(file) << doc.dump(2);
        return test::runProcess({"/usr/bin/python3", TARVENTO_APP_TEST_DATA "/check_json_schema.py",
                                 kSchema, file.string()},
                                dir_.path());
    }

    test::TempDir dir_;
};

TEST_F(OpenApiSchema, TheProgramWritesAValidDocument) {
    // The program runs in the empty temporary folder with an empty environment, so nothing it
    // needs can come from the surroundings.
    test::ProcessResult written =
        test::runProcess({TARVENTO_SERVER_PROGRAM, "--openapi"}, dir_.path(),
                         {.workingDirectory = dir_.path(), .environment = {}});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    Json doc = Json::parse(written.out);
    // The program's output must equal the description built in-process, and its info.version the
    // program version.
    EXPECT_EQ(doc, apiDescription());
    EXPECT_EQ(doc["info"]["version"], programVersion());
    // It needs no configuration: nothing was read or written where it ran.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config.ini"));

    test::ProcessResult checked = check(doc, "openapi.json");
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

// The checker is no formality: documents with a fault of each kind are refused.
TEST_F(OpenApiSchema, RefusesBrokenDocuments) {
    const Json good = apiDescription();
    struct Case {
        const char* what;
        const char* pointer;   // where the fault goes
        Json value;            // null: remove the member
        const char* reported;  // the path the checker must name
    };
    // Each case breaks the valid document in one place only, so a refusal can be pinned to that
    // fault through the path it reports.
    const std::vector<Case> cases = {
        {"an operation without answers", "/paths/~1mobile~1getCliente/get/responses", nullptr,
         "/paths/~1mobile~1getCliente"},
        {"a parameter in the body (OpenAPI 2 style)", "/paths/~1mobile~1getCliente/parameters/4/in",
         "body", "/paths/~1mobile~1getCliente"},
        {"another version of the format", "/openapi", "2.0", "/openapi"},
        {"an answer code that is not one", "/paths/~1ServerEventsCusto~1DateTime/get/responses/2xx",
         Json{{"description", "x"}}, "/paths/~1ServerEventsCusto~1DateTime"},
        {"no title", "/info/title", nullptr, "/info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json broken = good;
        Json::json_pointer where(c.pointer);
        // A null value means removal: for "/info/title" the parent is "/info" and the member
        // erased is "title"; any other value is written at the pointer itself.
        if (c.value.is_null())
            broken[where.parent_pointer()].erase(where.back());
        else
            broken[where] = c.value;
        test::ProcessResult checked = check(broken, "broken.json");
        // Exit code 1 is the checker's refusal; any other code would mean it failed for some other
        // reason.
        EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
        std::string reported = c.reported;
        // The checker writes paths unescaped: /paths//mobile/getCliente/...
        for (std::size_t at; (at = reported.find("~1")) != std::string::npos;)
            reported.replace(at, 2, "/");
        EXPECT_NE(checked.out.find(reported), std::string::npos) << checked.out;
    }
}

}  // namespace
}  // namespace tarvento::app
