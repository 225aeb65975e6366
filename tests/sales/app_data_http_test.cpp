// The sales app's data events over real HTTP on a seeded customer database: each event's GET
// statement, the methods each event ignores, refused parameters (table dados_app.tsv); the
// writes through POST and DELETE, the order deletion and the price-table simulation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sales/price_table_simulation.h"
#include "tests/sales/app_data_fixture.h"
#include "tests/sales/sales_fixture.h"

namespace tarvento::sales::test {
namespace {

using Json = nlohmann::json;

// Every column the expected object names holds that value, and no "!name" column is present.
::testing::AssertionResult rowMatches(const Json& row, const Json& expected) {
    // Goes through every key of the expected object. Keys that begin with '!' require the named
    // column to be absent. Other keys require the column to be present and equal as a JSON value.
    // Columns the expectation does not name are ignored, so {"A":1,"!B":0} matches {"A":1,"C":2}
    // but fails on {"A":1,"B":null}.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const std::string& key = it.key();
        // An empty key is not treated as a '!' key; it is looked up as an ordinary column name.
        if (!key.empty() && key[0] == '!') {
            if (row.contains(key.substr(1)))
                return ::testing::AssertionFailure() << "has " << key.substr(1);
        } else if (!row.contains(key) || row[key] != *it) {
            // The message shows the value actually found, or "absent", beside the expected one.
            return ::testing::AssertionFailure()
                   << key << " is " << (row.contains(key) ? row[key].dump() : "absent")
                   << ", expected " << it->dump();
        }
    }
    return ::testing::AssertionSuccess();
}

// A body that is not JSON adds a failure and returns without throwing, so the rest of the test
// still runs. The answer must be an array with exactly as many rows as expected. In ordered mode,
// row i is checked against expectation i.
void expectRows(const std::string& body, const Json& expected, bool ordered) {
    Json answer;
    try {
        answer = Json::parse(body);
    } catch (const Json::parse_error&) {
        ADD_FAILURE() << "not JSON: " << body;
        return;
    }
    ASSERT_TRUE(answer.is_array()) << body;
    ASSERT_EQ(answer.size(), expected.size()) << body;
    // Marks answer rows already claimed in unordered mode, so two identical expectations need two
    // identical answer rows.
    std::vector<bool> used(answer.size(), false);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (ordered) {
            EXPECT_TRUE(rowMatches(answer[i], expected[i])) << "row " << i << ": " << body;
            continue;
        }
        bool found = false;
        // Each expectation, in turn, takes the first unclaimed answer row that matches it.
        for (std::size_t j = 0; j < answer.size() && !found; ++j)
            if (!used[j] && rowMatches(answer[j], expected[i]))
                used[j] = found = true;
        EXPECT_TRUE(found) << "no row like " << expected[i].dump() << " in " << body;
    }
}

// The whole suite shares one server, created before the first table case and destroyed after the
// last, so every case runs against the same database.
class DadosAppConsultas : public ::testing::TestWithParam<Caso> {
  protected:
    static void SetUpTestSuite() { servidor_.emplace(); }
    static void TearDownTestSuite() { servidor_.reset(); }
    // Held in an optional so it can be built in SetUpTestSuite and reset to shut it down in
    // TearDownTestSuite.
    inline static std::optional<AppDataServer> servidor_;
};

