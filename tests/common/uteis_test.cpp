/*
 * Checks the TUteis helpers: currency rounding, markup, character swapping, accent removal and
 * single-character removal. The table-driven suites take one parameter per row from loadTable,
 * named by RowName. Each table also has a presence test that demands a minimum row count, so a
 * missing or cut-down file fails visibly instead of quietly leaving the suite with fewer cases.
 */
#include "common/uteis.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/numeric.h"
#include "common/text.h"
#include "tests/common/table.h"

namespace tarvento {
namespace {

using test::loadTable;
using test::Row;
using test::RowName;

// ---------------------------------------------------------------------------------------------
// RoundDCurrency

class RoundDCurrency : public ::testing::TestWithParam<Row> {};

// Columns are the value, the number of decimals, the expected result and the expected error
// message; an empty message means the call must succeed.
TEST_P(RoundDCurrency, MatchesTable) {
    const Row& row = GetParam();
    // Both the input and the expected value are parsed with '.' as the decimal separator, so the
    // table does not depend on the locale.
    const Currency value = parseCurrency(row[0], '.');
    const int decimais = static_cast<int>(parseInteger(row[1]));
    const std::string& error = row[3];
    if (error.empty()) {
        EXPECT_EQ(TUteis::RoundDCurrency(value, decimais), parseCurrency(row[2], '.'));
        return;
    }
    // When an error is expected, the call must throw std::out_of_range or ArithmeticError with
    // exactly that message. A normal return is recorded as a failure, and any other exception type
    // escapes to gtest as an error.
    try {
        TUteis::RoundDCurrency(value, decimais);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), error);
    } catch (const ArithmeticError& e) {
        EXPECT_EQ(std::string(e.what()), error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundDCurrency,
                         ::testing::ValuesIn(loadTable("round_d_currency.tsv")), RowName{});

// The count guards against an empty or truncated table, which would otherwise run almost no cases.
TEST(RoundDCurrencyTable, IsPresent) {
    EXPECT_GT(loadTable("round_d_currency.tsv").size(), 20u);
}

// With four decimals a value that is already currency comes back unchanged, so the whole effect
// is the conversion of a double to currency (half to even).
TEST(RoundDCurrency, FourDecimalsKeepEveryCurrencyValue) {
    // A step of 7 across about ±20001 raw units covers negative and positive values, including
    // ones below one whole unit.
    for (std::int64_t raw = -20001; raw <= 20001; raw += 7)
        EXPECT_EQ(TUteis::RoundDCurrency(Currency::fromRaw(raw), 4).raw(), raw);
    // 0.03125 is 312.5 ten-thousandths, an exact tie, so half to even gives 312 rather than 313.
    EXPECT_EQ(TUteis::RoundDCurrency(Currency::fromLongDouble(0.03125), 4).raw(), 312);
}

// ---------------------------------------------------------------------------------------------
// CalcMarkup

TEST(CalcMarkup, SumsTheRatesAsAFraction) {
    // The rate fields follow CalcMarkup's parameters in the same order and are percentages, while
    // expected is a fraction: profit 20 gives 0.2.
    struct Case {
        const char* what;
        double comissao, frete, nfe, imposto, icms, financeiro, prazo, insidentes, lucro;
        bool umDoze, deduzFrete, deduzImposto;
        double expected;
    };
    // ICMS 12 plus tax 3 on the whole invoice is 15; 3% a month over 45 days is 4.5.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false, false, 0},
        {"profit only", 0, 0, 0, 0, 0, 0, 0, 0, 20, false, false, false, 0.2},
        {"commission and its twelfth", 6, 0, 0, 0, 0, 0, 0, 0, 0, true, false, false, 0.065},
        {"taxes on half the invoice", 0, 0, 50, 3, 12, 0, 0, 0, 0, false, false, false, 0.075},
        {"financing", 0, 0, 0, 0, 0, 3, 45, 0, 0, false, false, false, 0.045},
        {"no deduction", 10, 5, 100, 3, 12, 3, 45, 2, 20, false, false, false, 0.565},
        {"commission less freight", 10, 5, 100, 3, 12, 3, 45, 2, 20, false, true, false, 0.56},
        {"commission less taxes", 10, 5, 100, 3, 12, 3, 45, 2, 20, false, false, true, 0.55},
        {"commission less both", 10, 5, 100, 3, 12, 3, 45, 2, 20, false, true, true, 0.545},
        {"both and the twelfth", 12, 5, 100, 3, 12, 3, 45, 2, 20, true, true, true, 0.571},
    };
    // Worked trace of the last case: commission 12 less 5 % freight and 15 % taxes is 9.6, plus a
    // twelfth of the undeducted 12 is 10.6. The other rates add 5 + 15 + 4.5 + 2 + 20 = 46.5, so
    // the total is 57.1 %, or 0.571.
    for (const Case& c : cases) {
        EXPECT_NEAR(
            TUteis::CalcMarkup(c.comissao, c.frete, c.nfe, c.imposto, c.icms, c.financeiro, c.prazo,
                               c.insidentes, c.lucro, c.umDoze, c.deduzFrete, c.deduzImposto),
            c.expected, 1e-15)
            << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Text helpers

class TrocaCaracter : public ::testing::TestWithParam<Row> {};

// Columns are the text, the text searched for, its replacement and the expected result.
TEST_P(TrocaCaracter, MatchesTable) {
    const Row& row = GetParam();
    EXPECT_EQ(TUteis::TrocaCaracter(row[0], row[1], row[2]), row[3]);
}

INSTANTIATE_TEST_SUITE_P(Table, TrocaCaracter, ::testing::ValuesIn(loadTable("troca_caracter.tsv")),
                         RowName{});

TEST(TrocaCaracterTable, IsPresent) {
    EXPECT_GT(loadTable("troca_caracter.tsv").size(), 10u);
}

// The reply of the price calculation is built with ";" between members and "," decimals, then
// turned into JSON by two swaps.
TEST(TrocaCaracter, TurnsARegionalReplyIntoJson) {
    const std::string reply = "[{\"PRECO\":" + formatFloat(125.5) +
                              ";\"LUCRO\":" + formatFloat(0.0000123) +
                              ";\"QTD\":" + formatFloat(3) + "}]";
    // The order matters: decimal commas become dots first, and only then do the ";" separators
    // become commas. Swapping in the other order would turn the new commas into dots as well.
    const std::string json =
        TUteis::TrocaCaracter(TUteis::TrocaCaracter(reply, ",", "."), ";", ",");
    EXPECT_EQ(json, "[{\"PRECO\":125.5,\"LUCRO\":1.23E-5,\"QTD\":3}]");
}

class RemoveAcento : public ::testing::TestWithParam<Row> {};

// Columns are the input text and the expected text.
TEST_P(RemoveAcento, MatchesTable) {
    const Row& row = GetParam();
    EXPECT_EQ(TUteis::RemoveAcento(row[0]), row[1]);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoveAcento, ::testing::ValuesIn(loadTable("remove_acento.tsv")),
                         RowName{});

TEST(RemoveAcentoTable, IsPresent) {
    EXPECT_GT(loadTable("remove_acento.tsv").size(), 5u);
}

TEST(RemoveAcento, MalformedTextPassesThrough) {
    // A lone lead byte, a lone continuation byte and a cut sequence are left as they are.
    const std::string malformed =
        "a\xC3"
        "b\xA7"
        "c\xE2\x82";
    EXPECT_EQ(TUteis::RemoveAcento(malformed), malformed);
    // A complete ç sequence becomes "c" even when a broken lead byte follows it, and that lead
    // byte is kept.
    EXPECT_EQ(TUteis::RemoveAcento("\xC3\xA7\xC3"), "c\xC3");
}

TEST(RemoveCaractereString, RemovesOneCharacterEverywhere) {
    struct Case {
        const char* text;
        const char* ch;
        const char* expected;
    };
    const Case cases[] = {
        {"1.234.567", ".", "1234567"},
        {"ação ç", "ç", "aão "},
        {"aaa", "a", ""},
        {"", "a", ""},
        {"abc", "bc", "abc"},  // more than one character removes nothing
        {"abc", "", "abc"},
        {"ÇçC", "C", "Çç"},  // letter case and accents are significant
    };
    // The character is matched as a whole, so an accented "ç" is removed like a plain letter.
    for (const Case& c : cases)
        EXPECT_EQ(TUteis::RemoveCaractereString(c.text, c.ch), c.expected) << c.text;
}

}  // namespace
}  // namespace tarvento
