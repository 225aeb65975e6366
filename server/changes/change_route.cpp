#include "server/changes/change_route.h"

#include <nlohmann/json.hpp>

#include "server/ascii.h"
#include "server/changes/audit_log.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

Json keyJson(const db::Value& key) {
    if (const auto* i = std::get_if<std::int64_t>(&key))
        return *i;
    if (const auto* s = std::get_if<std::string>(&key))
        return *s;
    if (db::isNull(key))
        return nullptr;
    if (const auto* d = std::get_if<db::Decimal>(&key); d && d->scale == 0)
        return d->value;
    // Keys of other kinds travel as their logged text.
    return auditValueText(key, db::FieldType::Unknown);
}

HttpResponse applyRoute(RequestContext& context, const HttpRequest& request,
                        const ChangeOptions& options) {
    if (!iequals(request.method, "POST")) {
        HttpResponse r = textResponse(405, "Use o POST para aplicar alterações");
        r.headers.emplace_back("Allow", "POST");
        return r;
    }
    const ChangeRequest changes = parseChangeRequest(request.body);
    const ChangeOutcome outcome = applyChanges(
        context.connection(), changes, {context.logUsuario(), context.logFkValue()}, options);
    Json answer;
    answer["RESULT"] = "OK";
    answer["ROWS"] = outcome.rows;
    answer["KEYS"] = Json::array();
    for (const db::Value& key : outcome.keys)
        answer["KEYS"].push_back(keyJson(key));
    HttpResponse r;
    r.contentType = "application/json";
    r.body = answer.dump();
    return r;
}

}  // namespace

void registerChangeRoutes(EventRegistry& registry, ChangeOptions options) {
    registry.addRoute(kChangesGroup, kApplyRoute,
                      [options](RequestContext& context, const HttpRequest& request) {
                          return applyRoute(context, request, options);
                      });
}

}  // namespace tarvento::server
