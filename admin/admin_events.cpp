/*
 * Registers the administration handlers in the server's event registry, each a PlainHandler lambda
 * that takes the request context, the request's parameters and a result text. A handler reads its
 * inputs from Params, calls one static service of CustomerDatabases, ClientServices or
 * DatabaseRegistry, and answers either by writing output parameters or by assigning the result
 * text. Exceptions from the services are not caught here and end the request. registerAdminEvents
 * is the only entry point and runs the database group before the client group.
 */
#include "admin/admin_events.h"

#include "admin/client_services.h"
#include "admin/customer_databases.h"
#include "admin/database_registry.h"

namespace tarvento::admin {
namespace {

using server::Params;
using server::PlainHandler;
using server::RequestContext;

void registerDatabaseEvents(server::EventRegistry& registry) {
    // pResult turns true only once the database and its registry row both exist; a failure
    // ends the request with its message.
    registry.add("ServerEventsCusto", "LiberaBdNovo",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     // Set before any work, so a throw from the switch or the provisioning leaves
                     // the answer false.
                     p.setBoolean("pResult", false);
                     // Must come before ctx.connection() is taken, so that reading and inserting
                     // BANCO rows go to the master database and not the request's own.
                     ctx.switchToMasterDatabase();
                     // The new database's name is returned but not sent back; localNow() supplies
                     // the yymmdd suffix, so the same pNomeBanco gives a different name on each
                     // day.
                     CustomerDatabases::LiberaBdNovo(ctx.connection(), ctx.settings(), ctx.pool(),
                                                     p.asString("pNomeCliente"),
                                                     p.asString("pNomeBanco"), localNow());
                     p.setBoolean("pResult", true);
                 }));
    registry.add("ServerEventsCusto", "CopiaBD",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     // The bool result is dropped: a missing source or an existing side copy still
                     // gets the default acknowledgement, while a bad name or a failed copy throws.
                     CustomerDatabases::CopiaBD(ctx.settings(), ctx.pool(), p.asString("banco"));
                 }));
    registry.add("ServerEventsCusto", "DeletaBD",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     // As with CopiaBD, "no side copy" is not reported to the client; only a throw
                     // shows a failure.
                     CustomerDatabases::DeletaBD(ctx.settings(), ctx.pool(), p.asString("banco"));
                 }));
    registry.add(
        "mobile", "getBanco", PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
            // No switch to the master database here: the lookup runs on whatever database the
            // request selected, and the result is either the JSON array or "FALHA".
            result = DatabaseRegistry::getBanco(ctx.connection(), p.asString("pDatabaseDesc"),
                                                p.asBoolean("pDecodeDatabase"));
        }));
    registry.add("mobile", "getbancodataware",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     result = DatabaseRegistry::getbancodataware(ctx.connection(),
                                                                 p.asString("pDatabaseDesc"));
                 }));
    // The web shop's release of a customer database does nothing here: the client gets the
    // default acknowledgement.
    registry.add("wordpress", "LiberaBdCliente",
                 PlainHandler([](RequestContext&, Params&, std::string&) {}));
}

void registerClientEvents(server::EventRegistry& registry) {
    // pAtualizar carries "SIM" or "NAO" back to the client.
    registry.add("ServerEventsCusto", "AtualizaSistema",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     ctx.switchToMasterDatabase();
                     p.setString("pAtualizar", ClientServices::AtualizaSistema(
                                                   ctx.connection(), p.asString("pDataVersao")));
                 }));
    registry.add("ServerEventsCusto", "DownloadFile",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     // Without an Arquivo parameter, Result is never set.
                     if (!p.has("Arquivo"))
                         return;
                     std::optional<std::string> bytes = ClientServices::DownloadFile(
                         ctx.settings().downloadFolder, p.asString("Arquivo"));
                     // A name that is blank or names no regular file becomes an empty binary, so
                     // the client cannot tell it from an empty file.
                     p.setBinary("Result", server::Binary{bytes.value_or(std::string())});
                 }));
    registry.add("ServerEventsCusto", "ProxyEmpresa",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string&) {
                     // Runs on the request's own database; with no PROXY row, all four outputs are
                     // empty texts.
                     ProxySettings proxy = ClientServices::ProxyEmpresa(ctx.connection());
                     p.setString("pProxyUsername", std::move(proxy.username));
                     p.setString("pProxyPassword", std::move(proxy.password));
                     p.setString("pProxyPort", std::move(proxy.port));
                     p.setString("pProxyServer", std::move(proxy.server));
                 }));
}

}  // namespace

void registerAdminEvents(server::EventRegistry& registry) {
    registerDatabaseEvents(registry);
    registerClientEvents(registry);
}

}  // namespace tarvento::admin
