// The change-apply route over real HTTP against a real customer database: what is applied, what
// is committed at which point, what the audit trail in LOG says, and what is refused before any
// row is applied.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/base64.h"
#include "server/changes/audit_log.h"
#include "server/changes/change_route.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/server/routes/routes_fixture.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;
using test::HttpReply;
using test::HttpTestClient;

// The server and the Basic credentials sent with every request share this password.
const std::string kPassword = "Lotes-Teste-3";

// A table whose key is not its first column and whose generated column (filled by a trigger in
// the field) comes after the others,
// holding the kinds a deleted row's values are logged in.
constexpr std::string_view kItemTable = R"(
    CREATE TABLE ITEMV (
        NOME_ITEMV VARCHAR(20),
        COD_ITEMV INTEGER NOT NULL PRIMARY KEY,
        QTD_ITEMV NUMERIC(18,2),
        FOTO_ITEMV BLOB SUB_TYPE BINARY,
        DIA_ITEMV TIMESTAMP,
        VAZIO_ITEMV VARCHAR(5),
        SEQ_ITEMV INTEGER
    );
)";

// db_ is declared before server_, so the database exists before the server opens its folder. ITEMV
// is created in the constructor body, before any request is sent.
class ChangeRoute : public ::testing::Test {
  protected:
    ChangeRoute()
        : server_(db_.folder(), kPassword, [](EventRegistry& r) { registerChangeRoutes(r); }) {
        db_.run(std::string(kItemTable));
    }

    // The dwaccesstag header is sent only when it is not empty, so the default stands for a
    // request without an access tag. The method parameter lets a test send something other than
    // POST.
    HttpReply post(const std::string& body, const std::string& accessTag = {},
                   const std::string& method = "POST") {
        HttpTestClient client(server_.port());
        HttpTestClient::Request r;
        r.method = method;
        r.target = std::string("/changes/apply?dwwelcomemessage=") + test::RoutesDatabase::kWelcome;
        r.body = body;
        r.headers = {{"Authorization", test::basicAuth("custo", kPassword)},
                     {"Content-Type", "application/json"}};
        if (!accessTag.empty())
            r.headers.emplace_back("dwaccesstag", accessTag);
        return client.send(r);
    }

    // Builds a body with a single batch. "keys" is left out when null and "sequence" when empty,
    // so tests can send a batch that has neither.
    static std::string batch(const std::string& table, const Json& rows, const Json& keys = {},
                             const std::string& sequence = {}) {
        Json b;
        b["table"] = table;
        if (!keys.is_null())
            b["keys"] = keys;
        if (!sequence.empty())
            b["sequence"] = sequence;
        b["rows"] = rows;
        return Json{{"batches", Json::array({b})}}.dump();
    }

    // LOG without its timestamp, in the order it was written: ACAO|USUARIO|TABELA|CHAVE|CAMPO|
    // ATUALIZACAO|TABELAMESTRE;
    std::string log() const {
        // rows joins the columns of a row with "|" and ends every row with ";", as the expected
        // strings show. Ordering by ID_LOG gives the order of writing.
        return db_.rows(
            "select ACAO_LOG, USUARIO_LOG, TABELA_LOG, CHAVE_LOG, CAMPO_LOG, ATUALIZACAO_LOG, "
            "TABELAMESTRE_LOG from LOG order by ID_LOG");
    }
    // stoll stops at the trailing ";" of the single row, so a one-column count parses directly.
    std::int64_t count(const std::string& sql) const { return std::stoll(db_.rows(sql)); }

    test::RoutesDatabase db_;
    test::EventServer server_;
};

