/*
 * Turns a change-apply JSON body into a ChangeRequest, refusing with a 400 at the first member
 * that breaks the format. parseChangeRequest checks the root, readBatch checks each batch's table,
 * keys, sequence and rows, and readRow checks each row; each level passes down a path such as
 * "batches[1].rows[3]" that ends up in the refusal message. Names are kept only after
 * isPlainIdentifier accepts them, while values are copied as JSON. A batch's keys are read before
 * its rows, because each row's key is checked against their count.
 */
#include "server/changes/change_request.h"

#include <initializer_list>

#include "server/error_answer.h"
#include "server/routes/sql_name.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

// Members the format does not have are refused rather than ignored: a misspelt "values" would
// otherwise insert an empty row.
void onlyMembers(const Json& object, const std::string& where,
                 std::initializer_list<std::string_view> allowed) {
    // Every member of the object is checked in document order, and the first one missing from
    // `allowed` ends the request.
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (std::string_view name : allowed)
            known = known || it.key() == name;
        if (!known)
            refuseChange(where, "membro \"" + it.key() + "\" não faz parte do formato");
    }
}

// A member present with a JSON null is returned, not nullptr; callers that treat null as absent
// check is_null themselves. The pointer is only valid while `object` lives.
const Json* member(const Json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The type is checked before get<std::string>, so a number or object is answered with this message
// instead of the library's conversion error.
std::string identifier(const Json& value, const std::string& where, std::string_view what) {
    if (!value.is_string())
        refuseChange(where, std::string(what) + " deve ser um texto");
    std::string name = value.get<std::string>();
    if (!isPlainIdentifier(name))
        refuseChange(where,
                     std::string(what) + " \"" + name +
                         "\" não é um nome simples (use apenas letras, dígitos, \"_\" e \"$\")");
    return name;
}

ChangeRow readRow(const Json& row, const std::string& where, std::size_t keyCount) {
    if (!row.is_object())
        refuseChange(where, "cada linha deve ser um objeto");
    const Json* action = member(row, "action");
    if (!action)
        refuseChange(where, "falta \"action\"");
    // A non-text action is dumped so the message can show it, e.g. 5 becomes "5" and then fails as
    // an unknown action.
    const std::string name = action->is_string() ? action->get<std::string>() : action->dump();
    ChangeRow out;
    out.where = where;
    if (name == "insert")
        out.action = ChangeAction::Insert;
    else if (name == "update")
        out.action = ChangeAction::Update;
    else if (name == "delete")
        out.action = ChangeAction::Delete;
    else
        refuseChange(where, "ação desconhecida \"" + name + "\" (use insert, update ou delete)");

    // The allowed members depend on the action, so they can only be checked once the action is
    // known: an insert carrying "key", for example, is refused.
    switch (out.action) {
        case ChangeAction::Insert:
            onlyMembers(row, where, {"action", "values"});
            break;
        case ChangeAction::Update:
            onlyMembers(row, where, {"action", "key", "values"});
            break;
        case ChangeAction::Delete:
            onlyMembers(row, where, {"action", "key"});
            break;
    }

    if (out.action != ChangeAction::Insert) {
        const Json* key = member(row, "key");
        if (!key)
            refuseChange(where, "falta \"key\", os valores da chave da linha");
        if (!key->is_array())
            refuseChange(where, "\"key\" deve ser uma lista de valores");
        // A batch without "keys" cannot identify rows, so each of its updates and deletes is
        // refused here.
        if (keyCount == 0)
            refuseChange(where, "o lote não diz as colunas da chave (\"keys\")");
        // Example: keys ["A","B"] and key [7] give "\"key\" tem 1 valor(es) e \"keys\" 2".
        if (key->size() != keyCount)
            refuseChange(where, "\"key\" tem " + std::to_string(key->size()) +
                                    " valor(es) e \"keys\" " + std::to_string(keyCount));
        for (const Json& v : *key) {
            // Only strings, numbers and booleans may be key values, the same set the published
            // schema allows.
            if (v.is_null() || v.is_object() || v.is_array())
                refuseChange(where, "valor de chave inválido " + v.dump());
            out.key.push_back(v);
        }
    }

    // An insert may omit "values" and then carries no columns, while an update must name at least
    // one.
    if (out.action != ChangeAction::Delete) {
        const Json* values = member(row, "values");
        if (values && !values->is_object())
            refuseChange(where, "\"values\" deve ser um objeto de colunas e valores");
        if (!values && out.action == ChangeAction::Update)
            refuseChange(where, "falta \"values\", as colunas a alterar");
        if (values) {
            for (auto it = values->begin(); it != values->end(); ++it) {
                // Each column name is wrapped back into JSON so it goes through the same
                // identifier checks as table names, and its message path ends in ".values".
                out.values.emplace_back(identifier(Json(it.key()), where + ".values", "a coluna"),
                                        it.value());
            }
        }
        if (out.values.empty() && out.action == ChangeAction::Update)
            refuseChange(where, "uma alteração precisa de ao menos uma coluna em \"values\"");
    }
    return out;
}

ChangeBatch readBatch(const Json& batch, const std::string& where) {
    if (!batch.is_object())
        refuseChange(where, "cada lote deve ser um objeto");
    onlyMembers(batch, where, {"table", "keys", "sequence", "rows"});
    ChangeBatch out;
    out.where = where;
    const Json* table = member(batch, "table");
    if (!table)
        refuseChange(where, "falta \"table\"");
    out.table = identifier(*table, where + ".table", "a tabela");

    // An absent or null "keys" leaves the list empty, and that is only refused later, by rows that
    // need a key.
    if (const Json* keys = member(batch, "keys"); keys && !keys->is_null()) {
        if (!keys->is_array())
            refuseChange(where + ".keys", "deve ser uma lista de nomes de coluna");
        for (const Json& k : *keys)
            out.keys.push_back(identifier(k, where + ".keys", "a coluna"));
    }
    if (const Json* sequence = member(batch, "sequence"); sequence && !sequence->is_null()) {
        if (!sequence->is_string())
            refuseChange(where + ".sequence", "deve ser um nome de coluna");
        // An empty sequence text means no sequence column, instead of failing the identifier
        // check.
        if (!sequence->get<std::string>().empty())
            out.sequence = identifier(*sequence, where + ".sequence", "a coluna");
    }

    const Json* rows = member(batch, "rows");
    if (!rows)
        refuseChange(where, "falta \"rows\"");
    if (!rows->is_array())
        refuseChange(where + ".rows", "deve ser uma lista de linhas");
    out.rows.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i)
        out.rows.push_back(
            readRow((*rows)[i], where + ".rows[" + std::to_string(i) + "]", out.keys.size()));
    return out;
}

}  // namespace

void refuseChange(const std::string& where, const std::string& why) {
    throw RequestError(400, "Corpo inválido em " + where + ": " + why);
}

ChangeRequest parseChangeRequest(std::string_view body) {
    Json doc;
    try {
        // A parse error becomes a 400 that carries the parser's own message.
        doc = Json::parse(body);
    } catch (const Json::parse_error& e) {
        throw RequestError(400, std::string("O corpo não é um JSON válido: ") + e.what());
    }
    if (!doc.is_object())
        refuseChange("a raiz", "o corpo deve ser um objeto com a lista \"batches\"");
    onlyMembers(doc, "a raiz", {"batches"});
    const Json* batches = member(doc, "batches");
    if (!batches)
        refuseChange("a raiz", "falta \"batches\"");
    if (!batches->is_array())
        refuseChange("batches", "deve ser uma lista de lotes");
    ChangeRequest out;
    out.batches.reserve(batches->size());
    // Batches are read in order, and the first refusal throws, so no partially read request is
    // ever returned.
    for (std::size_t i = 0; i < batches->size(); ++i)
        out.batches.push_back(readBatch((*batches)[i], "batches[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace tarvento::server
