#include "common/numeric.h"

#include <cmath>

namespace tarvento {
namespace {

// The smallest magnitudes that round up to infinity: the largest finite value plus half of its
// last unit (a tie there goes to the even neighbour, which is infinity).
constexpr long double kSingleOverflow = 0x1.ffffffp127L;
constexpr long double kDoubleOverflow = 0x1.fffffffffffff8p1023L;

// 2^63: the first magnitude outside the signed 64-bit range on the positive side.
constexpr long double kTwoPow63 = 0x1p63L;

}  // namespace

float roundToSingle(long double value) {
    if (std::isfinite(value) && std::fabs(value) >= kSingleOverflow)
        throw ArithmeticError(kFloatOverflowMessage);
    return static_cast<float>(value);
}

double roundToDouble(long double value) {
    if (std::isfinite(value) && std::fabs(value) >= kDoubleOverflow)
        throw ArithmeticError(kFloatOverflowMessage);
    return static_cast<double>(value);
}

long double divide(long double a, long double b) {
    if (b == 0)
        throw ArithmeticError(a == 0 ? kInvalidOperationMessage : kDivisionByZeroMessage);
    return a / b;
}

std::int64_t roundHalfEven(long double value) {
    if (!std::isfinite(value))
        throw ArithmeticError(kInvalidOperationMessage);
    // The server never changes the rounding mode, so rintl rounds to nearest, ties to even.
    const long double r = std::rintl(value);
    if (r >= kTwoPow63 || r < -kTwoPow63)
        throw ArithmeticError(kInvalidOperationMessage);
    return static_cast<std::int64_t>(r);
}

}  // namespace tarvento
