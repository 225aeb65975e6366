// The two formula events over real HTTP: the HTTP service, the dispatcher choosing the customer
// database by the welcome message, and the handlers' queries on a real embedded database seeded
// from consumo_cases.json ("banco"); every request of its "eventos" table against it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "formulas/formula_events.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::formulas {
namespace {

const std::string kSenha = "F0rmul4s-Teste";

nlohmann::json carregaDocumento() {
    std::ifstream in(TARVENTO_CONSUMO_CASES);
    if (!in) {
        throw std::runtime_error("cannot read " TARVENTO_CONSUMO_CASES);
    }
    return nlohmann::json::parse(in);
}

struct Requisicao {
    std::size_t indice = 0;
    nlohmann::json dados;
};

void PrintTo(const Requisicao& r, std::ostream* os) {
    *os << r.dados.value("caso", "") << " " << r.dados.dump();
}

std::vector<Requisicao> carregaRequisicoes() {
    const nlohmann::json doc = carregaDocumento();
    std::vector<Requisicao> lista;
    for (const auto& item : doc.at("eventos")) {
        lista.push_back({lista.size(), item});
    }
    return lista;
}

// The case's parameters as a form body.
std::string codificaFormulario(const nlohmann::json& params) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : params.items()) {
        fields.emplace_back(name, value.get<std::string>());
    }
    return test::formBody(fields);
}

// An output parameter as the tables write it: text as it is, a number in the general format.
std::string textoSaida(const nlohmann::json& valor) {
    if (valor.is_string()) {
        return valor.get<std::string>();
    }
    if (valor.is_number()) {
        return formatFloat(valor.get<double>(), '.');
    }
    return valor.dump();
}

class EventosFormula : public ::testing::TestWithParam<Requisicao> {
  protected:
    static void SetUpTestSuite() {
        // One database and one service for the whole table: the requests only read.
        banco_.emplace(test::TestDatabase::customer("LOJA.FDB"));
        {
            db::Connection conexao(banco_->params());
            const nlohmann::json doc = carregaDocumento();
            for (const auto& sql : doc.at("banco")) {
                conexao.execute(sql.get<std::string>());
            }
        }

        servidor_.emplace(banco_->folder(), kSenha, registerFormulaEvents);
    }

    static void TearDownTestSuite() {
        servidor_.reset();
        banco_.reset();
    }

    static test::HttpReply envia(const std::string& evento, const std::string& banco,
                                 const std::string& corpo) {
        test::HttpTestClient client(servidor_->port());
        test::HttpTestClient::Request r;
        r.method = "POST";
        r.target = "/ServerEventsCusto/" + evento;
        r.body = corpo;
        r.headers = {{"Authorization", test::basicAuth("custo", kSenha)},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"dwwelcomemessage", banco}};
        return client.send(r);
    }

    // Shared by the suite, whose hooks are static.
    inline static std::optional<test::TestDatabase> banco_;
    inline static std::optional<test::EventServer> servidor_;
};

TEST_P(EventosFormula, RespondeComoListado) {
    const nlohmann::json& c = GetParam().dados;
    const test::HttpReply r = envia(c.at("evento").get<std::string>(), c.value("banco", "LOJA"),
                                    codificaFormulario(c.at("params")));

    if (c.contains("erro")) {
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, c.at("erro").get<std::string>());
        return;
    }
    if (c.contains("erroContem")) {
        EXPECT_EQ(r.status, 500);
        EXPECT_NE(r.body.find(c.at("erroContem").get<std::string>()), std::string::npos) << r.body;
        return;
    }

    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const nlohmann::json resposta = nlohmann::json::parse(r.body);
    // Exactly the listed output parameters, each with its value.
    std::set<std::string> esperadas;
    std::set<std::string> recebidas;
    for (const auto& [nome, valor] : c.at("resposta").items()) {
        esperadas.insert(nome);
        ASSERT_TRUE(resposta.contains(nome)) << r.body;
        EXPECT_EQ(textoSaida(resposta.at(nome)), valor.get<std::string>()) << nome;
    }
    for (const auto& [nome, valor] : resposta.items()) {
        recebidas.insert(nome);
    }
    EXPECT_EQ(recebidas, esperadas) << r.body;
}

INSTANTIATE_TEST_SUITE_P(Tabela, EventosFormula, ::testing::ValuesIn(carregaRequisicoes()),
                         [](const ::testing::TestParamInfo<Requisicao>& info) {
                             return info.param.dados.at("evento").get<std::string>() + "_" +
                                    std::to_string(info.param.indice);
                         });

}  // namespace
}  // namespace tarvento::formulas
