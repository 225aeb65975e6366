// The cost events over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the cost handlers on real embedded databases.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/cost/synthetic_customer.h"
#include "cost/calcula_custo.h"
#include "cost/calculation_steps.h"
#include "cost/cost_events.h"
#include "db/query.h"
#include "db/script.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/routes/route_events.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::cost::test {
namespace {

using tarvento::test::HttpReply;
using tarvento::test::HttpTestClient;

const std::string kSenha = "Cust0-Engine!";

// A little of everything the events compute: a general plant and a real plant linked to a
// company, a composed raw material, a volume with a main component, a variant component and
// one piece whose line takes a formula, a volume that contains it, and a product made of the
// first volume.
constexpr const char* kDados = R"(
insert into UNDFABRIL (ID_UNDFABRIL) values (0);
insert into UNDFABRIL (ID_UNDFABRIL) values (1);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CIF', 1500);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 100);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 1000);
insert into UNIDFABRIL_EMPRESA values (1, 1, 1, 10, 0, 0, 0, null, null, null);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  FICHATECNICA_MATPRIMA, PERABSORVECUSTOSFIXOS_MATPRIMA) values (1, 'UN', 20, 0, false, 50);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  FICHATECNICA_MATPRIMA) values (2, 'UN', 0, 0, true);
insert into MATPRIMA_MATPRIMA (ID_MATMAT, MASTERMATPRIMA_MATMAT, MATPRIMA_MATMAT, CONVERSOR_MATMAT,
  ESPECIE_MATMAT, COMP_MATMAT, LARG_MATMAT, ESP_MATMAT, QTD_MATMAT, PERPERDA_MATMAT)
  values (1, 2, 1, false, 'UN', 0, 0, 0, 3, 0);
insert into GRUPO values (1, 'Volumes', 'VOLUME');
insert into LINHA values (1, 'Linha');
insert into CUSTOCOMPLEMENTOS (DIASUTEIS_CUSTOCOMPLEMENTOS) values (20);
insert into PRODUTO (ID_PRODUTO, DESC_PRODUTO, STATUS_PRODUTO, ID_GRUPO, ID_UNDFABRIL_PRODUTO,
  ID_LINHA_PRODUTO, QTDPRODUZ_PRODUTO) values (1, 'Gaveta', false, 1, 1, 1, 10);
insert into PRODUTO (ID_PRODUTO, DESC_PRODUTO, STATUS_PRODUTO, ID_GRUPO, ID_UNDFABRIL_PRODUTO,
  ID_LINHA_PRODUTO, QTDPRODUZ_PRODUTO, VINCPROD_PRODUTO, VLRTOTALCOMPRA_PRODUTO)
  values (2, 'Gaveteiro', false, 1, 1, 1, 10, true, 5);
insert into PRODUTO_PRODUTO (PRODUTO_PRODPROD, CUSTO_PRODPROD, QTDVOL_PRODPROD,
  PERMATPRIMA_PRODPROD) values (2, 1, 1, 100);
insert into DETALHAMENTO values (1, 'Branco', false);
insert into DETALHAMENTOPROD values (1, 1, 1, false);
insert into PRODMEST (ID_PRODMEST, DESC_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST) values (1, 'Comoda', false, 1, false);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, PRODUTO_COMPSEMDIF_PRODMEST,
  QTDVOL_COMPSEMDIF_PRODMEST, PERMATPRIMA_COMPSEMDIF_PRODMEST, PERCIF_COMPSEMDIF_PRODMEST)
  values (1, 1, 2, 100, 100);
insert into COMPPRINCIPAL (ID_COMPPRINCIPAL, ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  QTD_COMPPRINCIPAL, PERPERDA_COMPPRINCIPAL) values (1, 1, 1, 2, 0);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, QTD_COMP, PERPERDA_COMP)
  values (1, 1, 1, 3, 0);
insert into FMLCOMPPECA values (1, 'Um quarto', 'PECA_COMPRIMENTO * PECA_LARGURA / 4');
insert into PECAS (ID_PECAS, ESPECIE_PECAS, COMP_PECAS, LARG_PECAS) values (1, 'UN', 2, 0.5);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA,
  PERPERDA_PECAS_MATPRIMA) values (1, 1, 1, 1, true, 4, 10);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS) values (1, 1, 1, 2);
insert into CUSTO (ID_CUSTO, DESC_CUSTO) values (40, 'antigo');
)";

