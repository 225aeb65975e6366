#pragma once

#include "server/event_registry.h"

namespace tarvento::sales {

// Handlers of the sales app's events: the pricing events (calcPrecoVenda, calcLucroPrecoVenda,
// Simulador_AtualizaItensComercializados), the data events of group mobile and the dashboard's
// dashboards/representanteTotalVendas.
void registerSalesEvents(server::EventRegistry& registry);

}  // namespace tarvento::sales
