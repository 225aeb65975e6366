// The generic request events and the generic table routes over real HTTP, against a real
// customer database selected by the welcome message: the HTTP service, the dispatcher and the
// handlers as a client meets them.

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/base64.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/routes/rotas.h"
#include "server/routes/route_events.h"
#include "tests/server/http_test_client.h"
#include "tests/server/routes/routes_fixture.h"

namespace tarvento::server {
namespace {

using test::HttpReply;
using test::HttpTestClient;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The password the dispatcher is configured with. call sends it as Basic auth for the user
// "custo".
const std::string kPassword = "Rotas-Teste-7";
// The default acknowledgement body, compared byte for byte, including the two spaces after the
// comma.
const std::string kAck = "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";

// Percent-encodes a query-string value. Unlike formBody it also keeps '~', and it never uses '+',
// so a '+' in SQL is sent as %2B.
std::string urlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

class RouteEvents : public ::testing::Test {
  protected:
    // Builds a registry with the route events plus one extra table event, a Dispatcher bound to
    // the fixture's database folder and password, and an HTTP server on 127.0.0.1. The server's
    // handler lambda holds a shared_ptr to the dispatcher, so the dispatcher lives as long as that
    // handler.
    void SetUp() override {
        auto registry = std::make_shared<EventRegistry>();
        registerRouteEvents(*registry);
        // A table event of the sales app, calling TRotas the way those events do: GET with the
        // event's statement, POST with the body, DELETE with pCod.
        registry->add(
            "mobile", "indexCliente",
            ByMethodHandler([](RequestContext& ctx, Params& p, std::string& result,
                               MethodCall& call) {
                // Each branch sets result, which becomes the reply body. POST reads the JSON row
                // from kUndefinedParam. Other methods leave result untouched.
                if (call.is(HttpMethod::Get))
                    result =
                        TRotas::Get(ctx.connection(), "select * from CLIENTE order by ID_CLIENTE");
                else if (call.is(HttpMethod::Post))
                    result = TRotas::Post(ctx.connection(), "CLIENTE", p.asString(kUndefinedParam));
                else if (call.is(HttpMethod::Delete))
                    result = TRotas::Delete(ctx.connection(), "CLIENTE",
                                            static_cast<std::int32_t>(p.asInteger("pCod")));
            }));
        // test::makePool supplies the connection pool, and databaseFolder is where the database
        // named by the welcome message is opened.
        DispatcherSettings settings;
        settings.httpPassword = kPassword;
        settings.tenant.databaseFolder = db_.folder();
        settings.pool = test::makePool();
        auto dispatcher = std::make_shared<Dispatcher>(registry, settings);
        HttpServerOptions options;
        options.address = "127.0.0.1";
        // server_ is an optional so that the server can be built here, after db_ and the
        // dispatcher exist.
        server_.emplace(options,
                        [dispatcher](const HttpRequest& r) { return dispatcher->dispatch(r); });
        server_->start();
    }

    // One request on a connection of its own; the fields travel in the query string.
    HttpReply call(const std::string& method, const std::string& route, const Fields& fields,
                   std::string body = {}) {
        std::string target = route + "?dwwelcomemessage=" + test::RoutesDatabase::kWelcome;
        for (const auto& [name, value] : fields)
            target += "&" + name + "=" + urlEncode(value);
        HttpTestClient client(server_->port());
        HttpTestClient::Request r;
        r.method = method;
        r.target = target;
        r.body = std::move(body);
        r.headers = {{"Authorization", test::basicAuth("custo", kPassword)}};
        if (!r.body.empty())
            r.headers.emplace_back("Content-Type", "application/json");
        return client.send(r);
    }

    // Sends a table write through the generic request route, with the table, key column, key value
    // and row as query fields.
    HttpReply write(const std::string& table, const std::string& pk, const std::string& key,
                    const std::string& json) {
        return call("POST", "/mobile/request",
                    {{"pTabela", table}, {"pPk", pk}, {"pRegistro", key}, {"pJson", json}});
    }

