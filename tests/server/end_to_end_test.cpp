// The whole request path over real HTTP against real embedded Firebird databases: the HTTP
// service, the dispatcher, tenant selection per request and handlers registered for the test.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "db/query.h"
#include "server/dispatcher.h"
#include "server/handlers/core_events.h"
#include "server/http_server.h"
#include "tests/server/checks.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::server {
namespace {

using test::HttpReply;
using test::HttpTestClient;
using namespace std::chrono_literals;

const std::string kPassword = "Tr4nsp0rte-9";
// The user "custo" with the same password the dispatcher is given below.
const std::string kAuth = test::basicAuth("custo", kPassword);

// Creates a database file whose MARCA table holds one row with the given mark. Handlers read it
// back to show which file a request reached.
void createMarkedDatabase(const std::filesystem::path& file, const std::string& mark) {
    db::ConnectionParams params{
        {"DriverID", "FB"}, {"Database", file.string()}, {"User_Name", "SYSDBA"}};
    db::Connection::createDatabase(params, db::CreateOptions{.forcedWrites = false});
    db::Connection c(params);
    c.execute("create table MARCA (NOME_MARCA varchar(20))");
    c.execute("insert into MARCA values ('" + mark + "')");
}

class EndToEnd : public ::testing::Test {
  protected:
    // ALFA and BETA stand for tenant databases, and HALVORO's mark "mestre" identifies the master
    // database that switchToMasterDatabase reaches. The three files exist before the server starts
    // taking requests.
    void SetUp() override {
        createMarkedDatabase(folder_.path() / "ALFA.FDB", "alfa");
        createMarkedDatabase(folder_.path() / "BETA.FDB", "beta");
        createMarkedDatabase(folder_.path() / "HALVORO.FDB", "mestre");

        auto registry = std::make_shared<EventRegistry>();
        registerCoreEvents(*registry);
        // Reads the marker of whatever database the request selected; with pEsperar=N it first
        // waits until N such requests are inside their handlers at the same time.
        registry->add("mobile", "getBanco",
                      PlainHandler([this](RequestContext& ctx, Params& p, std::string& result) {
                          // Calls without pEsperar skip the wait; the other tests call getBanco
                          // without it and get the marker.
                          if (int n = static_cast<int>(p.asInteger("pEsperar")); n > 0)
                              if (!arriveAndWaitFor(n))
                                  throw std::runtime_error("não simultâneo");
                          db::Query q(ctx.connection(), "select NOME_MARCA from MARCA");
                          q.open();
                          result = q.field("NOME_MARCA").asString();
                      }));
        // Runs one statement on GET; other methods do nothing.
        registry->add("mobile", "getCliente",
                      ByMethodHandler(
                          [](RequestContext& ctx, Params&, std::string& result, MethodCall& call) {
                              if (!call.is(HttpMethod::Get))
                                  return;
                              db::Query q(ctx.connection(), "select 1 AS UM from rdb$database");
                              q.open();
                              result = "[" + q.field("UM").asString() + "]";
                          }));
        // Reads the marker, switches to the master database, reads it again.
        registry->add("ServerEventsCusto", "LiberaBdNovo",
                      PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                          // Each call of mark() asks ctx.connection() again, so the second read
                          // goes through the connection after the switch.
                          auto mark = [&] {
                              db::Query q(ctx.connection(), "select NOME_MARCA from MARCA");
                              q.open();
                              return q.field("NOME_MARCA").asString();
                          };
                          result = mark() + ">";
                          ctx.switchToMasterDatabase();
                          result += mark();
                          p.setBoolean("pResult", true);
                      }));
        // Switches to the master database before any statement, then reads its marker.
        registry->add("ServerEventsCusto", "AtualizaSistema",
                      PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                          // The switch comes before any statement, so the tests expect success
                          // even for a named file that does not exist or a name that selects no
                          // file.
                          ctx.switchToMasterDatabase();
                          db::Query q(ctx.connection(), "select NOME_MARCA from MARCA");
                          q.open();
                          p.setString("pAtualizar", q.field("NOME_MARCA").asString());
                      }));
        // GET: which attachment served the request and the markers it sees. POST: adds two
        // markers, then fails at a third (a text too long for the column), all inside one
        // transaction that commits only when told.
        registry->add(
            "TekSystem", "request",
            ByMethodHandler(
                [](RequestContext& ctx, Params&, std::string& result, MethodCall& call) {
                    // current_connection identifies the attachment. Comparing it across requests
                    // shows whether the pool handed back the same one.
                    db::Query q(ctx.connection(),
                                "select current_connection, (select list(NOME_MARCA) from MARCA) "
                                "from rdb$database");
                    q.open();
                    result = q.field(0).asString() + "|" + q.field(1).asString();
                    if (call.is(HttpMethod::Post)) {
                        // The two inserts run inside this transaction, and commit is never
                        // reached. The test then expects the inserted rows to be gone on the next
                        // request.
                        db::Transaction tx(ctx.connection());
                        // The first write succeeds inside the open transaction; the second
                        // fails, so the request ends with written rows not committed.
                        ctx.connection().execute(
                            "execute block as begin insert into MARCA values ('parcial 1'); "
                            "insert into MARCA values ('parcial 2'); end");
                        // Thirty characters do not fit the varchar(20) column, so this statement
                        // throws a truncation error before commit.
                        ctx.connection().execute("insert into MARCA values ('" +
                                                 std::string(30, 'x') + "')");
                        tx.commit();
                    }
                }));
        // Tells what the request context holds.
        registry->add("mobile", "getVersao",
                      PlainHandler([](RequestContext& ctx, Params&, std::string& result) {
                          const db::ConnectionParams& p = ctx.connection().params();
                          // Returning the connection parameters as JSON lets the tests check how
                          // each connection was built.
                          result = nlohmann::json{{"usuario", ctx.logUsuario()},
                                                  {"fkvalue", ctx.logFkValue()},
                                                  {"database", p.get("Database")},
                                                  {"charset", p.get("CharacterSet")},
                                                  {"user", p.get("User_Name")}}
                                       .dump();
                      }));

        DispatcherSettings s;
        s.httpPassword = kPassword;
        s.tenant.databaseFolder = folder_.path();
        s.pool = test::makePool();
        // The fallback is read under the mutex on each request, so a setFallback call from the
        // test thread reaches the server's threads.
        s.fallback = [this] {
            std::lock_guard lock(mutex_);
            return fallback_;
        };
        // The server's lambda holds a copy of this shared_ptr, so the dispatcher lives as long as
        // the server does.
        auto dispatcher = std::make_shared<Dispatcher>(registry, s);
        HttpServerOptions o;
        o.address = "127.0.0.1";
        // Requests reach the dispatcher over real HTTP; tests find the server through port().
        server_.emplace(o, [dispatcher](const HttpRequest& r) { return dispatcher->dispatch(r); });
        server_->start();
    }

    // Counts the requests inside getBanco and wakes the waiters on each arrival. It returns true
    // once n are inside together, or false after 30 seconds. With n = 6, all six simultaneous
    // requests must overlap.
    bool arriveAndWaitFor(int n) {
        std::unique_lock lock(mutex_);
        ++inside_;
        cv_.notify_all();
        return cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
    }

    void setFallback(FallbackConnection f) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(f);
    }

    // Opens a new client per request and appends kAuth after the test's headers.
    HttpReply get(const std::string& target, HeaderList headers = {}) {
        HttpTestClient client(server_->port());
        HttpTestClient::Request r;
        r.target = target;
        r.headers = std::move(headers);
        r.headers.emplace_back("Authorization", kAuth);
        return client.send(r);
    }

    test::TempDir folder_;
    std::optional<HttpServer> server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int inside_ = 0;
    FallbackConnection fallback_;
};