TEST_F(ChangeRoute, InsertUpdateAndDeleteAreAppliedAndEachLoggedUnderItsOwnRowsKey) {
    // A greater key already stored: the inserted row's key is not the table's greatest.
    db_.run(
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE, REPRESENTANTE_CLIENTE) values (7, 'Caio', "
        "2);"
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (500, 'Zeca');");
    // Ana has no ID_CLIENTE, so the sequence column supplies her key. Row 7 is updated and then
    // deleted within the same batch.
    const std::string body = R"({"batches": [
      {"table": "CLIENTE", "keys": ["ID_CLIENTE"], "sequence": "ID_CLIENTE",
       "rows": [
         {"action": "insert", "values": {"NOME_CLIENTE": "Ana", "REGIAO_CLIENTE": null,
                                         "REPRESENTANTE_CLIENTE": 3}},
         {"action": "update", "key": [7], "values": {"ID_CLIENTE": 7, "NOME_CLIENTE": "Bia"}},
         {"action": "delete", "key": [7]}
       ]}
    ]})";
    // The usuario of the access tag becomes USUARIO_LOG, and fkvalue 42 becomes TABELAMESTRE_LOG.
    HttpReply r = post(body, R"({"usuario":"ana","fkvalue":42})");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string ana = db_.rows("select ID_CLIENTE from CLIENTE where NOME_CLIENTE = 'Ana'");
    ASSERT_FALSE(ana.empty());
    // The trailing ";" of the one-row result is dropped to leave the bare key.
    const std::string id = ana.substr(0, ana.size() - 1);
    EXPECT_NE(id, "500");
    // ROWS counts all three actions, while KEYS lists only the keys generated for inserts.
    EXPECT_EQ(r.body, R"({"RESULT":"OK","ROWS":3,"KEYS":[)" + id + "]}");
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
    // Row 7 is gone because the delete followed the update; Zeca is untouched.
    EXPECT_EQ(db_.rows("select ID_CLIENTE, NOME_CLIENTE from CLIENTE order by NOME_CLIENTE"),
              id + "|Ana;500|Zeca;");

    // The delete is logged before the commit, with the values the row had when it was deleted;
    // the insert and the update after it, one row per non-NULL column in the client's order.
    EXPECT_EQ(log(),
              "E|ana|CLIENTE|7|ID_CLIENTE|7|42;"
              "E|ana|CLIENTE|7|NOME_CLIENTE|Bia|42;"
              "E|ana|CLIENTE|7|REPRESENTANTE_CLIENTE|2|42;"
              "I|ana|CLIENTE|" +
                  id +
                  "|NOME_CLIENTE|Ana|42;"
                  "I|ana|CLIENTE|" +
                  id +
                  "|REPRESENTANTE_CLIENTE|3|42;"
                  "A|ana|CLIENTE|7|ID_CLIENTE|7|42;"
                  "A|ana|CLIENTE|7|NOME_CLIENTE|Bia|42;");
    // Every log row receives a timestamp.
    EXPECT_EQ(count("select count(*) from LOG where DATA_LOG is null"), 0);

    // Names written in lower case find their table and columns; the log keeps the batch's name.
    HttpReply lower = post(batch("cliente", Json::parse(R"([{"action":"insert",
                                     "values":{"nome_cliente":"Dora"}}])"),
                                 Json::array({"id_cliente"}), "id_cliente"));
    ASSERT_EQ(lower.status, 200) << lower.body;
    const std::int64_t dora = Json::parse(lower.body)["KEYS"][0].get<std::int64_t>();
    EXPECT_EQ(
        db_.rows("select NOME_CLIENTE from CLIENTE where ID_CLIENTE = " + std::to_string(dora)),
        "Dora;");
    // TABELA_LOG keeps the lower-case name the batch used, while CAMPO_LOG carries the column name
    // as the table spells it.
    EXPECT_EQ(db_.rows("select TABELA_LOG, CHAVE_LOG, CAMPO_LOG from LOG where ACAO_LOG = 'I' "
                       "and ATUALIZACAO_LOG = 'Dora'"),
              "cliente|" + std::to_string(dora) + "|NOME_CLIENTE;");
}

