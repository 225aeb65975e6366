/*
 * Carries out the generic requests: decoding a client's statement, answering a SELECT as row-set
 * JSON or as a dataset document, and writing or deleting one row named by table, key column and
 * key value. genericWrite finds the row with a SELECT and flags the columns. Then, inside a try,
 * it assigns each matching JSON member through assignRegional, posts, and answers the table's
 * greatest key; any error after the lookup becomes the answer text. datasetDocument writes the
 * column descriptions first, then each row's values through appendDocumentValue and its ISO date
 * and time helpers.
 */
#include "server/routes/generic_request.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "db/query.h"
#include "server/ascii.h"
#include "server/base64.h"
#include "server/routes/row_set_json.h"
#include "server/routes/sql_name.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

// utf8 = { %x00-7F | lead tail }, where lead is %xC2-DF, %xE0-EF or %xF0-F4 followed by one, two
// or three bytes %x80-BF, never an overlong form, a surrogate or beyond U+10FFFF.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused, e.g. a lone E2 as the last byte.
        if (i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits to the code point.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Three- and four-byte overlong forms, surrogates and points past U+10FFFF are caught only
        // after decoding: E0 80 80 gives 0, below 0x800; ED A0 80 gives 0xD800; F4 90 80 80 gives
        // 0x110000.
        if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return false;
        i += n;
    }
    return true;
}

// The text of a JSON value as the conversions read it: a string's content, otherwise the value
// written as JSON (12.5, true, ...).
std::string valueText(const Json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// Exact decimal of text with the regional "," and no exponent; false for any other form.
bool regionalDecimal(std::string_view text, db::Decimal& out) {
    return parseExactDecimal(text, ",", out.value, out.scale);
}

// The day a time alone stands on when it is stored in a timestamp column.
constexpr Date kTimeOnlyDay{1899, 12, 30};

// Assigns a JSON member to a column, converted by the column's type with the regional settings.
void assignRegional(const db::Field& field, const Json& v) {
    if (v.is_null()) {
        field.setNull();
        return;
    }
    const std::string text = valueText(v);
    switch (field.type()) {
        case db::FieldType::VarChar:
        case db::FieldType::TextBlob:
            field.set(text);
            return;
        case db::FieldType::SmallInt:
        case db::FieldType::Integer: {
            std::int64_t n = 0;
            // Text the integer parse refuses with std::invalid_argument stores 0 in the column
            // instead of failing the write; other exceptions pass on.
            try {
                n = parseInt32(text);
            } catch (const std::invalid_argument&) {
            }
            field.set(n);
            return;
        }
        case db::FieldType::BigInt: {
            std::int64_t n = 0;
            // Same rule as above: text refused with std::invalid_argument stores 0.
            try {
                n = parseInteger(text);
            } catch (const std::invalid_argument&) {
            }
            field.set(n);
            return;
        }
        case db::FieldType::Boolean:
            // Only a JSON true or false changes the column.
            if (v.is_boolean())
                field.set(v.get<bool>());
            return;
        case db::FieldType::Float:
        case db::FieldType::Double:
            field.set(parseFloat(text, ','));
            return;
        case db::FieldType::Numeric: {
            const long double f = parseFloat(text, ',');  // refuses "12.5" with the usual message
            db::Decimal d;
            // The float parse above runs only so that refused text throws. The value stored is the
            // exact decimal when regionalDecimal accepts the text, such as "12,50", and the float
            // otherwise.
            if (regionalDecimal(text, d))
                field.set(d);
            else
                field.set(f);
            return;
        }
        case db::FieldType::Date:
            field.set(parseDate(text));
            return;
        case db::FieldType::Time:
            field.set(parseTime(text));
            return;
        case db::FieldType::Timestamp:
            // A timestamp column takes the time of the text, on the day a time alone stands
            // on; a text with a date part is not a time and is refused.
            field.set(DateTime{kTimeOnlyDay, parseTime(text)});
            return;
        case db::FieldType::BinaryBlob:
            // Text that is not base64 fails the whole write, with a message naming the column.
            if (auto bytes = base64Decode(text)) {
                field.set(db::Bytes{std::move(*bytes)});
                return;
            }
            throw std::invalid_argument("The value of field \"" + field.name() +
                                        "\" is not base64 text");
        // These types have no regional conversion and end in the error below.
        case db::FieldType::Char:
        case db::FieldType::Unknown:
            break;
    }
    throw std::invalid_argument("Cannot find type for field \"" + field.name() + "\"");
}

// Names of the column types in the dataset document.
const char* documentTypeName(db::FieldType t) {
    switch (t) {
        case db::FieldType::SmallInt:
            return "smallint";
        case db::FieldType::Integer:
            return "integer";
        case db::FieldType::BigInt:
            return "bigint";
        case db::FieldType::Float:
            return "float";
        case db::FieldType::Double:
            return "double";
        case db::FieldType::Numeric:
            return "numeric";
        case db::FieldType::Boolean:
            return "boolean";
        case db::FieldType::Char:
            return "char";
        case db::FieldType::VarChar:
            return "varchar";
        case db::FieldType::TextBlob:
            return "text";
        case db::FieldType::BinaryBlob:
            return "binary";
        case db::FieldType::Date:
            return "date";
        case db::FieldType::Time:
            return "time";
        case db::FieldType::Timestamp:
            return "timestamp";
        case db::FieldType::Unknown:
            break;
    }
    return "unknown";
}

// Writes v in decimal with leading zeros up to width, and keeps longer numbers whole: 7 at width 2
// gives "07", and 12345 at width 4 gives "12345".
void appendPadded(std::string& out, int v, int width) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, width - (r.ptr - buf))), '0');
    out.append(buf, r.ptr);
}

