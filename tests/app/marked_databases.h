#pragma once
// Databases that say which one a request reached: each holds one row naming it, and the event
// mobile/getBanco answers that name from the request's database.

#include <filesystem>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/query.h"
#include "server/event_registry.h"
#include "server/handlers/core_events.h"

namespace tarvento::test {

inline void createMarkedDatabase(const std::filesystem::path& file, const std::string& mark) {
    db::ConnectionParams params{{"DriverID", "FB"}, {"Database", file.string()}};
    db::Connection::createDatabase(params, db::CreateOptions{.forcedWrites = false});
    db::Connection c(params);
    c.execute("create table MARCA (NOME_MARCA varchar(20))");
    c.execute("insert into MARCA values ('" + mark + "')");
}

// The core events plus mobile/getBanco, and mobile/getVersao, which answers the number of the
// attachment that served the request.
inline std::shared_ptr<server::EventRegistry> markedDatabaseRegistry() {
    auto registry = std::make_shared<server::EventRegistry>();
    server::registerCoreEvents(*registry);
    registry->add(
        "mobile", "getBanco",
        server::PlainHandler([](server::RequestContext& ctx, server::Params&, std::string& result) {
            db::Query q(ctx.connection(), "select NOME_MARCA from MARCA");
            q.open();
            result = q.field("NOME_MARCA").asString();
        }));
    // Which attachment served the request.
    registry->add(
        "mobile", "getVersao",
        server::PlainHandler([](server::RequestContext& ctx, server::Params&, std::string& result) {
            db::Query q(ctx.connection(), "select current_connection from rdb$database");
            q.open();
            result = q.field(0).asString();
        }));
    return registry;
}

}  // namespace tarvento::test
