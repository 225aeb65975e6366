#pragma once
// Currency: a fixed-point decimal with four places, held as a signed count of ten-thousandths.
// A value becomes currency by rounding to the nearest ten-thousandth, a half going to the even
// neighbour (banker's rounding), as every stored money column of the customer databases expects.
//
// Sums and differences are exact. Products and quotients are worked out in extended precision
// on the ten-thousandths and the result is rounded back to a ten-thousandth the same way, so
// 0.0005 * 0.5 is 0.0002 and 0.0015 * 0.5 is 0.0008.

#include <compare>
#include <cstdint>

#include "common/numeric.h"

namespace tarvento {

// Text of the error raised when a value does not fit the currency range
// (about plus or minus 922 337 203 685 477.5807).
inline constexpr const char* kCurrencyRangeMessage = "Valor fora da faixa de moeda";

class Currency {
  public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Currency() = default;

    // From a raw count of ten-thousandths (no rounding involved).
    static constexpr Currency fromRaw(std::int64_t tenThousandths) {
        Currency c;
        c.raw_ = tenThousandths;
        return c;
    }

    // From an extended-precision value: value * 10000 in extended precision, rounded half to
    // even. Throws ArithmeticError with kCurrencyRangeMessage when the result
    // is outside the 64-bit range or the value is not finite.
    static Currency fromLongDouble(long double value);

    // A whole number of currency units. Throws ArithmeticError when out of range.
    static Currency fromInteger(std::int64_t units);

    constexpr std::int64_t raw() const { return raw_; }
    long double toLongDouble() const { return static_cast<long double>(raw_) / kScale; }

    // Integer part, truncated toward zero.
    constexpr std::int64_t truncated() const { return raw_ / kScale; }
    // Fractional part, with the sign of the value (-2.5 gives -0.5).
    constexpr Currency fraction() const { return fromRaw(raw_ % kScale); }

    Currency operator-() const;

    // Exact; ArithmeticError when the result leaves the range.
    friend Currency operator+(Currency a, Currency b);
    friend Currency operator-(Currency a, Currency b);

    // Extended-precision product or quotient on the ten-thousandths, rounded half to even.
    // A currency operand enters with its four decimals, a long double one with its full value.
    // Division by zero raises ArithmeticError "Floating point division by zero" (or "Invalid
    // floating point operation" for 0 / 0); a result out of range raises kCurrencyRangeMessage.
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator*(Currency a, long double b);
    friend Currency operator*(long double a, Currency b) { return b * a; }
    friend Currency operator/(Currency a, Currency b);
    friend Currency operator/(Currency a, long double b);

    friend constexpr auto operator<=>(Currency, Currency) = default;

  private:
    std::int64_t raw_ = 0;
};

}  // namespace tarvento
