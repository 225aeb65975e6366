// The dispatcher on plain request values: credentials, routes, parameters, the two data modes,
// by-method handlers and the error answer. No sockets here; see end_to_end_test.cpp.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/base64.h"
#include "server/dispatcher.h"
#include "server/error_answer.h"
#include "server/handlers/core_events.h"
#include "tests/server/checks.h"

namespace tarvento::server {
namespace {

// The Authorization value the fixture's call() appends unless told not to. Its password matches
// the httpPassword given to the dispatcher, so requests carrying it pass the credential check.
const std::string kAuth = "Basic " + base64Encode("custo:Senha-Teste1");

// What a test handler saw of its request.
struct Seen {
    // Each entry of the handler's Params, in order, with an absent input recorded as empty text.
    // Tests compare the whole list, so order, extra entries and missing entries all fail them.
    std::vector<std::pair<std::string, std::string>> params;
    std::string welcome;
    std::string usuario;
    std::string fkValue;
    std::string method;
    // Whether the method text mapped to a known HttpMethod; the tests expect it false only for
    // OPTIONS among the methods they send.
    bool knownMethod = false;
    std::string headerValue;
};

// One dispatcher over the core events plus test handlers and a route of its own. Each handler
// captures this and reads reply, failWith, statusToSet and routeError at call time, so a test can
// change a handler's behaviour between calls without rebuilding anything.
class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() {
        auto registry = std::make_shared<EventRegistry>();
        // Core events are registered first; DateTime and the groups without handlers come from
        // here, not from the test entries below.
        registerCoreEvents(*registry);
        // Raw, plain: answers whatever the test put in `reply`, records what it saw.
        registry->add("mobile", "getVersao",
                      PlainHandler([this](RequestContext& ctx, Params& p, std::string& result) {
                          // record() clears seen first, so nothing from an earlier call can
                          // satisfy a later expectation.
                          record(ctx, p);
                          result = reply;
                      }));
        // Raw, by-method: answers only GET, sets the status the test asks for.
        registry->add("mobile", "getCliente",
                      ByMethodHandler([this](RequestContext& ctx, Params& p, std::string& result,
                                             MethodCall& call) {
                          record(ctx, p);
                          seen.method = std::string(call.method);
                          seen.knownMethod = call.known.has_value();
                          seen.headerValue =
                              std::string(findHeader(call.headers, "x-teste").value_or(""));
                          // Only GET fills the result. Other methods leave it empty, and the
                          // dispatcher then answers with the default acknowledgement, as the
                          // by-method test checks.
                          if (call.is(HttpMethod::Get))
                              result = reply;
                          // Zero leaves the status the dispatcher chose; a nonzero value replaces
                          // it but keeps the body, e.g. 404 with "[1]".
                          if (statusToSet)
                              call.status = statusToSet;
                      }));
        // Dataware, plain: assigns the output and may fail.
        registry->add("ServerEventsCusto", "custoCalcCustoProd",
                      PlainHandler([this](RequestContext&, Params& p, std::string& result) {
                          // A non-empty failWith makes the handler throw; the test expects a 500
                          // whose body is exactly this message.
                          if (!failWith.empty())
                              throw std::runtime_error(failWith);
                          // asInteger throws on text such as "abc", which also ends in a 500. With
                          // diasuteis=22 the output is true; without the parameter the test
                          // expects false.
                          p.setBoolean("result", p.asInteger("diasuteis") > 20);
                          // In this data mode a non-empty result is added after the assigned
                          // outputs as MESSAGE, giving {"result": false, "MESSAGE": "feito"}.
                          result = reply;
                      }));
        // A route of its own: answers what it saw and fails as the test asks.
        registry->addRoute("changes", "apply", [this](RequestContext& ctx, const HttpRequest& r) {
            // Clears seen like record() but records no parameters, since a route receives the raw
            // HttpRequest instead of Params.
            seen = {};
            seen.welcome = ctx.welcomeMessage();
            seen.usuario = ctx.logUsuario();
            seen.fkValue = ctx.logFkValue();
            seen.method = r.method;
            // The stored exception picks the error path: a RequestError keeps its own status,
            // anything else answers 500.
            if (routeError)
                std::rethrow_exception(routeError);
            // Echoing the body with 201 shows that the route composes its own response, status
            // included.
            return textResponse(201, r.body);
        });
        DispatcherSettings s;
        s.httpPassword = "Senha-Teste1";
        // A folder that does not exist; these tests open no database, and DateTime answers without
        // one.
        s.tenant.databaseFolder = "/nao/existe";
        dispatcher_.emplace(registry, s);
    }

