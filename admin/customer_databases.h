#pragma once
// Customer databases as files of the database folder: a new customer's database made from the
// empty template ZERADO and entered in the registry BANCO of the master database, side copies
// ("local" + name) of a customer database, and their deletion.
//
// Every file is the database folder plus a name checked to be a plain file name; nothing a
// client sends becomes a path as it is. Databases are copied by the engine under its backup
// lock (db/database_copy.h), never byte by byte from a file that may be in use, and a copy
// appears under its name only once it is complete. Databases are deleted by the engine too,
// which refuses while anyone has the database open.
//
// `pool` (may be null) is the server's attachment pool: before a database is copied the
// attachments it keeps on it are let go, and while a database is deleted it keeps none and
// lends none of it (a request still using it makes the deletion answer that it is in use).
//
// Registry: the new registry number is one above the greatest, read and inserted under a lock
// of this process, so two provisionings at once never get the same number; the row is inserted
// only after its file exists, and the file is removed again when the row cannot be inserted.

#include <string>
#include <string_view>

#include "common/datetime.h"
#include "db/connection.h"
#include "db/pool.h"
#include "server/tenant.h"

namespace tarvento::admin {

inline constexpr std::string_view kTemplateDatabaseName = "ZERADO";
inline constexpr std::string_view kSideCopyPrefix = "local";

class CustomerDatabases {
  public:
    // Creates the database nomeBanco + yymmdd of `today` from the template and registers it in
    // BANCO of `master` (DESC_BANCO nomeCliente, SQL_BANCO true, COD_BANCO one above the
    // greatest, DATALIBERACAO_BANCO now, SISTEMA_BANCO "TARVENTO"). Returns the new database's
    // name, its welcome message. Throws, leaving no file and no row, when the name is not a
    // plain file name, the registry cannot be read, a database of that name exists already,
    // the template is missing, or the copy or the insert fails.
    static std::string LiberaBdNovo(db::Connection& master, const server::TenantSettings& settings,
                                    db::ConnectionPool* pool, std::string_view nomeCliente,
                                    std::string_view nomeBanco, const DateTime& now);

    // Copies the customer database `banco` to its side copy "local" + banco, while it stays in
    // use. Returns false, doing nothing, when `banco` does not exist or the side copy exists
    // already. Throws when `banco` is not a plain file name or the engine fails the copy.
    static bool CopiaBD(const server::TenantSettings& settings, db::ConnectionPool* pool,
                        std::string_view banco);

    // Deletes the side copy "local" + banco (never the customer database itself). Returns false
    // when there is none. Throws when `banco` is not a plain file name, or when the engine
    // refuses, which it does while the database is open (the message says so).
    static bool DeletaBD(const server::TenantSettings& settings, db::ConnectionPool* pool,
                         std::string_view banco);
};

}  // namespace tarvento::admin
