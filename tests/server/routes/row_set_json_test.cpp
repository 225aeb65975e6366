// The row-set JSON text the apps parse, character for character: the escaping of text, numbers in
// the general format, dates, blobs, NULLs, and whole results read from real databases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "server/base64.h"
#include "server/routes/rotas.h"
#include "server/routes/row_set_json.h"
#include "tests/server/routes/routes_fixture.h"

namespace tarvento::server {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    appendEscapedText(out, text);
    return out;
}

// Every one of the 128 ASCII codes must come out in exactly one of three forms: the character
// itself, one of seven two-character short forms, or a backslash-u escape of four uppercase hex
// digits.
TEST(EscapedText, EachAsciiCharacterIsKeptOnlyWhenItIsInTheAllowedSet) {
    const std::string kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 @!$'()*-._/";
    const std::map<char, std::string> shortForms = {{'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"},
                                                    {'\f', "\\f"}, {'\r', "\\r"}, {'"', "\\\""},
                                                    {'\\', "\\\\"}};
    // The counter is an int so that the loop can reach 128 and stop; a char counter may be signed
    // and would wrap before reaching 128.
    for (int c = 0; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        std::string expected;
        if (kept.find(ch) != std::string::npos) {
            expected = std::string(1, ch);
        } else if (auto it = shortForms.find(ch); it != shortForms.end()) {
            expected = it->second;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            expected = buf;
        }
        EXPECT_EQ(escaped(std::string(1, ch)), expected) << "character " << c;
    }
}

TEST(EscapedText, SlashAfterLessThanAndCharactersBeyondAscii) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a,b", "a\\u002Cb"},
        {"</b>", "\\u003C\\/b\\u003E"},
        {"a/b</", "a/b\\u003C\\/"},
        {"<a/", "\\u003Ca/"},
        {"//", "//"},
        {"ação", "a\\u00E7\\u00E3o"},
        {"€ 5", "\\u20AC 5"},
        {"\U0001F600!", "\\uD83D\\uDE00!"},
        {"\x7F", "\\u007F"},
        {"\xFF"
         "a",
         "\\uFFFDa"},                               // a byte that starts no UTF-8 sequence
        {"\xC3", "\\uFFFD"},                        // a sequence cut short
        {"\xC0\xAF", "\\uFFFD\\uFFFD"},             // overlong form of "/"
        {"\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},  // a surrogate encoded on its own
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(Base64Lines, BreaksEvery76CharactersWithTheEscapedLineBreak) {
    // The sizes sit at the base64 line edge. 57 bytes encode to exactly 76 characters, one full
    // line with no break. 58 bytes give 80 characters and one break. 114 bytes give exactly two
    // full lines.
    for (std::size_t size : {0, 1, 2, 3, 56, 57, 58, 114, 115, 300}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 37 + 11) & 0xFF);
        std::string out;
        appendBase64Lines(out, bytes);

        // Split at the escapes: every line but the last is 76 characters, and together they are
        // the plain base64 of the bytes.
        std::string joined;
        std::size_t start = 0;
        for (;;) {
            // The break is the escaped text, four characters long, which is why the next line
            // starts at pos + 4.
            std::size_t pos = out.find("\\r\\n", start);
            // When no break is left, substr with npos takes the rest of the string as the last
            // line.
            std::string line = out.substr(start, pos == std::string::npos ? pos : pos - start);
            joined += line;
            if (pos == std::string::npos) {
                EXPECT_LE(line.size(), 76u);
                break;
            }
            EXPECT_EQ(line.size(), 76u) << size;
            start = pos + 4;
        }
        EXPECT_EQ(joined, base64Encode(bytes)) << size;
        // A break appears exactly when the plain encoding is longer than 76 characters, so output
        // that fills one line exactly has no trailing break.
        EXPECT_EQ(out.find("\\r\\n") != std::string::npos, base64Encode(bytes).size() > 76) << size;
    }
}