    void record(RequestContext& ctx, Params& p) {
        seen = {};
        for (const auto& e : p.entries())
            seen.params.emplace_back(e.name, e.input.value_or(""));
        seen.welcome = ctx.welcomeMessage();
        seen.usuario = ctx.logUsuario();
        seen.fkValue = ctx.logFkValue();
    }

    // Builds the request from the test's own headers and appends kAuth after them unless withAuth
    // is false. The credential tests pass false so that their Authorization header is the only
    // one.
    HttpResponse call(std::string method, std::string target, HeaderList headers = {},
                      std::string body = {}, bool withAuth = true) {
        HttpRequest r{std::move(method), std::move(target), std::move(headers), std::move(body)};
        if (withAuth)
            r.headers.emplace_back("Authorization", kAuth);
        // Calls dispatch directly on the request value, with no socket in between.
        return dispatcher_->dispatch(r);
    }

    std::optional<Dispatcher> dispatcher_;
    Seen seen;
    std::string reply;
    std::string failWith;
    int statusToSet = 0;
    std::exception_ptr routeError;
};

TEST_F(DispatcherTest, CredentialsAreRequiredOnEveryRouteKnownOrNot) {
    // Core events, test handlers, groups without handlers, an unknown group and the root. Every
    // one must answer 401, so credentials are checked before a missing route can answer 404.
    const char* targets[] = {"/ServerEventsCusto/DateTime",
                             "/mobile/getVersao",
                             "/dashboards/representanteTotalVendas",
                             "/wordpress/LiberaBdCliente",
                             "/TekSystem/request",
                             "/nada/aqui",
                             "/"};
    // Absent header, wrong password, wrong user, a password with an extra character, an empty
    // password, a payload that is not base64, another scheme, and the scheme with no payload.
    const std::optional<std::string> authorizations[] = {
        std::nullopt,
        "Basic " + base64Encode("custo:errada"),
        "Basic " + base64Encode("outro:Senha-Teste1"),
        "Basic " + base64Encode("custo:Senha-Teste1x"),
        "Basic " + base64Encode("custo:"),
        "Basic !!!",
        "Bearer " + base64Encode("custo:Senha-Teste1"),
        "Basic",
    };
    for (const char* target : targets) {
        for (const auto& auth : authorizations) {
            HeaderList h;
            if (auth)
                h.emplace_back("Authorization", *auth);
            HttpResponse r = call("GET", target, h, {}, false);
            EXPECT_EQ(r.status, 401) << target << " " << auth.value_or("(none)");
            EXPECT_EQ(r.body, kUnauthorizedText);
            // The challenge must name the Basic scheme; value_or("") turns a missing header into a
            // failed find instead of a crash.
            EXPECT_NE(findHeader(r.headers, "WWW-Authenticate").value_or("").find("Basic"),
                      std::string_view::npos);
        }
    }
    // The scheme name ignores letter case, as HTTP says.
    HttpResponse ok =
        call("GET", "/ServerEventsCusto/DateTime",
             {{"authorization", "basic " + base64Encode("custo:Senha-Teste1")}}, {}, false);
    // Both the header name and the scheme are lower case here, and the request still passes.
    EXPECT_EQ(ok.status, 200);
}

TEST_F(DispatcherTest, RoutesIgnoreCaseAndRejectTraversal) {
    struct Case {
        const char* target;
        int status;
    };
    // A trailing slash, a query and percent-encoded letters still match. Missing, extra or empty
    // segments answer 404. Dot segments and backslashes, raw or percent-encoded, and an encoded
    // control byte answer 400 with their own fixed text.
    const Case cases[] = {
        {"/ServerEventsCusto/DateTime", 200},
        {"/SERVEREVENTSCUSTO/datetime", 200},
        {"/servereventscusto/DateTime/", 200},
        {"/ServerEventsCusto/DateTime?x=1", 200},
        {"/Server%45ventsCusto/DateTime", 200},  // percent-encoded letters are letters
        {"/mobile/DateTime", 404},               // event of another group
        {"/ServerEventsCusto", 404},
        {"/ServerEventsCusto/", 404},
        {"/", 404},
        {"", 404},
        {"/ServerEventsCusto/DateTime/mais", 404},
        {"//ServerEventsCusto/DateTime", 404},
        {"/ServerEventsCusto/../mobile/getVersao", 400},
        {"/%2e%2e/ServerEventsCusto/DateTime", 400},
        {"/ServerEventsCusto/./DateTime", 400},
        {"/ServerEventsCusto\\DateTime", 400},
        {"/ServerEventsCusto/Date%5CTime", 400},
        {"/ServerEventsCusto/Date%00Time", 400},
    };
    for (const Case& c : cases) {
        HttpResponse r = call("GET", c.target);
        EXPECT_EQ(r.status, c.status) << c.target << ": " << r.body;
        // Both 404 and 400 carry fixed body texts, checked here so a refused path cannot leak
        // anything else.
        if (c.status == 404) {
            EXPECT_EQ(r.body, kNotFoundText);
        } else if (c.status == 400) {
            EXPECT_EQ(r.body, kBadPathText);
        }
    }
}

// Only events marked as never waiting may be answered on an I/O thread; whatever else a target
// reaches (another event, a route of its own, nothing, a refused path) goes to a worker.
TEST_F(DispatcherTest, OnlyEventsMarkedImmediateAreAnsweredAtOnce) {
    // A query and a trailing slash leave the decision unchanged. A refused path, an unknown
    // target, a handler-less event and a route of its own are all answered on a worker.
    const std::pair<const char*, bool> cases[] = {
        {"/ServerEventsCusto/DateTime", true},
        {"/serverEventsCusto/datetime/?dwwelcomemessage=X", true},
        {"/ServerEventsCusto/custoCalcCustoProd", false},
        {"/mobile/getVersao", false},
        {"/changes/apply", false},
        {"/ServerEventsCusto/custoLimpTabCusto", false},  // no handler
        {"/nada/aqui", false},
        {"/ServerEventsCusto/../DateTime", false},
    };
    // answersAtOnce is given the target alone, so the decision needs no headers or body.
    for (const auto& [target, immediate] : cases)
        EXPECT_EQ(dispatcher_->answersAtOnce(target), immediate) << target;

    EventRegistry registry;
    // A fresh registry has no DateTime handler, so marking it as immediate throws: the mark needs
    // a registered event.
    EXPECT_THROW(registry.markImmediate("ServerEventsCusto", "DateTime"), std::logic_error);
}

TEST_F(DispatcherTest, AnEventWithoutHandlerAnswers501) {
    // Events the dispatcher knows but has no handler for answer 501 with a fixed text; the
    // upper-case target shows letter case does not matter here either.
    for (const char* target : {"/wordpress/LiberaBdCliente", "/TEKSYSTEM/POSTITEM_SALDO",
                               "/ServerEventsCusto/custoLimpTabCusto"}) {
        HttpResponse r = call("POST", target);
        EXPECT_EQ(r.status, 501) << target;
        EXPECT_EQ(r.body, "Evento ainda não implementado");
    }
}

TEST_F(DispatcherTest, ParametersComeFromTheQueryAndAFormBodyAndAnyOtherBodyIsUndefined) {
    // Query entries come before form entries, and percent escapes are decoded. The welcome message
    // and the access tag are matched in any letter case and taken out of the list into the request
    // context. The access tag is JSON.
    call("POST", "/mobile/getVersao?pApp=vendas&a=%C3%A7",
         {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}},
         "b=2&dwWelcomeMessage=ACME&DWACCESSTAG=%7B%22usuario%22%3A%22ana%22%7D");
    EXPECT_EQ(seen.params, (std::vector<std::pair<std::string, std::string>>{
                               {"pApp", "vendas"}, {"a", "ç"}, {"b", "2"}}));
    EXPECT_EQ(seen.welcome, "ACME");
    EXPECT_EQ(seen.usuario, "ana");