class EventosCusto : public ::testing::Test {
  protected:
    void SetUp() override {
        // The welcome message names a file of the database folder: LOJA names LOJA.FDB.
        banco_.emplace(tarvento::test::TestDatabase::customer("LOJA.FDB"));
        conexao_ = banco_->connect();
        db::runScript(*conexao_, kDados);

        servidor_.emplace(banco_->folder(), kSenha, registerCostEvents);
    }

    void TearDown() override {
        servidor_.reset();
        conexao_.reset();
        banco_.reset();
    }

    HttpReply evento(const std::string& nome, const std::string& parametros = "",
                     const std::string& banco = "LOJA") {
        HttpTestClient client(servidor_->port());
        return client.get("/ServerEventsCusto/" + nome + "?dwwelcomemessage=" + banco +
                              (parametros.empty() ? "" : "&" + parametros),
                          tarvento::test::basicAuth("custo", kSenha));
    }
    // The answer of an event that must answer 200.
    nlohmann::json resultado(const std::string& nome, const std::string& parametros = "") {
        const HttpReply r = evento(nome, parametros);
        EXPECT_EQ(r.status, 200) << nome << ": " << r.body;
        return r.status == 200 ? nlohmann::json::parse(r.body) : nlohmann::json();
    }

    long double numero(const std::string& sql) {
        db::Query q(*conexao_, sql);
        q.open();
        return q.field(0).asFloat();
    }

    std::optional<tarvento::test::TestDatabase> banco_;
    std::unique_ptr<db::Connection> conexao_;
    std::optional<tarvento::test::EventServer> servidor_;
};

// The events in the order a full calculation needs them; each answers "result" true and leaves
// its results in the database the welcome message named.
TEST_F(EventosCusto, AFullRunAnswersTrueForEveryEvent) {
    for (const CalculationStep& passo : fullCalculation()) {
        const std::string nome(passo.event);
        SCOPED_TRACE(nome);
        EXPECT_EQ(resultado(nome, "diasuteis=20"), nlohmann::json({{"result", true}}));
        if (nome == "custoVolumeCalcConsumoTodasPecas") {
            EXPECT_EQ(numero("select count(*) from CUSTO"), 0);
            EXPECT_EQ(
                numero("select TOTALCUSTOSFIXOS_UNDFABRIL from UNDFABRIL where ID_UNDFABRIL = 1"),
                250);
            EXPECT_EQ(numero("select VLRCUSTO_MATPRIMA from MATPRIMA where ID_MATPRIMA = 2"), 60);
            EXPECT_EQ(numero("select VLRTOTAL_COMPPRINCIPAL from COMPPRINCIPAL"), 40);
            EXPECT_EQ(numero("select VLRTOTAL_COMP from COMP"), 60);
            EXPECT_EQ(numero("select VLRTOTALMATPRIMA_PECAS from PECAS"), 22);
            // Two pieces worth 22 each, valued with what the batch just stored.
            EXPECT_EQ(numero("select VLRMATPRIMATOTAL_PRODUTO_PECAS from PRODUTO_PECAS"), 44);
        }
    }
    // Volume 1 in its variant: main component 40, pieces 44, variant component 60; plant CIF 250
    // over 20 days and 10 a day. Its row is numbered 1, the row the line of volume 2 names.
    EXPECT_EQ(numero("select ID_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '1|1|1'"), 1);
    EXPECT_EQ(numero("select VLRTMATPRIMA_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '1|1|1'"),
              144);
    EXPECT_EQ(numero("select VLRTOTAL_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '1|1|1'"),
              145.25L);
    // Volume 2, bought in for 5, holds volume 1's material.
    EXPECT_EQ(numero("select VLRTMATPRIMA_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '1|2|0'"),
              149);
    // The product: twice volume 1 without its variant (84), twice its daily CIF per unit.
    EXPECT_EQ(numero("select VLRTOTAL_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '2|1|0'"),
              170.5L);
    // The piece line carries the volume's fixed share: 1.25 of 145.25 is 0.8606 percent, 0.3787
    // of its 44.
    EXPECT_EQ(numero("select CUSTOTOTALPECA_PRODUTO_PECAS from PRODUTO_PECAS"), 44.3787L);
}

