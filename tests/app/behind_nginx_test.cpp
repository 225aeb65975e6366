// Several machines' worth of servers on one: two tarvento-server processes behind a private
// nginx, their customer database placed by [BANCOS] on the Firebird server, answer several
// clients' sales and cost calls as one process answers the same calls on a copy of the database.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cost/calculation_steps.h"
#include "db/connection.h"
#include "db/script.h"
#include "tests/server/http_test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/table_rows.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpTestClient;

const std::string kPassword = "Nginx-1";
constexpr int kSalesClients = 3;

// A port nobody listens on now (nginx cannot report a port the system chose).
std::uint16_t freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("no free port");
    close(s);
    return ntohs(a.sin_port);
}

bool accepting(std::uint16_t port) {
    try {
        HttpTestClient probe(port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

db::ConnectionParams onServer(const fs::path& file) {
    const char* port = std::getenv("TARVENTO_TEST_FB_PORT");
    return {{"DriverID", "FB"},         {"CharacterSet", "WIN1252"},
            {"User_Name", "SYSDBA"},    {"Password", std::getenv("TARVENTO_TEST_FB_PASSWORD")},
            {"Server", "127.0.0.1"},    {"Port", port ? port : "3050"},
            {"Database", file.string()}};
}

// The demo customer database as a file of the Firebird server, in a folder of its own.
class ServerDatabase {
  public:
    ServerDatabase() {
        test::TestDatabase built = test::TestDatabase::customer("LOJA.FDB");
        {
            db::Connection c(built.params());
            db::runScriptFile(c, test::sourceDir() / "schema" / "demo.sql");
        }
        file_ = dir_.path() / "LOJA.FDB";
        fs::copy_file(built.path(), file_);
        // The server's own user must be able to write it.
        if (passwd* pw = getpwnam("firebird"))
            for (const fs::path& p : {dir_.path(), file_})
                if (chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                    throw std::runtime_error("cannot hand " + p.string() + " to firebird");
    }
    const fs::path& file() const { return file_; }

    // Every row of a table in key order, each as one text.
    std::vector<std::string> rows(const std::string& table, const std::string& order) const {
        db::Connection c(onServer(file_));
        return test::tableRows(c, table, order);
    }

  private:
    test::TempDir dir_;
    fs::path file_;
};

// One tarvento-server in a folder of its own whose [BANCOS] places LOJA on the Firebird server;
// its database folder is empty, so LOJA is reached through the placement or not at all.
class Server {
  public:
    explicit Server(const fs::path& database) {
        fs::create_directory(dir_.path() / "vazia");
        const char* port = std::getenv("TARVENTO_TEST_FB_PORT");
        std::ofstream(dir_.path() / "config.ini")
            << "[CONEXAO]\nPortaLocal=0\n[SERVIDOR]\nPastaBancos=vazia\nSenhaHttp=" << kPassword
            << "\nEnderecoEscuta=127.0.0.1\nFirebirdSenha="
            << std::getenv("TARVENTO_TEST_FB_PASSWORD") << "\n[BANCOS]\nloja=127.0.0.1/"
            << (port ? port : "3050") << ":" << database.string() << "\n";
        program_.emplace(TARVENTO_SERVER_PROGRAM, dir_.path(), std::vector<std::string>{});
        const std::string online = program_->waitForLine("Online");
        if (online.empty())
            throw std::runtime_error("the server did not start: " + program_->out() +
                                     program_->err());
        port_ = static_cast<std::uint16_t>(std::stoi(online.substr(online.rfind(' ') + 1)));
    }
    std::uint16_t port() const { return port_; }

  private:
    test::TempDir dir_;
    std::optional<test::RunningProgram> program_;
    std::uint16_t port_ = 0;
};

// nginx with a configuration, logs and temporary files of its own, in the foreground.
class Nginx {
  public:
    explicit Nginx(const std::vector<std::uint16_t>& upstreams) : port_(freePort()) {
        const fs::path prefix = dir_.path();
        std::ofstream conf(prefix / "nginx.conf");
        conf << "daemon off;\nworker_processes 1;\npid " << (prefix / "nginx.pid").string()
             << ";\nerror_log " << (prefix / "error.log").string()
             << ";\nevents { worker_connections 256; }\nhttp {\n"
             << "  log_format upstream '$upstream_addr $status';\n"
             << "  access_log " << (prefix / "access.log").string() << " upstream;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << (prefix / temp).string() << ";\n";
        conf << "  upstream tarvento {\n";
        for (std::uint16_t p : upstreams)
            conf << "    server 127.0.0.1:" << p << ";\n";
        conf << "    keepalive 16;\n  }\n  server {\n    listen 127.0.0.1:" << port_ << ";\n"
             << "    location / {\n      proxy_pass http://tarvento;\n"
             << "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
             << "      proxy_read_timeout 300s;\n    }\n  }\n}\n";
        conf.close();
        program_.emplace(
            "/usr/sbin/nginx", prefix,
            std::vector<std::string>{"-p", prefix.string(), "-c", (prefix / "nginx.conf").string(),
                                     "-e", (prefix / "error.log").string()});
        for (int i = 0; i < 100 && !accepting(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!accepting(port_))
            throw std::runtime_error("nginx did not start: " + readText(prefix / "error.log"));
    }
    // A fast shutdown lets the master end its workers; killing the master outright (what the
    // running program does when it goes) would leave them behind, still running.
    ~Nginx() {
        if (program_) {
            program_->signal(SIGTERM);
            program_->exitCode();
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::uint16_t port() const { return port_; }
    // The upstream address of every request nginx passed on.
    std::vector<std::string> upstreamsUsed() const {
        std::vector<std::string> out;
        std::istringstream log(readText(dir_.path() / "access.log"));
        for (std::string line; std::getline(log, line);)
            out.push_back(line.substr(0, line.find(' ')));
        return out;
    }

  private:
    test::TempDir dir_;
    std::uint16_t port_;
    std::optional<test::RunningProgram> program_;
};

std::string auth() {
    return test::basicAuth("custo", kPassword);
}

// What one sales client sees: its reads, and the keys of the rows it inserts (not compared:
// clients running at once take the keys in any order).
std::vector<std::string> salesClient(std::uint16_t port, int client) {
    HttpTestClient http(port);
    std::vector<std::string> seen;
    const std::string reads[] = {
        "/mobile/getCliente?dwwelcomemessage=LOJA&pRepresentante=1",
        "/dashboards/representanteTotalVendas?dwwelcomemessage=LOJA&pRepresentante=1&pAno=2024",
        "/mobile/getVersao?dwwelcomemessage=LOJA&pApp=TARVENTO",
    };
    for (int round = 0; round < 3; ++round) {
        for (const std::string& target : reads) {
            const HttpReply r = http.get(target, auth());
            seen.push_back(std::to_string(r.status) + " " + r.body);
        }
        HttpTestClient::Request insert;
        insert.method = "POST";
        insert.target = "/mobile/indexRegiao?dwwelcomemessage=LOJA";
        insert.headers = {{"Authorization", auth()}, {"Content-Type", "application/json"}};
        insert.body = "{\"DESC_REGIAO\":\"Regiao " + std::to_string(client) + "-" +
                      std::to_string(round) + "\"}";
        seen.push_back(std::to_string(http.send(insert).status));
    }
    return seen;
}

// The cost events of a full calculation, one after the other, as the costing app sends them.
std::vector<std::string> costClient(std::uint16_t port) {
    HttpTestClient http(port);
    std::vector<std::string> seen;
    for (const cost::CalculationStep& step : cost::fullCalculation()) {
        const HttpReply r = http.get(
            "/ServerEventsCusto/" + std::string(step.event) + "?dwwelcomemessage=LOJA&diasuteis=21",
            auth());
        seen.push_back(std::string(step.event) + " " + std::to_string(r.status) + " " + r.body);
    }
    return seen;
}

struct Outcome {
    std::vector<std::vector<std::string>> sales;
    std::vector<std::string> cost;
};

// All clients at once against `port`.
Outcome runClients(std::uint16_t port) {
    std::vector<std::future<std::vector<std::string>>> sales;
    for (int c = 0; c < kSalesClients; ++c)
        sales.push_back(std::async(std::launch::async, salesClient, port, c));
    auto cost = std::async(std::launch::async, costClient, port);
    Outcome o;
    for (auto& s : sales)
        o.sales.push_back(s.get());
    o.cost = cost.get();
    return o;
}

TEST(BehindNginx, TwoServersAnswerAsOneProcessAnswers) {
    if (!test::serverAvailable())
        GTEST_SKIP() << "no Firebird server configured (TARVENTO_TEST_FB_PASSWORD)";

    ServerDatabase shared, alone;
    Server first(shared.file()), second(shared.file());
    Nginx nginx({first.port(), second.port()});
    Server single(alone.file());

    const Outcome viaNginx = runClients(nginx.port());
    const Outcome viaOne = runClients(single.port());

    EXPECT_EQ(viaNginx.sales, viaOne.sales);
    EXPECT_EQ(viaNginx.cost, viaOne.cost);
    for (const std::string& answer : viaNginx.cost)
        EXPECT_NE(answer.find(" 200 {\"result\": true}"), std::string::npos) << answer;
    for (const auto& client : viaNginx.sales)
        for (const std::string& answer : client)
            EXPECT_EQ(answer.rfind("200", 0), 0u) << answer;

    // The reads found the demo rows (the placement reached the database, not an empty one).
    EXPECT_EQ(viaNginx.sales[0][0].rfind("200 [{", 0), 0u) << viaNginx.sales[0][0];
    EXPECT_FALSE(shared.rows("CUSTO", "ID_CUSTO").empty());

    // The calculated rows are the same, row for row; the regions are the same set.
    for (const auto& [table, order] : std::vector<std::pair<std::string, std::string>>{
             {"CUSTO", "ID_CUSTO"}, {"PECAS", "ID_PECAS"}, {"COMPPRINCIPAL", "1"}})
        EXPECT_EQ(shared.rows(table, order), alone.rows(table, order)) << table;
    auto regions = [](const ServerDatabase& d) {
        std::vector<std::string> names;
        for (const std::string& row : d.rows("REGIAO", "DESC_REGIAO"))
            names.push_back(row.substr(row.find("DESC_REGIAO=")));
        return names;
    };
    EXPECT_EQ(regions(shared), regions(alone));
    const auto inserted = regions(shared);
    EXPECT_EQ(
        std::count_if(inserted.begin(), inserted.end(),
                      [](const std::string& r) { return r.rfind("DESC_REGIAO=Regiao ", 0) == 0; }),
        kSalesClients * 3);

    // nginx spread the calls over both servers.
    const std::vector<std::string> used = nginx.upstreamsUsed();
    const std::set<std::string> distinct(used.begin(), used.end());
    EXPECT_EQ(distinct, (std::set<std::string>{"127.0.0.1:" + std::to_string(first.port()),
                                               "127.0.0.1:" + std::to_string(second.port())}));
}

}  // namespace
}  // namespace tarvento::app