// Each table line gives the method in c[0], the target in c[1] and the expectation in c[2]. An
// expectation is "500~ text", "ack", "vazia", "texto body", "rows~ json" (rows in any order) or
// "rows json" (rows in order); anything else fails.
TEST_P(DadosAppConsultas, AnswerAsTheTableSays) {
    const Caso& c = GetParam();
    const std::string esperado = c[2];
    const tarvento::test::HttpReply r = servidor_->send(c[0], c[1]);
    auto comeca = [&esperado](std::string_view prefixo) {
        return esperado.compare(0, prefixo.size(), prefixo) == 0;
    };
    // A 500 expectation is settled first, so the Content-Type of an error reply is never checked.
    if (comeca("500~ ")) {
        EXPECT_EQ(r.status, 500) << r.body;
        // Skipping the five characters of "500~ " leaves the text the error body must contain.
        EXPECT_NE(r.body.find(esperado.substr(5)), std::string::npos) << r.body;
        return;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    // Every 200 answer must be labelled application/json, even the plain text "Tabela vazia".
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    if (esperado == "ack")
        EXPECT_EQ(r.body, kAck);
    else if (esperado == "vazia")
        EXPECT_EQ(r.body, "Tabela vazia");
    else if (comeca("texto "))
        EXPECT_EQ(r.body, esperado.substr(6));
    else if (comeca("rows~ "))
        expectRows(r.body, Json::parse(esperado.substr(6)), false);
    else if (comeca("rows "))
        expectRows(r.body, Json::parse(esperado.substr(5)), true);
    else
        FAIL() << "unknown expectation: " << esperado;
}

// Builds one test per non-comment line of dados_app.tsv; NomeCaso names each test.
INSTANTIATE_TEST_SUITE_P(Tabela, DadosAppConsultas,
                         ::testing::ValuesIn(carregaCasos("dados_app.tsv")), NomeCaso());

// The server is a fixture member, so each write test constructs a server of its own.
class DadosAppEscrita : public ::testing::Test {
  protected:
    AppDataServer s_;
};

// Each maintained table: POST of a row without a key inserts it and answers its key, POST with
// that key updates it, DELETE with pCod removes it.
TEST_F(DadosAppEscrita, PostInsertsAndUpdatesDeleteRemovesInEveryMaintainedTable) {
    // The event name is the route suffix. The table name also gives the key column, ID_ followed
    // by the table name.
    struct Tabela {
        const char* evento;
        const char* tabela;
        const char* coluna;  // a text column the rows are written to
    };
    const Tabela tabelas[] = {
        {"comercializacao", "COMERCIALIZACAO", "STATUS_COMERCIALIZACAO"},
        {"itensComercializados", "ITENSCOMERCIALIZADOS", "ITEM_ITENSCOMERCIALIZADOS"},
        {"tabelaPrecos", "TABPRECO", "DESC_TABPRECO"},
        {"indexCliente", "CLIENTE", "NOME_CLIENTE"},
        {"indexEmpresa", "EMPRESA", "DESC_EMPRESA"},
        {"indexPecas", "PECAS", "DESC_PECAS"},
        {"indexRegiao", "REGIAO", "DESC_REGIAO"},
        {"indexUsuario", "USUARIO", "LOGIN_USUARIO"},
    };
    for (const Tabela& t : tabelas) {
        SCOPED_TRACE(t.evento);
        const std::string rota = std::string("/mobile/") + t.evento;
        const std::string tabela = t.tabela;
        const std::string chave = "ID_" + tabela;
        // The statement ends in "= " so a key can be appended, e.g. "select DESC_REGIAO from
        // REGIAO where ID_REGIAO = 105".
        const std::string consulta =
            "select " + std::string(t.coluna) + " from " + tabela + " where " + chave + " = ";

        // For indexRegiao this posts {"DESC_REGIAO": "N"}, a row with no key, which is an insert.
        tarvento::test::HttpReply r =
            s_.send("POST", rota, "{\"" + std::string(t.coluna) + "\": \"N\"}", "application/json");
        ASSERT_EQ(r.status, 200) << r.body;
        // The body of an insert is the new key as decimal text.
        const std::string id = r.body;
        // Any key of 99 or less is taken to be one of the seeded rows.
        ASSERT_GT(std::stoll(id), 99) << "a seeded key was reused";
        // rows() ends every value with ";", so one row holding N reads "N;" and no row reads "".
        EXPECT_EQ(s_.rows(consulta + id), "N;");

        // The key goes in as a JSON number, e.g. {"ID_REGIAO": 105, "DESC_REGIAO": "U"}, which
        // makes the POST an update.
        r = s_.send("POST", rota,
                    "{\"" + chave + "\": " + id + ", \"" + std::string(t.coluna) + "\": \"U\"}",
                    "application/json");
        ASSERT_EQ(r.status, 200) << r.body;
        // An update answers the key it was given.
        EXPECT_EQ(r.body, id);
        EXPECT_EQ(s_.rows(consulta + id), "U;");

        // DELETE takes the key as the query parameter pCod.
        r = s_.send("DELETE", rota + "?pCod=" + id);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, "OK");
        EXPECT_EQ(s_.rows(consulta + id), "");
        // The seeded rows are still there.
        EXPECT_NE(s_.rows("select count(*) from " + tabela), "0;");
    }
}