TEST_F(EventosCusto, FailuresAnswerFalseOrTheFormulaMessage) {
    // The company's only real plant has no costs: its link's percentage divides by zero.
    conexao_->execute("delete from CUSTFIXO where ID_UNDFABRIL_CUSTFIXO = 1");
    conexao_->execute("update UNIDFABRIL_EMPRESA set PERCIF_UNIDFABRIL_EMPRESA = 0");
    HttpReply r = evento("custoCalcCifCdfMod");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"result", false}}));

    // A line without quantity fails the volume's piece lines.
    conexao_->execute("update PRODUTO_PECAS set QTD_PRODUTO_PECAS = null");
    r = evento("custoVolumeCalcConsumoTodasPecas");
    EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"result", false}}));

    // A broken formula answers its message and no "result".
    db::runScript(*conexao_, R"(
insert into FMLCOMPPECA values (2, 'Quebrada', 'PECA_COMPRIMENTO *');
insert into PECAS (ID_PECAS) values (12);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA)
  values (12, 12, 1, 2, true, 1);
)");
    r = evento("custoCalcFmlTodasPecas");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body),
              nlohmann::json({{"MESSAGE", "Erro ao calcular fórmula na peça: 12"}}));
}

// Emptying the cost table of a database that has none is an error of the request.
TEST_F(EventosCusto, ADeleteFailureAnswers500WithTheEnginesMessage) {
    auto vazio = tarvento::test::TestDatabase::empty();
    std::filesystem::copy_file(vazio.path(), banco_->folder() / "VAZIO.FDB");
    const HttpReply r = evento("custoLimpTabCusto", "", "VAZIO");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("CUSTO"), std::string::npos) << r.body;
}

// Working days come from the request: 0 leaves the volumes without fixed costs and fails the
// products that need them, with the division's message.
TEST_F(EventosCusto, WorkingDaysZeroTakesFixedCostsAwayOrFailsTheProducts) {
    db::runScript(*conexao_, R"(
update UNDFABRIL set TOTALCIF_UNDFABRIL = 250 where ID_UNDFABRIL = 1;
update COMPSEMDIF_PRODMEST set VLRCIF_COMPSEMDIF_PRODMEST = 1;
)");
    EXPECT_EQ(resultado("custoCalcCustoVolume", "diasuteis=0"), nlohmann::json({{"result", true}}));
    EXPECT_EQ(numero("select count(*) from CUSTO where TIPO_CUSTO = 1"), 2);
    EXPECT_EQ(numero("select sum(VLRCIF_CUSTO) from CUSTO"), 0);

    const HttpReply r = evento("custoCalcCustoProd", "diasuteis=0");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Floating point division by zero");
    // What was posted before the error stays.
    EXPECT_EQ(numero("select count(*) from CUSTO where TIPO_CUSTO = 2"), 1);

    EXPECT_EQ(evento("custoCalcCompSemDifProd", "diasuteis=x").status, 500);
}

// The single-volume recalculation runs the piece batch for every piece whatever the item; an
// item that is no volume then finds nothing to cost.
TEST_F(EventosCusto, SingleVolumeRecalculation) {
    EXPECT_EQ(resultado("custoCalcCustoUnicoVolume", "item=999"),
              nlohmann::json({{"result", true}}));
    EXPECT_EQ(numero("select VLRTOTALMATPRIMA_PECAS from PECAS"), 22);
    EXPECT_EQ(numero("select count(*) from CUSTO where TIPO_CUSTO = 1"), 0);

    // Volume 1 with the working days of the cost settings, and no other volume; the rows of a
    // full calculation keep their mark.
    conexao_->execute("update UNDFABRIL set TOTALCIF_UNDFABRIL = 250 where ID_UNDFABRIL = 1");
    conexao_->execute("update CUSTO set ATIVO_CUSTO = true where ID_CUSTO = 40");
    EXPECT_EQ(resultado("custoCalcCustoUnicoVolume", "item=1"), nlohmann::json({{"result", true}}));
    EXPECT_EQ(numero("select count(*) from CUSTO where TIPO_CUSTO = 1"), 1);
    EXPECT_EQ(numero("select VLRCIF_CUSTO from CUSTO where IDENTIFICADOR_CUSTO = '1|1|1'"), 1.25L);
    EXPECT_EQ(numero("select VLRTOTALMATPRIMA_PECAS from PECAS"), 22);
    EXPECT_EQ(numero("select ATIVO_CUSTO from CUSTO where ID_CUSTO = 40"), 1);
}

