/*
 * Evaluates the formula language's operators on FormulaValue operands. applyBinary handles two
 * reals directly and otherwise dispatches by operator. Arithmetic turns each operand into a tagged
 * Number and takes the currency, 32-bit integer or real path. Comparisons go through
 * compareValues, & and | through logical, and ~ through like, which uses wildcardMatch over whole
 * UTF-8 characters. Non-finite real results throw ArithmeticError, and integer results beyond 32
 * bits come back as reals.
 */
#include "formulas/operators.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/numeric.h"
#include "common/text.h"
#include "formulas/utf8.h"

namespace tarvento::formulas {
namespace {

// An operand of arithmetic or of a numeric comparison.
struct Number {
    // Only the member matching kind is meaningful; a boolean becomes Integer 0 or 1.
    enum class Kind { Integer, Real, Currency };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    double real = 0;
    Currency currency;
};

// 0/0 has no value at all; anything else divided by 0 is a division by zero.
[[noreturn]] void divisionByZero(bool dividendIsZero) {
    throw ArithmeticError(dividendIsZero ? kInvalidOperationMessage : kDivisionByZeroMessage);
}

double textToReal(const std::string& text) {
    const long double v = parseFloat(text, '.');
    // The negated test also rejects NaN, because every comparison with NaN is false; infinite or
    // beyond-double values are refused too.
    if (!(std::fabs(v) <= DBL_MAX)) {
        throw std::invalid_argument("'" + text + "' is not a valid floating point value");
    }
    return static_cast<double>(v);
}

// Requires a non-null value.
Number toNumber(const FormulaValue& v) {
    Number n;
    switch (v.kind()) {
        case ValueKind::Integer:
            n.integer = v.integer();
            break;
        case ValueKind::Boolean:
            n.integer = v.boolean() ? 1 : 0;
            break;
        case ValueKind::Real:
            n.kind = Number::Kind::Real;
            n.real = v.real();
            break;
        case ValueKind::Currency:
            n.kind = Number::Kind::Currency;
            n.currency = v.currency();
            break;
        case ValueKind::Text:
            n.kind = Number::Kind::Real;
            // Text is read as a real with "." as the separator, whatever its digits, so "3"
            // becomes the real 3.0 rather than an integer.
            n.real = textToReal(v.text());
            break;
        case ValueKind::Null:
            // Callers check isNull before converting, so this is reached only by a caller that
            // skips that check.
            throw FormulaError("A null value has no number");
    }
    return n;
}

Currency currencyOf(const Number& n) {
    switch (n.kind) {
        case Number::Kind::Integer:
            return Currency::fromInteger(n.integer);
        case Number::Kind::Real:
            return Currency::fromLongDouble(n.real);
        case Number::Kind::Currency:
            return n.currency;
    }
    // Reached only for a kind outside the three enumerators; gives a default Currency.
    return {};
}

double realOf(const Number& n) {
    // Only meaningful for Integer and Real numbers; every caller routes currency operands
    // elsewhere first.
    return n.kind == Number::Kind::Integer ? static_cast<double>(n.integer) : n.real;
}

FormulaValue realResult(double v) {
    // Catches overflow to infinity as well as NaN, for example from infinity minus infinity.
    if (!std::isfinite(v)) {
        throw ArithmeticError(kFloatOverflowMessage);
    }
    return FormulaValue::fromReal(v);
}

FormulaValue integerResult(std::int64_t v) {
    // For example, 2147483647 + 1 gives 2147483648, which is returned as the real 2147483648.0.
    if (v > std::numeric_limits<std::int32_t>::max() ||
        v < std::numeric_limits<std::int32_t>::min()) {
        return FormulaValue::fromReal(static_cast<double>(v));
    }
    return FormulaValue::fromInteger(static_cast<std::int32_t>(v));
}

// A non-currency operand of a currency product or quotient enters with its full value.
long double fullValue(const Number& n) {
    return n.kind == Number::Kind::Integer ? static_cast<long double>(n.integer) : n.real;
}

// At least one operand is currency. Products and quotients are rounded to four decimals, a
// half to the even neighbour, by the currency type itself.
FormulaValue currencyArithmetic(char op, const Number& a, const Number& b) {
    using K = Number::Kind;
    // Only reached when some operand is currency, so b is currency here. Both raw values carry the
    // same scale, so their ratio is the ratio of the values: 1 / currency 4 gives raw 10000 /
    // 40000 = 0.25.
    if (op == '/' && a.kind != K::Currency) {
        // The real quotient of both operands taken as currency.
        return realResult(static_cast<double>(divide(static_cast<long double>(currencyOf(a).raw()),
                                                     static_cast<long double>(b.currency.raw()))));
    }
    switch (op) {
        case '+':
            // Sums and differences first round any non-currency operand to currency.
            return FormulaValue::fromCurrency(currencyOf(a) + currencyOf(b));
        case '-':
            return FormulaValue::fromCurrency(currencyOf(a) - currencyOf(b));
        case '*':
            if (a.kind == K::Currency && b.kind == K::Currency) {
                return FormulaValue::fromCurrency(a.currency * b.currency);
            }
            return FormulaValue::fromCurrency(a.kind == K::Currency ? a.currency * fullValue(b)
                                                                    : b.currency * fullValue(a));
        // Only "/" with a currency dividend gets here; a non-currency dividend was handled above.
        default:
            return FormulaValue::fromCurrency(b.kind == K::Currency ? a.currency / b.currency
                                                                    : a.currency / fullValue(b));
    }
}

FormulaValue arithmetic(char op, const FormulaValue& left, const FormulaValue& right) {
    if (left.isNull() || right.isNull()) {
        return {};
    }
    const Number a = toNumber(left);
    const Number b = toNumber(right);
    if (a.kind == Number::Kind::Currency || b.kind == Number::Kind::Currency) {
        return currencyArithmetic(op, a, b);
    }
    // Integer "/" falls through to real division, so 7 / 2 gives 3.5.
    if (a.kind == Number::Kind::Integer && b.kind == Number::Kind::Integer && op != '/') {
        // Both operands fit 32 bits, so none of these can overflow 64 bits.
        switch (op) {
            case '+':
                return integerResult(a.integer + b.integer);
            case '-':
                return integerResult(a.integer - b.integer);
            default:
                return integerResult(a.integer * b.integer);
        }
    }
    const double x = realOf(a);
    const double y = realOf(b);
    switch (op) {
        case '+':
            return realResult(x + y);
        case '-':
            return realResult(x - y);
        case '*':
            return realResult(x * y);
        default:
            // Also true for -0.0. 0 / 0 reports an invalid operation, while 5 / 0 reports a
            // division by zero.
            if (y == 0) {
                divisionByZero(x == 0);
            }
            return realResult(x / y);
    }
}

template <typename T>
int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const Number& a, const Number& b) {
    using K = Number::Kind;
    if (a.kind == K::Currency || b.kind == K::Currency) {
        if (a.kind == K::Currency && b.kind == K::Currency) {
            return threeWay(a.currency.raw(), b.currency.raw());
        }
        if (a.kind == K::Integer || b.kind == K::Integer) {
            // An integer operand is at most 32 bits wide, so its ten-thousandths fit 64 bits.
            const auto scaled = [](const Number& n) {
                // Integer 3 against currency 2.5 compares 30000 with 25000 and gives 1.
                return n.kind == K::Currency ? n.currency.raw() : n.integer * Currency::kScale;
            };
            return threeWay(scaled(a), scaled(b));
        }
        // Currency against a real compares as reals, so 0.1 equals the currency 0.1.
        const auto asReal = [](const Number& n) {
            // The raw count divided by the scale gives the currency's value as a real.
            return n.kind == K::Currency ? static_cast<double>(n.currency.raw()) /
                                               static_cast<double>(Currency::kScale)
                                         : n.real;
        };
        return threeWay(asReal(a), asReal(b));
    }
    if (a.kind == K::Integer && b.kind == K::Integer) {
        return threeWay(a.integer, b.integer);
    }
    return threeWay(realOf(a), realOf(b));
}

// Null equals null and is below every other value; texts compare byte by byte (letter case
// significant); everything else compares as numbers.
int compareValues(const FormulaValue& a, const FormulaValue& b) {
    if (a.isNull() || b.isNull()) {
        // A null operand counts as false and any other value as true, so null sorts first and two
        // nulls are equal.
        return threeWay(!a.isNull(), !b.isNull());
    }
    if (a.kind() == ValueKind::Text && b.kind() == ValueKind::Text) {
        // compare returns any negative or positive magnitude; threeWay reduces it to -1, 0 or 1.
        const int c = a.text().compare(b.text());
        return threeWay(c, 0);
    }
    // A text compared with a number is read as a real; a badly written text throws instead of
    // comparing.
    return compareNumbers(toNumber(a), toNumber(b));
}

bool isIntegral(const FormulaValue& v) {
    return v.kind() == ValueKind::Integer || v.kind() == ValueKind::Boolean;
}

std::int32_t integralOf(const FormulaValue& v) {
    // Callers check isIntegral first.
    return v.kind() == ValueKind::Integer ? v.integer() : (v.boolean() ? 1 : 0);
}

// Logical for two true/false values, bitwise for integers.
FormulaValue logical(char op, const FormulaValue& a, const FormulaValue& b) {
    if (a.isNull() || b.isNull()) {
        return {};
    }
    if (a.kind() == ValueKind::Boolean && b.kind() == ValueKind::Boolean) {
        // Two booleans combine logically; a boolean with an integer falls to the bitwise branch
        // below, so true & 6 is 1 & 6, which is 0.
        return FormulaValue::fromBoolean(op == '&' ? (a.boolean() && b.boolean())
                                                   : (a.boolean() || b.boolean()));
    }
    if (isIntegral(a) && isIntegral(b)) {
        const std::int32_t x = integralOf(a);
        const std::int32_t y = integralOf(b);
        return FormulaValue::fromInteger(op == '&' ? (x & y) : (x | y));
    }
    // Reals, currency and text are refused, even when their value is whole.
    throw FormulaError(std::string("Operator ") + op +
                       " needs true/false or integer operands, not " + kindName(a.kind()) +
                       " and " + kindName(b.kind()));
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

FormulaValue like(const FormulaValue& a, const FormulaValue& b) {
    const std::string left = toText(a, '.');
    const std::string right = toText(b, '.');
    // The right side is the pattern when it has a wildcard, even if the left has one too.
    // Otherwise a wildcard on the left makes it the pattern: "a*" ~ "ab" matches "ab" against "a*"
    // and gives true.
    if (hasWildcard(right)) {
        return FormulaValue::fromBoolean(wildcardMatch(left, right));
    }
    if (hasWildcard(left)) {
        return FormulaValue::fromBoolean(wildcardMatch(right, left));
    }
    return FormulaValue::fromBoolean(left == right);
}

std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    // The byte count is an upper bound on the number of characters.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Each element holds one whole character, so "?" matches a multibyte character as one.
        const std::size_t n = charLength(s, i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

Currency toCurrency(const FormulaValue& value) {
    return currencyOf(toNumber(value));
}

bool wildcardMatch(std::string_view textBytes, std::string_view patternBytes) {
    const auto text = characters(textBytes);
    const auto pattern = characters(patternBytes);
    // Greedy scan that backs up to the last "*" on a mismatch: linear in practice, at worst
    // text length times pattern length.
    std::size_t t = 0;
    std::size_t p = 0;
    // npos means no "*" has been seen yet, so a mismatch fails at once.
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == "*") {
            // The star first matches an empty run; starT records where that run starts.
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == "?" || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the star absorbs one more character. For text "abc" and pattern "*c",
            // "c" fails against "a" and then "b", and matches at t = 2.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == "*") {
        ++p;
    }
    return p == pattern.size();
}

FormulaValue applyBinary(char op, FormulaValue left, FormulaValue right) {
    // Variables are reals: arithmetic between two of them is by far the most common case.
    if (left.kind() == ValueKind::Real && right.kind() == ValueKind::Real) {
        const double x = left.real();
        const double y = right.real();
        switch (op) {
            case '+':
                return realResult(x + y);
            case '-':
                return realResult(x - y);
            case '*':
                return realResult(x * y);
            case '/':
                if (y == 0) {
                    divisionByZero(x == 0);
                }
                return realResult(x / y);
            default:
                break;
        }
    }
    switch (op) {
        case '+':
            if (left.kind() == ValueKind::Text && right.kind() == ValueKind::Text) {
                // left is taken by value, so the right text is appended to it in place. Text plus
                // a number goes to arithmetic, where the text is read as a number.
                left.text() += right.text();
                return left;
            }
            return arithmetic(op, left, right);
        case '-':
        case '*':
        case '/':
            return arithmetic(op, left, right);
        case '<':
            // Only <, > and = exist; compareValues also gives null an order.
            return FormulaValue::fromBoolean(compareValues(left, right) < 0);
        case '>':
            return FormulaValue::fromBoolean(compareValues(left, right) > 0);
        case '=':
            return FormulaValue::fromBoolean(compareValues(left, right) == 0);
        case '&':
        case '|':
            return logical(op, left, right);
        case '~':
            return like(left, right);
        default:
            // "!" is the only other operator the parser passes as an operator token, and it takes
            // one operand.
            throw FormulaError(std::string("Operator ") + op + " takes one operand");
    }
}

FormulaValue applyUnary(char op, FormulaValue operand) {
    // Unary + returns any kind unchanged, text included, and null passes through every unary
    // operator.
    if (op == '+' || operand.isNull()) {
        return operand;
    }
    if (op == '!') {
        switch (operand.kind()) {
            case ValueKind::Boolean:
                return FormulaValue::fromBoolean(!operand.boolean());
            case ValueKind::Integer:
                // Bitwise complement for integers: !5 gives -6.
                return FormulaValue::fromInteger(~operand.integer());
            default:
                throw FormulaError(
                    std::string("Operator ! needs a true/false or integer operand, not ") +
                    kindName(operand.kind()));
        }
    }
    // Only "-" is left to handle after this check.
    if (op != '-') {
        throw FormulaError(std::string("Operator ") + op + " needs two operands");
    }
    const Number n = toNumber(operand);
    switch (n.kind) {
        case Number::Kind::Integer:
            // Negating -2147483648 gives 2147483648, which integerResult returns as a real. A
            // boolean negates as 0 or 1, and text as a real.
            return integerResult(-n.integer);
        case Number::Kind::Real:
            return FormulaValue::fromReal(-n.real);
        case Number::Kind::Currency:
            return FormulaValue::fromCurrency(-n.currency);
    }
    return {};
}

}  // namespace tarvento::formulas