void appendIsoDate(std::string& out, const Date& d) {
    appendPadded(out, d.year, 4);
    out += '-';
    appendPadded(out, d.month, 2);
    out += '-';
    appendPadded(out, d.day, 2);
}

// Writes hh:mm:ss followed by the fraction padded to four digits, so a fraction of 50 is written
// ".0050".
void appendIsoTime(std::string& out, const Time& t) {
    appendPadded(out, t.hour, 2);
    out += ':';
    appendPadded(out, t.minute, 2);
    out += ':';
    appendPadded(out, t.second, 2);
    out += '.';
    appendPadded(out, t.fraction, 4);
}

// A value in the dataset document: exact and lossless where the column allows it.
void appendDocumentValue(std::string& out, const db::Value& value, db::FieldType type) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            char buf[64];
            if constexpr (std::is_same_v<T, db::Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
            } else if constexpr (std::is_same_v<T, long double>) {
                // JSON has no NaN or infinity, so a non-finite value is written as null.
                if (!std::isfinite(x)) {
                    out += "null";
                } else if (type == db::FieldType::Float) {
                    out.append(buf,
                               std::to_chars(buf, buf + sizeof buf, static_cast<float>(x)).ptr);
                } else {
                    out.append(buf,
                               std::to_chars(buf, buf + sizeof buf, static_cast<double>(x)).ptr);
                }
            } else if constexpr (std::is_same_v<T, db::Decimal>) {
                // Every decimal of the column's scale, so 12.50 stays 12.50.
                const bool negative = x.value < 0;
                // The magnitude is taken in unsigned arithmetic so that negating the most negative
                // 64-bit value does not overflow.
                const unsigned long long mag = negative
                                                   ? 0ULL - static_cast<unsigned long long>(x.value)
                                                   : static_cast<unsigned long long>(x.value);
                std::string digits(buf, std::to_chars(buf, buf + sizeof buf, mag).ptr);
                // Zeros are prefixed until at least one digit stands before the point. Value 5 at
                // scale 2 becomes "005", then "0", "." and "05", written 0.05; value 1250 at scale
                // 2 gives 12.50.
                if (static_cast<int>(digits.size()) <= x.scale)
                    digits.insert(0, static_cast<std::size_t>(x.scale + 1) - digits.size(), '0');
                if (negative)
                    out += '-';
                out.append(digits, 0, digits.size() - static_cast<std::size_t>(x.scale));
                if (x.scale > 0) {
                    out += '.';
                    out.append(digits, digits.size() - static_cast<std::size_t>(x.scale));
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += '"';
                appendEscapedText(out, x);
                out += '"';
            } else if constexpr (std::is_same_v<T, db::Bytes>) {
                out += '"';
                out += base64Encode(x.data);
                out += '"';
            } else if constexpr (std::is_same_v<T, Date>) {
                out += '"';
                appendIsoDate(out, x);
                out += '"';
            } else if constexpr (std::is_same_v<T, Time>) {
                out += '"';
                appendIsoTime(out, x);
                out += '"';
            } else {
                out += '"';
                appendIsoDate(out, x.date);
                out += 'T';
                appendIsoTime(out, x.time);
                out += '"';
            }
        },
        value);
}

}  // namespace

std::string decodeRequestSql(std::string_view text, bool encoded) {
    if (!encoded)
        return std::string(text);
    // Line breaks are dropped before decoding, since base64 text may arrive wrapped over several
    // lines.
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            compact += c;
    // When decoding fails or the bytes are not UTF-8, the text is answered as it arrived, line
    // breaks included.
    if (auto decoded = base64Decode(compact); decoded && isUtf8(*decoded))
        return *decoded;
    return std::string(text);
}

