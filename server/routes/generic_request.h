#pragma once
// The generic requests through which trusted clients reach the customer database without a
// purpose-built event: a SELECT of their own (answered as row-set JSON with the column names as
// the database reports them), the write of one row of a table they name, the delete of one row,
// and a SELECT answered as a self-describing dataset document.
//
// The SQL of a query comes from the client by design and runs as sent. Table and key names are
// spliced into statements, so they must be plain identifiers; the key value is spliced as sent.

#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::server {

inline constexpr std::string_view kUseOPost = "Use o POST";
inline constexpr std::string_view kSucesso = "Sucesso";
inline constexpr std::string_view kJsonValueUninformed = "JSON Value Uninformed.";

// The statement a client sent. When `encoded`, carriage returns and line feeds are dropped and
// the rest is decoded from base64 into UTF-8 text; text that does not decode to UTF-8 is used as
// it arrived.
std::string decodeRequestSql(std::string_view text, bool encoded);

// Runs a SELECT and answers its row-set JSON with the column names as reported, or an empty text
// when it returns no row (the client then receives the default acknowledgement). Errors of the
// statement are not caught.
std::string genericQuery(db::Connection& connection, std::string_view sql);

// Writes one row of `tabela` from the JSON object `json`:
//   SELECT * FROM tabela where chave = registro      (registro spliced as sent)
// finds the row to update; without one, a row is inserted. Only JSON members whose name equals a
// column's name exactly are assigned, converted by the column's type with the regional settings
// ("," decimals, dd/mm/yyyy dates); the column named exactly `chave` is the database's and is
// never assigned. Answers the table's greatest key afterwards, for an insert and an update alike.
// A failing lookup throws (names that are not plain identifiers included); a failure from the
// conversion of the JSON on is the answer.
std::string genericWrite(db::Connection& connection, std::string_view tabela,
                         std::string_view chave, std::string_view registro, std::string_view json);

// DELETE from tabela where chave = registro (registro spliced as sent). Answers "OK", or the
// message of whatever failed.
std::string genericDelete(db::Connection& connection, std::string_view tabela,
                          std::string_view chave, std::string_view registro);

// Runs a SELECT and answers the dataset document of its result (columns and rows as JSON; the
// format is described in the README under "DatasetStream format"). Errors are not caught.
std::string datasetDocument(db::Connection& connection, std::string_view sql);

}  // namespace tarvento::server
