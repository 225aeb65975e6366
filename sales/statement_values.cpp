/*
 * Implements the parameter checks: numberParam re-throws a parse failure with a message naming the
 * parameter, wholeParam follows the parameter list's own conversion, and requireColumnOf first
 * checks the shape of a column name as identifiers, then counts its matches in the catalogue table
 * RDB$RELATION_FIELDS among the allowed tables.
 */
#include "sales/statement_values.h"

#include <stdexcept>

#include "common/text.h"
#include "db/query.h"
#include "server/ascii.h"
#include "server/routes/sql_name.h"

namespace tarvento::sales {

std::int64_t numberParam(const server::Params& params, std::string_view name) {
    const std::string text = params.asString(name);
    try {
        // Only invalid_argument is replaced by the named message; any other exception from
        // parseInteger passes through unchanged.
        return parseInteger(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("O parâmetro " + std::string(name) +
                                    " deve ser um número inteiro, não '" + text + "'");
    }
}

std::int32_t wholeParam(const server::Params& params, std::string_view name) {
    const std::string text = params.asString(name);
    // Blank means bytes up to space at both ends, so "  " gives 0; any other text goes untrimmed
    // to parseInt32.
    return server::trimmed(text).empty() ? 0 : parseInt32(text);
}

namespace {

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

[[noreturn]] void notAColumn(std::string_view column, std::string_view paramName,
                             std::initializer_list<std::string_view> tables) {
    std::string list;
    // Joins the allowed tables for the message: {"CUSTO", "PECAS"} reads "CUSTO, PECAS".
    for (std::string_view t : tables)
        list += (list.empty() ? "" : ", ") + std::string(t);
    throw std::invalid_argument("O parâmetro " + std::string(paramName) +
                                " deve ser o nome de uma " + "coluna de " + list + ", não '" +
                                std::string(column) + "'");
}

}  // namespace

// column = [ table "." ] identifier
void requireColumnOf(db::Connection& connection, std::initializer_list<std::string_view> tables,
                     std::string_view column, std::string_view paramName) {
    std::string_view table;
    std::string_view name = column;
    // Only the first dot splits: "custo.desc_custo" gives table "custo" and name "desc_custo".
    const std::size_t dot = column.find('.');
    if (dot != std::string_view::npos) {
        table = column.substr(0, dot);
        name = column.substr(dot + 1);
        if (!server::isPlainIdentifier(table))
            notAColumn(column, paramName, tables);
    }
    if (!server::isPlainIdentifier(name))
        notAColumn(column, paramName, tables);

    // The tables are the caller's own constants; only the client's name is bound.
    std::string sql =
        "select count(*) from RDB$RELATION_FIELDS where RDB$FIELD_NAME = :coluna and "
        "RDB$RELATION_NAME in (";
    bool any = false;
    for (std::string_view t : tables) {
        // A qualifier keeps only the table it names, compared without case; one not among `tables`
        // leaves `any` false and is refused before a query runs.
        if (!table.empty() && !server::iequals(t, table))
            continue;
        // Each table is folded to upper case, matching the catalogue against the upper-cased
        // column name bound below.
        sql += (any ? ", " : "") + sqlQuoted(upperAscii(t));
        any = true;
    }
    if (!any)
        notAColumn(column, paramName, tables);
    sql += ")";
    db::Query query(connection, sql);
    query.setParam("coluna", upperAscii(name));
    query.open();
    if (query.field(0).asInteger() == 0)
        notAColumn(column, paramName, tables);
}

}  // namespace tarvento::sales
