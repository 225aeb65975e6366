#pragma once
// The JSON text of a result set that the apps parse: "[" rows joined by ", " "]", each row
// "{" columns joined by ", " "}", each column "\"name\": value". Rows are written straight from
// the query into one output string; nothing is built in between, so a large result costs one
// pass and the memory of its text.
//
// Values by kind: NULL is null; integers are their digits; floats and exact decimals are in the
// general format with "." (15 significant digits, "E" for very large or small magnitudes);
// booleans are true/false; text is quoted and escaped (see appendEscapedText); dates are
// "dd/mm/yyyy", times "hh:mm:ss", timestamps "dd/mm/yyyy hh:mm:ss"; binary blobs are quoted
// base64 in lines of 76 characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/query.h"
#include "db/value.h"

namespace tarvento::server {

// How column names become JSON keys: lower-cased (the generic routes), or as the database
// reports them (the generic request, where ordinary Firebird columns are upper case).
enum class ColumnNameCase { Lower, AsReported };

// Appends the row-set JSON of the rows of an open query, from its current row to its last, and
// returns how many rows were written. Appends nothing and returns 0 when the query is at its
// end. Works on a unidirectional (streaming) query.
std::size_t appendRowSetJson(db::Query& query, std::string& out, ColumnNameCase names);

// Appends one column value as the row-set JSON writes it.
void appendJsonValue(std::string& out, const db::Value& value);

// Appends UTF-8 text escaped for a quoted value, so that the result is plain ASCII:
//   backspace, tab, line feed, form feed, carriage return  ->  \b \t \n \f \r
//   double quote, backslash                                ->  \" \\ .
//   "/"                                                    ->  as is, but "\/" right after "<"
//   A-Z a-z 0-9, blank, @ ! $ ' ( ) * - . _                ->  as is
//   anything else                                          ->  \uXXXX (upper-case hex of each
//                                                              UTF-16 code unit, so a character
//                                                              outside the basic plane is a
//                                                              surrogate pair)
// A byte that is not part of valid UTF-8 is written as U+FFFD.
void appendEscapedText(std::string& out, std::string_view utf8);

// Appends the base64 of bytes (standard alphabet, "=" padding) in lines of 76 characters, each
// line break written as the two escapes \r\n.
void appendBase64Lines(std::string& out, std::string_view bytes);

// The general format of an exact decimal (value x 10^-scale) with "." as decimal point, rounded
// on its own digits: 15 significant digits (a dropped "5" rounds away from zero), no trailing
// zeros, the "E" form below 0.0001 and from 10^15 on. 12.50 gives "12.5", 0.000001 gives "1E-6".
std::string formatExactGeneral(std::int64_t value, int scale);

// The general format of a float with "." as decimal point, exactly as formatFloat(value, '.')
// writes it; quicker for the values columns hold (a float or double widened).
std::string formatGeneralFloat(long double value);

}  // namespace tarvento::server
