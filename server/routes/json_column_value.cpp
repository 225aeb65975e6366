/*
 * Converts one JSON member into the value that a column of a given type receives. Null gives a
 * database null, and objects and arrays are taken only by text columns, as their JSON text. Each
 * column type then accepts the JSON kinds its case lists. Every other combination reaches
 * cannotTake, which throws with the column, its type name and the JSON text.
 */
#include "server/routes/json_column_value.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "common/text.h"
#include "server/base64.h"
#include "server/params.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void cannotTake(std::string_view column, db::FieldType type, const Json& value) {
    throw std::invalid_argument("A coluna " + std::string(column) + " (" + db::fieldTypeName(type) +
                                ") não aceita o valor " + value.dump());
}

// An exact decimal from number text with "." or "," as decimal point and no exponent; false for
// any other text (the caller then reads it as a float).
bool exactDecimal(std::string_view text, db::Decimal& out) {
    // Both "." and "," are accepted as the decimal point, so "12.5" and "12,5" give the same
    // decimal.
    return parseExactDecimal(text, ".,", out.value, out.scale);
}

// Number text of a JSON string: "." as in JSON itself, or the regional ",".
long double floatOfText(const std::string& text) {
    try {
        // The "." form is tried first. "12,5" fails that parse and succeeds with ","; text that
        // both refuse throws from the second attempt.
        return parseFloat(text, '.');
    } catch (const std::invalid_argument&) {
        return parseFloat(text, ',');
    }
}

}  // namespace

db::Value jsonColumnValue(std::string_view column, db::FieldType type, const Json& v) {
    if (v.is_null())
        return db::Null{};
    if (v.is_object() || v.is_array()) {
        if (type == db::FieldType::VarChar || type == db::FieldType::Char ||
            type == db::FieldType::TextBlob)
            return v.dump();
        cannotTake(column, type, v);
    }
    switch (type) {
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::BigInt:
            if (v.is_number_integer()) {
                // An unsigned number above the largest int64, e.g. 9223372036854775808, would wrap
                // in get<int64_t>, so its text is passed to parseInteger instead.
                if (v.is_number_unsigned() &&
                    v.get<std::uint64_t>() >
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return parseInteger(v.dump());  // refused with the usual message
                return v.get<std::int64_t>();
            }
            if (v.is_string())
                return parseInteger(v.get<std::string>());
            // true and false are stored as a bool value, not as 1 or 0.
            if (v.is_boolean())
                return v.get<bool>();
            return parseInteger(v.dump());  // a number with decimals is refused
        case db::FieldType::Float:
        case db::FieldType::Double:
            // Signed integers stay exact as int64. Unsigned ones and fractions go through double,
            // so integers above 2^53 may be rounded.
            if (v.is_number_integer() && !v.is_number_unsigned())
                return v.get<std::int64_t>();
            if (v.is_number())
                return static_cast<long double>(v.get<double>());
            if (v.is_string())
                return floatOfText(v.get<std::string>());
            if (v.is_boolean())
                return v.get<bool>();
            break;
        case db::FieldType::Numeric: {
            if (v.is_boolean())
                return v.get<bool>();
            // A JSON number is read from its text, so 12.5 is exactly 12.5.
            const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
            db::Decimal d;
            // Text with an exponent is not an exact decimal and falls back to a float, e.g. 1e300,
            // which dumps as "1e+300".
            if (exactDecimal(text, d))
                return d;
            return floatOfText(text);
        }
        case db::FieldType::Boolean:
            if (v.is_boolean())
                return v.get<bool>();
            // Any nonzero number is true, so 0 and 0.0 give false and 0.5 gives true.
            if (v.is_number())
                return v.get<double>() != 0;
            if (v.is_string())
                return parseBoolean(v.get<std::string>());
            break;
        case db::FieldType::Char:
        case db::FieldType::VarChar:
        case db::FieldType::TextBlob:
            return v.is_string() ? v.get<std::string>() : v.dump();
        case db::FieldType::Date:
            if (v.is_string()) {
                const std::string text = v.get<std::string>();
                // A timestamp text is accepted too and gives its date part, with the time dropped.
                try {
                    return parseDate(text);
                } catch (const std::invalid_argument&) {
                    return parseDateTime(text).date;
                }
            }
            break;
        case db::FieldType::Time:
            if (v.is_string())
                return parseTime(v.get<std::string>());
            break;
        case db::FieldType::Timestamp:
            if (v.is_string())
                return parseDateTime(v.get<std::string>());
            break;
        case db::FieldType::BinaryBlob:
            if (v.is_string()) {
                if (auto bytes = base64Decode(v.get<std::string>()))
                    return db::Bytes{*bytes};
                // Text that is not base64 gets its own message rather than the generic refusal.
                throw std::invalid_argument("A coluna " + std::string(column) +
                                            " espera um texto em base64");
            }
            break;
        // A column of unknown type takes only a string, stored as text.
        case db::FieldType::Unknown:
            if (v.is_string())
                return v.get<std::string>();
            break;
    }
    cannotTake(column, type, v);
}

}  // namespace tarvento::server
