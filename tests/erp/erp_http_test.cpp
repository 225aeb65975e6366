// The ERP postings over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the ERP handlers on a real embedded database.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "erp/erp_events.h"
#include "tests/erp/erp_fixture.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"

namespace tarvento::erp::test {
namespace {

using tarvento::test::HttpReply;
using tarvento::test::HttpTestClient;

// The same password goes to the server and into the Basic credentials of every post, so requests
// are accepted.
const std::string kSenha = "P0st-Tek!";

// Keeps only letters, digits and - _ . ~ as they are, and percent-encodes every other byte in two
// upper-case hex digits, e.g. ';' becomes "%3B" and a space "%20". A multi-byte UTF-8 character
// becomes one escape per byte. hex holds '%', two digits and the terminator.
std::string formEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class ErpHttp : public ErpDatabase {
  protected:
    // The server needs the folder of the database the base SetUp created, so it starts after that;
    // TearDown stops it before the database goes.
    void SetUp() override {
        ErpDatabase::SetUp();
        server_.emplace(database_->folder(), kSenha, registerErpEvents);
    }

    void TearDown() override {
        server_.reset();
        ErpDatabase::TearDown();
    }

    // A form POST to a TekSystem event, on the database the welcome message names.
    HttpReply post(const std::string& event, const Fields& params,
                   const std::string& database = "ERP") {
        // The welcome message and the parameter names go into the body unencoded; only the values
        // pass through formEncode.
        std::string body = "dwwelcomemessage=" + database;
        for (const auto& [name, value] : params)
            body += "&" + name + "=" + formEncode(value);
        // A new client connects to the server's port for each request.
        HttpTestClient client(server_->port());
        HttpTestClient::Request r;
        r.method = "POST";
        r.target = "/TekSystem/" + event;
        r.body = body;
        r.headers = {{"Authorization", tarvento::test::basicAuth("custo", kSenha)},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
        return client.send(r);
    }

    std::optional<tarvento::test::EventServer> server_;
};

// Fixed is 1.5 + 2 + 0.5 = 4, material is 10 and total 14. The variation group 7 flag resolves
// through pJsonVariacao to code 12, so only ITEM_SALDO row 2 is written.
TEST_F(ErpHttp, PostItemSaldoAnswersItsReplyTexts) {
    const std::string row = productRow({{"VLRCIF_CUSTO", "\"1.5\""},
                                        {"VLRCDF_CUSTO", "\"2\""},
                                        {"VLRMOD_CUSTO", "\"0,5\""},
                                        {"VLRTMATPRIMA_CUSTO", "\"10\""},
                                        {"CONSIDERAQUEBRA2GRUPO_CINT", "true"},
                                        {"QUEBRA2GRUPO_CINT", "7"}});
    const std::string variacoes = R"([{"GRUPO_TEKVARIACAO": 7, "CODIGO_TEKVARIACAO": 12}])";
    HttpReply r = post("postItem_Saldo", {{"pJson", array({row})},
                                          {"pEmpresa", "1"},
                                          {"pQualificacao", "1"},
                                          {"pJsonVariacao", variacoes},
                                          {"pJsonCor", "ignorado"},
                                          {"pJsonAcabamento", "ignorado"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, "True");
    // Material appears twice in "4 10 10 14" because it goes into both the manual and the material
    // column.
    expectSaldo({2}, "4 10 10 14");

    // An empty batch still answers 200, with an OK JSON text that has two spaces after the comma.
    r = post("postItem_Saldo", {{"pJson", "[]"}, {"pEmpresa", "1"}, {"pQualificacao", "1"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}");

    // A company code carrying SQL is rejected with the event-error text.
    r = post("postItem_Saldo", {{"pJson", array({row})},
                                {"pEmpresa", "1;delete from ITEM_SALDO"},
                                {"pQualificacao", "1"},
                                {"pJsonVariacao", variacoes}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Erro no evento Post Item Saldo");

    // A company list is refused at the update, which gives the post-error text instead.
    r = post("postItem_Saldo", {{"pJson", array({row})},
                                {"pEmpresa", "1,2"},
                                {"pQualificacao", "1"},
                                {"pJsonVariacao", variacoes}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Erro no Post");

    // A database that cannot be opened fails the first update like any other update failure.
    r = post("postItem_Saldo",
             {{"pJson", array({row})},
              {"pEmpresa", "1"},
              {"pQualificacao", "1"},
              {"pJsonVariacao", variacoes}},
             "NAOEXISTE");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Erro no Post");
    // Row 2 still holds what the first post wrote, and no other row changed.
    expectSaldo({2}, "4 10 10 14");
}

TEST_F(ErpHttp, PostItemTabPrecoAnswersItsReplyTexts) {
    // Item 1060 is priced by colour group, so colour 12 (group 3) under table 10, condition 1
    // selects TABELA_PRECO row 3 only; row 5 (group 4) keeps its price. The comma decimal "149,9"
    // is stored as 149.9.
    const std::string row = priceRow({{"PRECO", "\"149,9\""},
                                      {"QUEBRA1_CINT", "1060"},
                                      {"QUEBRA3_CINT", "12"},
                                      {"CONSIDERAQUEBRA3_CINT", "true"}});
    HttpReply r = post("postItem_TabPreco", {{"pJson", array({row})},
                                             {"pEmpresa", "ignorado"},
                                             {"pQualificacao", "ignorado"},
                                             {"pTabelaTek", "10"},
                                             {"pPrazoTek", "1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "True");
    expectPrices({3}, "149.9");

    r = post("postItem_TabPreco", {{"pJson", "[]"}, {"pTabelaTek", "10"}, {"pPrazoTek", "1"}});
    EXPECT_EQ(r.body, "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}");

    // Malformed JSON gets the same "Post Item Saldo" error text even on the price event.
    r = post("postItem_TabPreco", {{"pJson", "[{"}, {"pTabelaTek", "10"}, {"pPrazoTek", "1"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Erro no evento Post Item Saldo");

    // The seed has no TABELA_DETALHE row for table 10, condition 9; the reply is the post-error
    // text and row 3 keeps 149.9.
    r = post("postItem_TabPreco",
             {{"pJson", array({row})}, {"pTabelaTek", "10"}, {"pPrazoTek", "9"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Erro no Post");
    expectPrices({3}, "149.9");
}

}  // namespace
}  // namespace tarvento::erp::test
