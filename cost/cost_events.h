#pragma once

#include "server/event_registry.h"

namespace tarvento::cost {

// Handlers of the cost events that run the fixed-cost allocation, the component values and the
// piece formula batch (group ServerEventsCusto). Each calls one operation of TCalculCusto on the
// request's own connection and answers its outcome in the boolean "result".
void registerCostEvents(server::EventRegistry& registry);

}  // namespace tarvento::cost
