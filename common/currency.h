#pragma once
// Currency: a fixed-point decimal with four places, held as a signed count of ten-thousandths.
// A value becomes currency by rounding to the nearest ten-thousandth, a half going to the even
// neighbour (banker's rounding), as every stored money column of the customer databases expects.

#include <cstdint>
#include <compare>

namespace tarvento {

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

    // From an extended-precision value, rounded half to even at the fourth decimal.
    // Throws std::overflow_error when the value is outside the 64-bit range.
    static Currency fromLongDouble(long double value);

    constexpr std::int64_t raw() const { return raw_; }
    long double toLongDouble() const { return static_cast<long double>(raw_) / kScale; }

    friend constexpr auto operator<=>(Currency, Currency) = default;

private:
    std::int64_t raw_ = 0;
};

}  // namespace tarvento
