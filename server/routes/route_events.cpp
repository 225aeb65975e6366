#include "server/routes/route_events.h"

#include "server/ascii.h"
#include "server/routes/generic_request.h"

namespace tarvento::server {
namespace {

std::string requestSql(const Params& params) {
    return decodeRequestSql(params.asString("pSql"), params.asBoolean("pEncodeSql"));
}

}  // namespace

void registerRouteEvents(EventRegistry& registry) {
    // The sales app's direct access: query on GET, write on POST, delete on DELETE. PUT is
    // pointed at POST; PATCH and anything else do nothing (the default acknowledgement).
    registry.add(
        "mobile", "request",
        ByMethodHandler([](RequestContext& ctx, Params& p, std::string& result, MethodCall& call) {
            if (call.is(HttpMethod::Get)) {
                result = genericQuery(ctx.connection(), requestSql(p));
            } else if (call.is(HttpMethod::Post)) {
                result = genericWrite(ctx.connection(), p.asString("pTabela"), p.asString("pPk"),
                                      p.asString("pRegistro"), p.asString("pJson"));
            } else if (call.is(HttpMethod::Put)) {
                result = std::string(kUseOPost);
            } else if (call.is(HttpMethod::Delete)) {
                result = genericDelete(ctx.connection(), p.asString("pTabela"), p.asString("pPk"),
                                       p.asString("pRegistro"));
            }
            call.status = 200;
        }));

    // The outside ERP only ever queries, whatever method it uses.
    registry.add(
        "TekSystem", "request",
        ByMethodHandler([](RequestContext& ctx, Params& p, std::string& result, MethodCall&) {
            result = genericQuery(ctx.connection(), requestSql(p));
        }));

    // A query answered as a dataset document in the stream parameter pSaida. The input stream
    // pEntrada is accepted and not used; pSql is taken as sent (never base64).
    registry.add("mobile", "DatasetStream",
                 PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     const std::string sql = p.asString("pSql");
                     if (!trimmed(sql).empty())
                         p.setBinary("pSaida", Binary{datasetDocument(ctx.connection(), sql)});
                     result = std::string(kSucesso);
                 }));
}

}  // namespace tarvento::server
