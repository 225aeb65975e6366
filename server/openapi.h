#pragma once
// The OpenAPI 3.0 description of what the server answers, generated from the event catalogue so
// that it can never list an event the server does not have or miss one it has.
//
// Every event is a path "/group/event" whose five operations (GET, POST, PUT, PATCH, DELETE) all
// reach it. Its declared input and in-out parameters are query parameters at the path level (a
// form body may carry them too); its output and in-out parameters are the members of the typed
// answer of a dataware event. The direction and the catalogue's type of every parameter travel
// as the extensions "x-direction" ("in", "out", "in-out") and "x-type" ("txt", "int", ...), next
// to the JSON schema a client can check values against. An event without a handler yet answers
// 501, and says so. Routes of their own (outside the catalogue) are described by the module that
// owns them and added as given, with the parameters and failure answers every route shares.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/event_registry.h"

namespace tarvento::server {

// One operation of a route of its own, as an OpenAPI Operation object without the shared parts:
// the generator adds the tag, the welcome-message and access-tag parameters and the answers every
// route shares (401, 413, 503 and, unless the operation gives its own, 500).
struct OwnRouteOperation {
    std::string method;  // "post", "get", ... (lower case, as OpenAPI names them)
    nlohmann::ordered_json operation;
};

struct OwnRouteDoc {
    std::string path;  // "/group/name", as the registry knows it
    std::vector<OwnRouteOperation> operations;
};

// Names of the shared components an own route's description may refer to.
inline constexpr std::string_view kFailureResponseRef = "#/components/responses/Falha";

// The whole document. `version` goes to info.version. Throws std::logic_error when a route of
// the registry has no description among `ownRoutes`, or a description names a route the registry
// does not have.
nlohmann::ordered_json openApiDocument(const EventRegistry& registry,
                                       const std::vector<OwnRouteDoc>& ownRoutes,
                                       std::string_view version);

}  // namespace tarvento::server
