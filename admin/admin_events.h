#pragma once

#include "server/event_registry.h"

namespace tarvento::admin {

// Handlers of the administration events: LiberaBdNovo, CopiaBD, DeletaBD, AtualizaSistema,
// DownloadFile and ProxyEmpresa (ServerEventsCusto), getBanco and getbancodataware (mobile),
// LiberaBdCliente (wordpress).
void registerAdminEvents(server::EventRegistry& registry);

}  // namespace tarvento::admin
