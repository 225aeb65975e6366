#pragma once
// How request parameters enter the sales events' SQL text. The statements are built as text, so
// nothing a client sends goes into them unchecked: a parameter that stands for a number is
// parsed as one and written back in decimal, a name that stands for a column must be a column of
// the tables the statement searches, and any other text goes in as a string literal. A refusal
// throws std::invalid_argument before the statement is built, so the request fails with status
// 500 and a message naming the parameter, and nothing runs on the database.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "server/params.h"

namespace tarvento::sales {

// A parameter that stands for a number: an integer (blanks around and a sign allowed) that fits
// 64 bits. Anything else, empty text included, is refused with a message naming the parameter.
std::int64_t numberParam(const server::Params& params, std::string_view name);

// A parameter read as a whole number the way the parameter list converts it: absent or empty
// gives 0; other text must be an integer within 32 bits, or it fails with the parameter list's
// conversion error ("'x' is not a valid integer value").
std::int32_t wholeParam(const server::Params& params, std::string_view name);

// Checks that `column` (the value of the parameter `paramName`) names a column of one of
// `tables`, as an unquoted identifier would: "desc_custo", or qualified by one of the tables,
// "custo.desc_custo"; letters fold to upper case as the database folds them. Looks the name up
// in the database's catalogue with bound parameters. Throws std::invalid_argument naming the
// parameter when the text is not such a name.
void requireColumnOf(db::Connection& connection, std::initializer_list<std::string_view> tables,
                     std::string_view column, std::string_view paramName);

}  // namespace tarvento::sales
