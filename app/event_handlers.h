#pragma once

#include "server/event_registry.h"

namespace tarvento::app {

// Attaches every subsystem's handlers to the registry the service dispatches through. Each
// subsystem registers its own events in one call here.
void registerEventHandlers(server::EventRegistry& registry);

}  // namespace tarvento::app
