#include "app/event_handlers.h"

#include "admin/admin_events.h"
#include "app/server_controller.h"
#include "cost/cost_events.h"
#include "erp/erp_events.h"
#include "formulas/formula_events.h"
#include "formulas/workstation_events.h"
#include "sales/sales_events.h"
#include "server/changes/change_route.h"
#include "server/handlers/core_events.h"
#include "server/openapi.h"
#include "server/routes/route_events.h"

namespace tarvento::app {

void registerEventHandlers(server::EventRegistry& registry) {
    server::registerCoreEvents(registry);   // DateTime
    server::registerRouteEvents(registry);  // mobile/request, TekSystem/request, DatasetStream
    sales::registerSalesEvents(registry);   // pricing, simulation, sales data, dashboard
    // GenericCalculaConsumoComposicao, CadfmlPecaCompTesteFormula
    formulas::registerFormulaEvents(registry);
    // postoTrabHorasTrabHorasDisp, postoTrabQtdOperadoresAuxiliares, capProdutivaCalcula
    formulas::registerWorkstationEvents(registry);
    cost::registerCostEvents(registry);      // every cost calculation
    server::registerChangeRoutes(registry);  // POST /changes/apply, with the audit log
    erp::registerErpEvents(registry);        // postItem_Saldo, postItem_TabPreco
    // database provisioning, copies and registry; version check, downloads, proxy
    admin::registerAdminEvents(registry);
}

nlohmann::ordered_json apiDescription() {
    server::EventRegistry registry;
    registerEventHandlers(registry);
    return server::openApiDocument(registry, server::changeRouteDocs(), programVersion());
}

}  // namespace tarvento::app
