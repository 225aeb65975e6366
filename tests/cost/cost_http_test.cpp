// The cost events over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the cost handlers on real embedded databases.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cost/cost_events.h"
#include "db/query.h"
#include "db/script.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::cost::test {
namespace {

using tarvento::test::HttpReply;
using tarvento::test::HttpTestClient;

const std::string kSenha = "Cust0-Engine!";

// A little of everything the seven events compute: a general plant and a real plant linked to
// a company, a composed raw material, a volume with a main component, a variant component and
// one piece whose line takes a formula.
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
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (1, false);
insert into DETALHAMENTOPROD values (1, 1, 1, false);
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

    HttpReply evento(const std::string& nome, const std::string& banco = "LOJA") {
        HttpTestClient client(servidor_->port());
        return client.get("/ServerEventsCusto/" + nome + "?dwwelcomemessage=" + banco,
                          tarvento::test::basicAuth("custo", kSenha));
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

// The events in the order the costing app calls them; each answers "result" true and leaves
// its results in the database the welcome message named.
TEST_F(EventosCusto, AFullRunAnswersTrueForEveryEvent) {
    for (const char* nome :
         {"custoLimpTabCusto", "custoCalcCifCdfMod", "custoCalcVinculosMatprimaMatprima",
          "custoCalcVlrTotCompPrincipal", "custoCalcVlrTotCompDet", "custoCalcFmlTodasPecas",
          "custoVolumeCalcConsumoTodasPecas"}) {
        SCOPED_TRACE(nome);
        const HttpReply r = evento(nome);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"result", true}}));
    }
    EXPECT_EQ(numero("select count(*) from CUSTO"), 0);
    EXPECT_EQ(numero("select TOTALCUSTOSFIXOS_UNDFABRIL from UNDFABRIL where ID_UNDFABRIL = 1"),
              250);
    EXPECT_EQ(numero("select VLRCUSTO_MATPRIMA from MATPRIMA where ID_MATPRIMA = 2"), 60);
    EXPECT_EQ(numero("select VLRTOTAL_COMPPRINCIPAL from COMPPRINCIPAL"), 40);
    EXPECT_EQ(numero("select VLRTOTAL_COMP from COMP"), 60);
    EXPECT_EQ(numero("select VLRTOTALMATPRIMA_PECAS from PECAS"), 22);
    // Two pieces worth 22 each, valued with what the batch just stored.
    EXPECT_EQ(numero("select VLRMATPRIMATOTAL_PRODUTO_PECAS from PRODUTO_PECAS"), 44);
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
    const HttpReply r = evento("custoLimpTabCusto", "VAZIO");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("CUSTO"), std::string::npos) << r.body;
}

// The cost events of the later calculations stay unanswered until they exist.
TEST_F(EventosCusto, TheOtherCostEventsAreNotImplementedYet) {
    const HttpReply r = evento("custoCalcCustoVolume");
    EXPECT_EQ(r.status, 501);
}

}  // namespace
}  // namespace tarvento::cost::test