// A form-encoded body is not JSON and must be refused with a 500. A pCod that is not a whole
// number is refused with its decoded text quoted in the message. Afterwards REGIAO must still hold
// 2 rows, so neither request may have written anything.
TEST_F(DadosAppEscrita, AWriteThatCannotBeReadFailsAndDeleteNeedsAWholeNumber) {
    tarvento::test::HttpReply r = s_.send("POST", "/mobile/indexRegiao", "DESC_REGIAO=x",
                                          "application/x-www-form-urlencoded");
    EXPECT_EQ(r.status, 500) << r.body;
    // The %20 escapes decode to blanks, so the server sees "1 or 1=1".
    r = s_.send("DELETE", "/mobile/indexRegiao?pCod=1%20or%201=1");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "'1 or 1=1' is not a valid integer value");
    EXPECT_EQ(s_.rows("select count(*) from REGIAO"), "2;");
}

// After order 1 is deleted, only item rows 3 and 4 are expected to remain.
TEST_F(DadosAppEscrita, DeletingAnOrderRemovesItsItemsAndNoOtherOrdersItems) {
    const tarvento::test::HttpReply r = s_.send("DELETE", "/mobile/comercializacao?pCod=1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "OK");
    EXPECT_EQ(s_.rows("select count(*) from COMERCIALIZACAO where ID_COMERCIALIZACAO = 1"), "0;");
    EXPECT_EQ(s_.rows("select ID_ITENSCOMERCIALIZADOS from ITENSCOMERCIALIZADOS "
                      "order by ID_ITENSCOMERCIALIZADOS"),
              "3;4;");
    // An order that is not there is deleted all the same.
    EXPECT_EQ(s_.send("DELETE", "/mobile/comercializacao?pCod=77").body, "OK");
}

// Empties VERSAO, then asks for each of the three apps, and each must answer kAck.
TEST_F(DadosAppEscrita, GetVersaoOfAnEmptyTableIsTheAcknowledgement) {
    s_.conexao().execute("delete from VERSAO");
    for (const char* app : {"HALVORO", "QUILLON", "TARVENTO"}) {
        const tarvento::test::HttpReply r =
            s_.send("GET", std::string("/mobile/getVersao?pApp=") + app);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, kAck) << app;
    }
}

// Stored version texts reach the app as JSON that reads back to the same texts, whatever
// characters they hold; a NULL text is empty, and the unquoted TARVENTO value is null.
TEST_F(DadosAppEscrita, GetVersaoWritesAnyStoredTextAsValidJson) {
    struct Caso {
        const char* app;
        const char* update;  // of the one VERSAO row
        const char* esperado;
    };
    // HALVORO holds a double quote and backslashes that must be escaped. QUILLON holds a newline
    // and a tab built with ascii_char, plus a non-ASCII letter. In both, NULL texts read as "".
    // TARVENTO answers a single two-field object instead of a one-row array.
    const Caso casos[] = {
        {"HALVORO",
         R"(update VERSAO set HALVORO_ANDROID_VERSAO = '2.1"beta', HALVORO_IOS_VERSAO = 'C:\ios\',
            HALVORO_ATUALIZA_VERSAO = null)",
         R"([{"DATA_VERSAO":"05/03/2024","ATUALIZA_VERSAO":"","ANDROID_VERSAO":"2.1\"beta",
              "IOS_VERSAO":"C:\\ios\\"}])"},
        {"QUILLON",
         R"(update VERSAO set QUILLON_ANDROID_VERSAO = '1.4' || ascii_char(10) || 'rc' ||
            ascii_char(9) || 'versão', QUILLON_IOS_VERSAO = null, QUILLON_DATA_VERSAO = null)",
         R"([{"DATA_VERSAO":"","ATUALIZA_VERSAO":"0","ANDROID_VERSAO":"1.4\nrc\tversão",
              "IOS_VERSAO":""}])"},
        {"TARVENTO", "update VERSAO set TARVENTO_ATUALIZA_VERSAO = null",
         R"({"DATA_VERSAO":"01/06/2024","ATUALIZA_VERSAO":null})"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.app);
        // Each update sets only columns prefixed with its own app's name on the single VERSAO row.
        s_.conexao().execute(c.update);
        const tarvento::test::HttpReply r =
            s_.send("GET", std::string("/mobile/getVersao?pApp=") + c.app);
        ASSERT_EQ(r.status, 200) << r.body;
        Json resposta;
        // Text with bad escaping fails here, at parsing, before any comparison.
        ASSERT_NO_THROW(resposta = Json::parse(r.body)) << r.body;
        // Compared as parsed values, so the spacing and key order of esperado do not matter.
        EXPECT_EQ(resposta, Json::parse(c.esperado)) << r.body;
    }
}

