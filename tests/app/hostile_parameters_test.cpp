// Every event of the catalogue, with the program's real handlers, called over HTTP on a customer
// database holding the demo data, with each parameter it declares set to empty, non-numeric,
// huge and hostile values (quotes, "..", control characters, a megabyte of text). Each call must
// answer a clear status (a 500 says why), the service must survive all of them, and the events
// that only read must leave every row of every table as it was.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/event_handlers.h"
#include "db/query.h"
#include "db/script.h"
#include "server/event_catalogue.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/table_rows.h"
#include "tests/support/test_database.h"

namespace tarvento::test {
namespace {

using server::EventDef;
using server::HandlerKind;

struct HostileValue {
    std::string label;
    std::string text;
};

std::vector<HostileValue> hostileValues() {
    return {
        {"empty", ""},
        {"blanks", "   "},
        {"not a number", "abc"},
        {"huge integer", "99999999999999999999999999"},
        {"below int32", "-2147483649"},
        {"huge float", "1e4933"},
        {"sql quote", "1' or '1'='1"},
        {"statement", "1; delete from CLIENTE"},
        {"path", "../../../../etc/passwd"},
        {"control characters", std::string("a\x01\x02\r\n\t\x7f\0z", 10)},
        {"invalid utf-8", "\xff\xfe\xc3("},
        {"json", "{\"USUARIO\":\"x\",\"batches\":[[[[[[[[]]]]]]]]}"},
        {"one megabyte", std::string(1 << 20, '9')},
    };
}

// Events that change rows or files by design, whatever their parameters: the cost and capacity
// calculations, the postings into the outside ERP's tables, moving an order to another price
// table, and the administration of customer databases.
bool writesByDesign(const EventDef& e) {
    static const std::set<std::string, std::less<>> writers = {
        "capProdutivaCalcula",
        "Simulador_AtualizaItensComercializados",
        "postItem_Saldo",
        "postItem_TabPreco",
        "CopiaBD",
        "DeletaBD",
        "LiberaBdNovo",
        "LiberaBdCliente",
        "AtualizaSistema",
    };
    return e.name.starts_with("custo") || writers.count(e.name) > 0;
}

// Every row of every user table, sorted, table by table.
std::map<std::string, std::vector<std::string>> allRows(db::Connection& c) {
    std::vector<std::string> tables;
    {
        db::Query q(c,
                    "select trim(rdb$relation_name) from rdb$relations where "
                    "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null");
        q.open();
        for (; !q.eof(); q.next())
            tables.push_back(q.field(0).asString());
    }
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& t : tables) {
        auto dump = tableRows(c, "\"" + t + "\"", "1");
        std::sort(dump.begin(), dump.end());
        rows.emplace(t, std::move(dump));
    }
    return rows;
}

// The tables whose rows differ.
std::vector<std::string> changedTables(const std::map<std::string, std::vector<std::string>>& a,
                                       const std::map<std::string, std::vector<std::string>>& b) {
    std::vector<std::string> changed;
    for (const auto& [table, rows] : b) {
        auto it = a.find(table);
        if (it == a.end() || it->second != rows)
            changed.push_back(table);
    }
    return changed;
}

class HostileParameters : public ::testing::Test {
  protected:
    HostileParameters()
        : database_(TestDatabase::customer("LOJA.FDB")),
          server_(database_.folder(), "senha",
                  [](server::EventRegistry& r) { app::registerEventHandlers(r); }) {
        auto c = database_.connect();
        db::runScriptFile(*c, sourceDir() / "schema" / "demo.sql");
    }

    // One call: the parameters in a form body, the welcome message in the query string.
    HttpReply call(const EventDef& e, const std::string& method,
                   const std::vector<std::pair<std::string, std::string>>& params) {
        HttpTestClient client(server_.port());
        HttpTestClient::Request r;
        r.method = method;
        r.target =
            "/" + std::string(e.group) + "/" + std::string(e.name) + "?dwwelcomemessage=LOJA";
        r.headers.emplace_back("Authorization", basicAuth("custo", "senha"));
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        r.body = formBody(params);
        return client.send(r);
    }

