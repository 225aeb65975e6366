#pragma once

#include "server/event_registry.h"

namespace tarvento::formulas {

// Handlers of the costing app's workstation events: ServerEventsCusto/postoTrabHorasTrabHorasDisp
// (worked and available hours of a day), ServerEventsCusto/postoTrabQtdOperadoresAuxiliares
// (operators and helpers of a workstation) and ServerEventsCusto/capProdutivaCalcula (the
// production capacity recomputed).
void registerWorkstationEvents(server::EventRegistry& registry);

}  // namespace tarvento::formulas
