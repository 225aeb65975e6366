/*
 * Converts between numbers, dates and text. It formats extended values in a general 15-digit form
 * or by a simple pattern, and formats scaled integers and currency. It parses floats, currency,
 * integers, dates and times with a chosen decimal separator. Formatting works on DecimalDigits:
 * significantDigits fills them from 18 correctly rounded digits, and roundDigitsAt then rounds
 * half up on those digits. Float and currency parsing first split the text with scanNumber. Floats
 * are then rebuilt with '.' for from_chars, while currency is rounded half to even on the written
 * digits, never passing through binary floating point.
 */
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarvento {
namespace {

// ---------------------------------------------------------------------------------------------
// Decimal digits of a binary value

// A value as sign, significant digits d0 d1 d2 ... (no trailing zeros) and the power of ten of
// d0: the value is d0.d1d2... x 10^exponent. Zero has no digits.
struct DecimalDigits {
    bool negative = false;
    // Only '0' to '9', most significant first; empty means zero, whether the value was zero or was
    // rounded away.
    std::string digits;
    int exponent = 0;
};

// The 18 significant digits an extended value carries, correctly rounded.
constexpr int kExtendedDigits = 18;
// Significant digits of the general format.
constexpr int kGeneralDigits = 15;

void stripTrailingZeros(DecimalDigits& d) {
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

// Keeps the first `keep` digits, rounding half away from zero on the digits written (a "5"
// rounds up whatever follows it). keep <= 0 rounds at a place above the first digit.
void roundDigitsAt(DecimalDigits& d, int keep) {
    // Nothing is dropped when keep reaches the number of digits held.
    if (keep >= static_cast<int>(d.digits.size()))
        return;
    // A negative keep puts the rounding place two or more places above d0, so even 9.99 rounds to
    // zero: every digit goes.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // Only the first dropped digit decides: digits 12345 kept at 4 become 1235.
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        // Carry through trailing 9s: digits 1996 kept at 3 become 199, then 200 after the carry,
        // and 2 once zeros are stripped.
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            // Every kept digit carried over (or none was kept): one unit of the next place up.
            d.digits.insert(d.digits.begin(), '1');
            // For example 99.96 (digits 9996, exponent 1) kept at 3 becomes digits 1 with exponent
            // 2, that is 100.
            ++d.exponent;
        }
    }
    // Carries can leave zeros at the end, and DecimalDigits holds none.
    stripTrailingZeros(d);
}

// The value rounded to `precision` significant digits the way the general format does it:
// first the 18 digits of the extended value, then half up on those digits.
DecimalDigits significantDigits(long double value, int precision) {
    DecimalDigits d;
    // Zero returns with no digits, but signbit still records the sign of -0.
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    // to_chars is given 17 places after the point, which is 18 significant digits in scientific
    // form, correctly rounded from the binary value.
    char buf[64];
    // "d.ddddddddddddddddde[+-]x...", independent of any locale.
    const auto written = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                       std::chars_format::scientific, kExtendedDigits - 1);
    const std::string_view s(buf, static_cast<std::size_t>(written.ptr - buf));
    const auto e = s.find('e');
    // Gathers the mantissa digits, skipping the point.
    for (char c : s.substr(0, e))
        if (c >= '0' && c <= '9')
            d.digits += c;
    // Steps over the 'e' and over a '+', which from_chars does not accept for integers; a '-' is
    // left for it to read.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), d.exponent);
    stripTrailingZeros(d);
    // A second rounding, half up on the 18 decimal digits, so the 15 general digits come from that
    // decimal text rather than from the binary value.
    roundDigitsAt(d, precision);
    return d;
}

// ---------------------------------------------------------------------------------------------
// Scanning numbers