// Right after the cost table was emptied, the line of a volume inside a volume names a row that
// no longer exists.
TEST_F(EventosCusto, VolumeInVolumeAfterEmptyingTheCostTableAnswersFalse) {
    EXPECT_EQ(resultado("custoLimpTabCusto"), nlohmann::json({{"result", true}}));
    EXPECT_EQ(resultado("custoCalcVolumeVolume"), nlohmann::json({{"result", false}}));
}

// Cost runs and users' saves that overlap on one customer database, over HTTP. The database is
// a synthetic manufacturer large enough for a run to last well beyond the moment the second
// request arrives.
class EventosSobrepostos : public ::testing::Test {
  protected:
    void SetUp() override {
        bench::SyntheticSize tamanho = bench::SyntheticSize::small();
        tamanho.pieces = 200;
        db::CreateOptions opcoes;
        opcoes.forcedWrites = false;
        bench::createSyntheticCustomer(params(pasta_.path() / "LOJA.FDB"),
                                       tarvento::test::sourceDir() / "schema" / "customer.sql",
                                       tamanho, opcoes);
        // The same data, for runs made one after the other without the server.
        std::filesystem::copy_file(pasta_.path() / "LOJA.FDB", pasta_.path() / "REF.FDB");
        servidor_.emplace(pasta_.path(), kSenha, [](server::EventRegistry& r) {
            registerCostEvents(r);
            server::registerRouteEvents(r);
        });
    }

    static db::ConnectionParams params(const std::filesystem::path& arquivo) {
        return db::ConnectionParams{{"DriverID", "FB"},
                                    {"CharacterSet", "WIN1252"},
                                    {"User_Name", "SYSDBA"},
                                    {"Database", arquivo.string()}};
    }

    HttpReply pede(const std::string& metodo, const std::string& alvo) {
        HttpTestClient client(servidor_->port());
        HttpTestClient::Request r;
        r.method = metodo;
        r.target =
            alvo + (alvo.find('?') == std::string::npos ? "?" : "&") + "dwwelcomemessage=LOJA";
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kSenha)}};
        return client.send(r);
    }

    // Every row of a table in key order, as text, for comparing two databases.
    static std::vector<std::string> linhas(db::Connection& c, const std::string& tabela,
                                           const std::string& chave) {
        db::Query q(c, "select * from " + tabela + " order by " + chave);
        q.open();
        std::vector<std::string> out;
        for (; !q.eof(); q.next()) {
            std::string linha;
            for (int i = 0; i < q.fieldCount(); ++i)
                linha += q.field(i).name() + "=" + q.field(i).asString() + "|";
            out.push_back(std::move(linha));
        }
        return out;
    }

    // The first row where two tables differ, empty when they hold the same rows.
    static std::string primeiraDiferenca(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string x = i < a.size() ? a[i] : "(nada)";
            const std::string y = i < b.size() ? b[i] : "(nada)";
            if (x != y)
                return x + "\n  <>\n" + y;
        }
        return {};
    }

    tarvento::test::TempDir pasta_;
    std::optional<tarvento::test::EventServer> servidor_;
};