TEST_F(EndToEnd, MissingOrWrongCredentialsAnswer401OnEveryGroup) {
    const char* targets[] = {"/ServerEventsCusto/DateTime", "/mobile/getBanco",
                             "/dashboards/representanteTotalVendas", "/wordpress/LiberaBdCliente",
                             "/TekSystem/request"};
    for (const char* target : targets) {
        // An empty value, a wrong password, and the right password with the user name in upper
        // case; the last must also fail.
        for (const std::string& auth : {std::string(), test::basicAuth("custo", "errada"),
                                        test::basicAuth("CUSTO", kPassword)}) {
            HttpTestClient client(server_->port());
            HttpReply r = client.get(std::string(target) + "?dwwelcomemessage=ALFA", auth);
            EXPECT_EQ(r.status, 401) << target << " " << auth;
            EXPECT_TRUE(r.header("WWW-Authenticate").has_value());
        }
    }
}

TEST_F(EndToEnd, DateTimeAnswersWithoutTouchingTheNamedDatabase) {
    // A welcome message naming no file still answers 200, which could not happen if DateTime
    // opened the named database.
    for (const char* target : {"/ServerEventsCusto/DateTime?dwwelcomemessage=NAOEXISTE",
                               "/servereventscusto/DATETIME", "/ServerEventsCusto/DateTime"}) {
        HttpReply r = get(target);
        ASSERT_EQ(r.status, 200) << target << ": " << r.body;
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        auto json = nlohmann::json::parse(r.body);
        EXPECT_TRUE(test::looksLikeDateTimeText(json.at("result").get<std::string>())) << r.body;
    }
}

