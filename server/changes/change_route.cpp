/*
 * Serves the change-apply route and builds its API description. applyRoute refuses every method
 * but POST with a 405, parses the whole body, applies it on the request's connection under the
 * context's audit identity, and answers ROWS and KEYS as JSON; anything thrown by parsing or
 * applying leaves applyRoute for its caller to answer. registerChangeRoutes copies the options
 * into the route's handler. changeRouteDocs builds the OpenAPI description of the route, and its
 * body schema restates the checks the parser makes.
 */
#include "server/changes/change_route.h"

#include <nlohmann/json.hpp>

#include "server/ascii.h"
#include "server/changes/audit_log.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

// Integer, text, null and scale-0 decimal keys become native JSON values; any other key, such as a
// decimal 1250 at scale 2, travels as the text auditValueText gives it.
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
    // The method is compared without regard to case, so "post" is accepted as well.
    if (!iequals(request.method, "POST")) {
        HttpResponse r = textResponse(405, "Use o POST para aplicar alterações");
        r.headers.emplace_back("Allow", "POST");
        return r;
    }
    // The whole body is parsed before anything is applied, so a malformed row anywhere in the
    // request leaves every table untouched.
    const ChangeRequest changes = parseChangeRequest(request.body);
    const ChangeOutcome outcome = applyChanges(
        context.connection(), changes, {context.logUsuario(), context.logFkValue()}, options);
    Json answer;
    answer["RESULT"] = "OK";
    answer["ROWS"] = outcome.rows;
    // KEYS starts as an empty array, so a request without inserts still answers "KEYS": [] and
    // never null.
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

namespace {

Json changeBodySchema() {
    // The name pattern allows only letters, digits, "_" and "$", the set the parser's refusal
    // message names.
    const Json name = {{"type", "string"}, {"pattern", "^[A-Za-z0-9_$]+$"}};
    const Json value = {
        {"description",
         "null, número, true/false ou texto; datas \"dd/mm/aaaa[ hh:nn:ss]\", horas "
         "\"hh:nn:ss\" ou ISO; blobs binários em base64"}};
    // Key items leave out null, objects and arrays, matching what readRow refuses.
    const Json key = {
        {"type", "array"},
        {"items",
         {{"oneOf",
           Json::array({{{"type", "string"}}, {{"type", "number"}}, {{"type", "boolean"}}})}}},
        {"description", "Os valores da chave da linha, na ordem de \"keys\""}};
    const Json values = {{"type", "object"},
                         {"additionalProperties", value},
                         {"description", "Coluna e valor; nomes simples"}};
    // Each action gets its own alternative, with "action" pinned to a single value and other
    // members forbidden, so oneOf matches at most one shape for any row.
    auto row = [&](std::string_view action, Json properties, Json required) {
        properties["action"] = {{"type", "string"}, {"enum", Json::array({action})}};
        return Json{{"type", "object"},
                    {"properties", properties},
                    {"required", required},
                    {"additionalProperties", false}};
    };
    // Only "action" is required for an insert, because the parser lets it omit "values".
    const Json rows = {
        {"type", "array"},
        {"items",
         {{"oneOf",
           Json::array({row("insert", {{"values", values}}, Json::array({"action"})),
                        row("update", {{"key", key}, {"values", values}},
                            Json::array({"action", "key", "values"})),
                        row("delete", {{"key", key}}, Json::array({"action", "key"}))})}}}};
    // "table" and "rows" are required while "keys" and "sequence" may be left out; the sequence
    // pattern ends in "*" so that an empty name, which the parser treats as no sequence, also
    // passes.
    const Json batch = {
        {"type", "object"},
        {"properties",
         {{"table", name},
          {"keys", {{"type", "array"}, {"items", name}}},
          {"sequence",
           {{"type", "string"},
            {"pattern", "^[A-Za-z0-9_$]*$"},
            {"description", "A coluna que o banco preenche na inclusão; pode faltar"}}},
          {"rows", rows}}},
        {"required", Json::array({"table", "rows"})},
        {"additionalProperties", false}};
    return {{"type", "object"},
            {"properties", {{"batches", {{"type", "array"}, {"items", batch}}}}},
            {"required", Json::array({"batches"})},
            {"additionalProperties", false}};
}

}  // namespace

std::vector<OwnRouteDoc> changeRouteDocs() {
    const Json text = {{"content", {{"text/plain", {{"schema", {{"type", "string"}}}}}}}};
    Json applied = {
        {"description", "Linhas aplicadas e a chave de cada linha incluída, em ordem"},
        {"content",
         {{"application/json",
           {{"schema",
             {{"type", "object"},
              {"properties",
               {{"RESULT", {{"type", "string"}, {"enum", Json::array({"OK"})}}},
                {"ROWS", {{"type", "integer"}}},
                {"KEYS", {{"type", "array"}, {"items", Json::object()}}}}},
              {"required", Json::array({"RESULT", "ROWS", "KEYS"})}}},
            {"example", {{"RESULT", "OK"}, {"ROWS", 3}, {"KEYS", Json::array({7})}}}}}}}};
    // The 400, 500 and 405 answers all reuse the plain-text content and differ only in their
    // description and headers.
    Json refused = text;
    refused["description"] =
        "Corpo fora do formato (não é JSON, membro ausente ou desconhecido, tabela ou coluna "
        "inexistente, valor que não cabe na coluna); nada foi aplicado";
    Json failed = text;
    failed["description"] =
        "Linha recusada pelo banco: o que não foi confirmado volta atrás e a mensagem é a do banco";
    Json wrongMethod = text;
    wrongMethod["description"] = "Só o POST aplica alterações";
    wrongMethod["headers"] = {{"Allow", {{"schema", {{"type", "string"}, {"example", "POST"}}}}}};

    OwnRouteDoc apply;
    // Example: a group "changes" and a route "apply" give "/changes/apply".
    apply.path = "/" + std::string(kChangesGroup) + "/" + std::string(kApplyRoute);
    Json post;
    post["summary"] = "Aplica lotes de alterações de linhas, com a trilha no LOG";
    post["operationId"] = "changes_apply_post";
    post["requestBody"] = {{"required", true},
                           {"content", {{"application/json", {{"schema", changeBodySchema()}}}}}};
    post["responses"] = {{"200", applied}, {"400", refused}, {"500", failed}};
    apply.operations.push_back({"post", post});
    // These four methods are documented with the 405 that applyRoute answers, carrying the same
    // Allow header it sets.
    for (std::string_view method : {"get", "put", "patch", "delete"}) {
        Json other;
        other["summary"] = "Recusado: use o POST";
        other["operationId"] = "changes_apply_" + std::string(method);
        other["responses"] = {{"405", wrongMethod}};
        apply.operations.push_back({std::string(method), other});
    }
    return {apply};
}

}  // namespace tarvento::server