    test::RoutesDatabase db_;
    // Declared after db_, so the server is destroyed first, while the database still exists.
    std::optional<HttpServer> server_;
};

// The SQL goes out base64-encoded, then encoded with line breaks inserted, then as plain text with
// pEncodeSql "true", and finally plain with "false". Decoding follows "true" in any letter case,
// and text that doesn't decode runs as sent. Column names come back as the database reports them:
// unquoted X in upper case, quoted "z" in lower case.
TEST_F(RouteEvents, QueryWithBase64SqlAnswersColumnNamesAsReported) {
    const std::string sql = "SELECT 1 AS X FROM RDB$DATABASE";
    const std::string encoded = base64Encode(sql);
    // Breaks the encoded text after 10 characters with CRLF and ends it with LF.
    const std::string broken = encoded.substr(0, 10) + "\r\n" + encoded.substr(10) + "\n";
    struct Case {
        std::string sql;
        const char* encode;
        const char* body;
    };
    const Case cases[] = {
        {encoded, "true", R"([{"X": 1}])"},
        {broken, "True", R"([{"X": 1}])"},
        {"SELECT 2 AS Y FROM RDB$DATABASE", "true", R"([{"Y": 2}])"},  // not base64: as sent
        {"SELECT 3 AS \"z\" FROM RDB$DATABASE", "false", R"([{"z": 3}])"},
    };
    for (const Case& c : cases) {
        // Both request routes are tried, and they also differ in letter case.
        for (const char* route : {"/mobile/request", "/TEKSYSTEM/REQUEST"}) {
            HttpReply r = call("GET", route, {{"pSql", c.sql}, {"pEncodeSql", c.encode}});
            EXPECT_EQ(r.status, 200) << route;
            EXPECT_EQ(r.body, c.body) << route << " " << c.sql;
        }
    }
    // Base64 text that is not declared encoded is run as SQL, and fails.
    EXPECT_EQ(call("GET", "/mobile/request", {{"pSql", encoded}}).status, 500);
}

// An empty result on the request routes answers kAck, for GET and POST alike, while the table
// event's TRotas::Get answers "Tabela vazia". Once a row exists, the request route keeps the
// column names' case and the table event answers them in lower case.
TEST_F(RouteEvents, NoRowIsTheDefaultAcknowledgementHereAndTabelaVaziaThroughTheTableRoutes) {
    const Fields query = {{"pSql", "select * from CLIENTE"}};
    EXPECT_EQ(call("GET", "/mobile/request", query).body, kAck);
    EXPECT_EQ(call("POST", "/TekSystem/request", query).body, kAck);
    EXPECT_EQ(call("GET", "/mobile/indexCliente", {}).body, "Tabela vazia");

    db_.run("insert into CLIENTE (NOME_CLIENTE) values ('Ana')");
    EXPECT_EQ(call("GET", "/mobile/request", query).body,
              R"([{"ID_CLIENTE": 1, "NOME_CLIENTE": "Ana", "REPRESENTANTE_CLIENTE": null, )"
              R"("REGIAO_CLIENTE": null}])");
    EXPECT_EQ(call("GET", "/mobile/indexCliente", {}).body,
              R"([{"id_cliente": 1, "nome_cliente": "Ana", "representante_cliente": null, )"
              R"("regiao_cliente": null}])");
}

// A statement the database rejects becomes a 500 whose body carries the database's message, which
// names the missing table.
TEST_F(RouteEvents, ABadStatementFailsWith500AndTheDatabasesMessage) {
    for (const char* route : {"/mobile/request", "/TekSystem/request"}) {
        HttpReply r = call("GET", route, {{"pSql", "select * from NAO_EXISTE"}});
        EXPECT_EQ(r.status, 500);
        EXPECT_NE(r.body.find("NAO_EXISTE"), std::string::npos) << r.body;
    }
}

// PUT answers "Use o POST" and PATCH answers kAck, both with 200, and neither one writes; the name
// is still "Ana".
TEST_F(RouteEvents, PutIsPointedAtPostAndPatchDoesNothing) {
    db_.run("insert into CLIENTE (NOME_CLIENTE) values ('Ana')");
    const Fields fields = {{"pTabela", "CLIENTE"},
                           {"pPk", "ID_CLIENTE"},
                           {"pRegistro", "1"},
                           {"pJson", R"({"NOME_CLIENTE": "Bia"})"},
                           {"pSql", "select * from CLIENTE"}};
    HttpReply put = call("PUT", "/mobile/request", fields);
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(put.body, "Use o POST");
    HttpReply patch = call("PATCH", "/mobile/request", fields);
    EXPECT_EQ(patch.status, 200);
    EXPECT_EQ(patch.body, kAck);
    EXPECT_EQ(db_.rows("select NOME_CLIENTE from CLIENTE"), "Ana;");
}

// Through the request route a write answers the greatest key in the table, not the written row's
// key. Key 999 matches no row, so a row with the generated key 4 is inserted and 4 is answered.
// Updating row 2 also answers 4.
TEST_F(RouteEvents, WriteInsertsOrUpdatesAndAnswersTheGreatestKey) {
    db_.run(R"(insert into CLIENTE (NOME_CLIENTE) values ('um');
               insert into CLIENTE (NOME_CLIENTE) values ('dois');
               insert into CLIENTE (NOME_CLIENTE) values ('tres');)");
    // No row with the key: a new row, and the answer is the greatest key, now its own.
    HttpReply r = write("CLIENTE", "ID_CLIENTE", "999", R"({"NOME_CLIENTE": "quatro"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "4");
    // An update answers the greatest key too, which is not the updated row's.
    EXPECT_EQ(
        write("CLIENTE", "ID_CLIENTE", "2", R"({"NOME_CLIENTE": "Dois", "REGIAO_CLIENTE": 8})")
            .body,
        "4");
    EXPECT_EQ(db_.rows("select * from CLIENTE order by 1"),
              "1|um|<null>|<null>;2|Dois|<null>|8;3|tres|<null>|<null>;4|quatro|<null>|<null>;");
}

// Member names must equal column names exactly. Lower-case members assign nothing, so the update
// changes no column and answers 1. The write for key 50 inserts row 2 holding only its generated
// key.
TEST_F(RouteEvents, JsonKeysMatchColumnNamesExactly) {
    db_.run("insert into CLIENTE (NOME_CLIENTE, REGIAO_CLIENTE) values ('um', 1)");
    // Lower-case keys assign nothing: the row is saved unchanged...
    EXPECT_EQ(
        write("CLIENTE", "ID_CLIENTE", "1", R"({"nome_cliente": "x", "regiao_cliente": 2})").body,
        "1");
    // ...and a new row gets nothing but its generated key.
    EXPECT_EQ(write("CLIENTE", "ID_CLIENTE", "50", R"({"nome_cliente": "y"})").body, "2");
    EXPECT_EQ(db_.rows("select * from CLIENTE order by 1"),
              "1|um|<null>|1;2|<null>|<null>|<null>;");
}

// With pPk in upper case the key column isn't taken from the JSON: row 1 gets the new name, keeps
// key 1, and the greatest key, 2, is answered. With pPk in lower case the JSON's 50 is written
// into the key, so row 1 becomes 50 and 50 is answered.
TEST_F(RouteEvents, OnlyAKeyNamedInUpperCaseIsProtected) {
    db_.run(R"(insert into CLIENTE (NOME_CLIENTE) values ('um');
               insert into CLIENTE (NOME_CLIENTE) values ('dois');)");
    const std::string json = R"({"ID_CLIENTE": 50, "NOME_CLIENTE": "novo"})";
    EXPECT_EQ(write("CLIENTE", "ID_CLIENTE", "1", json).body, "2");
    EXPECT_EQ(db_.rows("select ID_CLIENTE, NOME_CLIENTE from CLIENTE order by 1"),
              "1|novo;2|dois;");
    // In lower case the key column takes the JSON's key value.
    EXPECT_EQ(write("CLIENTE", "id_cliente", "1", json).body, "50");
    EXPECT_EQ(db_.rows("select ID_CLIENTE, NOME_CLIENTE from CLIENTE order by 1"),
              "2|dois;50|novo;");
}

TEST_F(RouteEvents, WriteConvertsByColumnTypeWithRegionalSettings) {
    struct Case {
        const char* member;  // one JSON member written to row 1
        const char* column;
        const char* stored;  // the column afterwards, as regional text
        const char* answer;  // "1" (the greatest key) or the error
    };
    // Text numbers take the regional comma, while a JSON fraction into a numeric column is refused
    // and the stored value stays 1. Text that isn't an integer, and 12.5 into PEQ_AMOSTRA, store 0
    // with answer 1. JSON true sets the boolean, but the text "true" leaves it False. A time alone
    // in a timestamp gets the date 30/12/1899, and a column type with no conversion answers
    // "Cannot find type".
    const Case cases[] = {
        {R"("VALOR_AMOSTRA": "12,5")", "VALOR_AMOSTRA", "12,5", "1"},
        {R"("VALOR_AMOSTRA": 12.5)", "VALOR_AMOSTRA", "1",
         "'12.5' is not a valid floating point value"},
        {R"("VALOR_AMOSTRA": 12)", "VALOR_AMOSTRA", "12", "1"},
        {R"("DUPLO_AMOSTRA": "0,25")", "DUPLO_AMOSTRA", "0,25", "1"},
        {R"("REAL_AMOSTRA": "2,5")", "REAL_AMOSTRA", "2,5", "1"},
        {R"("INT_AMOSTRA": "17")", "INT_AMOSTRA", "17", "1"},
        {R"("INT_AMOSTRA": "abc")", "INT_AMOSTRA", "0", "1"},
        {R"("PEQ_AMOSTRA": 12.5)", "PEQ_AMOSTRA", "0", "1"},
        {R"("GRANDE_AMOSTRA": "9000000000")", "GRANDE_AMOSTRA", "9000000000", "1"},
        {R"("ATIVO_AMOSTRA": true)", "ATIVO_AMOSTRA", "True", "1"},
        {R"("ATIVO_AMOSTRA": "true")", "ATIVO_AMOSTRA", "False", "1"},  // left unchanged
        {R"("NOME_AMOSTRA": 15)", "NOME_AMOSTRA", "15", "1"},
        {R"("NOME_AMOSTRA": null)", "NOME_AMOSTRA", "<null>", "1"},
        {R"("OBS_AMOSTRA": "linha")", "OBS_AMOSTRA", "linha", "1"},
        {R"("DIA_AMOSTRA": "05/03/2024")", "DIA_AMOSTRA", "05/03/2024", "1"},
        {R"("DIA_AMOSTRA": "05/03/2024 10:00:00")", "DIA_AMOSTRA", "01/01/2000",
         "'05/03/2024 10:00:00' is not a valid date"},
        {R"("HORA_AMOSTRA": "10:20:30")", "HORA_AMOSTRA", "10:20:30", "1"},
        {R"("MOMENTO_AMOSTRA": "10:20:30")", "MOMENTO_AMOSTRA", "30/12/1899 10:20:30", "1"},
        {R"("MOMENTO_AMOSTRA": "05/03/2024 10:20:30")", "MOMENTO_AMOSTRA", "<null>",
         "'05/03/2024 10:20:30' is not a valid time"},
        {R"("BIN_AMOSTRA": "AP8Q")", "octet_length(BIN_AMOSTRA)", "3", "1"},
        {R"("SIGLA_AMOSTRA": "ab")", "SIGLA_AMOSTRA", "x",
         "Cannot find type for field \"SIGLA_AMOSTRA\""},
    };
    // Each case starts from the same single row 1, so the stored value reflects this case's write
    // alone.
    for (const Case& c : cases) {
        db_.run(R"(delete from AMOSTRA;
                   insert into AMOSTRA (ID_AMOSTRA, VALOR_AMOSTRA, ATIVO_AMOSTRA, NOME_AMOSTRA,
                                        DIA_AMOSTRA, SIGLA_AMOSTRA)
                   values (1, 1, false, 'nome', '2000-01-01', 'x');)");
        // The member is wrapped in braces to make a one-member object.
        HttpReply r = write("AMOSTRA", "ID_AMOSTRA", "1", std::string("{") + c.member + "}");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.answer) << c.member;
        // c.column may be an expression, such as octet_length for the binary column.
        EXPECT_EQ(db_.rows(std::string("select ") + c.column + " from AMOSTRA"),
                  std::string(c.stored) + ";")
            << c.member;
    }
}

// Broken JSON, a non-object, empty JSON and a truncation are answered with 200. A table or key
// name that isn't a bare identifier, an unknown table and the non-numeric key "abc" fail with 500;
// the body for "abc" contains "ABC". The last check shows that nothing was written.
TEST_F(RouteEvents, WriteFailuresSplitBetween500AndTheAnswer) {
    db_.run("insert into CLIENTE (NOME_CLIENTE) values ('um')");
    struct Case {
        std::string table, pk, key, json;
        int status;
        const char* bodyHas;
    };
    const Case cases[] = {
        {"CLIENTE", "ID_CLIENTE", "1", "{nao e json", 200, "JSON Value Uninformed."},
        {"CLIENTE", "ID_CLIENTE", "1", R"([{"NOME_CLIENTE": "x"}])", 200, "not an object"},
        {"CLIENTE", "ID_CLIENTE", "1", "", 200, "JSON Value Uninformed."},
        {"CLIENTE", "ID_CLIENTE", "1", R"({"NOME_CLIENTE": ")" + std::string(150, 'x') + "\"}", 200,
         "truncation"},
        {"CLIENTE where 1=1 --", "ID_CLIENTE", "1", "{}", 500, "Nome de tabela inválido"},
        {"CLIENTE", "ID_CLIENTE = 1 or 1", "1", "{}", 500, "Nome de chave inválido"},
        {"NAO_EXISTE", "ID_CLIENTE", "1", "{}", 500, "NAO_EXISTE"},
        {"CLIENTE", "ID_CLIENTE", "abc", "{}", 500, "ABC"},
    };
    for (const Case& c : cases) {
        HttpReply r = write(c.table, c.pk, c.key, c.json);
        EXPECT_EQ(r.status, c.status) << c.table << " " << c.pk << " " << c.json;
        EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
    }
    EXPECT_EQ(db_.rows("select * from CLIENTE"), "1|um|<null>|<null>;");
}

// Every case here answers 200. The body is OK for a deleted or missing row, and the failure text
// for a foreign-key refusal, a table name ending in ';' and an empty key name. Only row 1 is gone
// afterwards.
TEST_F(RouteEvents, DeleteAnswersOkOrTheFailureAlwaysWith200) {
    db_.run(R"(insert into PAI (NOME_PAI) values ('um'); insert into PAI (NOME_PAI) values ('dois');
               insert into FILHO (ID_PAI_FILHO) values (2);)");
    struct Case {
        const char* table;
        const char* pk;
        const char* key;
        const char* bodyHas;
    };
    const Case cases[] = {
        {"PAI", "ID_PAI", "1", "OK"},
        {"PAI", "ID_PAI", "77", "OK"},
        {"PAI", "ID_PAI", "2", "FOREIGN KEY"},
        {"PAI;", "ID_PAI", "2", "Nome de tabela inválido"},
        {"PAI", "", "2", "Nome de chave inválido"},
    };
    for (const Case& c : cases) {
        HttpReply r = call("DELETE", "/mobile/request",
                           {{"pTabela", c.table}, {"pPk", c.pk}, {"pRegistro", c.key}});
        EXPECT_EQ(r.status, 200) << c.table << " " << c.key;
        EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
    }
    EXPECT_EQ(db_.rows("select ID_PAI from PAI"), "2;");
}

// On this route every method runs pSql as a query and ignores the write fields, so the row keeps
// "um".
TEST_F(RouteEvents, TekSystemRequestOnlyEverQueries) {
    db_.run("insert into CLIENTE (NOME_CLIENTE) values ('um')");
    for (const char* method : {"DELETE", "POST", "PUT", "PATCH"}) {
        HttpReply r = call(method, "/TekSystem/request",
                           {{"pSql", "select count(*) AS N from CLIENTE"},
                            {"pTabela", "CLIENTE"},
                            {"pPk", "ID_CLIENTE"},
                            {"pRegistro", "1"},
                            {"pJson", R"({"NOME_CLIENTE": "x"})"}});
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(r.body, R"([{"N": 1}])") << method;
    }
    EXPECT_EQ(db_.rows("select * from CLIENTE"), "1|um|<null>|<null>;");
}

// Client statements run as written: a SELECT from a procedure that inserts, and a SELECT WITH
// LOCK, answer their rows and the procedure's rows stay inserted.
TEST_F(RouteEvents, SelectsThatWriteOrLockRowsAnswerTheirRows) {
    // set term lets the procedure body contain ';'. NOVO_CLIENTE inserts a row and returns its
    // generated key.
    db_.run(R"(set term ^ ;
               create procedure NOVO_CLIENTE (P_NOME varchar(60)) returns (ID integer) as
               begin
                 insert into CLIENTE (NOME_CLIENTE) values (:P_NOME) returning ID_CLIENTE into :ID;
                 suspend;
               end^
               set term ; ^)");
    // All three query routes must run the statements as written: none of their answers may mention
    // "read-only".
    const char* routes[] = {"/mobile/request", "/TekSystem/request", "/mobile/DatasetStream"};
    int inserted = 0;
    for (const char* route : routes) {
        SCOPED_TRACE(route);
        HttpReply r = call("GET", route, {{"pSql", "select ID from NOVO_CLIENTE('x')"}});
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body.find("read-only"), std::string::npos) << r.body;
        // Counts one inserted row per route; the count is checked against the table after the
        // loop.
        ++inserted;
        r = call("GET", route,
                 {{"pSql", "select ID_CLIENTE from CLIENTE where ID_CLIENTE = 1 with lock"}});
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body.find("read-only"), std::string::npos) << r.body;
    }
    EXPECT_EQ(db_.rows("select count(*) from CLIENTE"), std::to_string(inserted) + ";");
    // Row 2 was inserted by the second route's call, and a WITH LOCK select on it answers that
    // row.
    EXPECT_EQ(
        call("GET", "/mobile/request",
             {{"pSql", "select ID_CLIENTE AS ID from CLIENTE where ID_CLIENTE = 2 with lock"}})
            .body,
        R"([{"ID": 2}])");
}

