// The pricing events over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the sales handlers, on a real embedded customer database
// seeded by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "sales/sales_events.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "tests/sales/sales_fixture.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::sales::test {
namespace {

using tarvento::test::HttpReply;
using tarvento::test::HttpTestClient;

// Both the server and the Basic credentials of every request use this password, so a request is
// authorized only while the two stay identical.
const std::string kSenha = "Pr3c0-Venda!";
// The body is compared byte for byte, so the double space after the comma is part of what the
// server must send after recomputing a whole order.
const std::string kAcknowledgement = "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";

// Each test gets its own customer database, connection and server, unlike the shared database of
// BancoCompartilhado, so rows seeded by one test never meet another.
class VendasHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        // The welcome message names a file of the database folder: LOJA names LOJA.FDB.
        banco_.emplace(tarvento::test::TestDatabase::customer("LOJA.FDB"));
        conexao_ = banco_->connect();

        // The server is started only after the database file exists, because requests choose their
        // database by the welcome message among the files of this folder.
        servidor_.emplace(banco_->folder(), kSenha, registerSalesEvents);
    }

    // The fields are released in the reverse order of SetUp: the server stops first, so no handler
    // still reaches the database while the connection and the database go away.
    void TearDown() override {
        servidor_.reset();
        conexao_.reset();
        banco_.reset();
    }

    // The welcome message is appended with "&", so every target passed here must already carry a
    // query string.
    HttpReply get(const std::string& target) {
        HttpTestClient client(servidor_->port());
        return client.get(target + "&dwwelcomemessage=LOJA",
                          tarvento::test::basicAuth("custo", kSenha));
    }

    // The form variant sends the welcome message as a header rather than in the query, so both
    // ways of choosing the database are exercised.
    HttpReply postForm(const std::string& target, const std::string& body) {
        HttpTestClient client(servidor_->port());
        HttpTestClient::Request r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kSenha)},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"dwwelcomemessage", "LOJA"}};
        return client.send(r);
    }

    std::optional<tarvento::test::TestDatabase> banco_;
    std::unique_ptr<db::Connection> conexao_;
    std::optional<tarvento::test::EventServer> servidor_;
};

TEST_F(VendasHttp, CalcPrecoVendaAnswersTheReplyTextOrTheFailure) {
    // This company has incidental rows of 2 and tax rows of 3 with the DF and DI commission flags,
    // and feeds the form case below.
    const std::string empresa = semeiaEmpresa(*conexao_, "I=2 T=3 DF DI").idEnviado;
    const std::string zeros =
        "pPerComissao=0&pPerICMS=0&pPerNFE=0&pPerFinanceiro=0&pDiasPrazo=0&pPerFrete=0";
    const std::string semTaxas = semeiaEmpresa(*conexao_, "-").idEnviado;

    // With every rate zero, the price is 100 / (1 - 20/100) = 125, the minimum is the cost of 100
    // and the profit is 125 - 100 = 25.
    HttpReply r =
        get("/mobile/calcPrecoVenda?pVlrCustoItem=100&pPerLucro=20&pCodEmpresa=" + semTaxas + "&" +
            zeros);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body,
              "[{\"PRECO_VENDA_FINAL\":125,\"PRECO_VENDA_MINIMO\":100,\"PERPRECO_VENDA_FINAL\":125,"
              "\"VLR_FINANCEIRO\":0,\"VLR_INSIDENTES\":0,\"VLR_NFE\":0,\"VLR_FRETE\":0,"
              "\"VLR_COMISSAO\":0,\"UM_DOZE_AVOS_COMISSAO\":0,\"VLR_LUCRO\":25}]");

    // Regional decimals sent in a form body, with the company's rates and flags. The price is
    // 100 / (1 - (2 + 6 + 5*(100-6-2)/100 + 2 + 10) / 100) = 100 / 0.754.
    r = postForm("/mobile/calcPrecoVenda",
                 "pVlrCustoItem=100&pPerComissao=5&pPerICMS=9&pPerNFE=50&pPerFinanceiro=0"
                 "&pDiasPrazo=0&pPerFrete=2&pPerLucro=10&pCodEmpresa=" +
                     empresa);
    ASSERT_EQ(r.status, 200) << r.body;
    // The rates add up to 2 + 6 + 4.6 + 2 + 10 = 24.6, so the price is 100 / 0.754 = 132.626 and
    // the profit is 10% of it, 13.26. The minimum leaves out the profit: 100 / 0.854 = 117.096.
    EXPECT_EQ(r.body,
              "[{\"PRECO_VENDA_FINAL\":132.62599469496,\"PRECO_VENDA_MINIMO\":117.096018735363,"
              "\"PERPRECO_VENDA_FINAL\":132.62599469496,\"VLR_FINANCEIRO\":0,"
              "\"VLR_INSIDENTES\":2.6525198938992,\"VLR_NFE\":7.95755968169761,"
              "\"VLR_FRETE\":2.6525198938992,\"VLR_COMISSAO\":6.10079575596817,"
              "\"UM_DOZE_AVOS_COMISSAO\":0,\"VLR_LUCRO\":13.262599469496}]");

    // An empty profit rate is a failure whose message quotes the empty text; it is never read as
    // zero.
    r = get("/mobile/calcPrecoVenda?pVlrCustoItem=100&pPerLucro=&pCodEmpresa=" + semTaxas + "&" +
            zeros);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "'' is not a valid floating point value");

    // Beyond the double range: a failure, never NAN or INF in a 200 answer.
    r =
        get("/mobile/calcPrecoVenda?pVlrCustoItem=100&pPerLucro=0&pPerComissao=0&pPerFinanceiro=0"
            "&pDiasPrazo=0&pPerFrete=0&pPerICMS=1e3000&pPerNFE=1e3000&pCodEmpresa=" +
            semTaxas);
    // Rates of 1e3000 exceed the double range, and the answer is a 500 naming the overflow.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Floating point overflow");
}

