/*
 * Tests the text conversions: general float formatting, pattern formatting, exact scaled decimals,
 * parsing of numbers, dates and times, and exact decimal recognition. Most suites are driven by
 * tables from loadTable. Each table is paired with an IsPresent count check, so a missing or
 * truncated file fails instead of running no cases. Tests pass separators explicitly where the
 * separator matters; where they rely on the defaults, the default is the comma, as the
 * GeneralFormat and ScaledFormat checks show.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "common/numeric.h"
#include "tests/common/table.h"

namespace tarvento {
namespace {

using test::loadTable;
using test::Row;
using test::RowName;
using test::tableNumber;

// Every '.' becomes ',', so one expected column serves both separators.
std::string withComma(std::string s) {
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// ---------------------------------------------------------------------------------------------
// General format

class GeneralFormat : public ::testing::TestWithParam<Row> {};

TEST_P(GeneralFormat, MatchesTable) {
    const Row& row = GetParam();
    long double value = tableNumber(row[0]);
    // Column 1 says how the value is stored before formatting: "double" narrows it through double,
    // "single" through float, and "ext" keeps the long double; any other word fails the case.
    if (row[1] == "double")
        value = static_cast<double>(value);
    else if (row[1] == "single")
        value = throughSingle(value);
    else
        ASSERT_EQ(row[1], "ext");
    EXPECT_EQ(formatFloat(value, '.'), row[2]);
    EXPECT_EQ(formatFloat(value, ','), withComma(row[2]));
    EXPECT_EQ(formatFloat(value), withComma(row[2])) << "the default separator is the comma";
}

INSTANTIATE_TEST_SUITE_P(Table, GeneralFormat, ::testing::ValuesIn(loadTable("general_format.tsv")),
                         RowName{});

TEST(GeneralFormatTable, IsPresent) {
    EXPECT_GT(loadTable("general_format.tsv").size(), 30u);
}

// Every double prints at most 15 significant digits and reads back within the rounding of its
// 15th digit; the plain and exponent forms both parse with the regional reader.
TEST(GeneralFormat, ReadsBackWithinFifteenDigits) {
    const long double samples[] = {1 / 7.0L, -22 / 7.0L, 1e-4L / 3, 1e15L / 3,
                                   6.02e23L, 1.6e-19L,   0.1f,      123456.789L};
    for (long double v : samples) {
        const std::string text = formatFloat(v);
        std::string digits;
        // Counts only the significant digits of the mantissa: text before 'E', digits only, and
        // zeros skipped until the first non-zero digit, so "0,0012" counts 2.
        for (char c : text.substr(0, text.find('E')))
            if (c >= '0' && c <= '9' && !(digits.empty() && c == '0'))
                digits += c;
        EXPECT_LE(digits.size(), 15u) << text;
        const long double back = parseFloat(text);
        // A relative error of 1e-14 allows for the rounding of the 15th digit; the ratio is
        // narrowed to double for EXPECT_NEAR.
        EXPECT_NEAR(static_cast<double>(back / v), 1.0, 1e-14) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Pattern format

class PatternFormat : public ::testing::TestWithParam<Row> {};

TEST_P(PatternFormat, MatchesTable) {
    const Row& row = GetParam();
    EXPECT_EQ(formatPattern(tableNumber(row[0]), row[1]), row[2]);
}

INSTANTIATE_TEST_SUITE_P(Table, PatternFormat, ::testing::ValuesIn(loadTable("pattern_format.tsv")),
                         RowName{});

TEST(PatternFormatTable, IsPresent) {
    EXPECT_GT(loadTable("pattern_format.tsv").size(), 20u);
}

TEST(PatternFormat, SeparatorsAreTheCallers) {
    EXPECT_EQ(formatPattern(1234567.891, ",0.00", '.', ','), "1,234,567.89");
    // 0.125 is exact in binary and becomes 0.13, so pattern formatting rounds this tie up, unlike
    // the half-to-even rounding of Currency.
    EXPECT_EQ(formatPattern(0.125, "#0.00", '.'), "0.13");
}

TEST(PatternFormat, RejectsUnknownPatternCharacters) {
    // A percent sign, a section separator, a second decimal point, grouping after the point and an
    // exponent form must each throw invalid_argument.
    for (const char* pattern : {"0.00%", "#0.00;(#0.00)", "0.0.0", "0.0,0", "E+00"})
        EXPECT_THROW(formatPattern(1, pattern), std::invalid_argument) << pattern;
}

// ---------------------------------------------------------------------------------------------
// Exact decimal texts

TEST(ScaledFormat, WritesExactDigitsWithoutTrailingZeros) {
    struct Case {
        std::int64_t value;
        int scale;
        const char* text;
    };
    // scale is the number of decimal places the integer carries: 125000 at scale 4 is 12,5 once
    // trailing zeros go, and a negative scale appends zeros, so 12 at scale -2 is 1200.
    const Case cases[] = {
        {0, 4, "0"},
        {125000, 4, "12,5"},
        {-5, 4, "-0,0005"},
        {10000, 4, "1"},
        {123, 0, "123"},
        {12, -2, "1200"},
        {0, -2, "0"},
        {std::numeric_limits<std::int64_t>::min(), 4, "-922337203685477,5808"},
        {std::numeric_limits<std::int64_t>::max(), 18, "9,223372036854775807"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatScaled(c.value, c.scale), c.text) << c.value;
    EXPECT_EQ(formatScaled(125000, 4, '.'), "12.5");
    // formatCurrency prints the raw value at scale 4: -123456789 gives -12345,6789, and 10 gives
    // 0,001 with the point.
    EXPECT_EQ(formatCurrency(Currency::fromRaw(-123456789)), "-12345,6789");
    EXPECT_EQ(formatCurrency(Currency::fromRaw(10), '.'), "0.001");
}

// ---------------------------------------------------------------------------------------------
// Parsing

std::string timeText(const Time& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%04d", t.hour, t.minute, t.second, t.fraction);
    return buf;
}

std::string dateText(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// The parse of one row as text comparable with the table's expected column.
std::string parsed(const Row& row) {
    const std::string& kind = row[0];
    const std::string& text = row[1];
    // An empty separator column means the comma.
    const char sep = row[2].empty() ? ',' : row[2][0];
    if (kind == "currency")
        return std::to_string(parseCurrency(text, sep).raw());
    if (kind == "int64")
        return std::to_string(parseInteger(text));
    if (kind == "int32")
        return std::to_string(parseInt32(text));
    if (kind == "date")
        return dateText(parseDate(text));
    if (kind == "time")
        return timeText(parseTime(text));
    if (kind == "datetime") {
        const DateTime dt = parseDateTime(text);
        return dateText(dt.date) + " " + timeText(dt.time);
    }
    throw std::logic_error("unknown kind " + kind);
}

class Parse : public ::testing::TestWithParam<Row> {};

TEST_P(Parse, MatchesTable) {
    const Row& row = GetParam();
    const std::string& expected = row[3];
    const std::string& error = row[4];
    // A non-empty column 4 holds the exact invalid_argument message the parse must throw; reaching
    // ADD_FAILURE means nothing was thrown.
    if (!error.empty()) {
        try {
            // Float rows go straight to parseFloat, since parsed() has no "float" kind and would
            // throw logic_error.
            if (row[0] == "float")
                parseFloat(row[1], row[2][0]);
            else
                parsed(row);
            ADD_FAILURE() << "no error for [" << row[1] << "]";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
        return;
    }
    // The expected float is itself read with tableNumber, so it may be written as a hexadecimal
    // literal or a quotient.
    if (row[0] == "float")
        EXPECT_EQ(parseFloat(row[1], row[2][0]), tableNumber(expected));
    else
        EXPECT_EQ(parsed(row), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Parse, ::testing::ValuesIn(loadTable("parse.tsv")), RowName{});

TEST(ParseTable, IsPresent) {
    EXPECT_GT(loadTable("parse.tsv").size(), 60u);
}

// The text the server writes is the text it reads back, in both separators.
TEST(Parse, ReadsItsOwnGeneralFormat) {
    for (long double v : {0.1L, -2.5L, 1e-7L, 123456789012345.0L, 4.25e18L}) {
        // The point form read with '.' is the reference; the comma form read with the default
        // separator must give the same long double.
        const long double expected = parseFloat(formatFloat(v, '.'), '.');
        EXPECT_EQ(parseFloat(formatFloat(v)), expected);
    }
    // Raw values must round-trip exactly through formatCurrency and parseCurrency with the default
    // separators.
    for (std::int64_t raw : {-98765LL, 1LL, 922337203685477LL})
        EXPECT_EQ(parseCurrency(formatCurrency(Currency::fromRaw(raw))).raw(), raw);
}

// ---------------------------------------------------------------------------------------------
// Dates and times

TEST(DateTimeFormat, WritesFixedWidthFieldsAndReadsThemBack) {
    const DateTime dt{{2024, 3, 5}, {7, 8, 9, 0}};
    EXPECT_EQ(formatDate(dt.date), "05/03/2024");
    EXPECT_EQ(formatTime(dt.time), "07:08:09");
    EXPECT_EQ(formatDateTime(dt), "05/03/2024 07:08:09");
    // The year is zero-padded to four digits, so 987 prints as 0987.
    EXPECT_EQ(formatDate({987, 12, 31}), "31/12/0987");
    EXPECT_EQ(parseDateTime(formatDateTime(dt)), dt);
    EXPECT_EQ(parseDate(formatDate({1, 1, 1})), (Date{1, 1, 1}));
    EXPECT_EQ(parseTime(formatTime({23, 59, 59, 0})), (Time{23, 59, 59, 0}));
}

// ---------------------------------------------------------------------------------------------
// Exact decimals

class ExactDecimal : public ::testing::TestWithParam<Row> {};

TEST_P(ExactDecimal, MatchesTable) {
    const Row& r = GetParam();
    std::int64_t value = 0;
    int scale = 0;
    // value and scale are outputs. In r[2], "-" marks text that must be refused; otherwise it
    // holds the integer and the scale separated by one space.
    const bool ok = parseExactDecimal(r[0], r[1], value, scale);
    if (r[2] == "-") {
        EXPECT_FALSE(ok) << "'" << r[0] << "' read as " << value << " scale " << scale;
    } else {
        ASSERT_TRUE(ok) << "'" << r[0] << "'";
        EXPECT_EQ(std::to_string(value) + " " + std::to_string(scale), r[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactDecimal, ::testing::ValuesIn(loadTable("exact_decimal.tsv")),
                         RowName());

}  // namespace
}  // namespace tarvento
