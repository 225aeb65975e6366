#pragma once
// The generic table routes through which the sales app reads and maintains most of its data: a
// SELECT answered as row-set JSON, one row inserted or updated from a JSON object, one row
// deleted by its key. A table maintained this way has an integer key named "ID_" + the table's
// name, filled by the database on insert.
//
// Failures are split on purpose. What the server cannot make sense of (a body that is not a JSON
// object, a key that is not an integer, an unknown table, a table name that is not a plain
// identifier) throws, so the request fails with status 500. An insert, update or delete that
// the database refuses is answered with the refusal's message, and the request succeeds.
//
// Each operation makes its own statement on the connection it is given and frees it before
// returning; nothing is kept between calls.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::server {

// The answer of Get for a statement that returns no row (plain text, not JSON).
inline constexpr std::string_view kTabelaVazia = "Tabela vazia";

class TRotas {
  public:
    // Runs the statement as given and answers the row-set JSON of its rows (names lower-cased),
    // or "Tabela vazia". Errors of the statement are not caught.
    static std::string Get(db::Connection& connection, std::string_view sql);

    // Inserts or updates one row of `tabela` from the JSON object `json`, whose keys name
    // columns (letter case ignored; keys naming no column are ignored; null clears a column).
    // Without a key, with a null key or with the key -1 it inserts and answers the key the
    // database gave that row. With a key it updates that row and answers the key; when no row
    // has that key, a new row is inserted (its key given by the database) and the answer is
    // still the key that was sent. A refused write answers the database's message.
    static std::string Post(db::Connection& connection, std::string_view tabela,
                            std::string_view json);

    // Deletes the row whose key is `id` and answers "OK", also when no row had that key; a
    // refused delete answers the database's message.
    static std::string Delete(db::Connection& connection, std::string_view tabela, std::int32_t id);

    // The value of the key named `chave` (letter case ignored) in the JSON object `json`: -1 when
    // the key is absent, null or -1; otherwise the value must be a bare JSON integer in 32 bits.
    // Throws std::invalid_argument when `json` is not an object or the value is not such an
    // integer (a quoted "5" is refused).
    static std::int32_t GetIDJson(std::string_view json, std::string_view chave);
};

}  // namespace tarvento::server
