#pragma once

#include "server/event_registry.h"

namespace tarvento::server {

// Handlers of the request core's own events: ServerEventsCusto/DateTime.
void registerCoreEvents(EventRegistry& registry);

}  // namespace tarvento::server