TEST_F(ChangeRoute, EveryRowOfAnUpdateBatchIsLoggedAndAMissingAccessTagLogsEmptyNames) {
    db_.run(
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (1, 'Ana');"
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (2, 'Bia');");
    // The second key arrives as the text "2" and still finds the integer row 2.
    HttpReply r = post(batch("CLIENTE", Json::parse(R"([
        {"action":"update","key":[1],"values":{"NOME_CLIENTE":"Ana Maria","REGIAO_CLIENTE":4}},
        {"action":"update","key":["2"],"values":{"NOME_CLIENTE":"Bia Luz"}}])"),
                             Json::array({"ID_CLIENTE"})));
    ASSERT_EQ(r.status, 200) << r.body;
    // No row was inserted, so KEYS is empty while ROWS counts both updates.
    EXPECT_EQ(r.body, R"({"RESULT":"OK","ROWS":2,"KEYS":[]})");
    // Without an access tag, the user and master columns are logged as empty strings, and every
    // column of each update is still logged.
    EXPECT_EQ(log(),
              "A||CLIENTE|1|NOME_CLIENTE|Ana Maria|;"
              "A||CLIENTE|1|REGIAO_CLIENTE|4|;"
              "A||CLIENTE|2|NOME_CLIENTE|Bia Luz|;");
    // Empty, not NULL: the columns are required to hold a text.
    EXPECT_EQ(count("select count(*) from LOG where USUARIO_LOG = '' and TABELAMESTRE_LOG = ''"),
              3);
}

TEST_F(ChangeRoute, CommitsAfterEvery150RowsOfABatchAndAFailureUndoesOnlyWhatIsUncommitted) {
    struct Case {
        std::vector<int> batchSizes;
        int failingBatch;  // -1: no failure
        int failingRow;    // 1-based within the failing batch
        int committed;     // rows left in the table
    };
    // In the case {152}, fail at 152, rows 1–150 are committed at the commit point, row 151 is
    // undone with the failure, and 150 rows remain. In the case {200, 100}, the first batch
    // commits 150, and its remaining 50 are lost along with the second batch.
    const Case cases[] = {
        {{151}, -1, 0, 151},        // an intermediate commit point, then the last row
        {{152}, 0, 152, 150},       // the row after the commit point is undone with the failure
        {{150}, 0, 150, 0},         // the failing row is the 150th: nothing was committed
        {{100, 100}, 1, 60, 0},     // the count starts again in each batch
        {{200, 100}, 1, 100, 150},  // the first batch's commit point holds
        {{301}, 0, 301, 300},       // two commit points
    };
    for (const Case& c : cases) {
        // Each case starts again from an empty table holding only the fixed row -1, which the
        // failing row collides with.
        db_.run(
            "delete from LOG; delete from CLIENTE;"
            "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (-1, 'fixo')");
        Json batches = Json::array();
        int total = 0;
        for (std::size_t b = 0; b < c.batchSizes.size(); ++b) {
            Json rows = Json::array();
            for (int i = 1; i <= c.batchSizes[b]; ++i) {
                Json values{{"NOME_CLIENTE", "r" + std::to_string(++total)}};
                // Reusing key -1 breaks the primary key, so the database refuses exactly this row.
                if (static_cast<int>(b) == c.failingBatch && i == c.failingRow)
                    values["ID_CLIENTE"] = -1;  // the key of the fixed row: refused
                rows.push_back({{"action", "insert"}, {"values", values}});
            }
            batches.push_back({{"table", "CLIENTE"}, {"sequence", "ID_CLIENTE"}, {"rows", rows}});
        }
        const std::string what = "case with " + std::to_string(total) + " rows";
        // The access tag is written here as "USUARIO" and elsewhere as "usuario"; the user is
        // logged in both spellings.
        HttpReply r = post(Json{{"batches", batches}}.dump(), R"({"USUARIO":"lote"})");
        if (c.failingBatch < 0) {
            EXPECT_EQ(r.status, 200) << what;
            EXPECT_EQ(Json::parse(r.body)["KEYS"].size(), static_cast<std::size_t>(total));
        } else {
            EXPECT_EQ(r.status, 500) << what;
            // The failure answer carries the database's message, which names the violated PRIMARY
            // key.
            EXPECT_NE(r.body.find("PRIMARY"), std::string::npos) << r.body;
        }
        // Only rows named "r…" are counted, so the fixed row -1 does not affect the count.
        EXPECT_EQ(count("select count(*) from CLIENTE where NOME_CLIENTE starting with 'r'"),
                  c.committed)
            << what;
        // Every committed row is logged once, under its own key, and nothing else is.
        EXPECT_EQ(count("select count(*) from LOG"), c.committed) << what;
        // The join requires each insert's log row to carry both the key and the name of a stored
        // row, so a log row under another row's key is not counted.
        EXPECT_EQ(count("select count(*) from LOG join CLIENTE on ID_CLIENTE = CHAVE_LOG and "
                        "NOME_CLIENTE = ATUALIZACAO_LOG where ACAO_LOG = 'I'"),
                  c.committed)
            << what;
    }
}