TEST_F(RouteEvents, DatasetStreamAnswersTheDocumentInPSaida) {
    db_.run(R"(insert into AMOSTRA (ID_AMOSTRA, VALOR_AMOSTRA, REAL_AMOSTRA, NOME_AMOSTRA,
                                    ATIVO_AMOSTRA, BIN_AMOSTRA, DIA_AMOSTRA, MOMENTO_AMOSTRA)
               values (1, 12.50, 0.1, 'ção', true, x'00FF10', '2024-03-05',
                       '2024-03-05 13:04:05.1234');
               insert into AMOSTRA (ID_AMOSTRA) values (2);)");
    const std::string sql =
        "select ID_AMOSTRA, VALOR_AMOSTRA, REAL_AMOSTRA, NOME_AMOSTRA, ATIVO_AMOSTRA, "
        "BIN_AMOSTRA, DIA_AMOSTRA, MOMENTO_AMOSTRA from AMOSTRA order by 1";
    HttpReply r = call("GET", "/mobile/DatasetStream", {{"pSql", sql}, {"pEntrada", ""}});
    ASSERT_EQ(r.status, 200) << r.body;
    auto envelope = nlohmann::json::parse(r.body);
    EXPECT_EQ(envelope["MESSAGE"], "Sucesso");
    auto bytes = base64Decode(envelope.at("pSaida").get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, R"({"columns":[)"
                      R"({"name":"ID_AMOSTRA","type":"integer","size":4,"scale":0},)"
                      R"({"name":"VALOR_AMOSTRA","type":"numeric","size":8,"scale":2},)"
                      R"({"name":"REAL_AMOSTRA","type":"float","size":4,"scale":0},)"
                      R"({"name":"NOME_AMOSTRA","type":"varchar","size":60,"scale":0},)"
                      R"({"name":"ATIVO_AMOSTRA","type":"boolean","size":1,"scale":0},)"
                      R"({"name":"BIN_AMOSTRA","type":"binary","size":8,"scale":0},)"
                      R"({"name":"DIA_AMOSTRA","type":"date","size":4,"scale":0},)"
                      R"({"name":"MOMENTO_AMOSTRA","type":"timestamp","size":8,"scale":0}],)"
                      R"("rows":[[1,12.50,0.1,"\u00E7\u00E3o",true,"AP8Q","2024-03-05",)"
                      R"("2024-03-05T13:04:05.1234"],[2,null,null,null,null,null,null,null]]})");

    // Without pSql the answer is the envelope with MESSAGE alone, and a bad statement still fails
    // with 500.
    HttpReply none = call("GET", "/mobile/DatasetStream", {});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, R"({"MESSAGE": "Sucesso"})");
    EXPECT_EQ(call("GET", "/mobile/DatasetStream", {{"pSql", "select * from NAO_EXISTE"}}).status,
              500);
}