TEST_F(EndToEnd, RoutesIgnoreCaseAndTheWelcomeMessageSelectsTheDatabase) {
    EXPECT_EQ(get("/mobile/getBanco?dwwelcomemessage=ALFA").body, "alfa");
    EXPECT_EQ(get("/MOBILE/GETBANCO?dwwelcomemessage=BETA").body, "beta");
    EXPECT_EQ(get("/Mobile/GetBanco", {{"dwwelcomemessage", "BETA"}}).body, "beta");
}

// The clients were written against a file system that ignores letter case.
TEST_F(EndToEnd, TheWelcomeMessageNamesItsFileWhateverTheLetterCase) {
    // The welcome message picks its file in any letter case; "halvoro" reaches the master file.
    EXPECT_EQ(get("/mobile/getBanco?dwwelcomemessage=alfa").body, "alfa");
    EXPECT_EQ(get("/mobile/getBanco?dwwelcomemessage=Beta").body, "beta");
    EXPECT_EQ(get("/mobile/getBanco?dwwelcomemessage=halvoro").body, "mestre");
}

// The same client sends the POST and then the GET.
TEST_F(EndToEnd, AMethodTheHandlerDoesNotServeAnswersTheDefaultAcknowledgement) {
    HttpTestClient client(server_->port());
    HttpTestClient::Request r;
    r.method = "POST";
    r.target = "/mobile/getCliente?dwwelcomemessage=ALFA";
    r.headers = {{"Authorization", kAuth}};
    HttpReply reply = client.send(r);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}");

    r.method = "GET";
    EXPECT_EQ(client.send(r).body, "[1]");
}

TEST_F(EndToEnd, AMissingDatabaseFailsTheFirstStatementWith500AndTheEnginesMessage) {
    HttpReply r = get("/mobile/getCliente?dwwelcomemessage=NAOEXISTE");
    EXPECT_EQ(r.status, 500);
    // The engine names the file it could not open.
    EXPECT_NE(r.body.find((folder_.path() / "NAOEXISTE.FDB").string()), std::string::npos)
        << r.body;
    // Opening a missing database must not create it.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "NAOEXISTE.FDB"));
}

TEST_F(EndToEnd, AWelcomeMessageThatIsNotAFileNameNeverReachesTheFileSystem) {
    // Names with path separators, a line break or dot segments are refused with a message before
    // any file is opened; the answer is 500.
    for (const char* welcome : {"..%2FALFA", "%2Ftmp%2FALFA", "AL%5CFA", "ALFA%0A", ".."}) {
        HttpReply r = get(std::string("/mobile/getCliente?dwwelcomemessage=") + welcome);
        EXPECT_EQ(r.status, 500) << welcome;
        EXPECT_NE(r.body.find("não é um nome de banco de dados válido"), std::string::npos)
            << r.body;
    }
}

TEST_F(EndToEnd, AHandlerMaySwitchItsConnectionToTheMasterDatabase) {
    HttpReply r = get("/ServerEventsCusto/LiberaBdNovo?dwwelcomemessage=ALFA");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"pResult": true, "MESSAGE": "alfa>mestre"})");

    // From the fallback connection too, the master file is the one of the database folder.
    setFallback({(folder_.path() / "BETA.FDB").string(), "", "", "SYSDBA", "", ""});
    EXPECT_EQ(get("/ServerEventsCusto/LiberaBdNovo").body,
              R"({"pResult": true, "MESSAGE": "beta>mestre"})");

    // The switch reaches the master database whatever file the welcome message named, even one
    // that does not exist or a name that selects no file at all.
    for (const char* welcome : {"ALFA", "NAOEXISTE", "..%2FALFA", "AL%5CFA", "C%3AALFA"}) {
        HttpReply switched =
            get(std::string("/ServerEventsCusto/AtualizaSistema?dwwelcomemessage=") + welcome);
        EXPECT_EQ(switched.status, 200) << welcome << ": " << switched.body;
        EXPECT_EQ(switched.body, R"({"pAtualizar": "mestre"})") << welcome;
    }
}

TEST_F(EndToEnd, SimultaneousRequestsEachWorkOnTheirOwnDatabase) {
    // Three requests per database make six, and each waits until all six are inside the handler.
    constexpr int kPerDatabase = 3;
    std::vector<std::pair<std::string, std::future<HttpReply>>> replies;
    for (int i = 0; i < kPerDatabase; ++i) {
        for (const char* name : {"ALFA", "BETA"}) {
            std::string target = std::string("/mobile/getBanco?pEsperar=") +
                                 std::to_string(2 * kPerDatabase) + "&dwwelcomemessage=" + name;
            replies.emplace_back(
                name, std::async(std::launch::async, [this, target] { return get(target); }));
        }
    }
    for (auto& [name, reply] : replies) {
        HttpReply r = reply.get();
        EXPECT_EQ(r.status, 200) << r.body;
        // Each reply must be the mark of the request's own database, e.g. "ALFA" gives "alfa".
        EXPECT_EQ(r.body, asciiLowerCopy(name));
    }
}