TEST_F(ChangeRoute, DeletedRowsAreLoggedWithTheirStoredValuesUnderTheSequenceColumnsValue) {
    // Porta has every kind of value, including a blob and an empty text. Gaveta has a midnight
    // timestamp, Tampo a NULL SEQ_ITEMV, and 13x a text that can serve as a non-integer key.
    db_.run(
        "insert into ITEMV (NOME_ITEMV, COD_ITEMV, QTD_ITEMV, FOTO_ITEMV, DIA_ITEMV, VAZIO_ITEMV, "
        "SEQ_ITEMV) values ('Porta', 10, 2.5, x'FFD8', '2024-03-05 13:45:00', '', 31);"
        "insert into ITEMV (NOME_ITEMV, COD_ITEMV, DIA_ITEMV, SEQ_ITEMV) "
        "values ('Gaveta', 11, '2024-03-06 00:00:00', 32);"
        "insert into ITEMV (NOME_ITEMV, COD_ITEMV) values ('Tampo', 12);"
        "insert into ITEMV (NOME_ITEMV, COD_ITEMV, SEQ_ITEMV) values ('13x', 13, 33);");
    struct Case {
        std::string sequence;
        int cod;
        std::string expected;
    };
    // CHAVE_LOG is the sequence column's value: 31 for Porta, -1 with no sequence or a NULL, and
    // -2 for a text key. Numbers use a decimal comma, blobs are logged as FOTO, and a midnight
    // timestamp keeps only its date.
    const Case cases[] = {
        // Columns in the table's order; the NULL and the empty one are left out.
        {"SEQ_ITEMV", 10,
         "E|u|ITEMV|31|NOME_ITEMV|Porta;E|u|ITEMV|31|COD_ITEMV|10;"
         "E|u|ITEMV|31|QTD_ITEMV|2,5;E|u|ITEMV|31|FOTO_ITEMV|FOTO;"
         "E|u|ITEMV|31|DIA_ITEMV|05/03/2024 13:45:00;E|u|ITEMV|31|SEQ_ITEMV|31;"},
        {"", 11,  // no sequence column: no key
         "E|u|ITEMV|-1|NOME_ITEMV|Gaveta;E|u|ITEMV|-1|COD_ITEMV|11;"
         "E|u|ITEMV|-1|DIA_ITEMV|06/03/2024;E|u|ITEMV|-1|SEQ_ITEMV|32;"},
        {"SEQ_ITEMV", 12,  // a NULL key
         "E|u|ITEMV|-1|NOME_ITEMV|Tampo;E|u|ITEMV|-1|COD_ITEMV|12;"},
        {"NOME_ITEMV", 13,  // a key that is not an integer
         "E|u|ITEMV|-2|NOME_ITEMV|13x;E|u|ITEMV|-2|COD_ITEMV|13;E|u|ITEMV|-2|SEQ_ITEMV|33;"},
    };
    for (const Case& c : cases) {
        db_.run("delete from LOG");
        // The row is found by COD_ITEMV from "keys", while the logged key comes from the sequence
        // column.
        HttpReply r = post(batch("ITEMV", Json::array({{{"action", "delete"}, {"key", {c.cod}}}}),
                                 Json::array({"COD_ITEMV"}), c.sequence),
                           R"({"USUARIO":"u"})");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(db_.rows("select ACAO_LOG, USUARIO_LOG, TABELA_LOG, CHAVE_LOG, CAMPO_LOG, "
                           "ATUALIZACAO_LOG from LOG order by ID_LOG"),
                  c.expected)
            << c.sequence;
        // The row is deleted in every case, whatever key its log rows carry.
        EXPECT_EQ(count("select count(*) from ITEMV where COD_ITEMV = " + std::to_string(c.cod)),
                  0);
    }
}