// A quoted key makes TRotas::Post throw, and the request fails with 500, its body the exception's
// text. A truncation is answered with 200. A valid insert answers key 1, and deleting that key
// twice answers OK both times.
TEST_F(RouteEvents, TableRoutesSplitFailuresBetween500AndTheAnswerOverHttp) {
    HttpReply quoted = call("POST", "/mobile/indexCliente", {}, R"({"ID_CLIENTE": "5"})");
    EXPECT_EQ(quoted.status, 500);
    EXPECT_EQ(quoted.body, "'\"5\"' is not a valid integer value");
    HttpReply refused = call("POST", "/mobile/indexCliente", {},
                             R"({"NOME_CLIENTE": ")" + std::string(150, 'x') + "\"}");
    EXPECT_EQ(refused.status, 200);
    EXPECT_NE(refused.body.find("truncation"), std::string::npos) << refused.body;
    EXPECT_EQ(call("POST", "/mobile/indexCliente", {}, R"({"NOME_CLIENTE": "Ana"})").body, "1");
    EXPECT_EQ(call("DELETE", "/mobile/indexCliente", {{"pCod", "1"}}).body, "OK");
    EXPECT_EQ(call("DELETE", "/mobile/indexCliente", {{"pCod", "1"}}).body, "OK");
    EXPECT_EQ(db_.rows("select count(*) from CLIENTE"), "0;");
}

