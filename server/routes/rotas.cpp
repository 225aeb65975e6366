#include "server/routes/rotas.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "db/query.h"
#include "server/ascii.h"
#include "server/routes/json_column_value.h"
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
                f.set(jsonColumnValue(f.name(), f.type(), *member));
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
