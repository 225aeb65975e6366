#pragma once
// Everything one request owns: its database connection, the welcome message that chose the
// database and the audit fields of its access tag. One instance per request, created before the
// handler runs and destroyed when the answer is ready; its connection closes with it, which
// gives a pooled attachment back to the pool. Handlers create their queries on connection() and
// free them before they return.

#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/pool.h"
#include "server/tenant.h"

namespace tarvento::server {

class RequestContext {
  public:
    // With a pool, the connection borrows its attachment there (see db/pool.h); without one it
    // attaches on its own.
    explicit RequestContext(TenantSettings settings,
                            std::shared_ptr<db::ConnectionPool> pool = nullptr);
    // Settings shared by every request, not copied for each one.
    RequestContext(std::shared_ptr<const TenantSettings> settings,
                   std::shared_ptr<db::ConnectionPool> pool);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // Records the audit fields of the access tag and the database the welcome message names (or
    // the fallback connection when it is empty). Nothing is opened or looked up here: the
    // connection's parameters are made when the handler first asks for the connection, and it
    // opens at the first statement, so a database that cannot be opened fails that statement
    // with the engine's message, and a handler that runs no statement never touches a database.
    void selectDatabase(std::string_view welcomeMessage, std::string_view accessTag,
                        const FallbackConnection& fallback);

    // The request's connection. Throws db::DbError when the welcome message named no valid
    // database, so that the handler's first statement fails with a clear message.
    db::Connection& connection();

    // Points the connection at the master database: closes it and replaces its "Database"
    // parameter alone. The next statement opens it; an open failure surfaces there. This works
    // also when the welcome message named no valid database.
    void switchToMasterDatabase();

    // The pool the request's attachments come from, null without one. Work that needs a
    // database file closed (copying or deleting it) releases or holds the file through it.
    db::ConnectionPool* pool() const { return pool_.get(); }

    const std::string& welcomeMessage() const { return welcomeMessage_; }
    const std::string& logUsuario() const { return pvLogUsuario; }
    const std::string& logFkValue() const { return pvLogFKVALUE; }
    const TenantSettings& settings() const { return *settings_; }

  private:
    // Makes the connection's parameters for the selected database, once.
    void choose();

    std::shared_ptr<const TenantSettings> settings_;
    bool chosen_ = true;           // false: choose() has yet to make the parameters
    FallbackConnection fallback_;  // kept for choose() when the welcome message is empty
    std::shared_ptr<db::ConnectionPool> pool_;
    std::string welcomeMessage_;
    std::string refusal_;  // why no database was selected, when none was
    std::string pvLogUsuario;
    std::string pvLogFKVALUE;
    db::Connection connection_;
};

}  // namespace tarvento::server
