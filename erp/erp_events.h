#pragma once

#include "server/event_registry.h"

namespace tarvento::erp {

// Handlers of the outside ERP's postings: TekSystem/postItem_Saldo and
// TekSystem/postItem_TabPreco.
void registerErpEvents(server::EventRegistry& registry);

}  // namespace tarvento::erp