TEST_F(ChangeRoute, WithoutTheLogTableDeletesAreUndoneWhileInsertsAndUpdatesStayCommitted) {
    // Once LOG is dropped, every audit write fails with a 500.
    db_.run(
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (1, 'Ana');"
        "insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (2, 'Bia');"
        "drop table LOG;");
    struct Case {
        const char* row;
        const char* after;  // CLIENTE afterwards
    };
    // The cases run in sequence on the same table. The delete is undone, so Ana stays, but the
    // update to Bia Luz and the insert of Caio remain despite the 500 each one gets.
    const Case cases[] = {
        {R"({"action":"delete","key":[1]})", "1|Ana;2|Bia;"},
        {R"({"action":"update","key":[2],"values":{"NOME_CLIENTE":"Bia Luz"}})",
         "1|Ana;2|Bia Luz;"},
        {R"({"action":"insert","values":{"ID_CLIENTE":3,"NOME_CLIENTE":"Caio"}})",
         "1|Ana;2|Bia Luz;3|Caio;"},
    };
    for (const Case& c : cases) {
        HttpReply r = post(batch("CLIENTE", Json::array({Json::parse(c.row)}),
                                 Json::array({"ID_CLIENTE"}), "ID_CLIENTE"));
        EXPECT_EQ(r.status, 500) << c.row;
        EXPECT_NE(r.body.find("LOG"), std::string::npos) << r.body;  // the database's message
        EXPECT_EQ(db_.rows("select ID_CLIENTE, NOME_CLIENTE from CLIENTE order by 1"), c.after)
            << c.row;
    }
}

