#pragma once

#include "server/event_registry.h"

namespace tarvento::formulas {

// Handlers of the costing app's formula events: ServerEventsCusto/GenericCalculaConsumoComposicao
// (one composition line as the user edits it) and ServerEventsCusto/CadfmlPecaCompTesteFormula
// (a formula tried against a piece and a raw material).
void registerFormulaEvents(server::EventRegistry& registry);

}  // namespace tarvento::formulas
