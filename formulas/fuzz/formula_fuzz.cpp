// Arbitrary bytes as formula text: scanning, parsing and evaluating must never crash, leak,
// hang or raise out of Calcular, and Calcular's contract must hold for every outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formulas/calc.h"
#include "formulas/variables.h"

namespace {

using tarvento::formulas::FormulaValue;
using tarvento::formulas::MapRowSource;
using tarvento::formulas::PreparedFormula;
using tarvento::formulas::RowSources;
using tarvento::formulas::TfrmCalc;

// Rows whose columns hold ordinary, extreme and NULL values, built once.
struct Rows {
    MapRowSource ordinary{"pecas"};
    MapRowSource extreme{"extremos"};
    Rows() {
        const double extremes[] = {1e308, -1e308, 0.0, -0.0, 4.9e-324, -2147483648.0};
        int i = 0;
        for (const auto& list :
             {tarvento::formulas::pieceVariables(), tarvento::formulas::rawMaterialVariables()}) {
            for (const auto& v : list) {
                ordinary.set(v.column, 1.5 * (i + 1));
                if (i % 7 == 3) {
                    extreme.set(v.column, std::nullopt);
                } else {
                    extreme.set(v.column, extremes[i % 6]);
                }
                ++i;
            }
        }
    }
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Rows rows;
    // A small cache, so that it is emptied and refilled all the time.
    static TfrmCalc calc(16);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const RowSources sourceSets[] = {
        {&rows.ordinary, &rows.ordinary},
        {&rows.extreme, &rows.extreme},
        {nullptr, nullptr},
    };
    for (const RowSources& sources : sourceSets) {
        std::string message;
        const FormulaValue value = calc.Calcular(text, sources, message);
        if (message == TfrmCalc::kMensagemSucesso) {
            (void)toText(value, ',');
            (void)toText(value, '.');
        } else {
            check(!message.empty());
            check(value == FormulaValue::fromText(text));
        }
    }

    // A freshly prepared tree agrees with the cached one.
    const PreparedFormula fresh(text);
    check(fresh.valid() == calc.prepare(text)->valid());
    check(fresh.error() == calc.prepare(text)->error());
    return 0;
}
