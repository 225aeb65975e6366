#pragma once

#include "server/event_registry.h"

namespace tarvento::cost {

// Handlers of the cost events (group ServerEventsCusto): the fixed-cost allocation, the component
// values, the piece batch, the volume, composition, product and spare-part costs. Each calls one
// operation of TCalculCusto on the request's own connection (the single-volume recalculation
// chains five) and answers its outcome in the boolean "result".
void registerCostEvents(server::EventRegistry& registry);

}  // namespace tarvento::cost
