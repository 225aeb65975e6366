#include "server/handlers/core_events.h"

namespace tarvento::server {

void registerCoreEvents(EventRegistry& registry) {
    // The server's local date and time; touches no database.
    registry.add("ServerEventsCusto", "DateTime",
                 PlainHandler([](RequestContext&, Params& params, std::string&) {
                     params.setDateTime("result", localNow());
                 }));
    registry.markImmediate("ServerEventsCusto", "DateTime");
}

}  // namespace tarvento::server