// ---------------------------------------------------------------------------------------------
// Price-table simulation

struct Item {
    std::string identificador;
    std::string nome;
};
struct Linha {
    std::string identificador;
    std::string custo;
    std::string preco;
};
struct CasoSimulacao {
    const char* nome;
    // Each item's cost and price before the simulation are 1 and 2.
    std::vector<Item> itens;    // of the order, which is on table 1 with cost 1 and price 2
    std::vector<Linha> linhas;  // of the new table
    std::string resposta;
    // Whether the order is expected to end on the new table rather than stay on table 1.
    bool trocaTabela;
    // Columns are joined by "|". A decimal such as 75.5 reads back as "75,5".
    std::string itensDepois;  // cost|price of each item by id, ";" after each

    // Lets gtest print a case by its name instead of dumping its bytes.
    friend void PrintTo(const CasoSimulacao& c, std::ostream* os) { *os << c.nome; }
};

// Each case runs on an order and a new price table of its own, in the shared database.
class Simulacao : public ::testing::TestWithParam<CasoSimulacao> {
  protected:
    static void SetUpTestSuite() { s_.emplace(); }
    static void TearDownTestSuite() { s_.reset(); }
    inline static std::optional<AppDataServer> s_;
};

// Seeds a new table, an order on table 1 and the case's items and lines. It then posts the
// simulation and checks the answer text, the order's table and every item's cost and price.
TEST_P(Simulacao, RepricesTheItemsAndSwitchesTheOrderOnlyWhenEveryItemFoundItsLine) {
    const CasoSimulacao& c = GetParam();
    db::Connection& db = s_->conexao();
    db.execute("insert into TABPRECO (DESC_TABPRECO) values ('nova')");
    // The new table's id is read as the largest ID_TABPRECO right after the insert. The order id
    // on the next lines is read the same way.
    const std::string tabela = s_->value("select max(ID_TABPRECO) from TABPRECO");
    db.execute("insert into COMERCIALIZACAO (TABPRECO_COMERCIALIZACAO) values (1)");
    const std::string pedido = s_->value("select max(ID_COMERCIALIZACAO) from COMERCIALIZACAO");
    for (const Item& i : c.itens)
        db.execute(
            "insert into ITENSCOMERCIALIZADOS (COMER_ITENSCOMERCIALIZADOS, "
            "IDCUSTO_ITENSCOMERCIALIZADOS, ITEM_ITENSCOMERCIALIZADOS, "
            "CUSTOITEM_ITENSCOMERCIALIZADOS, PRECOTAB_ITENSCOMERCIALIZADOS) values (" +
            pedido + ", '" + i.identificador + "', '" + i.nome + "', 1, 2)");
    // Cost and price are spliced in without quotes, as numeric literals.
    for (const Linha& l : c.linhas)
        db.execute(
            "insert into TABPRECOVOL (TABPRECO_TABPRECOVOL, IDENTIFICADOR_CUSTO_TABPRECOVOL, "
            "CUSTO_TABPRECOVOL, PRECOVEND_TABPRECOVOL) values (" +
            tabela + ", '" + l.identificador + "', " + l.custo + ", " + l.preco + ")");

    const tarvento::test::HttpReply r =
        s_->send("POST", "/mobile/Simulador_AtualizaItensComercializados?pTabPrecoNova=" + tabela +
                             "&pComercializacaoID=" + pedido);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.resposta);
    // The order must show the new table id when trocaTabela is set, and 1 otherwise.
    EXPECT_EQ(s_->rows("select TABPRECO_COMERCIALIZACAO from COMERCIALIZACAO where "
                       "ID_COMERCIALIZACAO = " +
                       pedido),
              (c.trocaTabela ? tabela : "1") + ";");
    // Items are read back in key order, which is the order they were inserted.
    EXPECT_EQ(s_->rows("select CUSTOITEM_ITENSCOMERCIALIZADOS, PRECOTAB_ITENSCOMERCIALIZADOS from "
                       "ITENSCOMERCIALIZADOS where COMER_ITENSCOMERCIALIZADOS = " +
                       pedido + " order by ID_ITENSCOMERCIALIZADOS"),
              c.itensDepois);
}