TEST_F(EndToEnd, ARequestFailingHalfwayThroughAWriteLeavesNothingToTheNextOne) {
    const std::string route = "/TekSystem/request?dwwelcomemessage=ALFA";
    HttpTestClient client(server_->port());
    HttpReply before = client.get(route, kAuth);
    ASSERT_EQ(before.status, 200) << before.body;
    // Comparing from the '|' on drops the attachment number, which differs between attachments.
    EXPECT_EQ(before.body.substr(before.body.find('|')), "|alfa");

    HttpTestClient::Request post;
    post.method = "POST";
    post.target = route;
    post.headers = {{"Authorization", kAuth}};
    HttpReply failed = client.send(post);
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("truncation"), std::string::npos) << failed.body;

    HttpReply after = client.get(route, kAuth);
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(after.body.substr(after.body.find('|')), "|alfa");
    // With pooling enabled, the equal attachment number shows the failed attachment was reused and
    // still saw no partial rows.
    if (test::poolOptions().enabled) {  // the next request got the very attachment that failed
        EXPECT_EQ(after.body, before.body);
    }
}

TEST_F(EndToEnd, AccessTagKeysInAnyCaseAndANumericMasterKey) {
    struct Case {
        HeaderList headers;
        std::string query;
        const char* usuario;
        const char* fkValue;
    };
    // Keys match in any letter case, and a numeric fkvalue such as 7 arrives as "7". A missing
    // fkvalue gives empty text, and a tag that is not JSON leaves both empty while the request
    // still succeeds.
    const Case cases[] = {
        {{}, "&dwaccesstag=%7B%22usuario%22%3A%22ana%22%2C%22fkvalue%22%3A7%7D", "ana", "7"},
        {{{"dwaccesstag", R"({"USUARIO":"bia","FKVALUE":"12"})"}}, "", "bia", "12"},
        {{{"DWACCESSTAG", R"({"Usuario":"caio"})"}}, "", "caio", ""},
        {{{"dwaccesstag", "não é json"}}, "", "", ""},
    };
    for (const Case& c : cases) {
        HttpReply r = get("/mobile/getVersao?dwwelcomemessage=ALFA" + c.query, c.headers);
        ASSERT_EQ(r.status, 200) << r.body;
        auto json = nlohmann::json::parse(r.body);
        EXPECT_EQ(json["usuario"], c.usuario) << r.body;
        EXPECT_EQ(json["fkvalue"], c.fkValue) << r.body;
        // Connections selected by the welcome message use WIN1252; those built from the fallback
        // fields use ISO8859_1.
        EXPECT_EQ(json["charset"], "WIN1252");
    }
}

TEST_F(EndToEnd, WithoutWelcomeMessageTheFallbackFieldsBuildTheConnection) {
    std::string alfa = (folder_.path() / "ALFA.FDB").string();
    struct Case {
        FallbackConnection fields;
        std::string database;
    };
    // Fields are path, port, server, user, password and a full string. Port 3051 gives
    // "srv/3051:", and "0" or an empty port is left out. Without a server only the path remains,
    // and a full string replaces everything.
    const Case cases[] = {
        {{"/d/x.fdb", "3051", "srv", "u", "p", ""}, "srv/3051:/d/x.fdb"},
        {{"/d/x.fdb", "0", "srv", "u", "p", ""}, "srv:/d/x.fdb"},
        {{"/d/x.fdb", "", "srv", "u", "p", ""}, "srv:/d/x.fdb"},
        {{"/d/x.fdb", "3051", "", "u", "p", ""}, "/d/x.fdb"},
        {{"/d/x.fdb", "3051", "srv", "u", "p", "completa:/c.fdb"}, "completa:/c.fdb"},
    };
    for (const Case& c : cases) {
        setFallback(c.fields);
        HttpReply r = get("/mobile/getVersao");
        ASSERT_EQ(r.status, 200) << r.body;
        auto json = nlohmann::json::parse(r.body);
        EXPECT_EQ(json["database"], c.database);
        EXPECT_EQ(json["charset"], "ISO8859_1");
        EXPECT_EQ(json["user"], "u");
    }

    // And the path form really opens the configured database.
    setFallback({alfa, "", "", "SYSDBA", "", ""});
    EXPECT_EQ(get("/mobile/getBanco").body, "alfa");
    // An empty welcome message counts as absent, so the fallback connection is used.
    EXPECT_EQ(get("/mobile/getBanco?dwwelcomemessage=").body, "alfa");
}

}  // namespace
}  // namespace tarvento::server
