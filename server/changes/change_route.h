#pragma once
// The change-apply route, POST /changes/apply: a client's batches of row changes (see
// change_request.h for the body), applied with their audit trail (see apply_changes.h).
//
// Answers 200 {"RESULT":"OK","ROWS":n,"KEYS":[k1,...]} with the rows applied and the key of each
// inserted row in order; 400 with the reason for a body it cannot apply, before any row is
// applied; 405 for another method; 500 with the database's message when a row or audit row fails.

#include <string_view>

#include "server/changes/apply_changes.h"
#include "server/event_registry.h"
#include "server/openapi.h"

namespace tarvento::server {

inline constexpr std::string_view kChangesGroup = "changes";
inline constexpr std::string_view kApplyRoute = "apply";

void registerChangeRoutes(EventRegistry& registry, ChangeOptions options = {});

// The API description of the routes above.
std::vector<OwnRouteDoc> changeRouteDocs();

}  // namespace tarvento::server
