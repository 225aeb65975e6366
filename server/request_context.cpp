/*
 * Holds one request's database state. The constructors share the tenant settings and hand the pool
 * to the connection. selectDatabase records the welcome message, the audit fields and the
 * fallback, and marks the choice as pending. choose() turns them into connection parameters once,
 * on the first call of connection() or switchToMasterDatabase(), and the destructor closes the
 * connection.
 */
#include "server/request_context.h"

namespace tarvento::server {

RequestContext::RequestContext(TenantSettings settings, std::shared_ptr<db::ConnectionPool> pool)
    : RequestContext(std::make_shared<const TenantSettings>(std::move(settings)), std::move(pool)) {
}

RequestContext::RequestContext(std::shared_ptr<const TenantSettings> settings,
                               std::shared_ptr<db::ConnectionPool> pool)
    : settings_(std::move(settings)), pool_(std::move(pool)) {
    connection_.usePool(pool_);
}

RequestContext::~RequestContext() {
    connection_.close();
}

void RequestContext::selectDatabase(std::string_view welcomeMessage, std::string_view accessTag,
                                    const FallbackConnection& fallback) {
    welcomeMessage_ = std::string(welcomeMessage);
    if (!accessTag.empty()) {
        AccessTag tag = readAccessTag(accessTag);
        pvLogUsuario = std::move(tag.usuario);
        pvLogFKVALUE = std::move(tag.fkValue);
    }
    // The connection is closed before the choice is reset, so the next statement reopens with the
    // parameters choose() will make rather than those of the previous selection.
    connection_.close();
    fallback_ = isFallbackWelcome(welcomeMessage) ? fallback : FallbackConnection{};
    // chosen_ starts true, so choose() leaves the parameters as they are until selectDatabase has
    // been called.
    chosen_ = false;
}

void RequestContext::choose() {
    if (chosen_)
        return;
    DatabaseChoice choice = chooseDatabase(welcomeMessage_, *settings_, fallback_);
    refusal_ = std::move(choice.refusal);
    connection_.params() = std::move(choice.params);
    chosen_ = true;
}

db::Connection& RequestContext::connection() {
    choose();
    if (!refusal_.empty())
        throw db::DbError(refusal_);
    return connection_;
}

void RequestContext::switchToMasterDatabase() {
    choose();
    connection_.close();
    refusal_.clear();  // the master file is a valid choice whatever the welcome message named
    connection_.params().set("Database", masterDatabasePath(*settings_).string());
}

}  // namespace tarvento::server
