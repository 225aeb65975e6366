// SQL injection through every parameter of the sales events that reaches a statement as text
// (table injecao.tsv). Every payload calls gen_id(SONDA, 1), so any statement that runs it moves
// the sequence SONDA. Each case first shows that its payload is live SQL when spliced the
// unchecked way, then sends it over HTTP: the request is refused or answered as for a harmless
// value, SONDA stays where it was and no row of the data set changes.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/routes/rotas.h"
#include "tests/sales/app_data_fixture.h"
#include "tests/sales/sales_fixture.h"

namespace tarvento::sales::test {
namespace {

std::string urlEncode(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

class Injecao : public ::testing::TestWithParam<Caso> {
  protected:
    static void SetUpTestSuite() {
        s_.emplace();
        s_->conexao().execute("create sequence SONDA");
    }
    static void TearDownTestSuite() { s_.reset(); }

    static std::string sonda() { return s_->value("select gen_id(SONDA, 0) from rdb$database"); }

    // Every row of the tables the events read or write.
    static std::string dados() {
        std::string out;
        for (const char* tabela :
             {"CLIENTE", "COMERCIALIZACAO", "ITENSCOMERCIALIZADOS", "TABPRECO", "TABPRECOVOL",
              "REP_TABPRECO", "CUSTO", "USUARIO", "REPRESENTANTE", "INSIDENTESVEND"})
            out += std::string(tabela) + ":" +
                   s_->rows(std::string("select * from ") + tabela + " order by 1") + "\n";
        return out;
    }

    inline static std::optional<AppDataServer> s_;
};

TEST_P(Injecao, NothingButTheIntendedStatementRuns) {
    const Caso& c = GetParam();
    const std::string metodo = c[0], alvo = c[1], carga = c[2], tipo = c[3], esperado = c[4];

    // The payload is live SQL: spliced unchecked, it runs and moves the probe.
    std::string bruta;
    if (tipo == "numero")
        bruta = "select * from CLIENTE where REPRESENTANTE_CLIENTE = " + carga;
    else if (tipo == "texto")
        bruta = "select * from USUARIO where LOGIN_USUARIO = '" + carga + "'";
    else if (tipo == "coluna")
        bruta = "select * from CUSTO where " + carga + " like '%a%'";
    else
        FAIL() << "unknown kind " << tipo;
    const std::string antesDaProva = sonda();
    server::TRotas::Get(s_->conexao(), bruta);
    ASSERT_NE(sonda(), antesDaProva) << "the payload does not reach the probe: " << bruta;

    const std::string antes = sonda();
    const std::string linhas = dados();
    const std::size_t marca = alvo.find("{}");
    ASSERT_NE(marca, std::string::npos);
    const std::string destino = alvo.substr(0, marca) + urlEncode(carga) + alvo.substr(marca + 2);
    const tarvento::test::HttpReply r = s_->send(metodo, destino);

    if (esperado.rfind("recusa ", 0) == 0) {
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_NE(r.body.find(esperado.substr(7)), std::string::npos) << r.body;
    } else if (esperado.rfind("texto ", 0) == 0) {
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, esperado.substr(6));
    } else {
        FAIL() << "unknown expectation " << esperado;
    }
    EXPECT_EQ(sonda(), antes) << "the payload ran";
    EXPECT_EQ(dados(), linhas);
}

INSTANTIATE_TEST_SUITE_P(Tabela, Injecao, ::testing::ValuesIn(carregaCasos("injecao.tsv")),
                         NomeCaso());

}  // namespace
}  // namespace tarvento::sales::test