std::string_view trimSpaces(std::string_view s) {
    // Only the space character is trimmed, not tabs or line breaks.
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// A number as written: sign, integer and fraction digits, and the exponent text.
struct ScannedNumber {
    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
    bool exponentNegative = false;
    std::string_view exponent;  // digits only; empty when there is no exponent
};

// number   = { " " } [ "+" | "-" ] mantissa [ exponent ] { " " }
// mantissa = digit { digit } [ sep { digit } ] | sep digit { digit }
// exponent = ( "E" | "e" ) [ "+" | "-" ] digit { digit }
bool scanNumber(std::string_view text, char sep, ScannedNumber& out) {
    // Spaces around the number are allowed; anything else outside the grammar makes the scan fail.
    std::string_view s = trimSpaces(text);
    std::size_t i = 0;
    auto digitsFrom = [&](std::size_t start) {
        std::size_t j = start;
        while (j < s.size() && isDigit(s[j]))
            ++j;
        return j;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        out.negative = s[i] == '-';
        ++i;
    }
    std::size_t end = digitsFrom(i);
    out.integer = s.substr(i, end - i);
    i = end;
    // The separator is the caller's, so with ',' a '.' stops the mantissa and then fails the end
    // check.
    if (i < s.size() && s[i] == sep) {
        end = digitsFrom(i + 1);
        out.fraction = s.substr(i + 1, end - i - 1);
        i = end;
    }
    // A bare sign or a lone separator is no number: "-" and "," fail, while "5," and ",5" pass.
    if (out.integer.empty() && out.fraction.empty())
        return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            out.exponentNegative = s[i] == '-';
            ++i;
        }
        end = digitsFrom(i);
        // An exponent mark needs at least one digit, so "1e" and "1e+" fail.
        if (end == i)
            return false;
        out.exponent = s.substr(i, end - i);
        i = end;
    }
    // Anything left over fails the scan, for example "12a" or "1,2,3".
    return i == s.size();
}

