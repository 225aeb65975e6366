#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace tarvento {
namespace {

template <class F>
std::string arithmeticError(F&& f) {
    try {
        f();
    } catch (const ArithmeticError& e) {
        return e.what();
    }
    return "";
}

// What a FLOAT column keeps of an extended value: one rounding, to nearest, ties to even.
TEST(SingleStorage, RoundsOnceStraightFromTheExtendedValue) {
    struct Case {
        long double value;
        float stored;
    };
    const Case cases[] = {
        {0.1L, 0x1.99999ap-4f},
        {-0.1L, -0x1.99999ap-4f},
        {16777217.0L, 16777216.0f},
        // Ties between two floats go to the even one.
        {1 + 0x1p-24L, 1.0f},
        {1 + 3 * 0x1p-24L, 1 + 0x1p-22f},
        // Just above a tie: rounding through double would drop the excess and land on the
        // tie (then on 1.0); one rounding from the extended value goes up.
        {1 + 0x1p-24L + 0x1p-60L, 1 + 0x1p-23f},
        {FLT_MAX, FLT_MAX},
        {0x1.fffffefp127L, FLT_MAX},
        {1e-50L, 0.0f},
        {0.0L, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToSingle(c.value), c.stored) << formatFloat(c.value, '.');
        EXPECT_EQ(throughSingle(c.value), widenSingle(c.stored));
    }
    // Stored again, a widened FLOAT does not move.
    for (const Case& c : cases)
        EXPECT_EQ(roundToSingle(widenSingle(c.stored)), c.stored);
}

TEST(SingleStorage, ValuesBeyondTheFloatRangeFail) {
    for (long double v : {0x1.ffffffp127L, -0x1.ffffffp127L, 1e39L, 1e300L})
        EXPECT_EQ(arithmeticError([&] { roundToSingle(v); }), kFloatOverflowMessage) << v;
    EXPECT_TRUE(std::isinf(roundToSingle(std::numeric_limits<long double>::infinity())));
    EXPECT_TRUE(std::isnan(roundToSingle(std::numeric_limits<long double>::quiet_NaN())));
}

TEST(DoubleStorage, RoundsOnceAndFailsBeyondTheRange) {
    EXPECT_EQ(roundToDouble(1 + 0x1p-53L + 0x1p-63L), 1 + 0x1p-52);
    EXPECT_EQ(roundToDouble(1 + 0x1p-53L), 1.0);
    EXPECT_EQ(roundToDouble(0x1.fffffffffffff7p1023L), DBL_MAX);
    EXPECT_EQ(arithmeticError([] { roundToDouble(0x1.fffffffffffff8p1023L); }),
              kFloatOverflowMessage);
    EXPECT_EQ(arithmeticError([] { roundToDouble(-1e400L); }), kFloatOverflowMessage);
}

TEST(Divide, ReportsDivisionByZeroAndZeroByZero) {
    EXPECT_EQ(divide(1, 4), 0.25L);
    EXPECT_EQ(arithmeticError([] { divide(1, 0); }), kDivisionByZeroMessage);
    EXPECT_EQ(arithmeticError([] { divide(-1, -0.0L); }), kDivisionByZeroMessage);
    EXPECT_EQ(arithmeticError([] { divide(0, 0); }), kInvalidOperationMessage);
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    struct Case {
        long double value;
        std::int64_t rounded;
    };
    const Case cases[] = {{0.5L, 0},    {1.5L, 2},
                          {2.5L, 2},    {3.5L, 4},
                          {-0.5L, 0},   {-1.5L, -2},
                          {-2.5L, -2},  {2.4999L, 2},
                          {2.5001L, 3}, {-0x1p63L, std::numeric_limits<std::int64_t>::min()}};
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
    for (long double v : {0x1p63L, -0x1p63L - 1, std::numeric_limits<long double>::infinity(),
                          std::numeric_limits<long double>::quiet_NaN()})
        EXPECT_EQ(arithmeticError([&] { roundHalfEven(v); }), kInvalidOperationMessage);
}

}  // namespace
}  // namespace tarvento
