/*
 * Implements Currency's rounding, range checks and arithmetic. Sums, differences and negation
 * check for 64-bit overflow on the raw counts. Products, quotients and conversions from long
 * double go through roundedRaw, which rounds an extended-precision count of ten-thousandths half
 * to even and rejects results that are not finite or out of range.
 */
#include "common/currency.h"

#include <cmath>
#include <limits>

#include "common/numeric.h"

namespace tarvento {
namespace {

constexpr long double kTwoPow63 = 0x1p63L;
constexpr long double kScaleL = Currency::kScale;

// A count of ten-thousandths worked out in extended precision, rounded half to even.
Currency roundedRaw(long double tenThousandths) {
    if (!std::isfinite(tenThousandths))
        throw ArithmeticError(kCurrencyRangeMessage);
    // The server never changes the rounding mode, so rintl rounds to nearest, ties to even.
    const long double r = std::rintl(tenThousandths);
    // 2^63 is exact in long double, so -2^63 itself passes and converts, while anything from +2^63
    // up is rejected before the cast.
    if (r >= kTwoPow63 || r < -kTwoPow63)
        throw ArithmeticError(kCurrencyRangeMessage);
    return Currency::fromRaw(static_cast<std::int64_t>(r));
}

void checkRange(bool overflowed) {
    if (overflowed)
        throw ArithmeticError(kCurrencyRangeMessage);
}

}  // namespace

Currency Currency::fromLongDouble(long double value) {
    return roundedRaw(value * kScaleL);
}

Currency Currency::fromInteger(std::int64_t units) {
    std::int64_t raw = 0;
    checkRange(__builtin_mul_overflow(units, kScale, &raw));
    return Currency::fromRaw(raw);
}

Currency Currency::operator-() const {
    // INT64_MIN is the one raw count whose negation has no int64 value.
    if (raw_ == std::numeric_limits<std::int64_t>::min())
        throw ArithmeticError(kCurrencyRangeMessage);
    return fromRaw(-raw_);
}

Currency operator+(Currency a, Currency b) {
    std::int64_t raw = 0;
    checkRange(__builtin_add_overflow(a.raw_, b.raw_, &raw));
    return Currency::fromRaw(raw);
}

Currency operator-(Currency a, Currency b) {
    std::int64_t raw = 0;
    checkRange(__builtin_sub_overflow(a.raw_, b.raw_, &raw));
    return Currency::fromRaw(raw);
}

Currency operator*(Currency a, Currency b) {
    // Both raw counts carry the 10^4 scale, so the product is divided by it once: 1.5 * 2 is 15000
    // * 20000 / 10000 = 30000, that is 3.0000.
    return roundedRaw(static_cast<long double>(a.raw_) * static_cast<long double>(b.raw_) /
                      kScaleL);
}

Currency operator*(Currency a, long double b) {
    return roundedRaw(static_cast<long double>(a.raw_) * b);
}

Currency operator/(Currency a, Currency b) {
    // (a / 10^4) / (b / 10^4) in ten-thousandths is a * 10^4 / b.
    return roundedRaw(
        divide(static_cast<long double>(a.raw_) * kScaleL, static_cast<long double>(b.raw_)));
}

Currency operator/(Currency a, long double b) {
    return roundedRaw(divide(static_cast<long double>(a.raw_), b));
}

}  // namespace tarvento