[[noreturn]] void notAFloat(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void notAnInteger(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

// The exponent of a scanned number, saturated far beyond any representable magnitude.
long exponentValue(const ScannedNumber& n) {
    long e = 0;
    for (char c : n.exponent) {
        e = e * 10 + (c - '0');
        // Stops growing past a million, far beyond any exponent a long double or currency can
        // reach, so a long run of exponent digits cannot overflow long.
        if (e > 1000000)
            break;
    }
    return n.exponentNegative ? -e : e;
}

std::string twoDigits(int v) {
    std::string s = std::to_string(v);
    // Pads one digit to two; larger values are kept whole, never cut.
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Formatting numbers

std::string formatFloat(long double value, char decimalSeparator) {
    // NaN and infinities have no digits, so they are written as fixed words.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    const DecimalDigits d = significantDigits(value, kGeneralDigits);
    // Zero and -0 are both written "0", without a sign.
    if (d.digits.empty())
        return "0";
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    // Plain notation for exponents -4 to 14, scientific otherwise: 0.0001 stays plain, while
    // 0.00001 becomes 1E-5.
    if (e >= -4 && e < kGeneralDigits) {
        if (e < 0) {
            out += '0';
            out += decimalSeparator;
            // For e < 0 the text is 0, the separator, -e-1 zeros, then the digits: 0.00123 (digits
            // 123, e = -3) gets two zeros.
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out += d.digits;
        } else if (n <= e + 1) {
            // Every digit lies in the integer part: 1200 (digits 12, e = 3) gets two padding zeros
            // and no separator.
            out += d.digits;
            out.append(static_cast<std::size_t>(e + 1 - n), '0');
        } else {
            // The first e+1 digits form the integer part: 12.5 (digits 125, e = 1) splits into 12
            // and 5.
            out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
            out += decimalSeparator;
            out.append(d.digits, static_cast<std::size_t>(e + 1));
        }
    } else {
        out += d.digits[0];
        if (n > 1) {
            out += decimalSeparator;
            out.append(d.digits, 1);
        }
        out += 'E';
        // A negative exponent carries its '-', but a positive one gets no '+': 1.5E20 and 1E-5.
        out += std::to_string(e);
    }
    return out;
}

std::string formatScaled(std::int64_t value, int scale, char decimalSeparator) {
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that INT64_MIN is safe.
    const unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(mag);
    if (scale > 0) {
        // Pads to scale+1 digits so that at least one integer digit remains: 5 at scale 4 becomes
        // 00005, hence 0.0005.
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<std::size_t>(scale + 1) - digits.size(), '0');
        const std::size_t point = digits.size() - static_cast<std::size_t>(scale);
        std::string frac = digits.substr(point);
        digits.resize(point);
        // Trailing fraction zeros are dropped, and the separator as well when none are left: 12500
        // at scale 4 gives 1.25, and 10000 gives 1.
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
        if (!frac.empty())
            digits += decimalSeparator + frac;
    } else if (scale < 0 && mag != 0) {
        // A negative scale appends zeros; zero is left as "0", not padded.
        digits.append(static_cast<std::size_t>(-scale), '0');
    }
    return negative ? "-" + digits : digits;
}

std::string formatCurrency(Currency value, char decimalSeparator) {
    // The raw count is in ten-thousandths, hence scale 4.
    return formatScaled(value.raw(), 4, decimalSeparator);
}

// pattern = { "#" | "0" | "," } [ "." { "#" | "0" } ]
std::string formatPattern(long double value, std::string_view pattern, char decimalSeparator,
                          char thousandsSeparator) {
    // With no pattern, the general 15-digit format is used.
    if (pattern.empty())
        return formatFloat(value, decimalSeparator);
    int minInteger = 0;    // digits written before the separator even when zero
    bool grouped = false;  // "," in the integer part
    int minDecimals = 0;   // decimals written even when zero
    int maxDecimals = 0;   // decimals written when significant
    bool seenPoint = false;
    bool seenZero = false;
    // Within the decimals, minDecimals ends at the last '0', so "0.0#0" asks for three decimals
    // both at least and at most.
    for (char c : pattern) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (c == '0' || c == '#') {
            if (seenPoint) {
                ++maxDecimals;
                if (c == '0')
                    minDecimals = maxDecimals;
            } else {
                // Integer places count from the first '0' onward, so "#0#" and "#,#00" both ask
                // for two integer digits.
                seenZero = seenZero || c == '0';
                if (seenZero)
                    ++minInteger;
            }
        } else if (c == ',' && !seenPoint) {
            grouped = true;
        } else {
            // Any other character, a second '.' or a ',' after the point is rejected.
            throw std::invalid_argument("Unsupported number pattern \"" + std::string(pattern) +
                                        "\": use only 0 # . ,");
        }
    }
    // Done after reading the pattern, so a bad pattern raises even for NaN or infinity.
    if (!std::isfinite(value))
        return formatFloat(value, decimalSeparator);
    DecimalDigits d = significantDigits(value, kGeneralDigits);
    // Values of 10^18 and above fall back to the general format, with its exponent form.
    if (!d.digits.empty() && d.exponent >= 18)
        return formatFloat(value, decimalSeparator);
    // Rounds at the last decimal the pattern allows: 1234.5678 (exponent 3) with two decimals
    // keeps 3+1+2 = 6 digits, 123457, that is 1234.57.
    roundDigitsAt(d, d.exponent + 1 + maxDecimals);

    auto digitAt = [&](int power) {  // the digit of 10^power
        // Position of 10^power among the digits; places outside the held digits read as '0'.
        const int index = d.exponent - power;
        return index >= 0 && index < static_cast<int>(d.digits.size())
                   ? d.digits[static_cast<std::size_t>(index)]
                   : '0';
    };
    std::string integer;
    // A value below 1 adds no integer digits here and only minInteger supplies a zero, so "#.##"
    // writes 0.5 as ".5".
    if (!d.digits.empty())
        for (int p = d.exponent; p >= 0; --p)
            integer += digitAt(p);
    if (static_cast<int>(integer.size()) < minInteger)
        integer.insert(0, static_cast<std::size_t>(minInteger) - integer.size(), '0');
    if (grouped) {
        std::string withGroups;
        for (std::size_t i = 0; i < integer.size(); ++i) {
            // A separator goes before each digit that starts a group of three counted from the
            // right: 1234567 becomes 1,234,567.
            if (i > 0 && (integer.size() - i) % 3 == 0)
                withGroups += thousandsSeparator;
            withGroups += integer[i];
        }
        integer = std::move(withGroups);
    }
    std::string fraction;
    for (int k = 1; k <= maxDecimals; ++k)
        fraction += digitAt(-k);
    // Trailing zeros beyond minDecimals are dropped: 2.5 is written 2.5 with "0.0#" and 2.50 with
    // "0.00".
    while (static_cast<int>(fraction.size()) > minDecimals && fraction.back() == '0')
        fraction.pop_back();

    // There is no sign when rounding left no digits: -0.001 with "0.00" rounds at keep 0 to
    // nothing and is written 0.00.
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += integer;
    if (!fraction.empty())
        out += decimalSeparator + fraction;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing numbers

// number   = { " " } [ "+" | "-" ] mantissa [ exponent ] { " " }
// mantissa = digit { digit } [ sep { digit } ] | sep digit { digit }
// exponent = ( "E" | "e" ) [ "+" | "-" ] digit { digit }
long double parseFloat(std::string_view text, char decimalSeparator) {
    ScannedNumber n;
    if (!scanNumber(text, decimalSeparator, n))
        notAFloat(text);
    // Rebuilt with "." so that the correctly rounding reader can take it.
    std::string normal(n.integer.empty() ? std::string_view("0") : n.integer);
    // The point is always added, so "5" is read as "5." and ",5" as "0.5", both of which
    // from_chars accepts.
    normal += '.';
    normal += n.fraction;
    if (!n.exponent.empty()) {
        normal += n.exponentNegative ? "e-" : "e";
        normal += n.exponent;
    }
    long double v = 0;
    const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    // A range error counts as overflow only when the exponent is not negative: "1e99999" fails,
    // while "1e-99999" gives 0.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the extended range is an error; too small to represent reads as 0.
        if (!n.exponentNegative)
            notAFloat(text);
        v = 0;
    } else if (ec != std::errc() || ptr != normal.data() + normal.size()) {
        notAFloat(text);
    }
    // The sign is applied after reading, so "-0" gives negative zero.
    return n.negative ? -v : v;
}

// number   = { " " } [ "+" | "-" ] mantissa [ exponent ] { " " }
// mantissa = digit { digit } [ sep { digit } ] | sep digit { digit }
// exponent = ( "E" | "e" ) [ "+" | "-" ] digit { digit }
Currency parseCurrency(std::string_view text, char decimalSeparator) {
    ScannedNumber n;
    if (!scanNumber(text, decimalSeparator, n))
        notAFloat(text);
    // Only the written decimal digits are used, so "0,1" is exactly 1000 ten-thousandths.
    std::string mantissa(n.integer);
    mantissa += n.fraction;
    const auto firstNonZero = mantissa.find_first_not_of('0');
    // All-zero digits give zero whatever the exponent, before any shift is worked out.
    if (firstNonZero == std::string::npos)
        return Currency{};
    mantissa.erase(0, firstNonZero);
    // The value in ten-thousandths is mantissa x 10^shift.
    const long shift = exponentValue(n) - static_cast<long>(n.fraction.size()) + 4;
    const long size = static_cast<long>(mantissa.size());
    std::string kept = mantissa;
    std::string dropped;
    // For example "12,345" has 3 decimals, so shift = 0 - 3 + 4 = 1 and kept is 123450; "1,23456"
    // gives shift -1, keeps 12345 and drops 6.
    if (shift >= 0) {
        // Caught early so that a saturated exponent never appends a million zeros; kept would
        // exceed 19 digits anyway.
        if (shift > 19)
            notAFloat(text);
        kept.append(static_cast<std::size_t>(shift), '0');
    } else if (-shift > size) {
        // For example "0,000001": mantissa 1, shift -2.
        return Currency{};  // below a tenth of a ten-thousandth
    } else if (-shift == size) {
        // All the digits are dropped onto a kept 0: "0,00005" (shift -1) drops exactly a half, and
        // the even 0 stays 0.
        kept = "0";
        dropped = mantissa;
    } else {
        kept = mantissa.substr(0, mantissa.size() - static_cast<std::size_t>(-shift));
        dropped = mantissa.substr(kept.size());
    }
    // Nineteen digits stay below 10^19, which the 128-bit accumulator holds; the int64 limit is
    // checked after rounding.
    if (kept.size() > 19)
        notAFloat(text);
    unsigned __int128 raw = 0;
    for (char c : kept)
        raw = raw * 10 + static_cast<unsigned>(c - '0');
    if (!dropped.empty()) {
        // Half to even on the digits dropped: above a half rounds up, exactly a half rounds to
        // the even neighbour.
        const auto rest = dropped.find_first_not_of('0', 1);
        // The search for a nonzero digit starts at the second dropped digit, so any such digit
        // after a leading 5 puts the value above half.
        const bool aboveHalf = dropped[0] > '5' || (dropped[0] == '5' && rest != std::string::npos);
        const bool exactlyHalf = dropped[0] == '5' && rest == std::string::npos;
        // For example "0,00015" drops an exact half onto an odd 1, giving 0.0002, while "0,00025"
        // keeps its even 2 and also gives 0.0002.
        if (aboveHalf || (exactlyHalf && raw % 2 == 1))
            ++raw;
    }
    // A negative value may reach one past INT64_MAX, the magnitude of INT64_MIN.
    const unsigned __int128 limit =
        static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
        (n.negative ? 1 : 0);
    if (raw > limit)
        notAFloat(text);
    const auto magnitude = static_cast<std::uint64_t>(raw);
    // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 converts to INT64_MIN.
    return Currency::fromRaw(n.negative ? static_cast<std::int64_t>(0 - magnitude)
                                        : static_cast<std::int64_t>(magnitude));
}

// integer = { " " } [ "+" | "-" ] digit { digit } { " " }
std::int64_t parseInteger(std::string_view text) {
    std::string_view t = trimSpaces(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // After the sign only digits may follow: "", "-", "1.0" and "1e3" all fail.
    if (!allDigits(t))
        notAnInteger(text);
    // The limit is one higher for a negative value, so -9223372036854775808 is accepted.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t mag = 0;
    for (char c : t) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying that mag * 10 + digit stays within the limit.
        if (mag > (limit - digit) / 10)
            notAnInteger(text);
        mag = mag * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
}

// integer = { " " } [ "+" | "-" ] digit { digit } { " " }, within 32 bits
std::int32_t parseInt32(std::string_view text) {
    // A 32-bit overflow goes through the 64-bit parser first, so it reports the same integer error
    // text.
    const std::int64_t v = parseInteger(text);
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        notAnInteger(text);
    return static_cast<std::int32_t>(v);
}

// ---------------------------------------------------------------------------------------------
// SQL literals

std::string sqlQuoted(std::string_view text) {
    std::string out = "'";
    for (char ch : text) {
        out += ch;
        // Each single quote is doubled, the escape inside a quoted SQL literal: a'b becomes
        // 'a''b'.
        if (ch == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Dates and times

std::string formatDate(const Date& d) {
    std::string y = std::to_string(d.year);
    // The year is padded to four digits and the date is written day/month/year.
    while (y.size() < 4)
        y.insert(0, "0");
    return twoDigits(d.day) + "/" + twoDigits(d.month) + "/" + y;
}

std::string formatTime(const Time& t) {
    // Only to the second; the fraction of a Time is not written.
    return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

std::string formatDateTime(const DateTime& dt) {
    return formatDate(dt.date) + " " + formatTime(dt.time);
}

namespace {

bool validDate(const Date& d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    // Gregorian rule: century years are leap years only when divisible by 400.
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int max = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    return d.day <= max;
}

bool readNumber(std::string_view p, std::size_t maxDigits, int& out) {
    // Needs one to maxDigits digits and nothing else, so signs and spaces fail.
    if (!allDigits(p) || p.size() > maxDigits)
        return false;
    out = 0;
    for (char c : p)
        out = out * 10 + (c - '0');
    return true;
}

// date = day "/" month "/" year | year "-" month "-" day
// (day and month of one or two digits, year of up to four)
bool readDate(std::string_view s, Date& d) {
    // Only the fixed ten-character yyyy-mm-dd layout takes this branch; any other text is read as
    // day/month/year.
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        return readNumber(s.substr(0, 4), 4, d.year) && readNumber(s.substr(5, 2), 2, d.month) &&
               readNumber(s.substr(8, 2), 2, d.day) && validDate(d);
    }
    const auto a = s.find('/');
    // Both slashes are required; a third slash lands in the year part and fails the digit check.
    const auto b = a == std::string_view::npos ? a : s.find('/', a + 1);
    if (b == std::string_view::npos)
        return false;
    return readNumber(s.substr(0, a), 2, d.day) &&
           readNumber(s.substr(a + 1, b - a - 1), 2, d.month) &&
           readNumber(s.substr(b + 1), 4, d.year) && validDate(d);
}

// time = hour ":" minute [ ":" second [ ( "," | "." ) digit { digit } ] ]
bool readTime(std::string_view s, Time& t) {
    // The fraction is built onto t.fraction, so t must start from zero.
    t = Time{};
    const auto c1 = s.find(':');
    if (c1 == std::string_view::npos)
        return false;
    const auto c2 = s.find(':', c1 + 1);
    if (!readNumber(s.substr(0, c1), 2, t.hour))
        return false;
    if (c2 == std::string_view::npos) {
        if (!readNumber(s.substr(c1 + 1), 2, t.minute))
            return false;
    } else {
        if (!readNumber(s.substr(c1 + 1, c2 - c1 - 1), 2, t.minute))
            return false;
        std::string_view sec = s.substr(c2 + 1);
        // Either '.' or ',' may start the fraction, whatever decimal separator numbers use.
        const auto point = sec.find_first_of(".,");
        if (point != std::string_view::npos) {
            const std::string_view frac = sec.substr(point + 1);
            // An empty fraction fails, so "12:30:45." is rejected; ",5" counts as 5000
            // ten-thousandths, since missing places are zeros.
            if (!allDigits(frac))
                return false;
            // Ten-thousandths of a second; further digits are dropped.
            for (std::size_t i = 0; i < 4; ++i)
                t.fraction = t.fraction * 10 + (i < frac.size() ? frac[i] - '0' : 0);
            sec = sec.substr(0, point);
        }
        if (!readNumber(sec, 2, t.second))
            return false;
    }
    // Neither hour 24 nor second 60 is accepted.
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

}  // namespace

// date = { " " } ( day "/" month "/" year | year "-" month "-" day ) { " " }
Date parseDate(std::string_view text) {
    Date d;
    if (readDate(trimSpaces(text), d))
        return d;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date");
}

// time = { " " } hour ":" minute [ ":" second [ ( "," | "." ) digit { digit } ] ] { " " }
Time parseTime(std::string_view text) {
    Time t;
    if (readTime(trimSpaces(text), t))
        return t;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid time");
}

// date-time = { " " } date [ ( " " | "T" ) { " " } time ] { " " }
DateTime parseDateTime(std::string_view text) {
    const std::string_view s = trimSpaces(text);
    DateTime dt;
    // The first space or 'T' splits date from time, and extra spaces before the time are trimmed;
    // with neither, the text is a date alone and the time stays midnight.
    const auto space = s.find_first_of(" T");
    bool ok = readDate(s.substr(0, space), dt.date);
    if (ok && space != std::string_view::npos)
        ok = readTime(trimSpaces(s.substr(space + 1)), dt.time);
    if (ok)
        return dt;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date and time");
}

// Reads an optional sign, then digits with at most one of the given separators, into an integer
// and its count of decimals: "-12,50" with "," gives value -1250 and scale 2. It returns false
// without touching value or scale for another character, a second separator, more than 18
// decimals, or digits beyond the int64 range.
bool parseExactDecimal(std::string_view text, std::string_view separators, std::int64_t& value,
                       int& scale) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t v = 0;
    int decimals = 0;
    bool mark = false;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10 || decimals >= 18)
                return false;
            v = v * 10 + d;
            digits = true;
            if (mark)
                ++decimals;
        } else if (!mark && separators.find(c) != std::string_view::npos) {
            mark = true;
        } else {
            return false;
        }
    }
    // A lone sign or separator has no digits and fails, while "5," reads as 5 with scale 0.
    if (!digits)
        return false;
    value = negative ? -v : v;
    scale = decimals;
    return true;
}

}  // namespace tarvento
