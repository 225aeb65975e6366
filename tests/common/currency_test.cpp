/*
 * Checks the fixed-point Currency type. Conversion from long double is checked against a row
 * table, and out-of-range input must raise ArithmeticError with the range message. Products and
 * quotients must round half to even at the fourth decimal, and each fault must carry a message
 * naming its cause. Operands are written as text and read through money(), so each one is exact;
 * arithmeticError turns a thrown ArithmeticError into its message, so one EXPECT_EQ checks both
 * that a fault happened and which one.
 */
#include "common/currency.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/numeric.h"
#include "common/text.h"
#include "tests/common/table.h"

namespace tarvento {
namespace {

using test::loadTable;
using test::Row;
using test::RowName;
using test::tableNumber;

// The point is passed explicitly so the literals below can be written with a point as the decimal
// separator.
Currency money(const char* text) {
    return parseCurrency(text, '.');
}

// Runs f and returns the message of the ArithmeticError it raises ("" when it raises none).
template <class F>
std::string arithmeticError(F&& f) {
    try {
        f();
    } catch (const ArithmeticError& e) {
        return e.what();
    }
    // An empty result means nothing was thrown, so a comparison against an expected message also
    // fails when no fault occurs.
    return "";
}

class CurrencyRounding : public ::testing::TestWithParam<Row> {};

TEST_P(CurrencyRounding, MatchesTable) {
    const Row& row = GetParam();
    // Column 0 is the input in tableNumber syntax; column 1 is the expected raw value, the amount
    // times 10000, as fromInteger below shows.
    EXPECT_EQ(Currency::fromLongDouble(tableNumber(row[0])).raw(), std::stoll(row[1]));
}

INSTANTIATE_TEST_SUITE_P(Table, CurrencyRounding,
                         ::testing::ValuesIn(loadTable("currency_rounding.tsv")), RowName{});

TEST(CurrencyRoundingTable, IsPresent) {
    // If the file is missing, loadTable gives no rows and the suite above runs no cases, so this
    // count is the check that fails.
    EXPECT_GT(loadTable("currency_rounding.tsv").size(), 15u);
}

TEST(Currency, ConversionOutsideTheRangeFails) {
    // The largest amount is 922337203685477.5807 (int64 max over 10000), so 922337203685477.6 is
    // just beyond it; infinity and NaN take the same range message.
    for (long double v :
         {1e15L, -1e15L, 922337203685477.6L, std::numeric_limits<long double>::infinity(),
          std::numeric_limits<long double>::quiet_NaN()})
        EXPECT_EQ(arithmeticError([&] { Currency::fromLongDouble(v); }), kCurrencyRangeMessage)
            << v;
    // 922337203685478 times 10000 exceeds int64 max, while -922337203685477 scales exactly to
    // -9223372036854770000.
    EXPECT_EQ(arithmeticError([] { Currency::fromInteger(922337203685478); }),
              kCurrencyRangeMessage);
    EXPECT_EQ(Currency::fromInteger(-922337203685477).raw(), -9223372036854770000);
}

TEST(Currency, ProductsAndQuotientsRoundHalfToEvenAtTheFourthDecimal) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* expected;
    };
    const Case cases[] = {
        // Two currency operands: 0.00025 and 0.00075 are exact halves of a ten-thousandth.
        {"0.0005", '*', "0.5", "0.0002"},
        {"0.0015", '*', "0.5", "0.0008"},
        {"-0.0015", '*', "0.5", "-0.0008"},
        {"0.0003", '*', "0.0003", "0"},
        {"123.45", '*', "1000", "123450"},
        {"1.5", '*', "-2.25", "-3.375"},
        // Quotients: 10/3 and 20/3 round to nearest; 0.0001/4 = 0.000025 is below a half.
        {"10", '/', "3", "3.3333"},
        {"20", '/', "3", "6.6667"},
        {"-20", '/', "3", "-6.6667"},
        {"0.0001", '/', "4", "0"},
        {"0.0002", '/', "4", "0"},
        {"0.0006", '/', "4", "0.0002"},
        {"1", '/', "0.0001", "10000"},
        // Sums are exact.
        {"0.0001", '+', "922337203685477.5806", "922337203685477.5807"},
        {"-922337203685477.5807", '-', "0.0001", "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        const Currency a = money(c.a);
        const Currency b = money(c.b);
        // Any op other than '*', '/' or '+' is taken as subtraction.
        const Currency r = c.op == '*' ? a * b : c.op == '/' ? a / b : c.op == '+' ? a + b : a - b;
        EXPECT_EQ(r, money(c.expected)) << c.a << ' ' << c.op << ' ' << c.b;
    }
}

TEST(Currency, OperandsThatAreNotCurrencyEnterWithTheirFullValue) {
    // AREA(123,45) is the currency 5535; divided by a million it is 0.005535, kept as 0.0055.
    EXPECT_EQ(money("5535") / 1000000.0L, money("0.0055"));
    EXPECT_EQ(money("0.0003") * 0.5L, money("0.0002"));  // 1.5 ten-thousandths -> 2
    EXPECT_EQ(money("0.0001") * 0.5L, money("0"));       // 0.5 -> 0
    EXPECT_EQ(money("2") * (1 / 3.0L), money("0.6667"));
    // A long double on the left works too: 0.1 is not exact in binary, yet 0.1 times 3 becomes 0.3
    // once rounded to the fourth decimal.
    EXPECT_EQ(0.1L * money("3"), money("0.3"));
}

TEST(Currency, FaultsReportTheirCause) {
    // fromRaw takes the scaled integer as is, so max and min are the two ends of the range.
    const Currency max = Currency::fromRaw(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::fromRaw(std::numeric_limits<std::int64_t>::min());
    const Currency one = money("1");
    const Currency zero;
    EXPECT_EQ(arithmeticError([&] { (void)(max + money("0.0001")); }), kCurrencyRangeMessage);
    EXPECT_EQ(arithmeticError([&] { (void)(min - money("0.0001")); }), kCurrencyRangeMessage);
    // Negating the minimum overflows, because int64 has no positive counterpart for it.
    EXPECT_EQ(arithmeticError([&] { (void)-min; }), kCurrencyRangeMessage);
    EXPECT_EQ(arithmeticError([&] { (void)(max * money("2")); }), kCurrencyRangeMessage);
    EXPECT_EQ(arithmeticError([&] { (void)(one / zero); }), kDivisionByZeroMessage);
    // Zero over zero is an invalid operation rather than a division by zero, for a Currency
    // divisor and a long double divisor alike.
    EXPECT_EQ(arithmeticError([&] { (void)(zero / zero); }), kInvalidOperationMessage);
    EXPECT_EQ(arithmeticError([&] { (void)(one / 0.0L); }), kDivisionByZeroMessage);
    EXPECT_EQ(arithmeticError([&] { (void)(zero / 0.0L); }), kInvalidOperationMessage);
}

TEST(Currency, IntegerAndFractionKeepTheSign) {
    // truncated drops the fraction toward zero and fraction keeps the sign, so -2.75 splits into
    // -2 and -0.75.
    EXPECT_EQ(money("-2.75").truncated(), -2);
    EXPECT_EQ(money("-2.75").fraction(), money("-0.75"));
    EXPECT_EQ(money("2.75").truncated(), 2);
    EXPECT_EQ(money("2.75").fraction(), money("0.75"));
    EXPECT_EQ(money("-2.75").toLongDouble(), -2.75L);
}

}  // namespace
}  // namespace tarvento
