#pragma once
// Text forms of numbers and dates as the server's users see them: Brazilian regional settings
// (decimal separator ",", thousands separator ".", dates dd/mm/yyyy, times hh:nn:ss) unless a
// caller asks for "." (hand-built JSON replies, formula evaluation). Every other module formats
// and parses numbers and dates through these functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/currency.h"
#include "common/datetime.h"

namespace tarvento {

// General format: the value rounded to 15 significant digits, a leading "-" when negative, no
// thousands separators, no trailing zeros, no separator when whole. Plain form when the rounded
// magnitude is at least 0.0001 and has at most 15 integer digits ("0,000123", "123456,5"),
// otherwise one digit, the fraction if any and "E" with the exponent ("1,23E-5", "1E15").
// Not-a-number and infinities read "NAN", "INF" and "-INF".
std::string formatFloat(long double value, char decimalSeparator = ',');

// Currency in the general format: its digits with at most four decimals, no trailing zeros.
std::string formatCurrency(Currency value, char decimalSeparator = ',');

// Exact decimal text of a scaled integer (value / 10^scale), no trailing zeros.
std::string formatScaled(std::int64_t value, int scale, char decimalSeparator = ',');

// Number pattern made of "0" (a digit always written), "#" (a digit written only when
// significant), "." (where the decimal separator goes) and "," (group the integer digits by
// thousands): "#0.00" gives "1234,57", ",00" gives "1.234" and "05", "00" gives "07".
// The value is first rounded to 15 significant digits, then half away from zero at the last
// decimal of the pattern, so 2.675 with "#0.00" gives "2,68" and -0.125 gives "-0,13".
// An empty pattern gives the general format, and so does a value of 10^18 or more.
// Throws std::invalid_argument for a pattern with any other character.
std::string formatPattern(long double value, std::string_view pattern, char decimalSeparator = ',',
                          char thousandsSeparator = '.');

// Regional parsing. Blanks around the number are allowed; thousands separators are not.
// Throws std::invalid_argument "'<text>' is not a valid floating point value".
long double parseFloat(std::string_view text, char decimalSeparator = ',');
// The same grammar as parseFloat, read exactly and rounded half to even at the fourth decimal.
// Throws std::invalid_argument "'<text>' is not a valid floating point value", also when the
// value is outside the currency range.
Currency parseCurrency(std::string_view text, char decimalSeparator = ',');
// An exact decimal read from number text: an optional sign, digits with at most one decimal
// mark (any character of `separators`), blanks around; no exponent, at most 18 decimals and a
// value that fits 64 bits. Gives false for any other text, so that callers can fall back to a
// floating-point reading.
// exact = { " " } [ "+" | "-" ] ( digit { digit } [ sep { digit } ] | sep digit { digit } ) { " " }
bool parseExactDecimal(std::string_view text, std::string_view separators, std::int64_t& value,
                       int& scale);
// Throws std::invalid_argument "'<text>' is not a valid integer value", also out of range.
std::int64_t parseInteger(std::string_view text);
// parseInteger limited to 32 bits, with the same message out of range.
std::int32_t parseInt32(std::string_view text);

// A text as an SQL string literal: in single quotes, inner single quotes doubled, so that the
// text stays one value whatever it holds.
std::string sqlQuoted(std::string_view text);

std::string formatDate(const Date& d);           // dd/mm/yyyy
std::string formatTime(const Time& t);           // hh:nn:ss
std::string formatDateTime(const DateTime& dt);  // dd/mm/yyyy hh:nn:ss

// Accepts "dd/mm/yyyy", "dd/mm/yyyy hh:nn[:ss[,zzz]]" and the ISO forms "yyyy-mm-dd[ hh:nn:ss]"
// (day and month may have one digit; the fraction of a second may use "," or ".").
// Throws std::invalid_argument "'<text>' is not a valid date" / "... valid time" /
// "... valid date and time".
Date parseDate(std::string_view text);
Time parseTime(std::string_view text);
DateTime parseDateTime(std::string_view text);

}  // namespace tarvento
