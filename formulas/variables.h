#pragma once
// The variables a formula may use and the one function it may call. Names ignore letter case
// (ASCII only); each variable reads one column of the piece row or of the raw-material row.

#include <span>
#include <string_view>
#include <vector>

#include "formulas/row_source.h"
#include "formulas/value.h"

namespace tarvento::formulas {

enum class SourceKind { Piece, RawMaterial };

struct VariableDef {
    std::string_view name;    // as formulas write it, upper case
    std::string_view column;  // column of the source's row
    SourceKind source;
};

// In the order the lookup tries them: piece variables first, then raw-material variables.
std::span<const VariableDef> pieceVariables();
std::span<const VariableDef> rawMaterialVariables();
// The function names formulas may call: AREA.
std::span<const std::string_view> functionNames();

// The variable of that name, or nullptr.
const VariableDef* findVariable(std::string_view name);

// Reads a variable's column from its source as a real. Throws FormulaError with the
// field-not-found message when the source is missing or lacks the column.
FormulaValue readVariable(const VariableDef& variable, const RowSources& sources);

// "A variável <name> não foi informada."
std::string unknownVariableMessage(std::string_view name);
// "Função <name> não implementada."
std::string unknownFunctionMessage(std::string_view name);
// The message of a function called with too few arguments.
inline constexpr std::string_view kMissingArgumentsMessage =
    "Função requer mais parâmetros, separados por \";\"";

// Variable handler: true when the name is a variable, after setting `value` to its column.
bool CustomVariable(std::string_view name, FormulaValue& value, const RowSources& sources);

// Function handler: true when the name is a function, after setting `result`. Throws
// FormulaError when the function gets fewer arguments than it needs.
bool CustomFunction(std::string_view name, FormulaValue& result,
                    const std::vector<FormulaValue>& arguments);

// AREA(a, b): a and b rounded to currency, multiplied, the product rounded to four decimals
// (a half to the even neighbour). Null when either argument is null.
FormulaValue area(const FormulaValue& a, const FormulaValue& b);

}  // namespace tarvento::formulas