TEST_F(ChangeRoute, ValuesAreStoredAsTheirColumnsHoldThemAndLoggedInTheRegionalForms) {
    const std::string longName(70, 'x');
    const std::string utf8Eleven = "çãõéíóúâêôü";  // 11 characters, 22 bytes
    struct Case {
        const char* column;
        Json value;
        std::string stored;  // as the regional text forms read the column back
        std::string logged;  // "" when no LOG row is expected
    };
    // REAL 0.1 is stored as a float but logged as 0,1. VALOR 0.125 is rounded to 0,12. Texts are
    // cut to their column, 60 of 70 x's and 10 of 11 UTF-8 characters. Blob columns are logged as
    // FOTO, and NULL or empty values are not logged.
    const Case cases[] = {
        {"PEQ_AMOSTRA", 7, "7", "7"},
        {"INT_AMOSTRA", "42", "42", "42"},
        {"GRANDE_AMOSTRA", -9000000000LL, "-9000000000", "-9000000000"},
        {"REAL_AMOSTRA", 0.1, "0,100000001490116", "0,1"},
        {"DUPLO_AMOSTRA", 2.5e-7, "2,5E-7", "2,5E-7"},
        {"VALOR_AMOSTRA", 1234.5, "1234,5", "1234,5"},
        {"VALOR_AMOSTRA", 0.125, "0,12", "0,12"},  // rounded to the scale, half to even
        {"PRECO_AMOSTRA", "12,3456", "12,3456", "12,3456"},
        {"ATIVO_AMOSTRA", true, "True", "True"},
        {"ATIVO_AMOSTRA", false, "False", "False"},
        {"NOME_AMOSTRA", longName, std::string(60, 'x'), std::string(60, 'x')},
        {"NOME_AMOSTRA", "  com brancos  ", "  com brancos  ", "  com brancos  "},
        {"NOME_AMOSTRA", "", "", ""},  // stored empty, not NULL; not logged
        {"SIGLA_AMOSTRA", "ABCDEF", "ABCD", "ABCD"},
        {"UNI_AMOSTRA", utf8Eleven, "çãõéíóúâêô", "çãõéíóúâêô"},
        {"OBS_AMOSTRA", "um texto longo", "um texto longo", "FOTO"},
        {"BIN_AMOSTRA", base64Encode("\x89PNG"), "\x89PNG", "FOTO"},
        {"DIA_AMOSTRA", "2024-03-05", "05/03/2024", "05/03/2024"},
        {"DIA_AMOSTRA", "05/03/2024", "05/03/2024", "05/03/2024"},
        {"HORA_AMOSTRA", "13:45:10", "13:45:10", "13:45:10"},
        {"MOMENTO_AMOSTRA", "2024-03-05T13:45:10", "05/03/2024 13:45:10", "05/03/2024 13:45:10"},
        {"MOMENTO_AMOSTRA", "05/03/2024 00:00:00", "05/03/2024 00:00:00", "05/03/2024"},
        {"MOMENTO_AMOSTRA", "05/03/2024", "05/03/2024 00:00:00", "05/03/2024"},
        {"NOME_AMOSTRA", nullptr, "<null>", ""},
    };
    Json rows = Json::array();
    // Every case is its own insert row within a single batch.
    for (const Case& c : cases)
        rows.push_back({{"action", "insert"}, {"values", {{c.column, c.value}}}});
    HttpReply r = post(batch("AMOSTRA", rows, Json::array({"ID_AMOSTRA"})));
    ASSERT_EQ(r.status, 200) << r.body;
    // KEYS follow the order of the rows, so keys[i] is the key of cases[i].
    const Json keys = Json::parse(r.body)["KEYS"];
    ASSERT_EQ(keys.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = std::to_string(keys[i].get<std::int64_t>());
        EXPECT_EQ(
            db_.rows(std::string("select ") + c.column + " from AMOSTRA where ID_AMOSTRA = " + id),
            c.stored + ";")
            << c.column << " " << c.value.dump();
        // A case with an empty expected log text expects no LOG row at all under its key.
        EXPECT_EQ(db_.rows("select CAMPO_LOG, ATUALIZACAO_LOG from LOG where CHAVE_LOG = " + id),
                  c.logged.empty() ? "" : std::string(c.column) + "|" + c.logged + ";")
            << c.column << " " << c.value.dump();
    }
}

