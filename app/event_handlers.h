#pragma once

#include <nlohmann/json.hpp>

#include "server/event_registry.h"

namespace tarvento::app {

// Attaches every subsystem's handlers to the registry the service dispatches through. Each
// subsystem registers its own events in one call here.
void registerEventHandlers(server::EventRegistry& registry);

// The OpenAPI description of what registerEventHandlers registers: every catalogue event (those
// still without a handler answer 501) and every route of its own (tarvento-server --openapi).
nlohmann::ordered_json apiDescription();

}  // namespace tarvento::app
