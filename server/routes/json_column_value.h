#pragma once
// The value a JSON member gives a table column, converted by the column's type. Every route that
// writes rows from client JSON reads values this way, and the row-set JSON reads back the same:
// numbers (JSON numbers or number text with "." or ","), true/false, text, "dd/mm/yyyy" dates,
// "hh:mm:ss" times, "dd/mm/yyyy hh:mm:ss" timestamps (the ISO forms are accepted too) and
// base64 text for binary blobs.

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/value.h"

namespace tarvento::server {

// Throws std::invalid_argument naming the column when the value does not fit its type (text in
// a date column, a fraction in an integer column, an object in a number column).
db::Value jsonColumnValue(std::string_view column, db::FieldType type,
                          const nlohmann::ordered_json& value);

}  // namespace tarvento::server
