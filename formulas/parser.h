#pragma once

#include <string_view>

#include "formulas/tree.h"

namespace tarvento::formulas {

// Deepest nesting of parentheses, unary operators and function calls a formula may use.
inline constexpr int kMaxNesting = 256;

// Scans and parses a whole formula. Throws FormulaError with the scanner's or the parser's
// message ("Unexpected  ...", "Expected closing parenthesis instead of ...").
NodePtr parseFormula(std::string_view formula);

}  // namespace tarvento::formulas
