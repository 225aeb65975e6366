#pragma once
// A database folder as a deployment has it, served over real HTTP by the administration events:
// the master database HALVORO.FDB (registry and versions), the empty template ZERADO.FDB and
// the customer database ACME.FDB, plus a download folder of its own. The generic request events
// are registered too, so that tests can write to a database while an administration event runs.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/admin_events.h"
#include "db/connection.h"
#include "db/pool.h"
#include "db/query.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/routes/route_events.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::admin::test {

namespace fs = std::filesystem;
using tarvento::test::HttpReply;

inline const std::string kAck = "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";

class AdminServer {
  public:
    // `pool`: the attachment pool the requests borrow from (the tests' usual one by default).
    explicit AdminServer(std::shared_ptr<db::ConnectionPool> pool = tarvento::test::makePool())
        : pool_(std::move(pool)) {
        using tarvento::test::TestDatabase;
        fs::copy_file(TestDatabase::master().path(), file("HALVORO"));
        fs::copy_file(TestDatabase::customer().path(), file("ZERADO"));
        fs::copy_file(TestDatabase::customer().path(), file("ACME"));
        fs::create_directory(downloads());

        auto registry = std::make_shared<server::EventRegistry>();
        registerAdminEvents(*registry);
        server::registerRouteEvents(*registry);
        server::DispatcherSettings settings;
        settings.httpPassword = kSenha;
        settings.tenant.databaseFolder = folder();
        settings.tenant.downloadFolder = downloads();
        settings.pool = pool_;
        auto dispatcher = std::make_shared<server::Dispatcher>(registry, settings);
        server::HttpServerOptions options;
        options.address = "127.0.0.1";
        http_.emplace(options, [dispatcher](const server::HttpRequest& r) {
            return dispatcher->dispatch(r);
        });
        http_->start();
    }
    ~AdminServer() { http_->stop(); }

    const fs::path& folder() const { return dir_.path(); }
    db::ConnectionPool& pool() const { return *pool_; }
    fs::path downloads() const { return folder() / "downloads"; }
    // The database file a welcome message names.
    fs::path file(const std::string& name) const { return folder() / (name + ".FDB"); }

    db::ConnectionParams params(const std::string& name) const {
        return db::ConnectionParams{{"DriverID", "FB"},
                                    {"CharacterSet", "WIN1252"},
                                    {"User_Name", "SYSDBA"},
                                    {"Database", file(name).string()}};
    }
    std::unique_ptr<db::Connection> connect(const std::string& name) const {
        return std::make_unique<db::Connection>(params(name));
    }

    // A request with form parameters (sent in the query string) and a welcome message.
    HttpReply send(const std::string& route, const std::map<std::string, std::string>& params,
                   const std::string& welcome = "HALVORO", const std::string& method = "GET",
                   const std::string& body = {}) const {
        std::string target = route;
        char sep = '?';
        for (const auto& [k, v] : params) {
            target += sep + k + "=" + urlEncoded(v);
            sep = '&';
        }
        tarvento::test::HttpTestClient client(http_->port());
        tarvento::test::HttpTestClient::Request r;
        r.method = method;
        r.target = target;
        r.body = body;
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kSenha)},
                     {"dwwelcomemessage", welcome}};
        return client.send(r);
    }

    // The answer of a typed event, parsed; fails the test when it is not 200 with JSON.
    static nlohmann::json typed(const HttpReply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        return nlohmann::json::parse(reply.body, nullptr, false);
    }

    // Every row of a statement on a database of the folder, columns joined by "|", rows ended
    // by ";" (NULL as "null").
    std::string rows(const std::string& database, const std::string& sql) const {
        db::Connection c(params(database));
        db::Query q(c, sql);
        q.open();
        std::string out;
        for (; !q.eof(); q.next()) {
            for (int i = 0; i < q.fieldCount(); ++i)
                out += (i ? "|" : "") + (q.field(i).isNull() ? "null" : q.field(i).asString());
            out += ";";
        }
        return out;
    }

    // The file names of the database folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    static std::string urlEncoded(const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    static constexpr const char* kSenha = "Adm1n-S3nha!";
    tarvento::test::TempDir dir_;
    std::shared_ptr<db::ConnectionPool> pool_;
    std::optional<server::HttpServer> http_;
};

}  // namespace tarvento::admin::test