    // A JSON content type keeps the body whole: it follows the query parameters as a single
    // "Undefined" entry.
    call("POST", "/mobile/getVersao?pApp=x", {{"Content-Type", "application/json"}},
         R"({"ID_CLIENTE": 1})");
    EXPECT_EQ(seen.params, (std::vector<std::pair<std::string, std::string>>{
                               {"pApp", "x"}, {"Undefined", R"({"ID_CLIENTE": 1})"}}));

    // A body without a content type is not made of named parameters either.
    call("PUT", "/mobile/getVersao", {}, "a=1");
    EXPECT_EQ(seen.params,
              (std::vector<std::pair<std::string, std::string>>{{"Undefined", "a=1"}}));
}

// curl -d and many HTTP libraries send a JSON row with the form content type: a form body that
// is JSON travels whole as "Undefined"; one that only starts like JSON is still a form.
TEST_F(DispatcherTest, AJsonBodySentAsAFormTravelsWhole) {
    struct Case {
        const char* body;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // An object and an array with a leading space are valid JSON, so they travel whole, "&" and
    // "=" inside included. "{a=1&b=2" only starts like JSON and is split as a form, keeping "{a"
    // as a name. JSON-looking values in a real form stay values.
    const Case cases[] = {
        {R"({"NOME_REGIAO":"Sul","ID_REGIAO":-1})",
         {{"Undefined", R"({"NOME_REGIAO":"Sul","ID_REGIAO":-1})"}}},
        {R"( [{"a": "x&y=z"}])", {{"Undefined", R"( [{"a": "x&y=z"}])"}}},
        {"{a=1&b=2", {{"{a", "1"}, {"b", "2"}}},
        {"a={}&b=[1]", {{"a", "{}"}, {"b", "[1]"}}},
    };
    for (const Case& c : cases) {
        call("POST", "/mobile/getVersao",
             {{"Content-Type", "application/x-www-form-urlencoded"}}, c.body);
        EXPECT_EQ(seen.params, c.params) << c.body;
    }
}

TEST_F(DispatcherTest, WelcomeMessageAndAccessTagMayTravelAsHeaders) {
    // Header names match in any letter case. A numeric FKVALUE of 9 reaches the context as the
    // text "9", and neither header becomes a parameter.
    call("GET", "/mobile/getVersao",
         {{"dwwelcomemessage", "BETA"}, {"DwAccessTag", R"({"USUARIO":"bia","FKVALUE":9})"}});
    EXPECT_EQ(seen.welcome, "BETA");
    EXPECT_EQ(seen.usuario, "bia");
    EXPECT_EQ(seen.fkValue, "9");
    EXPECT_TRUE(seen.params.empty());

    // A parameter wins over the header of the same name.
    call("GET", "/mobile/getVersao?dwwelcomemessage=ALFA", {{"dwwelcomemessage", "BETA"}});
    EXPECT_EQ(seen.welcome, "ALFA");
}

TEST_F(DispatcherTest, RawAnswerIsTheHandlersTextOrTheDefaultAcknowledgement) {
    // An empty or whitespace-only result is replaced by the default acknowledgement. A non-blank
    // result is sent as it stands, surrounding spaces included.
    for (const char* empty : {"", "  ", "\r\n\t "}) {
        reply = empty;
        HttpResponse r = call("GET", "/mobile/getVersao");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "application/json");
        // The acknowledgement is compared byte for byte, the two spaces after the comma included.
        EXPECT_EQ(r.body, "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}");
    }
    reply = " [{\"id\": 1}] ";
    EXPECT_EQ(call("GET", "/mobile/getVersao").body, " [{\"id\": 1}] ");
}