// The value is value / 10^scale, rounded in decimal to at most 15 significant digits with trailing
// zeros dropped. Small magnitudes such as 1E-5 switch to the E form, while 0.0001 stays plain.
// 999999999999999.999 rounds up to 16 digits and so becomes 1E15. INT64_MIN at scale 4 is
// -922337203685477.5808, which rounds to -922337203685478.
TEST(ExactDecimalGeneralFormat, RoundsOnItsOwnDigits) {
    struct Case {
        std::int64_t value;
        int scale;
        const char* text;
    };
    const Case cases[] = {
        {1250, 2, "12.5"},
        {-1250, 2, "-12.5"},
        {300, 2, "3"},
        {1, 4, "0.0001"},
        {1, 5, "1E-5"},
        {-25, 6, "-2.5E-5"},
        {5, 1, "0.5"},
        {123456789012345678, 6, "123456789012.346"},  // 18 digits, rounded to 15
        {123456789012344999, 6, "123456789012.345"},
        {999999999999999999, 3, "1E15"},  // carries into a new digit
        {100000000000000, 0, "100000000000000"},
        {1000000000000000, 0, "1E15"},
        {INT64_MIN, 4, "-922337203685478"},
        {0, 4, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatExactGeneral(c.value, c.scale), c.text) << c.value << " scale " << c.scale;
}

// Fixed edge values sit beside a large random sample. The random values cover every bit pattern
// and also plain decimals.
TEST(GeneralFloatFormat, WritesWhatTheSharedGeneralFormatWrites) {
    // The writer's own path for floats and doubles must give formatFloat's text to the character,
    // rounding of the 16th digit and the switches to the "E" form included.
    std::vector<long double> values = {0.1L,
                                       -0.1L,
                                       12.5L,
                                       3,
                                       1e-5L,
                                       0.0001L,
                                       0.00009999999999999999,
                                       1e15L,
                                       999999999999999.4,
                                       999999999999999.5,
                                       1e14 + 0.5,
                                       123456789012345.67,
                                       0.1234567890123455,
                                       5e-324,
                                       std::numeric_limits<double>::max(),
                                       -0.0L,
                                       2.5e-5L};
    // The seed is fixed, so a failing value shows up again on every run.
    std::mt19937_64 random(20240305);
    for (int i = 0; i < 100000; ++i) {
        // Random bits read as a double reach every exponent, subnormals included; infinities and
        // NaNs are left out because only finite values are compared.
        const std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        float f;
        // The low 32 bits of the same draw give a float, pushed as a float value.
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &low, sizeof f);
        if (std::isfinite(f))
            values.push_back(f);
        // Ordinary magnitudes with many decimals, as money and measures are.
        values.push_back(static_cast<double>(bits % 100000000000ULL) / 1000.0);
        values.push_back(static_cast<float>(bits % 10000000ULL) / 100.0f);
    }
    for (long double v : values)
        ASSERT_EQ(formatGeneralFloat(v), formatFloat(v, '.')) << (double)v;
}

// Each test gets a fresh RoutesDatabase. conn_ is declared after db_, so it is built from an
// already constructed database.
class RowSetJson : public ::testing::Test {
  protected:
    test::RoutesDatabase db_;
    std::unique_ptr<db::Connection> conn_ = db_.connect();
};

TEST_F(RowSetJson, TheTwoRowExampleToTheCharacter) {
    db_.run(R"(insert into PAI (ID_PAI, NOME_PAI) values (1, 'A, B');
               insert into PAI (ID_PAI, NOME_PAI) values (2, null);)");
    // The expected text shows the output layout. Column aliases come out in lower case, members
    // are separated by ", ", NULL is written as null, and the comma inside the text is escaped.
    EXPECT_EQ(TRotas::Get(*conn_, "SELECT ID_PAI AS ID, NOME_PAI AS NOME FROM PAI ORDER BY 1"),
              R"([{"id": 1, "nome": "A\u002C B"}, {"id": 2, "nome": null}])");
}

// The second row sets only the ID, so every other column is NULL. The first row shows several
// formats: dates as dd/mm/yyyy, timestamps without their fraction, and the bytes 00 FF 10 as the
// base64 "AP8Q".
TEST_F(RowSetJson, EveryColumnKindAndANullOfEach) {
    db_.run(R"(
        insert into AMOSTRA values (1, -3, 7, -9000000000, 12.5, 0.1, 12.50, 0.0001, true,
            'ab', 'x"y\z', 'ção', 'multi' || ascii_char(10) || 'line', x'00FF10',
            '2024-03-05', '13:04:05', '2024-03-05 13:04:05.1234');
        insert into AMOSTRA (ID_AMOSTRA) values (2);)");
    EXPECT_EQ(TRotas::Get(*conn_, "select * from AMOSTRA order by ID_AMOSTRA"),
              "[{\"id_amostra\": 1, \"peq_amostra\": -3, \"int_amostra\": 7, "
              "\"grande_amostra\": -9000000000, \"real_amostra\": 12.5, "
              "\"duplo_amostra\": 0.1, \"valor_amostra\": 12.5, \"preco_amostra\": 0.0001, "
              "\"ativo_amostra\": true, \"sigla_amostra\": \"ab\", "
              "\"nome_amostra\": \"x\\\"y\\\\z\", \"uni_amostra\": \"\\u00E7\\u00E3o\", "
              "\"obs_amostra\": \"multi\\nline\", \"bin_amostra\": \"AP8Q\", "
              "\"dia_amostra\": \"05/03/2024\", \"hora_amostra\": \"13:04:05\", "
              "\"momento_amostra\": \"05/03/2024 13:04:05\"}, "
              "{\"id_amostra\": 2, \"peq_amostra\": null, \"int_amostra\": null, "
              "\"grande_amostra\": null, \"real_amostra\": null, \"duplo_amostra\": null, "
              "\"valor_amostra\": null, \"preco_amostra\": null, \"ativo_amostra\": null, "
              "\"sigla_amostra\": null, \"nome_amostra\": null, \"uni_amostra\": null, "
              "\"obs_amostra\": null, \"bin_amostra\": null, \"dia_amostra\": null, "
              "\"hora_amostra\": null, \"momento_amostra\": null}]");
}

