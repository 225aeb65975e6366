// Every case of cases.json evaluated through TfrmCalc::Calcular: the value's kind and text on
// success, or the exact message (with the formula text as the result) on failure.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formulas/calc.h"

namespace tarvento::formulas {
namespace {

using Row = std::vector<std::pair<std::string, std::optional<double>>>;

// A case with message expects a failure and leaves kind and result empty. Without message, both
// kind and result are required.
struct FormulaCase {
    std::string group;
    std::size_t index = 0;
    std::string formula;
    // An absent row gives no source at all (nullptr). A present but empty object gives a source
    // with no columns.
    std::optional<Row> piece;
    std::optional<Row> material;
    std::string kind;
    std::string result;
    std::optional<std::string> message;
};

// The formula is printed as a JSON string, so quotes and control characters in it come out
// escaped.
void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << nlohmann::json(c.formula).dump();
}

std::optional<Row> readRow(const nlohmann::json& item, const char* key) {
    if (!item.contains(key)) {
        return std::nullopt;
    }
    Row row;
    // nlohmann::json keeps object keys in sorted order, so the columns reach the row
    // alphabetically, not in the order the file writes them.
    for (const auto& [column, value] : item.at(key).items()) {
        row.emplace_back(
            column, value.is_null() ? std::nullopt : std::optional<double>(value.get<double>()));
    }
    return row;
}

std::vector<FormulaCase> loadCases() {
    std::ifstream in(TARVENTO_FORMULA_CASES);
    if (!in) {
        throw std::runtime_error("cannot read " TARVENTO_FORMULA_CASES);
    }
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::vector<FormulaCase> cases;
    // Top-level keys are group names and are visited in sorted order. Any value that is not an
    // array is skipped.
    for (const auto& [group, items] : doc.items()) {
        if (!items.is_array()) {
            continue;  // comments
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            FormulaCase c;
            c.group = group;
            // The index counts within its group only, so group plus index names the case.
            c.index = i;
            c.formula = item.at("formula").get<std::string>();
            c.piece = readRow(item, "piece");
            c.material = readRow(item, "material");
            if (item.contains("message")) {
                c.message = item.at("message").get<std::string>();
            } else {
                c.kind = item.at("kind").get<std::string>();
                c.result = item.at("result").get<std::string>();
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Returning an optional lets the caller pass nullptr for a row the case does not give.
std::optional<MapRowSource> makeSource(const std::optional<Row>& row, const char* name) {
    if (!row) {
        return std::nullopt;
    }
    MapRowSource source(name);
    for (const auto& [column, value] : *row) {
        source.set(column, value);
    }
    return source;
}

class FormulaCases : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaCases, EvaluatesAsListed) {
    const FormulaCase& c = GetParam();
    const auto piece = makeSource(c.piece, "pecas");
    const auto material = makeSource(c.material, "matprima");
    // The pointers refer into piece and material, which live until the end of the test, past both
    // Calcular calls.
    const RowSources sources{piece ? &*piece : nullptr, material ? &*material : nullptr};

    std::string message;
    const FormulaValue value = TfrmCalc::instance().Calcular(c.formula, sources, message);
    if (c.message) {
        EXPECT_EQ(message, *c.message);
        // On failure the returned value is the formula's own text as a text value.
        EXPECT_EQ(value, FormulaValue::fromText(c.formula));
    } else {
        EXPECT_EQ(message, TfrmCalc::kMensagemSucesso);
        EXPECT_EQ(kindName(value.kind()), c.kind);
        // The result is compared as text with "." as the decimal separator, matching the table.
        EXPECT_EQ(toText(value, '.'), c.result);
    }

    // The second evaluation of the same text runs on the cached tree (or the cached parse
    // failure) and must come out the same.
    std::string again;
    EXPECT_EQ(TfrmCalc::instance().Calcular(c.formula, sources, again), value);
    // The message of the repeat call must match too, whether it reported success or failure.
    EXPECT_EQ(again, message);
}

// Names are built as group_index, so each group key must contain only characters GoogleTest
// accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Table, FormulaCases, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<FormulaCase>& info) {
                             return info.param.group + "_" + std::to_string(info.param.index);
                         });

}  // namespace
}  // namespace tarvento::formulas
