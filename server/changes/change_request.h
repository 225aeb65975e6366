#pragma once
// The body of a change-apply request: batches of row changes, each batch on one table.
//
//   {"batches": [
//     {"table": "CLIENTE", "keys": ["ID_CLIENTE"], "sequence": "ID_CLIENTE",
//      "rows": [
//        {"action": "insert", "values": {"NOME_CLIENTE": "Ana", "REGIAO_CLIENTE": null}},
//        {"action": "update", "key": [7], "values": {"NOME_CLIENTE": "Bia"}},
//        {"action": "delete", "key": [7]}
//      ]}
//   ]}
//
// Reading checks the shape only: member names and types, actions, key counts and that every
// table and column name is a plain identifier (names reach SQL text, so nothing else may pass).
// Whether the names exist is checked against the database before any row is applied. Values stay
// JSON until the column types are known.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvento::server {

enum class ChangeAction { Insert, Update, Delete };

struct ChangeRow {
    ChangeAction action = ChangeAction::Insert;
    std::vector<nlohmann::ordered_json> key;  // update and delete: one value per key column
    std::vector<std::pair<std::string, nlohmann::ordered_json>> values;  // in the client's order
    std::string where;  // "batches[0].rows[2]", for messages
};

struct ChangeBatch {
    std::string table;              // as the client named it
    std::vector<std::string> keys;  // key column names, in the order of each row's key
    std::string sequence;           // the column the database fills on insert; may be empty
    std::vector<ChangeRow> rows;
    std::string where;  // "batches[0]"
};

struct ChangeRequest {
    std::vector<ChangeBatch> batches;
};

// Reads a change-apply body. Throws RequestError (400) saying what is wrong and where: text that
// is not JSON, a missing or mistyped member, a member the format does not have, an unknown action,
// a missing key or one with the wrong number of values, a name that is not a plain identifier.
ChangeRequest parseChangeRequest(std::string_view body);

// Throws RequestError (400) "Corpo inválido em <where>: <why>", `where` naming the member
// ("batches[0].rows[2].values.NOME_CLIENTE").
[[noreturn]] void refuseChange(const std::string& where, const std::string& why);

}  // namespace tarvento::server
