#include "server/routes/row_set_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/text.h"
#include "server/ascii.h"

namespace tarvento::server {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// How an ASCII character is written inside a quoted value.
enum CharClass : std::uint8_t {
    kAsIs,       // letters, digits, blank, @ ! $ ' ( ) * - . _
    kShortForm,  // \b \t \n \f \r \" \\ .
    kUnicode,    // \u00XX
    kSlash,      // as is, unless right after "<"
};

constexpr std::array<std::uint8_t, 128> makeClasses() {
    std::array<std::uint8_t, 128> t{};
    for (auto& c : t)
        c = kUnicode;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = kAsIs;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = kAsIs;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = kAsIs;
    for (char c : std::string_view(" @!$'()*-._"))
        t[static_cast<unsigned char>(c)] = kAsIs;
    for (char c : std::string_view("\b\t\n\f\r\"\\"))
        t[static_cast<unsigned char>(c)] = kShortForm;
    t['/'] = kSlash;
    return t;
}
constexpr std::array<std::uint8_t, 128> kClasses = makeClasses();

// Only called for kShortForm characters. The five control characters map to their escape letter,
// and '"' and '\\' stay themselves after the backslash the caller adds.
char shortForm(char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return c;  // '"' and '\\'
    }
}

// Writes one 16-bit UTF-16 unit as six characters, hex digits taken from the top nibble down. Bits
// above 16 are ignored, so callers pass only values below 0x10000.
void appendUnit(std::string& out, std::uint32_t unit) {
    char esc[6] = {'\\',
                   'u',
                   kHex[(unit >> 12) & 0xF],
                   kHex[(unit >> 8) & 0xF],
                   kHex[(unit >> 4) & 0xF],
                   kHex[unit & 0xF]};
    out.append(esc, sizeof esc);
}

void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        appendUnit(out, cp);
        return;
    }
    cp -= 0x10000;
    appendUnit(out, 0xD800 + (cp >> 10));
    appendUnit(out, 0xDC00 + (cp & 0x3FF));
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// sequence = lead tail, where lead is %xC2-DF, %xE0-EF or %xF0-F4 followed by one, two or three
// bytes %x80-BF (the lead's count), never an overlong form, a surrogate or beyond U+10FFFF.
// Decodes the UTF-8 sequence starting at s[i] (a byte >= 0x80). Sets `length` to the bytes it
// takes; an invalid sequence (bad lead or continuation byte, overlong form, surrogate, beyond
// U+10FFFF, cut short) gives U+FFFD and a length of 1.
std::uint32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms. Leads
    // above 0xF4 would go beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        cp = lead & 0x1Fu;
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        cp = lead & 0x0Fu;
        n = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        cp = lead & 0x07u;
        n = 4;
    } else {
        length = 1;
        return kReplacement;
    }
    // A sequence cut off by the end of the text gives one replacement, and decoding resumes at the
    // next byte.
    if (i + n > s.size()) {
        length = 1;
        return kReplacement;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            length = 1;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Two-byte overlongs are already excluded by the lead range; three- and four-byte ones are
    // caught here by their minimum value.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        length = 1;
        return kReplacement;
    }
    length = n;
    return cp;
}

// Keeps only the last two digits of v: 7 gives "07".
void appendTwoDigits(std::string& out, int v) {
    out += static_cast<char>('0' + (v / 10) % 10);
    out += static_cast<char>('0' + v % 10);
}

void appendDate(std::string& out, const Date& d) {
    appendTwoDigits(out, d.day);
    out += '/';
    appendTwoDigits(out, d.month);
    out += '/';
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, d.year);
    // Pads the year with leading zeros to at least four digits, so year 5 gives "0005". Longer
    // years are written in full.
    out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 4 - (r.ptr - buf))), '0');
    out.append(buf, r.ptr);
}

void appendTime(std::string& out, const Time& t) {
    appendTwoDigits(out, t.hour);
    out += ':';
    appendTwoDigits(out, t.minute);
    out += ':';
    appendTwoDigits(out, t.second);
}

template <class T>
void appendInteger(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

// Alternates between copying the longest run of as-is characters in one append and escaping the
// single character that stopped it.
void appendEscapedText(std::string& out, std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // A run of characters written as they are.
        std::size_t run = i;
        while (run < n) {
            const auto c = static_cast<unsigned char>(s[run]);
            // The 0x80 test comes first, so the 128-entry table is never indexed with a non-ASCII
            // byte. A slash stays in the run unless the byte before it is '<': "</" becomes "<\/"
            // while "a/b" stays as it is.
            if (c >= 0x80 || kClasses[c] != kAsIs) {
                if (c == '/' && (run == 0 || s[run - 1] != '<')) {
                    ++run;
                    continue;
                }
                break;
            }
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i == n)
            break;

        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t length;
            appendCodePoint(out, decodeUtf8(s, i, length));
            i += length;
            continue;
        }
        switch (kClasses[c]) {
            case kShortForm:
                out += '\\';
                out += shortForm(static_cast<char>(c));
                break;
            case kSlash:  // only reached right after "<"
                out += "\\/";
                break;
            default:
                appendUnit(out, c);
                break;
        }
        ++i;
    }
}

