#include "server/routes/rotas.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "db/query.h"
#include "server/ascii.h"
#include "server/base64.h"
#include "server/params.h"
#include "server/routes/row_set_json.h"
#include "server/routes/sql_name.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

Json parseObject(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw std::invalid_argument(std::string("O corpo não é um JSON válido: ") + e.what());
    }
    if (!doc.is_object())
        throw std::invalid_argument("O corpo não é um objeto JSON");
    return doc;
}

// The first member whose name equals `name` without regard to letter case, in document order.
const Json* findMember(const Json& object, std::string_view name) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (iequals(it.key(), name))
            return &it.value();
    return nullptr;
}

std::int32_t keyOf(const Json& object, std::string_view name) {
    const Json* member = findMember(object, name);
    const std::string text = member ? member->dump() : "null";
    if (text == "null" || text == "-1")
        return -1;
    return parseInt32(text);
}

[[noreturn]] void cannotTake(const db::Field& field, const Json& value) {
    throw std::invalid_argument("A coluna " + field.name() + " (" +
                                db::fieldTypeName(field.type()) + ") não aceita o valor " +
                                value.dump());
}

// An exact decimal from number text with "." or "," as decimal point and no exponent; false for
// any other text (the caller then reads it as a float).
bool exactDecimal(std::string_view text, db::Decimal& out) {
    return parseExactDecimal(text, ".,", out.value, out.scale);
}

// Number text of a JSON string: "." as in JSON itself, or the regional ",".
long double floatOfText(const std::string& text) {
    try {
        return parseFloat(text, '.');
    } catch (const std::invalid_argument&) {
        return parseFloat(text, ',');
    }
}

// The value a JSON member gives a column, converted by the column's type. The row-set JSON of
// Get reads back the same way: numbers, true/false, text, "dd/mm/yyyy" dates, "hh:mm:ss" times,
// "dd/mm/yyyy hh:mm:ss" timestamps (the ISO forms are accepted too) and base64 blobs.
db::Value columnValue(const db::Field& field, const Json& v) {
    if (v.is_null())
        return db::Null{};
    if (v.is_object() || v.is_array()) {
        if (field.type() == db::FieldType::VarChar || field.type() == db::FieldType::Char ||
            field.type() == db::FieldType::TextBlob)
            return v.dump();
        cannotTake(field, v);
    }
    switch (field.type()) {
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::BigInt:
            if (v.is_number_integer()) {
                if (v.is_number_unsigned() &&
                    v.get<std::uint64_t>() >
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return parseInteger(v.dump());  // refused with the usual message
                return v.get<std::int64_t>();
            }
            if (v.is_string())
                return parseInteger(v.get<std::string>());
            if (v.is_boolean())
                return v.get<bool>();
            return parseInteger(v.dump());  // a number with decimals is refused
        case db::FieldType::Float:
        case db::FieldType::Double:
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
            if (exactDecimal(text, d))
                return d;
            return floatOfText(text);
        }
        case db::FieldType::Boolean:
            if (v.is_boolean())
                return v.get<bool>();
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
                throw std::invalid_argument("A coluna " + field.name() +
                                            " espera um texto em base64");
            }
            break;
        case db::FieldType::Unknown:
            if (v.is_string())
                return v.get<std::string>();
            break;
    }
    cannotTake(field, v);
}

}  // namespace

std::string TRotas::Get(db::Connection& connection, std::string_view sql) {
    db::Query query(connection, std::string(sql));
    query.setUnidirectional(true);
    query.open();
    std::string out;
    if (appendRowSetJson(query, out, ColumnNameCase::Lower) == 0)
        return std::string(kTabelaVazia);
    return out;
}

std::int32_t TRotas::GetIDJson(std::string_view json, std::string_view chave) {
    return keyOf(parseObject(json), chave);
}

std::string TRotas::Post(db::Connection& connection, std::string_view tabela,
                         std::string_view json) {
    // What the request cannot be made of fails it: bad name, bad body, bad key, unknown table.
    requirePlainIdentifier(tabela, "tabela");
    const std::string table(tabela);
    const std::string keyName = "ID_" + table;
    const Json row = parseObject(json);
    const std::int32_t key = keyOf(row, keyName);

    db::Query query(connection, "SELECT * FROM " + table + " where " + keyName + " = '" +
                                    std::to_string(key) + "'");
    query.open();
    // Every column is written except the key, which finds the row and is the database's to fill.
    int keyIndex = -1;
    for (int i = 0; i < query.fieldCount(); ++i) {
        const db::Field f = query.field(i);
        const bool isKey = iequals(f.name(), keyName);
        if (isKey)
            keyIndex = i;
        f.setUsage(true, isKey);
    }

    // What the database refuses is the answer.
    try {
        if (key == -1 || query.eof())
            query.append();
        else
            query.edit();
        for (int i = 0; i < query.fieldCount(); ++i) {
            if (i == keyIndex)
                continue;
            const db::Field f = query.field(i);
            if (const Json* member = findMember(row, f.name()))
                f.set(columnValue(f, *member));
        }
        query.post();
        // An insert answers the key the database gave this very row (never the table's greatest
        // key, which may already be a concurrent client's row).
        if (key == -1) {
            if (keyIndex < 0)
                throw db::DbError("A tabela " + table + " não tem a coluna " + keyName);
            return std::to_string(query.field(keyIndex).asInteger());
        }
        return std::to_string(key);
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TRotas::Delete(db::Connection& connection, std::string_view tabela, std::int32_t id) {
    try {
        requirePlainIdentifier(tabela, "tabela");
        const std::string table(tabela);
        db::Query query(connection,
                        "DELETE from " + table + " where ID_" + table + " = " + std::to_string(id));
        query.exec();
        return "OK";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace tarvento::server