TEST_F(ChangeRoute, ABodyThatCannotBeAppliedIsRefusedBeforeAnyRowIsApplied) {
    const std::string good = R"({"table":"CLIENTE","rows":[{"action":"insert",
                                 "values":{"NOME_CLIENTE":"Ana"}}]})";
    // The bad batch always follows a good one, so the empty tables at the end show that even the
    // good batch was never applied.
    auto after = [&](const std::string& second) {
        return R"({"batches":[)" + good + "," + second + "]}";
    };
    struct Case {
        std::string body;
        const char* reason;  // part of the answer
    };
    // Table and column names that are not simple names, such as ones carrying SQL or a space, are
    // refused, as are a system table, an unknown column and a column given twice in different
    // case.
    const Case cases[] = {
        {"{\"batches\": [", "não é um JSON válido"},
        {"[]", "a raiz"},
        {R"({"lotes":[]})", "\"lotes\""},
        {R"({"batches":{}})", "batches"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"upsert"}]})"), "upsert"},
        {after(R"({"table":"CLIENTE","rows":[{"values":{}}]})"), "\"action\""},
        {after(R"({"table":"CLIENTE","keys":["ID_CLIENTE"],"rows":[{"action":"delete"}]})"),
         "falta \"key\""},
        {after(R"({"table":"CLIENTE","keys":["ID_CLIENTE"],"rows":[{"action":"delete",
                   "key":[1,2]}]})"),
         "\"key\" tem 2"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"update","key":[1],
                   "values":{"NOME_CLIENTE":"x"}}]})"),
         "\"keys\""},
        {after(R"({"table":"CLIENTE","rows":[{"action":"insert","value":{}}]})"), "\"value\""},
        {after(R"({"table":"NAOEXISTE","rows":[]})"), "NAOEXISTE"},
        {after(R"({"table":"RDB$RELATIONS","rows":[]})"), "RDB$RELATIONS"},
        {after(R"({"table":"CLIENTE; delete from LOG","rows":[]})"), "nome simples"},
        {after(R"({"table":"CLIENTE","keys":["ID CLIENTE"],"rows":[]})"), "nome simples"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"insert",
                   "values":{"NOME_CLIENTE\" = 1 --":"x"}}]})"),
         "nome simples"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"insert",
                   "values":{"CIDADE_CLIENTE":"x"}}]})"),
         "CIDADE_CLIENTE"},
        {after(R"({"table":"CLIENTE","sequence":"SEQ_CLIENTE","rows":[]})"), "SEQ_CLIENTE"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"insert",
                   "values":{"REGIAO_CLIENTE":"norte"}}]})"),
         "REGIAO_CLIENTE"},
        {after(R"({"table":"CLIENTE","rows":[{"action":"insert",
                   "values":{"NOME_CLIENTE":"a","nome_cliente":"b"}}]})"),
         "mais de uma vez"},
    };
    for (const Case& c : cases) {
        HttpReply r = post(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.body << "\n" << r.body;
    }
    // Every case above answered 400, and neither CLIENTE nor LOG received a row.
    EXPECT_EQ(count("select count(*) from CLIENTE"), 0);
    EXPECT_EQ(count("select count(*) from LOG"), 0);

    // The route serves POST alone, behind the credentials every event asks for.
    HttpReply get = post(after(good), {}, "GET");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.header("Allow").value_or(""), "POST");
    HttpTestClient client(server_.port());
    // A request without credentials is refused with 401 before any batch is read.
    EXPECT_EQ(client.get("/changes/apply").status, 401);
    EXPECT_EQ(count("select count(*) from CLIENTE"), 0);
}

TEST_F(ChangeRoute, AnUpdateOrDeleteThatFindsNoRowFailsAndUndoesTheUncommittedRows) {
    // A key of 100 characters fills NOME_CLIENTE, so one character more cannot match any stored
    // row.
    const std::string hundred(100, 'x');  // as long as NOME_CLIENTE holds
    db_.run("insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (2, '" + hundred + "')");
    // A key longer than its column could only find another row once cut: refused, not cut.
    HttpReply longer =
        post(batch("CLIENTE", Json::array({{{"action", "delete"}, {"key", {hundred + "x"}}}}),
                   Json::array({"NOME_CLIENTE"})));
    // Such a key is refused with a 400 rather than cut to fit the column.
    EXPECT_EQ(longer.status, 400) << longer.body;
    EXPECT_NE(longer.body.find("nenhuma linha pode ter essa chave"), std::string::npos)
        << longer.body;
    db_.run(
        "delete from CLIENTE; insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (1, 'Ana')");
    // Each missing row follows a successful update of row 1. The failure answers 500, undoes that
    // update and leaves LOG empty.
    for (const char* missing : {R"({"action":"update","key":[99],"values":{"NOME_CLIENTE":"x"}})",
                                R"({"action":"delete","key":[99]})"}) {
        HttpReply r = post(batch("CLIENTE",
                                 Json::array({Json::parse(R"({"action":"update","key":[1],
                                                 "values":{"NOME_CLIENTE":"Ana Maria"}})"),
                                              Json::parse(missing)}),
                                 Json::array({"ID_CLIENTE"})));
        EXPECT_EQ(r.status, 500) << missing;
        // The failure message names the key condition that matched no row.
        EXPECT_NE(r.body.find("ID_CLIENTE = 99"), std::string::npos) << r.body;
        EXPECT_EQ(db_.rows("select NOME_CLIENTE from CLIENTE"), "Ana;") << missing;
        EXPECT_EQ(count("select count(*) from LOG"), 0);
    }
}