// Sixteen threads each connect and build their request, then wait on the latch, so the POSTs reach
// the server together. Each thread writes only its own slot of statuses and answers, and the
// checks read them after join. Every answer must be a bare number selecting that thread's own row,
// and the set must hold 16 distinct keys.
TEST_F(RouteEvents, SixteenClientsInsertingAtOnceEachGetTheirOwnRow) {
    constexpr int kClients = 16;
    std::latch start(kClients);
    std::vector<std::string> answers(kClients);
    std::vector<int> statuses(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // Captures i by value, because the loop variable changes while the threads run.
        threads.emplace_back([&, i] {
            HttpTestClient client(server_->port());
            HttpTestClient::Request r;
            r.method = "POST";
            r.target = std::string("/mobile/indexCliente?dwwelcomemessage=") +
                       test::RoutesDatabase::kWelcome;
            r.headers = {{"Authorization", test::basicAuth("custo", kPassword)},
                         {"Content-Type", "application/json"}};
            r.body = R"({"NOME_CLIENTE": "cliente )" + std::to_string(i) + "\"}";
            // Releases all threads only after every client has connected, so the sends overlap as
            // closely as possible.
            start.arrive_and_wait();
            HttpReply reply = client.send(r);
            statuses[static_cast<std::size_t>(i)] = reply.status;
            answers[static_cast<std::size_t>(i)] = reply.body;
        });
    }
    for (auto& t : threads)
        t.join();

    std::set<std::string> keys;
    for (int i = 0; i < kClients; ++i) {
        const auto& answer = answers[static_cast<std::size_t>(i)];
        ASSERT_EQ(statuses[static_cast<std::size_t>(i)], 200) << answer;
        // find_first_not_of returning npos means the answer has only digits, so it can be pasted
        // into the SQL below.
        ASSERT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
        EXPECT_EQ(db_.rows("select NOME_CLIENTE from CLIENTE where ID_CLIENTE = " + answer),
                  "cliente " + std::to_string(i) + ";");
        keys.insert(answer);
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kClients));
}

}  // namespace
}  // namespace tarvento::server
