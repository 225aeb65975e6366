/*
 * Builds the OpenAPI document as an ordered JSON tree, so members come out in the order they are
 * inserted. openApiDocument walks the event catalogue: for each event, eventPath makes one path
 * item whose five operations come from eventOperation. The event's answer and form body are stored
 * once in the components under componentKey and referred to by $ref. Security, shared parameters
 * and failure answers come from sharedComponents and are attached by sharedParameters and
 * addSharedResponses, which own routes reuse. Own routes are checked against the registry in both
 * directions before they are merged into the paths.
 */
#include "server/openapi.h"

#include <algorithm>
#include <stdexcept>

#include "server/ascii.h"
#include "server/dispatcher.h"

namespace tarvento::server {
namespace {

using Json = nlohmann::ordered_json;

// Operations are added to each path item in this order, and the ordered JSON keeps that order in
// the output.
constexpr HttpMethod kMethods[] = {HttpMethod::Get, HttpMethod::Post, HttpMethod::Put,
                                   HttpMethod::Patch, HttpMethod::Delete};

std::string lowerMethod(HttpMethod m) {
    // OpenAPI keys operations by lower-case method, so the method name is lowered, e.g. POST
    // becomes post.
    return asciiLowerCopy(httpMethodName(m));
}

// The JSON schema of a value a client sends: every input arrives as text, read as the type the
// handler asks for, so numbers with a fraction and dates keep their regional text form.
Json inputSchema(ParamType type) {
    switch (type) {
        case ParamType::Text:
            return {{"type", "string"}};
        case ParamType::Integer:
            // Inputs are declared int32, while outputSchema declares int64 for the same type.
            return {{"type", "integer"}, {"format", "int32"}};
        case ParamType::Boolean:
            return {{"type", "boolean"}};
        case ParamType::Float:
            // Float input stays a string because it uses a comma decimal. The pattern also accepts
            // an empty value, which the readers treat as 0: "-3,25" and "" both match, "3.25" does
            // not.
            return {{"type", "string"},
                    {"pattern", "^-?[0-9]*(,[0-9]+)?$"},
                    {"description", "Número com vírgula decimal; vazio ou ausente vale 0"}};
        case ParamType::DateTime:
            return {{"type", "string"},
                    {"description", "dd/mm/aaaa [hh:nn[:ss]] ou aaaa-mm-dd[Thh:nn:ss]"}};
        case ParamType::Blob:
        case ParamType::Stream:
            // Binary values travel as base64 text, which asBinary decodes on the way in.
            return {{"type", "string"}, {"format", "byte"}};
    }
    // Reached only for a value outside the listed enumerators; an empty schema accepts anything.
    return Json::object();
}

// The JSON schema of a value in a typed answer.
Json outputSchema(ParamType type) {
    switch (type) {
        case ParamType::Text:
            return {{"type", "string"}};
        case ParamType::Integer:
            return {{"type", "integer"}, {"format", "int64"}};
        case ParamType::Boolean:
            return {{"type", "boolean"}};
        case ParamType::Float:
            // Answers write Float as a JSON number with a '.' separator (jsonNumber in
            // params.cpp), unlike the comma text that inputs use.
            return {{"type", "number"}, {"format", "double"}};
        case ParamType::DateTime:
            return {{"type", "string"},
                    {"pattern", "^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$"}};
        case ParamType::Blob:
        case ParamType::Stream:
            return {{"type", "string"}, {"format", "byte"}};
    }
    return Json::object();
}

// Takes the schema by value and adds the catalogue's direction and type as x- extension members
// next to the plain JSON schema.
Json withCatalogueTags(Json schema, const ParamDef& p) {
    schema["x-direction"] = paramDirectionName(p.direction);
    schema["x-type"] = paramTypeName(p.type);
    return schema;
}

Json ref(std::string target) {
    return {{"$ref", std::move(target)}};
}

// An empty example means no example member is written, so error bodies whose text varies carry
// none.
Json textContent(std::string_view example = {}) {
    Json media = {{"schema", {{"type", "string"}}}};
    if (!example.empty())
        media["example"] = std::string(example);
    return {{"text/plain", media}};
}

Json sharedComponents() {
    Json c;
    // HTTP Basic is the only scheme, and the document-level security requires it for every
    // operation.
    c["securitySchemes"]["basic"] = {
        {"type", "http"},
        {"scheme", "basic"},
        {"description", "UsuarioHttp e SenhaHttp da seção [SERVIDOR] de config.ini"}};
    const Json text = {{"type", "string"}};
    const std::string welcome =
        "Nome do banco do cliente (PastaBancos/NOME.FDB); vazio: a conexão de reserva de "
        "[CONEXAO]. Pode vir também como cabeçalho do mesmo nome.";
    const std::string accessTag =
        "Objeto JSON com USUARIO e FKVALUE, gravados no LOG de auditoria. Pode vir também como "
        "cabeçalho do mesmo nome.";
    // Each of the two values is declared twice, once in the query and once as a header, under
    // separate component keys because OpenAPI identifies a parameter by name and location
    // together. sharedParameters refers to all four.
    c["parameters"]["dwwelcomemessage"] = {
        {"name", "dwwelcomemessage"}, {"in", "query"}, {"description", welcome}, {"schema", text}};
    c["parameters"]["dwaccesstag"] = {{"name", "dwaccesstag"},
                                      {"in", "query"},
                                      {"description", accessTag},
                                      {"schema", text},
                                      {"example", "{\"USUARIO\":\"ana\",\"FKVALUE\":7}"}};
    c["parameters"]["dwwelcomemessageCabecalho"] = {
        {"name", "dwwelcomemessage"}, {"in", "header"}, {"description", welcome}, {"schema", text}};
    c["parameters"]["dwaccesstagCabecalho"] = {
        {"name", "dwaccesstag"}, {"in", "header"}, {"description", accessTag}, {"schema", text}};

    // A reference into the responses member, so the entries below are added to it in place.
    Json& r = c["responses"];
    r["NaoAutorizado"] = {
        {"description", "Credenciais ausentes ou erradas"},
        {"headers",
         {{"WWW-Authenticate", {{"schema", text}, {"example", "Basic realm=\"Tarvento\""}}}}},
        {"content", textContent(kUnauthorizedText)}};
    r["Falha"] = {
        {"description", "Erro do evento ou do banco de dados; o corpo é a mensagem do erro"},
        {"content", textContent()}};
    r["NaoImplementado"] = {{"description", "O evento ainda não tem tratador neste servidor"},
                            {"content", textContent(kNotImplementedText)}};
    r["GrandeDemais"] = {{"description", "Cabeçalhos acima de 16 KiB ou corpo acima de 32 MiB"},
                         {"content", textContent()}};
    r["Ocupado"] = {{"description", "Mais requisições ao mesmo tempo do que MaxRequisicoes"},
                    {"content", textContent()}};
    return c;
}

Json sharedParameters() {
    return Json::array({ref("#/components/parameters/dwwelcomemessage"),
                        ref("#/components/parameters/dwaccesstag"),
                        ref("#/components/parameters/dwwelcomemessageCabecalho"),
                        ref("#/components/parameters/dwaccesstagCabecalho")});
}

void addSharedResponses(Json& responses) {
    responses["401"] = ref("#/components/responses/NaoAutorizado");
    responses["413"] = ref("#/components/responses/GrandeDemais");
    // An own route's 500 is kept, and only operations without one get the shared failure answer.
    // By contrast, 401, 413 and 503 are set unconditionally and replace anything already given.
    if (!responses.contains("500"))
        responses["500"] = ref(std::string(kFailureResponseRef));
    responses["503"] = ref("#/components/responses/Ocupado");
}

Json acknowledgement() {
    // Both members are fixed to the single value OK; the example is the server's default
    // acknowledgement text.
    Json schema = {{"type", "object"},
                   {"properties",
                    {{"MESSAGE", {{"type", "string"}, {"enum", Json::array({"OK"})}}},
                     {"RESULT", {{"type", "string"}, {"enum", Json::array({"OK"})}}}}},
                   {"required", Json::array({"MESSAGE", "RESULT"})}};
    return {{"schema", schema}, {"example", std::string(kDefaultAcknowledgement)}};
}

// The answer of a dataware event: its output and in-out parameters the handler assigned, and
// MESSAGE when the handler set a result text.
Json datawareAnswer(const EventDef& event) {
    Json properties = Json::object();
    // Only output and in-out parameters become members, matching what toDatawareJson writes.
    // MESSAGE is listed in every case but appears in an answer only when a result text was set.
    for (const ParamDef& p : event.params)
        if (p.isOutput())
            properties[std::string(p.name)] = withCatalogueTags(outputSchema(p.type), p);
    properties["MESSAGE"] = {{"type", "string"},
                             {"description", "O texto de resultado, quando o evento o define"}};
    // additionalProperties false fits because toDatawareJson writes nothing but declared outputs
    // and MESSAGE.
    return {{"description", "Os parâmetros de saída que o evento atribuiu"},
            {"content",
             {{"application/json",
               {{"schema",
                 {{"type", "object"},
                  {"properties", properties},
                  {"additionalProperties", false}}}}}}}};
}

Json rawAnswer() {
    // An empty object schema accepts any JSON, since a raw event's body is whatever text the
    // handler returns.
    return {{"description",
             "O texto que o evento responde (JSON na maioria dos eventos); um texto vazio "
             "responde a confirmação padrão " +
                 std::string(kDefaultAcknowledgement)},
            {"content", {{"application/json", {{"schema", Json::object()}}}}}};
}

Json formBody(const EventDef& event) {
    Json properties = Json::object();
    // Out parameters are left out because the client cannot send them; in and in-out ones become
    // form fields with the same input schemas as the query.
    for (const ParamDef& p : event.params)
        if (p.direction != ParamDirection::Out)
            properties[std::string(p.name)] = withCatalogueTags(inputSchema(p.type), p);
    return {{"description",
             "Os parâmetros também podem vir num corpo de formulário; qualquer outro corpo (uma "
             "linha JSON, por exemplo) chega inteiro ao evento como o parâmetro Undefined."},
            {"content",
             {{"application/x-www-form-urlencoded",
               {{"schema", {{"type", "object"}, {"properties", properties}}}}},
              {"application/json", {{"schema", Json::object()}}}}}};
}

bool doesWork(const EventDef& event, HttpMethod m) {
    // A plain handler serves every method. A by-method handler serves only the methods whose bit
    // is set in its method set, with the enumerator's value used directly as its bit.
    return event.kind == HandlerKind::Plain || (event.methods & static_cast<MethodSet>(m)) != 0;
}

// The name under which an event's answer and form body are kept in the components: each is
// shared by the event's five operations.
std::string componentKey(const EventDef& event) {
    // For example, group mobile and event getCliente give mobile_getCliente, which is used both
    // under responses and under requestBodies.
    return std::string(event.group) + "_" + std::string(event.name);
}

Json eventOperation(const EventDef& event, HttpMethod m, bool implemented) {
    Json op;
    op["tags"] = Json::array({std::string(event.group)});
    const bool works = doesWork(event, m);
    // An operation the handler ignores is still listed, since every method reaches the event. Its
    // summary says it has no effect, and its 200 is the default acknowledgement.
    op["summary"] = works ? std::string(event.name)
                          : std::string(event.name) + ": sem efeito com " + httpMethodName(m);
    // Unique per operation, e.g. mobile_getCliente_post.
    op["operationId"] =
        std::string(event.group) + "_" + std::string(event.name) + "_" + lowerMethod(m);
    // Only methods that carry a body get the shared form body; GET and DELETE do not.
    if (m == HttpMethod::Post || m == HttpMethod::Put || m == HttpMethod::Patch)
        op["requestBody"] = ref("#/components/requestBodies/" + componentKey(event));
    Json responses;
    responses["200"] = works ? ref("#/components/responses/" + componentKey(event))
                             : ref("#/components/responses/ConfirmacaoPadrao");
    // The 501 is added next to the 200, so a client sees both the intended answer and that no
    // handler exists yet.
    if (!implemented)
        responses["501"] = ref("#/components/responses/NaoImplementado");
    addSharedResponses(responses);
    op["responses"] = responses;
    op["x-data-mode"] = dataModeName(event.mode);
    op["x-handler-kind"] = event.kind == HandlerKind::Plain ? "plain" : "by-method";
    return op;
}

Json eventPath(const EventDef& event, bool implemented) {
    Json item;
    item["summary"] = std::string(event.group) + "/" + std::string(event.name);
    // Parameters are declared on the path item, so all five operations share them: first the four
    // shared ones, then each non-Out parameter as a query value.
    Json parameters = sharedParameters();
    for (const ParamDef& p : event.params) {
        if (p.direction == ParamDirection::Out)
            continue;
        parameters.push_back({{"name", std::string(p.name)},
                              {"in", "query"},
                              {"schema", inputSchema(p.type)},
                              {"x-direction", paramDirectionName(p.direction)},
                              {"x-type", paramTypeName(p.type)}});
    }
    item["parameters"] = parameters;
    for (HttpMethod m : kMethods)
        item[lowerMethod(m)] = eventOperation(event, m, implemented);
    return item;
}

}  // namespace

Json openApiDocument(const EventRegistry& registry, const std::vector<OwnRouteDoc>& ownRoutes,
                     std::string_view version) {
    Json doc;
    doc["openapi"] = "3.0.3";
    doc["info"] = {
        {"title", "Servidor Tarvento"},
        {"version", std::string(version)},
        {"description",
         "Eventos HTTP /grupo/evento (maiúsculas e minúsculas indiferentes), todos com "
         "autenticação Basic. Parâmetros na query string ou num corpo de formulário, nomes sem "
         "distinção de maiúsculas; números em texto usam a vírgula decimal."}};
    doc["servers"] = {
        {{"url", "http://{servidor}:{porta}"},
         {"variables",
          {{"servidor", {{"default", "localhost"}}},
           {"porta", {{"default", "8081"}, {"description", "PortaLocal de config.ini"}}}}}}};
    doc["security"] = {{{"basic", Json::array()}}};
    // Tags start with the catalogue's groups, in order; own routes may add more below.
    Json tags = Json::array();
    for (std::string_view group : eventGroups())
        tags.push_back({{"name", std::string(group)}});

    Json components = sharedComponents();
    // Added here rather than in sharedComponents; eventOperation refers to it for methods an event
    // ignores.
    components["responses"]["ConfirmacaoPadrao"] = {
        {"description", "Confirmação padrão: o evento nada faz neste método"},
        {"content", {{"application/json", acknowledgement()}}}};
    Json paths = Json::object();
    for (const EventDef& event : eventCatalogue()) {
        paths["/" + std::string(event.group) + "/" + std::string(event.name)] =
            eventPath(event, registry.find(event) != nullptr);
        components["responses"][componentKey(event)] =
            event.mode == DataMode::Dataware ? datawareAnswer(event) : rawAnswer();
        components["requestBodies"][componentKey(event)] = formBody(event);
    }

    // Both checks compare paths without regard to letter case, so /Admin/x and /admin/x count as
    // the same route. A route without a description, or a description without a route, throws
    // logic_error before any document is returned.
    std::vector<std::string> registered = registry.routePaths();
    for (const std::string& path : registered) {
        if (std::none_of(ownRoutes.begin(), ownRoutes.end(),
                         [&](const OwnRouteDoc& d) { return iequals(d.path, path); }))
            throw std::logic_error("The route " + path + " has no API description");
    }
    for (const OwnRouteDoc& route : ownRoutes) {
        if (std::none_of(registered.begin(), registered.end(),
                         [&](const std::string& p) { return iequals(p, route.path); }))
            throw std::logic_error("The API description names the route " + route.path +
                                   ", which the server does not have");
        // The tag is the first path segment, e.g. /admin/status gives admin. For a single-segment
        // path such as /health, find gives npos, npos - 1 is the largest size, and substr keeps
        // the rest, giving health.
        std::string group = route.path.substr(1, route.path.find('/', 1) - 1);
        // This tag match is exact, unlike the case-insensitive route checks above.
        if (std::none_of(tags.begin(), tags.end(),
                         [&](const Json& t) { return t["name"] == group; }))
            tags.push_back({{"name", group}});
        Json item;
        for (const OwnRouteOperation& o : route.operations) {
            // A copy, so the caller's description stays unchanged; any tags it had are replaced by
            // the group.
            Json op = o.operation;
            op["tags"] = Json::array({group});
            // The shared parameters come first, then the operation's own, in their given order.
            Json parameters = sharedParameters();
            if (op.contains("parameters"))
                for (const Json& p : op["parameters"])
                    parameters.push_back(p);
            op["parameters"] = parameters;
            // When the description has no responses member, operator[] creates it and the shared
            // answers fill it.
            addSharedResponses(op["responses"]);
            // o.method is used as the key exactly as given, so it has to be lower case already, as
            // OpenAPI names methods.
            item[o.method] = op;
        }
        paths[route.path] = item;
    }
    doc["tags"] = tags;
    doc["paths"] = paths;
    doc["components"] = components;
    return doc;
}

}  // namespace tarvento::server
