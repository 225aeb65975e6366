#pragma once

#include "server/event_registry.h"

namespace tarvento::server {

// Handlers of the generic request events: mobile/request (query, write, delete by HTTP method),
// TekSystem/request (query only, whatever the method) and mobile/DatasetStream.
void registerRouteEvents(EventRegistry& registry);

}  // namespace tarvento::server