    // A clear answer: a status the service documents, a 500 that says why, no file from outside
    // the server's folders, and a typed answer that is a JSON object.
    static void expectClearAnswer(const EventDef& e, const HttpReply& r, const std::string& what) {
        static const std::set<int> documented = {200, 400, 404, 405, 500, 501};
        EXPECT_TRUE(documented.count(r.status)) << what << ": status " << r.status;
        if (r.status >= 400) {
            EXPECT_FALSE(r.body.empty()) << what << ": status " << r.status << " without a reason";
        }
        // A path given as a parameter never reaches a file outside the server's folders.
        EXPECT_EQ(r.body.find("root:x:0:0"), std::string::npos) << what;
        EXPECT_EQ(r.body.find("cm9vdDp4OjA6"), std::string::npos) << what;  // the same in base64
        if (r.status == 200 && e.mode == server::DataMode::Dataware) {
            const auto doc = nlohmann::json::parse(r.body, nullptr, false);
            EXPECT_TRUE(doc.is_object()) << what << ": " << r.body.substr(0, 200);
        }
    }

    TestDatabase database_;
    EventServer server_;
};

// The values an event is called with: every hostile value when it declares parameters; without
// any, only the empty text and the megabyte (in a parameter nobody reads), since nothing else
// would differ.
std::vector<HostileValue> valuesFor(const EventDef& e) {
    auto values = hostileValues();
    if (e.params.empty())
        values = {values.front(), values.back()};
    return values;
}

std::vector<std::pair<std::string, std::string>> everyParamSetTo(const EventDef& e,
                                                                 const std::string& value) {
    std::vector<std::pair<std::string, std::string>> params;
    for (const server::ParamDef& p : e.params)
        params.emplace_back(std::string(p.name), value);
    if (params.empty())
        params.emplace_back("pNaoDeclarado", value);  // still read from the body
    return params;
}

TEST_F(HostileParameters, ReadingEventsAnswerClearlyAndChangeNoRow) {
    auto connection = database_.connect();
    auto before = allRows(*connection);
    connection.reset();
    ASSERT_FALSE(before.at("CLIENTE").empty()) << "the demo data should hold customers";

    for (const EventDef& e : server::eventCatalogue()) {
        if (writesByDesign(e))
            continue;
        const std::string route = std::string(e.group) + "/" + std::string(e.name);
        for (const HostileValue& v : valuesFor(e)) {
            // GET is the reading method of the events that serve by method; plain events run the
            // same for every method.
            const HttpReply r = call(e, "GET", everyParamSetTo(e, v.text));
            expectClearAnswer(e, r, route + " with " + v.label);
        }
        connection = database_.connect();
        auto after = allRows(*connection);
        connection.reset();
        const auto changed = changedTables(before, after);
        EXPECT_TRUE(changed.empty()) << route << " changed " << changed.front();
        before = std::move(after);  // each event is judged on its own
    }
}

// What the first test left out: the events that write, and the other methods of the events that
// serve by method. A clear answer each time, and the service still serves afterwards.
TEST_F(HostileParameters, WritingEventsAndOtherMethodsAnswerClearlyAndTheServiceSurvives) {
    for (const EventDef& e : server::eventCatalogue()) {
        const std::string route = std::string(e.group) + "/" + std::string(e.name);
        for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            // A plain event runs the same for every method.
            if (e.kind == HandlerKind::Plain && method != "GET")
                continue;
            if (!writesByDesign(e) && method == "GET")
                continue;  // the first test's calls
            for (const HostileValue& v : valuesFor(e)) {
                const HttpReply r = call(e, method, everyParamSetTo(e, v.text));
                expectClearAnswer(e, r, route + " " + method + " with " + v.label);
            }
        }
    }
    HttpTestClient client(server_.port());
    const HttpReply alive = client.get("/ServerEventsCusto/DateTime", basicAuth("custo", "senha"));
    EXPECT_EQ(alive.status, 200);
    EXPECT_NE(alive.body.find("\"result\""), std::string::npos) << alive.body;
}

}  // namespace
}  // namespace tarvento::test