TEST_F(RowSetJson, NumbersInTheGeneralFormat) {
    struct Case {
        const char* column;
        const char* literal;
        const char* text;
    };
    const Case cases[] = {
        {"REAL_AMOSTRA", "0.1", "0.100000001490116"},  // the stored 32-bit float, widened
        {"REAL_AMOSTRA", "3", "3"},
        {"DUPLO_AMOSTRA", "0.00001", "1E-5"},
        {"DUPLO_AMOSTRA", "1e20", "1E20"},
        {"DUPLO_AMOSTRA", "-123456.789", "-123456.789"},
        {"DUPLO_AMOSTRA", "0.1234567890123456", "0.123456789012346"},
        {"VALOR_AMOSTRA", "-0.5", "-0.5"},
        {"PRECO_AMOSTRA", "123456789012.3456", "123456789012.346"},
        {"GRANDE_AMOSTRA", "9223372036854775807", "9223372036854775807"},
        {"ATIVO_AMOSTRA", "false", "false"},
    };
    for (const Case& c : cases) {
        // Deleting first leaves exactly one row per case, with every column except ID and the
        // tested one NULL.
        db_.run(std::string("delete from AMOSTRA; insert into AMOSTRA (ID_AMOSTRA, ") + c.column +
                ") values (1, " + c.literal + ")");
        EXPECT_EQ(TRotas::Get(*conn_, std::string("select ") + c.column + " AS V from AMOSTRA"),
                  std::string("[{\"v\": ") + c.text + "}]")
            << c.column << " = " << c.literal;
    }
}

// 200 bytes encode to 268 base64 characters, so breaks appear. Once the JSON is parsed, the
// escaped break becomes a real CR LF, first at index 76. The test requires base64Decode to read
// the text back whole, breaks included.
TEST_F(RowSetJson, ALongBlobIsBrokenIntoEscapedLinesAndReadsBackWhole) {
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += static_cast<char>(i * 7);
    {
        // The query lives only in this block, which ends before the select is read.
        db::Query q(*conn_, "insert into AMOSTRA (ID_AMOSTRA, BIN_AMOSTRA) values (1, :b)");
        q.setParam("b", db::Bytes{bytes});
        q.exec();
    }
    std::string json = TRotas::Get(*conn_, "select BIN_AMOSTRA from AMOSTRA");
    auto parsed = nlohmann::json::parse(json);
    std::string text = parsed.at(0).at("bin_amostra").get<std::string>();
    EXPECT_EQ(text.find("\r\n"), 76u);
    EXPECT_EQ(base64Decode(text), bytes);
}

TEST_F(RowSetJson, NoRowAnswersTabelaVaziaAndABadStatementThrows) {
    // A result with no rows gives the text "Tabela vazia" rather than "[]". An unknown table
    // throws db::DbError instead of returning text.
    EXPECT_EQ(TRotas::Get(*conn_, "select * from PAI"), "Tabela vazia");
    EXPECT_THROW(TRotas::Get(*conn_, "select * from NAO_EXISTE"), db::DbError);
}

TEST_F(RowSetJson, ManyRowsStreamInOrderAndParseAsJson) {
    // One server-side block inserts all 2500 rows and leaves ID_PAI to the database. The loop
    // below requires that ID order matches the order of insertion, with names n0 to n2499.
    conn_->execute(R"(execute block as declare i integer = 0; begin
                        while (i < 2500) do begin
                          insert into PAI (NOME_PAI) values ('n' || :i); i = i + 1; end end)");
    auto parsed = nlohmann::json::parse(TRotas::Get(*conn_, "select * from PAI order by ID_PAI"));
    // ASSERT here keeps the loop from indexing a shorter array.
    ASSERT_EQ(parsed.size(), 2500u);
    for (std::size_t i = 0; i < parsed.size(); ++i)
        ASSERT_EQ(parsed[i]["nome_pai"], "n" + std::to_string(i));
}

}  // namespace
}  // namespace tarvento::server