std::string genericQuery(db::Connection& connection, std::string_view sql) {
    db::Query query(connection, std::string(sql));
    // Forward-only reading is enough, because the rows are written out in one pass.
    query.setUnidirectional(true);
    query.open();
    std::string out;
    appendRowSetJson(query, out, ColumnNameCase::AsReported);
    return out;
}

std::string genericWrite(db::Connection& connection, std::string_view tabela,
                         std::string_view chave, std::string_view registro, std::string_view json) {
    // These checks and the lookup run outside the try below, so their failures throw to the caller
    // instead of becoming the answer.
    requirePlainIdentifier(tabela, "tabela");
    requirePlainIdentifier(chave, "chave");
    const std::string table(tabela);
    const std::string key(chave);
    db::Query query(connection,
                    "SELECT * FROM " + table + " where " + key + " = " + std::string(registro));
    query.open();

    // The column named exactly as the key is the database's: it finds the row and is never
    // assigned. A key named in another letter case still finds the row, but its column takes
    // whatever the JSON holds for it.
    int protectedIndex = -1;
    for (int i = 0; i < query.fieldCount(); ++i) {
        const db::Field f = query.field(i);
        if (f.name() == key)
            protectedIndex = i;
        f.setUsage(true, iequals(f.name(), key));
    }

    try {
        Json row;
        try {
            row = Json::parse(json);
        } catch (const Json::parse_error&) {
            throw std::invalid_argument(std::string(kJsonValueUninformed));
        }
        if (!row.is_object())
            throw std::invalid_argument("JSON value is not an object.");

        // No row for the key means an insert; otherwise the row the opened query stands on is
        // edited.
        if (query.isEmpty())
            query.append();
        else
            query.edit();
        for (int i = 0; i < query.fieldCount(); ++i) {
            if (i == protectedIndex)
                continue;
            const db::Field f = query.field(i);
            // Members are found by exact name, so a member that differs only in letter case is
            // ignored and its column is not assigned.
            auto member = row.find(f.name());
            if (member == row.end())
                continue;
            assignRegional(f, *member);
        }
        query.post();
        // The query is closed before it is reused for the second statement.
        query.close();

        // The answer is the greatest key in the table after the post, whichever row this request
        // wrote: with keys 41 and 42 present, an update of row 41 still answers 42.
        query.setSql("SELECT MAX(" + key + ") FROM " + table);
        query.open();
        return query.field(0).asString();
    } catch (const std::exception& e) {
        // From the JSON parse on, the message of any exception is returned as the answer rather
        // than thrown.
        return e.what();
    }
}

std::string genericDelete(db::Connection& connection, std::string_view tabela,
                          std::string_view chave, std::string_view registro) {
    // Unlike genericWrite, the identifier checks run inside the try, so a bad name is answered as
    // text too.
    try {
        requirePlainIdentifier(tabela, "tabela");
        requirePlainIdentifier(chave, "chave");
        db::Query query(connection, "DELETE from " + std::string(tabela) + " where " +
                                        std::string(chave) + " = " + std::string(registro));
        query.exec();
        return "OK";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string datasetDocument(db::Connection& connection, std::string_view sql) {
    db::Query query(connection, std::string(sql));
    query.setUnidirectional(true);
    query.open();

    // The document has the form {"columns":[{name,type,size,scale},...],"rows":[[values],...]},
    // with each row an array in column order.
    std::string out = "{\"columns\":[";
    // The fields are gathered once and read again for every row.
    std::vector<db::Field> fields;
    for (int i = 0; i < query.fieldCount(); ++i) {
        const db::Field f = query.field(i);
        fields.push_back(f);
        if (i > 0)
            out += ',';
        out += "{\"name\":\"";
        appendEscapedText(out, f.name());
        out += "\",\"type\":\"";
        out += documentTypeName(f.type());
        out += "\",\"size\":";
        out += std::to_string(f.size());
        out += ",\"scale\":";
        out += std::to_string(f.scale());
        out += '}';
    }
    out += "],\"rows\":[";
    // A result without rows leaves "rows" empty; firstRow only places the commas.
    for (bool firstRow = true; !query.eof(); query.next(), firstRow = false) {
        if (!firstRow)
            out += ',';
        out += '[';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            appendDocumentValue(out, fields[i].value(), fields[i].type());
        }
        out += ']';
    }
    out += "]}";
    return out;
}

}  // namespace tarvento::server
