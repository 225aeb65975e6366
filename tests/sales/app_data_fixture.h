#pragma once
// A customer database seeded with tests/sales/data/dados_app.sql, served over real HTTP by the
// sales events: the welcome message LOJA selects it. Requests go out with the test's
// credentials; `rows` reads the database back on a connection of the test's own.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "db/script.h"
#include "sales/sales_events.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::sales::test {

inline const std::string kAck = "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";

class AppDataServer {
  public:
    AppDataServer()
        : banco_(tarvento::test::TestDatabase::customer("LOJA.FDB")), conexao_(banco_.connect()) {
        db::runScriptFile(*conexao_, std::string(TARVENTO_SALES_TEST_DATA) + "/dados_app.sql");
        servidor_.emplace(banco_.folder(), kSenha, registerSalesEvents);
    }

    db::Connection& conexao() { return *conexao_; }

    tarvento::test::HttpReply send(const std::string& method, const std::string& target,
                                   const std::string& body = {},
                                   const std::string& contentType = {}) {
        tarvento::test::HttpTestClient client(servidor_->port());
        tarvento::test::HttpTestClient::Request r;
        r.method = method;
        r.target = target;
        r.body = body;
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kSenha)},
                     {"dwwelcomemessage", "LOJA"}};
        if (!contentType.empty())
            r.headers.emplace_back("Content-Type", contentType);
        return client.send(r);
    }

    // Every row of a statement, columns joined by "|" and rows ended by ";" (NULL as "null").
    std::string rows(const std::string& sql) {
        db::Query q(*conexao_, sql);
        q.open();
        std::string out;
        for (; !q.eof(); q.next()) {
            for (int i = 0; i < q.fieldCount(); ++i)
                out += (i ? "|" : "") + (q.field(i).isNull() ? "null" : q.field(i).asString());
            out += ";";
        }
        return out;
    }

    // The first column of the statement's first row, as text.
    std::string value(const std::string& sql) {
        db::Query q(*conexao_, sql);
        q.open();
        return q.field(0).asString();
    }

  private:
    static constexpr const char* kSenha = "D4dos-App!";
    tarvento::test::TestDatabase banco_;
    std::unique_ptr<db::Connection> conexao_;
    std::optional<tarvento::test::EventServer> servidor_;
};

}  // namespace tarvento::sales::test