// Two runs of one event, the second sent while the first is running, both succeed and leave
// the rows that two runs made one after the other leave, with every statement committed on its
// own. Composed raw materials reach one level deeper per run, so an overlap that lost a run
// would show. So that the runs overlap however fast the machine is, another writer holds a row
// the first run writes (with its own value) until the second run has been sent.
TEST_F(EventosSobrepostos, TwoOverlappingRunsBothSucceedOneAfterTheOther) {
    struct Caso {
        const char* evento;
        const char* bloqueio;
        bool (*operacao)(db::Connection&);
        std::vector<std::pair<std::string, std::string>> tabelas;
    };
    const Caso casos[] = {
        {"custoCalcVinculosMatprimaMatprima",
         "update MATPRIMA set VLRCUSTO_MATPRIMA = VLRCUSTO_MATPRIMA where ID_MATPRIMA = "
         "(select max(ID_MATPRIMA) from MATPRIMA where FICHATECNICA_MATPRIMA)",
         [](db::Connection& c) {
             return TCalculCusto::CalculaVinculosMatPrimaMatprima(c, CommitMode::EachStatement);
         },
         {{"MATPRIMA", "ID_MATPRIMA"}, {"MATPRIMA_MATPRIMA", "ID_MATMAT"}}},
        {"custoCalcFmlTodasPecas",
         "update PECAS set VLRTOTALMATPRIMA_PECAS = VLRTOTALMATPRIMA_PECAS where ID_PECAS = "
         "(select max(ID_PECAS) from PECAS)",
         [](db::Connection& c) {
             return TCalculCusto::CalculaFmlTodasPecas(c, CommitMode::EachStatement).empty();
         },
         {{"PECAS_MATPRIMA", "ID_PECAS_MATPRIMA"}, {"PECAS", "ID_PECAS"}}},
        // The five steps of one volume in one turn: the piece batch is held near its end.
        {"custoCalcCustoUnicoVolume?item=1",
         "update PECAS set VLRTOTALMATPRIMA_PECAS = VLRTOTALMATPRIMA_PECAS where ID_PECAS = "
         "(select max(ID_PECAS) from PECAS)",
         [](db::Connection& c) {
             return TCalculCusto::CalculaCustoUnicoVolume(c, 1, CommitMode::EachStatement);
         },
         {{"PECAS", "ID_PECAS"},
          {"PRODUTO_PECAS", "ID_PRODUTO_PECAS"},
          {"COMPPRINCIPAL", "ID_COMPPRINCIPAL"},
          {"COMP", "ID_COMP"},
          {"CUSTO", "ID_CUSTO"}}},
        // Every volume's cost rows, found or inserted: the reset of the current marks is held.
        {"custoCalcCustoVolume?diasuteis=21",
         "update CUSTO set ATIVO_CUSTO = ATIVO_CUSTO where ID_CUSTO = (select max(ID_CUSTO) from "
         "CUSTO)",
         [](db::Connection& c) {
             return TCalculCusto::CalculaCustoVolume(c, 21, -1, CommitMode::EachStatement);
         },
         {{"CUSTO", "ID_CUSTO"}}},
    };
    db::Connection loja(params(pasta_.path() / "LOJA.FDB"));
    db::Connection referencia(params(pasta_.path() / "REF.FDB"));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.evento);
        const std::string alvo = std::string("/ServerEventsCusto/") + caso.evento;
        std::future<HttpReply> primeira, segunda;
        {
            db::TransactionScope outroEscritor(loja, db::CommitBound::none());
            loja.execute(caso.bloqueio);
            primeira = std::async(std::launch::async, [&] { return pede("GET", alvo); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            segunda = std::async(std::launch::async, [&] { return pede("GET", alvo); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        for (HttpReply r : {primeira.get(), segunda.get()}) {
            ASSERT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"result", true}}));
        }
        ASSERT_TRUE(caso.operacao(referencia));
        ASSERT_TRUE(caso.operacao(referencia));
        for (const auto& [tabela, chave] : caso.tabelas) {
            SCOPED_TRACE(tabela);
            EXPECT_EQ(
                primeiraDiferenca(linhas(loja, tabela, chave), linhas(referencia, tabela, chave)),
                "");
        }
    }
}

// A user's save through the generic request, sent while a run rewrites the same table, waits
// at most a moment for the run's rows and is saved; the run completes too.
TEST_F(EventosSobrepostos, ASaveDuringARunSucceeds) {
    db::Connection loja(params(pasta_.path() / "LOJA.FDB"));
    const auto valor = [&](const std::string& sql) {
        db::Query q(loja, sql);
        q.open();
        return q.field(0).asString();
    };
    const std::string linha = valor("select min(ID_PECAS_MATPRIMA) from PECAS_MATPRIMA");
    const std::string maior = valor("select max(ID_PECAS_MATPRIMA) from PECAS_MATPRIMA");

    auto calculo = std::async(std::launch::async, [&] {
        return pede("GET", "/ServerEventsCusto/custoCalcFmlTodasPecas");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const HttpReply gravacao = pede(
        "POST", "/mobile/request?pTabela=PECAS_MATPRIMA&pPk=ID_PECAS_MATPRIMA&pRegistro=" + linha +
                    "&pJson=%7B%22QTD_PECAS_MATPRIMA%22%3A%2017%7D");
    const HttpReply run = calculo.get();

    ASSERT_EQ(gravacao.status, 200) << gravacao.body;
    EXPECT_EQ(gravacao.body, maior);
    ASSERT_EQ(run.status, 200) << run.body;
    EXPECT_EQ(nlohmann::json::parse(run.body), nlohmann::json({{"result", true}}));
    EXPECT_EQ(
        valor("select QTD_PECAS_MATPRIMA from PECAS_MATPRIMA where ID_PECAS_MATPRIMA = " + linha),
        "17");
}

}  // namespace
}  // namespace tarvento::cost::test
