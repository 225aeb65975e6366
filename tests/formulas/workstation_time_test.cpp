// The time conversions and the worked and available hours of a workstation day, every case of
// workstation_cases.json.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "formulas/time_formulas.h"
#include "formulas/workstation.h"

namespace tarvento::formulas {
namespace {

// A table name, the case's 0-based position in that table (used in the test name) and the case's
// JSON.
struct Case {
    std::string table;
    std::size_t index = 0;
    nlohmann::json data;
};

// GoogleTest calls this to print a parameter in failure messages, so a failing case shows its
// table and JSON.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.table << ": " << c.data.dump();
}

// Missing file, table or malformed JSON throws instead of giving an empty list, so the suite
// cannot pass with no cases.
std::vector<Case> loadCases(const std::string& table) {
    std::ifstream in(TARVENTO_WORKSTATION_CASES);
    if (!in) {
        throw std::runtime_error("cannot read " TARVENTO_WORKSTATION_CASES);
    }
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::vector<Case> cases;
    for (const auto& item : doc.at(table)) {
        // The size before the push is the new case's 0-based index.
        cases.push_back({table, cases.size(), item});
    }
    return cases;
}

// Gives names such as converteHoraSegundo_3. The table prefix keeps them unique, since each
// table's indexes restart at 0.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.table + "_" + std::to_string(info.param.index);
}

// For a case with "erro": checks that `run` fails with exactly that message, and answers true.
template <class Run>
bool failsAsListed(const nlohmann::json& c, Run&& run) {
    // Returns false at once for a case without "erro", so the caller runs and checks the result
    // itself. Only std::invalid_argument is caught; any other exception fails the test.
    if (!c.contains("erro")) {
        return false;
    }
    try {
        run();
        ADD_FAILURE() << "expected the failure " << c.at("erro");
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), c.at("erro").get<std::string>());
    }
    return true;
}

// Runs one conversion of the case and compares it with its "resultado", or checks that it
// fails with its "erro".
template <class Convert>
void expectAsListed(const nlohmann::json& c, Convert&& convert) {
    if (failsAsListed(c, convert)) {
        return;
    }
    const auto value = convert();
    // value is declared const auto, so a string result has type const std::string; any other
    // result is compared as a number.
    if constexpr (std::is_same_v<decltype(value), const std::string>) {
        EXPECT_EQ(value, c.at("resultado").get<std::string>());
    } else {
        // The exact double the decimal text stands for.
        EXPECT_EQ(value, std::stod(c.at("resultado").get<std::string>()));
    }
}

class TimeConversion : public ::testing::TestWithParam<Case> {};

// The table picks the conversion; any table other than the first two is taken as
// converteTimeToDecimal.
TEST_P(TimeConversion, ConvertsAsListed) {
    const Case& c = GetParam();
    const nlohmann::json& d = c.data;
    if (c.table == "converteHoraSegundo") {
        expectAsListed(d, [&] {
            return TFormulasTime::ConverteHoraSegundo(d.at("texto").get<std::string>());
        });
    } else if (c.table == "converteSegundoToTime") {
        expectAsListed(d, [&] {
            return TFormulasTime::ConverteSegundoToTime(d.at("segundos").get<std::uint32_t>());
        });
    } else {
        expectAsListed(d, [&] {
            return TFormulasTime::ConverteTimeToDecimal(d.at("texto").get<std::string>());
        });
    }
}

// The three conversion tables are joined into one parameter list, each case keeping its own table
// name.
std::vector<Case> conversionCases() {
    std::vector<Case> all;
    for (const char* table :
         {"converteHoraSegundo", "converteSegundoToTime", "converteTimeToDecimal"}) {
        const std::vector<Case> cases = loadCases(table);
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, TimeConversion, ::testing::ValuesIn(conversionCases()), caseName);

class WorkstationDay : public ::testing::TestWithParam<Case> {};

// The eight texts are passed in the order HorasTrabHorasDisp takes them. Both results are compared
// as text. For an "erro" case calculate runs only inside failsAsListed.
TEST_P(WorkstationDay, WorksOutTheHoursAsListed) {
    const nlohmann::json& d = GetParam().data;
    const nlohmann::json& p = d.at("params");
    const auto text = [&](const char* name) { return p.at(name).get<std::string>(); };
    auto calculate = [&] {
        return TFormulasPostoTrabalho::HorasTrabHorasDisp(
            text("pSaida1"), text("pSaida2"), text("pEntrada1"), text("pEntrada2"),
            text("pIntervalo1"), text("pIntervalo2"), text("pMaquinaOuOperador"), text("pLimpeza"));
    };
    if (failsAsListed(d, calculate)) {
        return;
    }
    const TResultHorasTrabHorasDisp r = calculate();
    EXPECT_EQ(r.pvHorasTrabalho, d.at("resposta").at("resultHorasTrab").get<std::string>());
    EXPECT_EQ(r.pvHorasDisponiveis, d.at("resposta").at("resultHorasDisp").get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Table, WorkstationDay,
                         ::testing::ValuesIn(loadCases("horasTrabHorasDisp")), caseName);

}  // namespace
}  // namespace tarvento::formulas