TEST_F(ChangeRoute, ConcurrentInsertsEachLogTheirOwnRowsKey) {
    constexpr int kRequests = 16;
    // The latch holds every thread until all 16 are ready, so the requests overlap.
    std::latch start(kRequests);
    std::vector<HttpReply> replies(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        // Each thread writes only the element of replies indexed by its own i.
        threads.emplace_back([&, i] {
            const std::string body =
                batch("CLIENTE",
                      Json::array({{{"action", "insert"},
                                    {"values",
                                     {{"NOME_CLIENTE", "cliente " + std::to_string(i)},
                                      {"REPRESENTANTE_CLIENTE", i}}}}}),
                      Json::array({"ID_CLIENTE"}), "ID_CLIENTE");
            start.arrive_and_wait();
            replies[static_cast<std::size_t>(i)] =
                post(body, R"({"USUARIO":"u)" + std::to_string(i) + "\"}");
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kRequests; ++i) {
        const HttpReply& r = replies[static_cast<std::size_t>(i)];
        ASSERT_EQ(r.status, 200) << r.body;
        const std::int64_t key = Json::parse(r.body)["KEYS"][0].get<std::int64_t>();
        EXPECT_EQ(
            db_.rows("select NOME_CLIENTE from CLIENTE where ID_CLIENTE = " + std::to_string(key)),
            "cliente " + std::to_string(i) + ";");
    }
    // Each audit row carries the key of the row its user inserted.
    EXPECT_EQ(count("select count(*) from LOG"), 2 * kRequests);
    // Each insert logs two columns, NOME and REPRESENTANTE. The join counts only log rows whose
    // user suffix equals that row's REPRESENTANTE_CLIENTE, so a log row carrying another request's
    // key fails the count.
    EXPECT_EQ(count("select count(*) from LOG join CLIENTE on ID_CLIENTE = CHAVE_LOG "
                    "where USUARIO_LOG = 'u' || REPRESENTANTE_CLIENTE"),
              2 * kRequests);
}

TEST(AuditWriter, StoresTheFirstLetterOfTheActionAndTheLowHalfOfTheKey) {
    test::RoutesDatabase db;
    auto c = db.connect();
    // The key 2^32 + 5 keeps only its low 32 bits and is stored as 5, and 0xFFFFFFFF read as a
    // signed value is -1. The action is stored as its first letter, E or I.
    TfdmLog::GravaLogNoBanco(*c, "ana", kExcluiu, "CLIENTE", (std::int64_t{1} << 32) + 5,
                             "NOME_CLIENTE", "Ana", "9");
    TfdmLog::GravaLogNoBanco(*c, "ana", kIncluiu, "CLIENTE", std::int64_t{0xFFFFFFFF},
                             "NOME_CLIENTE", "Ana", "");
    EXPECT_EQ(db.rows("select ACAO_LOG, CHAVE_LOG, TABELAMESTRE_LOG from LOG order by ID_LOG"),
              "E|5|9;I|-1|;");
    // A value longer than its column is the database's to refuse.
    EXPECT_THROW(TfdmLog::GravaLogNoBanco(*c, "ana", kAlterou, "CLIENTE", 1, "NOME_CLIENTE",
                                          std::string(501, 'x'), ""),
                 db::DbError);
}

}  // namespace
}  // namespace tarvento::server
