#pragma once
// What the operators of the formula language do with each kind of value.
//
// Arithmetic (+ - * /) follows the kind table of the language: two integers stay integer except
// for "/", which always divides as reals; a real with an integer or real gives a real; currency
// on either side gives currency, except that a non-currency value divided by a currency value
// gives the real quotient of both operands rounded to currency. Currency products and
// quotients are rounded to four decimals, a half to the even neighbour.
//
// Choices for cases stored formulas do not use: true and false count as 1 and 0 in arithmetic;
// a text operand of arithmetic or of a comparison with a number is read as a number written
// with "."; an integer result beyond 32 bits becomes a real; null makes arithmetic null.

#include <string_view>

#include "common/currency.h"
#include "formulas/value.h"

namespace tarvento::formulas {

// One of + - * / & | < = > ~ applied to two values. Throws FormulaError (division by zero,
// overflow, operands the operator does not take) or the conversion error of a text operand.
FormulaValue applyBinary(char op, FormulaValue left, FormulaValue right);

// One of - + ! applied to a value.
FormulaValue applyUnary(char op, FormulaValue operand);

// The value rounded to currency (a half to the even neighbour); requires a non-null value.
Currency toCurrency(const FormulaValue& value);

// `*` matches any run of characters and `?` exactly one; everything else matches itself,
// letter case significant.
bool wildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace tarvento::formulas
