#pragma once
// The audit trail of client changes: one row of table LOG per changed column, saying who changed
// which column of which row of which table, how, and to what value. Rows are written on the
// connection of the request that made the change, so they join whatever transaction is active
// there (the caller decides when they are committed).
//
// The writer keeps no state: every call makes its own statement, so requests on different
// threads never share one.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/value.h"

namespace tarvento::server {

// CHAVE_LOG when the changed row has no key, and when its key is not an integer.
inline constexpr std::int64_t kNoKey = -1;
inline constexpr std::int64_t kKeyNotInteger = -2;

// Actions as they are passed to the writer (only the first letter is stored).
inline constexpr std::string_view kIncluiu = "Incluiu";
inline constexpr std::string_view kAlterou = "Alterou";
inline constexpr std::string_view kExcluiu = "Excluiu";

class TfdmLog {
  public:
    // Inserts one LOG row: ACAO_LOG the first letter of `acao`, DATA_LOG the database's current
    // timestamp, CHAVE_LOG the low 32 bits of `chave`. Errors (no LOG table, a value longer than
    // its column) propagate to the caller.
    static void GravaLogNoBanco(db::Connection& connection, std::string_view usuario,
                                std::string_view acao, std::string_view tabela, std::int64_t chave,
                                std::string_view campo, std::string_view valor,
                                std::string_view tabelaMestre);
};

// The text a column value is logged as, with the regional settings: numbers with "," as decimal
// mark, dates "dd/mm/yyyy", timestamps "dd/mm/yyyy hh:nn:ss" (the time only when it is not
// midnight), times "hh:nn:ss", booleans "True"/"False", blobs "FOTO", text as it is. NULL gives
// an empty text: such columns, like empty texts, are not logged.
std::string auditValueText(const db::Value& value, db::FieldType type);

// The key a row is logged under: an integer value as it is, integer text read as a number,
// kNoKey for NULL, kKeyNotInteger for anything else.
std::int64_t auditKey(const db::Value& value);

}  // namespace tarvento::server
