// The workstation events over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the handlers on a real embedded database holding the
// manufacturer of capacity_fixture.h.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/query.h"
#include "db/script.h"
#include "formulas/workstation_events.h"
#include "tests/formulas/capacity_fixture.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::formulas::test {
namespace {

// The server is started with this password, and post sends it as user "custo" on every request.
const std::string kPassword = "P0st0s-Teste";

// One database and one server are shared by every test in the suite. The customer database
// FABRICA.FDB is seeded with kCapacityScript before the server starts serving its folder.
class WorkstationEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        database_.emplace(tarvento::test::TestDatabase::customer("FABRICA.FDB"));
        {
            // The seeding connection is scoped so it is closed before the server starts.
            db::Connection c(database_->params());
            db::runScript(c, kCapacityScript);
        }
        // The server serves every database file in this folder and registers the workstation
        // events on itself.
        server_.emplace(database_->folder(), kPassword, registerWorkstationEvents);
    }

    static void TearDownTestSuite() {
        // The server is stopped before the database and its folder are released.
        server_.reset();
        database_.reset();
    }

    // Each call opens a new client and posts a form to /ServerEventsCusto/<event>. The
    // dwwelcomemessage header names the database the dispatcher opens: FABRICA by default, or one
    // with no file such as NADA.
    static tarvento::test::HttpReply post(
        const std::string& event, const std::vector<std::pair<std::string, std::string>>& params,
        const std::string& database = "FABRICA") {
        tarvento::test::HttpTestClient client(server_->port());
        tarvento::test::HttpTestClient::Request r;
        r.method = "POST";
        r.target = "/ServerEventsCusto/" + event;
        r.body = tarvento::test::formBody(params);
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kPassword)},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"dwwelcomemessage", database}};
        return client.send(r);
    }

    // A non-200 reply is recorded as a failure, and an empty JSON value is returned instead of
    // parsing an error body, so the comparison that follows fails too.
    static nlohmann::json answer(const tarvento::test::HttpReply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? nlohmann::json::parse(r.body) : nlohmann::json();
    }

    inline static std::optional<tarvento::test::TestDatabase> database_;
    inline static std::optional<tarvento::test::EventServer> server_;
};

// Every case of the worked and available hours, sent as a request.
TEST_F(WorkstationEvents, HoursOfADayAsListed) {
    // These are the same cases the in-process WorkstationDay test reads. Each case's params become
    // form fields. A case with "erro" must come back as status 500 with that exact text as its
    // body.
    std::ifstream in(TARVENTO_WORKSTATION_CASES);
    ASSERT_TRUE(in) << TARVENTO_WORKSTATION_CASES;
    const nlohmann::json cases = nlohmann::json::parse(in).at("horasTrabHorasDisp");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at("caso").get<std::string>());
        std::vector<std::pair<std::string, std::string>> params;
        for (const auto& [name, value] : c.at("params").items()) {
            params.emplace_back(name, value.get<std::string>());
        }
        const tarvento::test::HttpReply r = post("postoTrabHorasTrabHorasDisp", params);
        if (c.contains("erro")) {
            EXPECT_EQ(r.status, 500);
            EXPECT_EQ(r.body, c.at("erro").get<std::string>());
        } else {
            EXPECT_EQ(answer(r), c.at("resposta"));
        }
    }
}

// An empty code and codes with no workstation or no employees all answer zero counts rather than
// an error.
TEST_F(WorkstationEvents, OperatorsAndHelpersOfAWorkstation) {
    struct Count {
        const char* code;
        int operators;
        int helpers;
    };
    // Corte: two operators, one helper. Montagem: only a supervisor. No employees, no
    // workstation, no code: none.
    for (const Count& c : {Count{"1", 2, 1}, Count{"2", 0, 0}, Count{"3", 0, 0}, Count{"99", 0, 0},
                           Count{"", 0, 0}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(
            answer(post("postoTrabQtdOperadoresAuxiliares", {{"pCodPostoTrab", c.code}})),
            (nlohmann::json{{"resultOperadores", c.operators}, {"resultAuxiliares", c.helpers}}));
    }
    // The code is parsed as an integer, so text that is not a number is rejected with a 500 and
    // its message.
    const auto bad = post("postoTrabQtdOperadoresAuxiliares", {{"pCodPostoTrab", "1 or 1=1"}});
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.body, "'1 or 1=1' is not a valid integer value");
    // The welcome message becomes a file name with .FDB added, and a missing file fails with that
    // name in the body.
    const auto missing = post("postoTrabQtdOperadoresAuxiliares", {{"pCodPostoTrab", "1"}}, "NADA");
    EXPECT_EQ(missing.status, 500);
    EXPECT_NE(missing.body.find("NADA.FDB"), std::string::npos) << missing.body;
}

// The calculation writes into the shared database; a connection of the test's own then checks that
// the seeded data gave four rows numbered from 1.
TEST_F(WorkstationEvents, CapacityCalculatedOrFalse) {
    EXPECT_EQ(answer(post("capProdutivaCalcula", {})), (nlohmann::json{{"result", true}}));
    db::Connection c(database_->params());
    db::Query rows(c, "select count(*), min(ID_CAPACPRODUTIVA) from CAPACPRODUTIVA");
    rows.open();
    EXPECT_EQ(rows.field(0).asInteger(), 4);
    EXPECT_EQ(rows.field(1).asInteger(), 1);

    // A database that cannot be opened is one more failure.
    EXPECT_EQ(answer(post("capProdutivaCalcula", {}, "NADA")), (nlohmann::json{{"result", false}}));
}

}  // namespace
}  // namespace tarvento::formulas::test