TEST_F(DispatcherTest, ByMethodHandlersSeeTheMethodTheHeadersAndSetTheStatus) {
    reply = "[1]";
    HttpResponse get = call("GET", "/mobile/getCliente", {{"X-Teste", "valor"}});
    EXPECT_EQ(get.body, "[1]");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_TRUE(seen.knownMethod);
    EXPECT_EQ(seen.headerValue, "valor");

    // A method the handler does not serve leaves the result empty: default acknowledgement.
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        HttpResponse r = call(method, "/mobile/getCliente");
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(r.body, kDefaultAcknowledgement) << method;
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.knownMethod, std::string(method) != "OPTIONS");
    }

    // statusToSet stays set for the rest of the test, and the GET body is unchanged.
    statusToSet = 404;
    HttpResponse r = call("GET", "/mobile/getCliente");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "[1]");
}

TEST_F(DispatcherTest, DatawareAnswersTheAssignedOutputs) {
    // 22 > 20 makes result true. Only the assigned output appears in the JSON, not the diasuteis
    // input.
    HttpResponse r = call("GET", "/ServerEventsCusto/custoCalcCustoProd?diasuteis=22");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.body, R"({"result": true})");

    reply = "feito";
    EXPECT_EQ(call("GET", "/ServerEventsCusto/custoCalcCustoProd").body,
              R"({"result": false, "MESSAGE": "feito"})");

    // DateTime answers the current time, so only the shape of its text is checked.
    HttpResponse dt = call("GET", "/ServerEventsCusto/DateTime");
    auto json = nlohmann::json::parse(dt.body);
    ASSERT_TRUE(json.contains("result")) << dt.body;
    EXPECT_TRUE(test::looksLikeDateTimeText(json["result"].get<std::string>())) << dt.body;
}