// Encodes three bytes as four characters. The line check runs before each character, so a break is
// only written when a 77th character follows, and the text never ends with a break. 57 bytes give
// exactly one 76-character line.
void appendBase64Lines(std::string& out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::size_t kLine = 76;
    std::size_t column = 0;
    auto put = [&](char c) {
        if (column == kLine) {
            out += "\\r\\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    // Handles one or two leftover bytes. One byte ('M', 0x4D) gives "TQ=="; two bytes give three
    // characters and a single '='.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
}

namespace {

// The general format from the significant digits d0 d1 d2 ... of a value d0.d1d2... x
// 10^exponent: rounded to 15 digits (a dropped "5" rounds away from zero), no trailing zeros,
// the plain form from 0.0001 up to 15 integer digits and the "E" form outside.
std::string generalFromDigits(bool negative, std::string digits, int exponent) {
    // Rounding looks only at the sixteenth digit. A carry through all nines adds a leading 1 and
    // raises the exponent, so 9999999999999999 x 10^0 becomes 1 x 10^16 and prints "1E16".
    constexpr std::size_t kDigits = 15;
    if (digits.size() > kDigits) {
        const bool up = digits[kDigits] >= '5';
        digits.resize(kDigits);
        if (up) {
            std::size_t k = kDigits;
            while (k > 0 && digits[k - 1] == '9')
                digits[--k] = '0';
            if (k > 0) {
                ++digits[k - 1];
            } else {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    // Trailing zeros are dropped after rounding, keeping at least one digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(digits.size());
    // The plain form is used for exponents -4 to 14. A negative exponent writes "0." and zeros
    // before the digits, so 1 with exponent -4 gives "0.0001". Digits that do not reach past the
    // units are padded with zeros. Otherwise the point goes after exponent + 1 digits.
    if (exponent >= -4 && exponent < static_cast<int>(kDigits)) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (n <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
    } else {
        // The E form is one digit, then the rest after a point, then the exponent in decimal with
        // a sign only when negative: 1 x 10^-6 gives "1E-6".
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

}  // namespace

// Takes the decimal digits of the magnitude and derives the exponent of the first one. 1250 with
// scale 2 gives digits "1250" and exponent 4 - 1 - 2 = 1, which generalFromDigits writes as
// "12.5". Negating in unsigned arithmetic keeps the smallest int64 from overflowing.
std::string formatExactGeneral(std::int64_t value, int scale) {
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    const int exponent = static_cast<int>(r.ptr - buf) - 1 - scale;
    return generalFromDigits(negative, std::string(buf, r.ptr), exponent);
}

std::string formatGeneralFloat(long double value) {
    const double d = static_cast<double>(value);
    // Values a double cannot hold exactly, infinities, NaN and both zeros go to formatFloat. The
    // rest take the shorter path below.
    if (static_cast<long double>(d) != value || !std::isfinite(d) || d == 0)
        return formatFloat(value, '.');
    // The 18 significant digits the general format starts from, correctly rounded: the same
    // digits for the double as for the extended value, since both hold the same number.
    char buf[40];
    // Precision 17 after the point gives 18 significant digits, e.g. 123.45 prints as
    // 1.23450000000000003e+02. Its digits "123450000000000003" with exponent 2 then round to
    // "12345" and are written as "123.45".
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific, 17);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    std::string digits;
    digits.reserve(18);
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    const char* from = text.data() + e + 1;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as part of the
    // exponent.
    if (*from == '+')
        ++from;
    std::from_chars(from, text.data() + text.size(), exponent);
    // The sign comes from signbit of the double, since the digits were written from its absolute
    // value.
    return generalFromDigits(std::signbit(d), std::move(digits), exponent);
}

// Each variant alternative has its own branch. The final static_assert makes any alternative not
// handled above fail to compile rather than be written as a timestamp.
void appendJsonValue(std::string& out, const db::Value& value) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, db::Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                appendInteger(out, x);
            } else if constexpr (std::is_same_v<T, long double>) {
                out += formatGeneralFloat(x);
            } else if constexpr (std::is_same_v<T, db::Decimal>) {
                out += formatExactGeneral(x.value, x.scale);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += '"';
                appendEscapedText(out, x);
                out += '"';
            } else if constexpr (std::is_same_v<T, db::Bytes>) {
                out += '"';
                appendBase64Lines(out, x.data);
                out += '"';
            } else if constexpr (std::is_same_v<T, Date>) {
                out += '"';
                appendDate(out, x);
                out += '"';
            } else if constexpr (std::is_same_v<T, Time>) {
                out += '"';
                appendTime(out, x);
                out += '"';
            } else {
                static_assert(std::is_same_v<T, DateTime>);
                out += '"';
                appendDate(out, x.date);
                out += ' ';
                appendTime(out, x.time);
                out += '"';
            }
        },
        value);
}

// Column keys, with quotes, escaping and the ": " separator, are built once before the first row
// and reused for every row. The field handles are taken once, and their values are read for each
// row.
std::size_t appendRowSetJson(db::Query& query, std::string& out, ColumnNameCase names) {
    // Checked before anything is written, so an empty result leaves out untouched rather than
    // writing "[]".
    if (query.eof())
        return 0;
    const int count = query.fieldCount();
    std::vector<db::Field> fields;
    std::vector<std::string> keys;
    fields.reserve(static_cast<std::size_t>(count));
    keys.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        db::Field f = query.field(i);
        std::string key = "\"";
        appendEscapedText(key,
                          names == ColumnNameCase::Lower ? asciiLowerCopy(f.name()) : f.name());
        key += "\": ";
        keys.push_back(std::move(key));
        fields.push_back(f);
    }

    std::size_t rows = 0;
    out += '[';
    // A do-while suffices because the first row is known to exist. Rows are separated by ", ", and
    // the query advances only after its row is written.
    do {
        if (rows > 0)
            out += ", ";
        out += '{';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += keys[i];
            appendJsonValue(out, fields[i].value());
        }
        out += '}';
        ++rows;
        query.next();
    } while (!query.eof());
    out += ']';
    return rows;
}

}  // namespace tarvento::server