// In EveryItemFound the items are repriced from their own lines whatever the line order, and the
// unused 9|9|9 line changes nothing. UnmatchedNamedInItemOrder answers the missing names joined by
// "| " in item order, reprices Banco anyway and keeps table 1. An unmatched item with no name
// stays 1|2 but does not block the switch. "7 1|0" matches neither its own line nor "7" or "1|0".
// With duplicate identifiers, the first line wins.
const CasoSimulacao kSimulacoes[] = {
    {"EveryItemFound",
     {{"1|1|0", "Mesa"}, {"2|1|0", "Cadeira"}},
     {{"2|1|0", "40", "75.5"}, {"1|1|0", "100", "180"}, {"9|9|9", "7", "8"}},
     "OK",
     true,
     "100|180;40|75,5;"},
    {"NoItems", {}, {{"1|1|0", "100", "180"}}, "OK", true, ""},
    {"UnmatchedNamedInItemOrder",
     {{"5|0|0", "Mesa"}, {"1|1|0", "Banco"}, {"6|0|0", "Cadeira"}},
     {{"1|1|0", "100", "180"}},
     "Mesa| Cadeira",
     false,
     "1|2;100|180;1|2;"},
    {"UnmatchedWithoutNameIsNotReported",
     {{"5|0|0", ""}, {"1|1|0", "Banco"}},
     {{"1|1|0", "100", "180"}},
     "OK",
     true,
     "1|2;100|180;"},
    {"IdentifierWithABlankNeverMatches",
     {{"7 1|0", "Estante"}, {"1|1|0", "Banco"}},
     {{"7 1|0", "50", "60"}, {"7", "1", "1"}, {"1|0", "1", "1"}, {"1|1|0", "100", "180"}},
     "Estante",
     false,
     "1|2;100|180;"},
    {"FirstOfTwoLinesWithTheSameIdentifier",
     {{"1|1|0", "Mesa"}},
     {{"1|1|0", "100", "180"}, {"1|1|0", "300", "400"}},
     "OK",
     true,
     "100|180;"},
};

// Each test is named by the case's nome field.
INSTANTIATE_TEST_SUITE_P(Casos, Simulacao, ::testing::ValuesIn(kSimulacoes),
                         [](const auto& info) { return std::string(info.param.nome); });

// The three requests carry a trailing ")", an empty table id and an encoded trailing ";". Each
// must be refused with a 500 whose body says an id must be a whole number, and the item table must
// read back row for row as before.
TEST(SimulacaoRecusada, IdsThatAreNotNumbersChangeNothing) {
    AppDataServer s;
    const std::string antes = s.rows("select * from ITENSCOMERCIALIZADOS order by 1");
    for (const char* alvo :
         {"pTabPrecoNova=2&pComercializacaoID=1)", "pTabPrecoNova=&pComercializacaoID=1",
          "pTabPrecoNova=2&pComercializacaoID=1%3B"}) {
        const tarvento::test::HttpReply r =
            s.send("GET", std::string("/mobile/Simulador_AtualizaItensComercializados?") + alvo);
        EXPECT_EQ(r.status, 500) << alvo;
        EXPECT_NE(r.body.find("deve ser um número inteiro"), std::string::npos) << r.body;
    }
    EXPECT_EQ(s.rows("select * from ITENSCOMERCIALIZADOS order by 1"), antes);
}

// The identifier list is split as delimited text: blanks and commas separate, double quotes
// group, a doubled quote inside them is one quote.
TEST(SplitDelimited, SplitsAsTheAppsStringLists) {
    struct Caso {
        const char* texto;
        std::vector<std::string> partes;
    };
    // Leading, trailing and doubled commas give empty parts, while blanks around a comma do not.
    // An empty text gives no parts at all. An unclosed quote runs to the end of the text.
    const Caso casos[] = {
        {"1|1|0,2|1|0,0|0|0", {"1|1|0", "2|1|0", "0|0|0"}},
        {"", {}},
        {"a b,c", {"a", "b", "c"}},
        {"  a ,  b  ", {"a", "b"}},
        {",a,,b,", {"", "a", "", "b", ""}},
        {"\"a b,c\",d", {"a b,c", "d"}},
        {"\"x\"\"y\"z", {"x\"y", "z"}},
        {"\"aberto", {"aberto"}},
        {"a\tb\nc", {"a", "b", "c"}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(PriceTableSimulation::splitDelimited(c.texto, ','), c.partes) << c.texto;
}

}  // namespace
}  // namespace tarvento::sales::test
