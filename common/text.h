#pragma once
// Text forms of numbers and dates as the server's users see them: Brazilian regional settings
// (decimal separator ",", dates dd/mm/yyyy, times hh:nn:ss) unless a caller asks for ".".
// Every other module formats and parses numbers and dates through these functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/currency.h"
#include "common/datetime.h"

namespace tarvento {

// General format: up to 15 significant digits, no trailing zeros, switching to the exponent
// form ("1,23E-5", "1E15") exactly where the general format does.
std::string formatFloat(long double value, char decimalSeparator = ',');

// Currency in the general format (at most four decimals, no trailing zeros).
std::string formatCurrency(Currency value, char decimalSeparator = ',');

// Exact decimal text of a scaled integer (value / 10^scale), no trailing zeros.
std::string formatScaled(std::int64_t value, int scale, char decimalSeparator = ',');

// Regional parsing. Leading and trailing blanks are allowed.
// Throws std::invalid_argument "'<text>' is not a valid floating point value".
long double parseFloat(std::string_view text, char decimalSeparator = ',');
// Throws std::invalid_argument "'<text>' is not a valid integer value".
std::int64_t parseInteger(std::string_view text);

std::string formatDate(const Date& d);          // dd/mm/yyyy
std::string formatTime(const Time& t);          // hh:nn:ss
std::string formatDateTime(const DateTime& dt); // dd/mm/yyyy hh:nn:ss

// Accepts "dd/mm/yyyy", "dd/mm/yyyy hh:nn[:ss]" and the ISO forms "yyyy-mm-dd[ hh:nn:ss]".
// Throws std::invalid_argument "'<text>' is not a valid date" / "... valid time" /
// "... valid date and time".
Date parseDate(std::string_view text);
Time parseTime(std::string_view text);
DateTime parseDateTime(std::string_view text);

}  // namespace tarvento
