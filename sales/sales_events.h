#pragma once

#include "server/event_registry.h"

namespace tarvento::sales {

// Handlers of the sales app's pricing events: mobile/calcPrecoVenda and
// mobile/calcLucroPrecoVenda.
void registerSalesEvents(server::EventRegistry& registry);

}  // namespace tarvento::sales