TEST_F(DispatcherTest, AnErrorEscapingAHandlerAnswers500WithItsMessage) {
    failWith = "Tabela CUSTO travada: tente mais tarde";
    HttpResponse r = call("GET", "/ServerEventsCusto/custoCalcCustoProd");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, failWith);

    // A conversion failure while reading a parameter is such an error too.
    failWith.clear();
    // The body is the conversion's own message, naming the offending text.
    HttpResponse bad = call("GET", "/ServerEventsCusto/custoCalcCustoProd?diasuteis=abc");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.body, "'abc' is not a valid integer value");
}

TEST_F(DispatcherTest, ARouteOfItsOwnIsServedLikeAnEventAndComposesItsAnswer) {
    // A route of its own needs the same credentials as an event.
    EXPECT_EQ(call("POST", "/changes/apply", {}, "{}", false).status, 401);

    // Welcome message and access tag from the query or from the headers; the body arrives whole,
    // even with the form content type.
    HttpResponse r = call("POST", "/Changes/Apply?dwwelcomemessage=ALFA&outro=1",
                          {{"Content-Type", "application/x-www-form-urlencoded"},
                           {"dwaccesstag", R"({"usuario":"ana","fkvalue":"7"})"}},
                          "a=1&b=2");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "a=1&b=2");
    EXPECT_EQ(seen.welcome, "ALFA");
    EXPECT_EQ(seen.usuario, "ana");
    EXPECT_EQ(seen.fkValue, "7");
    EXPECT_EQ(seen.method, "POST");

    // A trailing slash still matches, and the welcome message here comes from a header.
    call("GET", "/changes/apply/", {{"dwwelcomemessage", "BETA"}});
    EXPECT_EQ(seen.welcome, "BETA");
    EXPECT_EQ(seen.method, "GET");

    // Errors: a request error answers its own status, anything else 500, both with the message.
    routeError = std::make_exception_ptr(RequestError(400, "Corpo inválido"));
    HttpResponse bad = call("POST", "/changes/apply");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Corpo inválido");
    routeError = std::make_exception_ptr(db::DbError("lock conflict on no wait transaction"));
    HttpResponse failed = call("POST", "/changes/apply");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "lock conflict on no wait transaction");

    // Nothing else of the group is served, and a route may not take an event's path.
    EXPECT_EQ(call("POST", "/changes/other").status, 404);
    // A fresh registry with no core events: a second route under another letter case is a
    // duplicate, and mobile/request is refused because it is already an event path there.
    EventRegistry registry;
    registry.addRoute("changes", "apply",
                      [](RequestContext&, const HttpRequest&) { return HttpResponse{}; });
    EXPECT_THROW(
        registry.addRoute("CHANGES", "APPLY",
                          [](RequestContext&, const HttpRequest&) { return HttpResponse{}; }),
        std::logic_error);
    EXPECT_THROW(
        registry.addRoute("mobile", "request",
                          [](RequestContext&, const HttpRequest&) { return HttpResponse{}; }),
        std::logic_error);
}

TEST(Dispatcher, RefusesToExistWithoutAPassword) {
    DispatcherSettings s;
    s.httpPassword = "";
    // An empty password makes construction throw, so no dispatcher can run without credentials.
    EXPECT_THROW(Dispatcher(std::make_shared<EventRegistry>(), s), std::invalid_argument);
}

}  // namespace
}  // namespace tarvento::server
