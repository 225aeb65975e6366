// The consumption of one composition line, every case of consumo_cases.json ("composicao"), and
// the helpers TFormulas hands on to the shared ones.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/calcula_consumo.h"
#include "common/text.h"
#include "common/uteis.h"
#include "formulas/formulas.h"
#include "formulas/row_source.h"

namespace tarvento::formulas {
namespace {

// One entry of the "composicao" array: the raw object carries every input and expected value, and
// its position in the array names the test instance.
struct LinhaCaso {
    std::size_t indice = 0;
    nlohmann::json dados;
};

// GoogleTest prints a parameter with this when a case fails: the "caso" label, or nothing if the
// object has none, then the whole object as JSON.
void PrintTo(const LinhaCaso& c, std::ostream* os) {
    *os << c.dados.value("caso", "") << " " << c.dados.dump();
}

// A missing or unreadable table throws instead of giving an empty list, which would leave no test
// instances to fail.
std::vector<LinhaCaso> carregaCasos() {
    std::ifstream in(TARVENTO_CONSUMO_CASES);
    if (!in) {
        throw std::runtime_error("cannot read " TARVENTO_CONSUMO_CASES);
    }
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::vector<LinhaCaso> casos;
    // at() throws if the document has no "composicao" key; each index is the list's size before
    // the push, so the indices run 0, 1, 2, … in file order.
    for (const auto& item : doc.at("composicao")) {
        casos.push_back({casos.size(), item});
    }
    return casos;
}

// A measure the case leaves out is passed as "0": {"comp":"2,5"} gives "2,5" for "comp" and "0"
// for "larg". A key holding a non-string value makes value() throw.
std::string texto(const nlohmann::json& c, const char* chave) {
    return c.value(chave, std::string("0"));
}

// The four results in the order the table lists them, in the general format with ".".
std::vector<std::string> comoTexto(const TResultCalculaConsumo& r) {
    // Comparing text makes each expected string in the table an exact match for formatFloat's
    // output, with no tolerance on the doubles.
    return {formatFloat(r.pvTempPerda, '.'), formatFloat(r.pvTempVlrConsumo, '.'),
            formatFloat(r.pvTempVlrTotal, '.'), formatFloat(r.pvTempConsumo, '.')};
}

class ConsumoComposicao : public ::testing::TestWithParam<LinhaCaso> {};

TEST_P(ConsumoComposicao, CalculaComoListado) {
    const nlohmann::json& c = GetParam().dados;

    // The same named source the event uses: without a row it has no columns at all.
    MapRowSource linha("qryConsulta");
    // A JSON null sets the column to an empty optional. A null column still exists, unlike a
    // column the case never lists.
    if (c.contains("linha")) {
        for (const auto& [coluna, valor] : c.at("linha").items()) {
            linha.set(coluna,
                      valor.is_null() ? std::nullopt : std::optional<double>(valor.get<double>()));
        }
    }

    // Both branches below run the same call; the two integer literals are the same for every case.
    auto calcula = [&] {
        return TFormulas::CalculaConsumoComposicao(
            c.value("usaFormula", false), c.value("formula", std::string()), 10, 20,
            c.value("conversor", false), c.value("conversao", 0.0),
            c.value("unidade", std::string()), texto(c, "comp"), texto(c, "larg"), texto(c, "esp"),
            texto(c, "qtd"), texto(c, "perda"), c.value("custo", 0.0), &linha);
    };

    // Only std::exception is caught. If nothing throws, ADD_FAILURE records the failure, and the
    // message must match the table's text exactly.
    if (c.contains("erro")) {
        try {
            calcula();
            ADD_FAILURE() << "expected the failure " << c.at("erro");
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.at("erro").get<std::string>());
        }
    } else {
        // Without "erro", the case must list "resultado" as four strings in comoTexto's order.
        EXPECT_EQ(comoTexto(calcula()), c.at("resultado").get<std::vector<std::string>>());
    }
}

// Instances are named by index because GoogleTest accepts only letters, digits and underscores in
// names, which a free-text "caso" label need not keep to.
INSTANTIATE_TEST_SUITE_P(Tabela, ConsumoComposicao, ::testing::ValuesIn(carregaCasos()),
                         [](const ::testing::TestParamInfo<LinhaCaso>& info) {
                             return "caso_" + std::to_string(info.param.indice);
                         });

// TFormulas hands these on to the shared helpers; with a dozen arguments of one type, a swapped
// pair would go unnoticed by the compiler.
TEST(TFormulasAjudantes, RepassamOsArgumentosNaOrdem) {
    // Nine distinct rates, so swapping any two arguments changes the markup both functions
    // compute.
    const double taxas[] = {3, 5, 40, 7, 11, 13, 17, 19, 23};
    // The three low bits of flags give all eight combinations of the booleans: flags = 5 sets
    // umDozeAvos and deduzImposto and clears deduzFrete.
    for (int flags = 0; flags < 8; ++flags) {
        const bool umDozeAvos = flags & 1;
        const bool deduzFrete = flags & 2;
        const bool deduzImposto = flags & 4;
        SCOPED_TRACE(flags);
        EXPECT_EQ(
            TFormulas::CalcMarkup(taxas[0], taxas[1], taxas[2], taxas[3], taxas[4], taxas[5],
                                  taxas[6], taxas[7], taxas[8], umDozeAvos, deduzFrete,
                                  deduzImposto),
            TUteis::CalcMarkup(taxas[0], taxas[1], taxas[2], taxas[3], taxas[4], taxas[5], taxas[6],
                               taxas[7], taxas[8], umDozeAvos, deduzFrete, deduzImposto));
    }

    // The half at the third decimal goes up: 2,345 becomes 2,35.
    EXPECT_EQ(TFormulas::RoundDCurrency(parseCurrency("2,345"), 2), parseCurrency("2,35"));
    // A negative count rounds to the left of the point: 1250 to hundreds is 1300.
    EXPECT_EQ(TFormulas::RoundDCurrency(parseCurrency("1250"), -2), parseCurrency("1300"));
    // A zero amount comes back unchanged even with 99 decimals, while a nonzero one with 16
    // decimals, below, must throw.
    EXPECT_EQ(TFormulas::RoundDCurrency(Currency(), 99), Currency());
    try {
        TFormulas::RoundDCurrency(parseCurrency("1"), 16);
        ADD_FAILURE() << "16 decimals accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kExcessoDecimaisMessage);
    }

    // Accents are dropped and "&" becomes "E".
    EXPECT_EQ(TFormulas::RemoveAcento("Ação & Pé"), "Acao E Pe");
}

}  // namespace
}  // namespace tarvento::formulas