// Two 10% discounts take 100 to 81 per unit, so 2 units give 162 against a cost of 100: the profit
// is 62, and 62 / 162 = 38.27%.
TEST_F(VendasHttp, CalcLucroPrecoVendaAnswersASingleItem) {
    const std::string empresa = semeiaEmpresa(*conexao_, "-").idEnviado;
    HttpReply r =
        get("/mobile/calcLucroPrecoVenda?pPrecoItemTabela=100&pDesconto1=10&pDesconto2=10"
            "&pQuantidade=2&pCustoItem=50&pPerCredito=&pVpc=&pCalculaTodosItensComercializacao=0"
            "&pCodEmpresa=" +
            empresa);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "[{\"LUCRO_VENDA\":162,\"VLR_FINANCEIRO\":0,\"VLR_INSIDENTES\":0,\"VLR_NFE\":0,"
              "\"VLR_FRETE\":0,\"VLR_COMISSAO\":0,\"UM_DOZE_AVOS_COMISSAO\":0,\"VLR_LUCRO\":62,"
              "\"PER_LUCRO\":38.2716049382716}]");

    // A table price that is not a number fails at once, with the rejected text quoted in the
    // message.
    r = get("/mobile/calcLucroPrecoVenda?pPrecoItemTabela=abc&pCodEmpresa=" + empresa);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "'abc' is not a valid floating point value");

    r =
        get("/mobile/calcLucroPrecoVenda?pPrecoItemTabela=100&pQuantidade=1&pPerICMS=1e3000"
            "&pPerNFE=1e3000&pCodEmpresa=" +
            empresa);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Floating point overflow");
}

TEST_F(VendasHttp, CalcLucroPrecoVendaRecomputesAWholeOrder) {
    const std::string empresa = semeiaEmpresa(*conexao_, "-").idEnviado;
    // The order has two items, 2 at 100 costing 50 each and 1 at 80 costing 30, under a policy of
    // 20 to 40.
    const std::string pedido =
        std::to_string(semeiaPedido(*conexao_, "100*2@50 80*1@30 politica=20..40"));
    const std::string vazio = std::to_string(semeiaPedido(*conexao_, "itens=nenhum"));

    // When pCalculaTodosItensComercializacao carries an order id, the handler writes its figures
    // into the order's rows and answers only the acknowledgement.
    HttpReply r =
        postForm("/mobile/calcLucroPrecoVenda", "pDesconto1=10&pCodEmpresa=" + empresa +
                                                    "&pCalculaTodosItensComercializacao=" + pedido);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, kAcknowledgement);
    // Revenues 180 and 72, costs 100 and 30: profit 122 of 252, 48.4127 percent.
    auto colunas = colunasPedido(*conexao_, std::stoll(pedido));
    EXPECT_EQ(colunas["1.FAT"], "180");
    EXPECT_EQ(colunas["2.FAT"], "72");
    EXPECT_EQ(colunas["TOTALFAT"], "252");
    EXPECT_EQ(colunas["TOTALLUCRO"], "122");
    EXPECT_EQ(colunas["TOTALPERLUCRO"], "48.4127");
    // The order was seeded with status "P"; the recompute leaves it "A".
    EXPECT_EQ(colunas["STATUS"], "A");

    r = get("/mobile/calcLucroPrecoVenda?pCodEmpresa=" + empresa +
            "&pCalculaTodosItensComercializacao=" + vazio);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, kAcknowledgement);
    // For an order with no items the request still succeeds, and the status column reads back as
    // SQL null.
    EXPECT_EQ(colunasPedido(*conexao_, std::stoll(vazio))["STATUS"], "null");
}

}  // namespace
}  // namespace tarvento::sales::test
