#include "server/handlers/core_events.h"

#include <ctime>

namespace tarvento::server {
namespace {

DateTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTime{Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                    Time{local.tm_hour, local.tm_min, local.tm_sec, 0}};
}

}  // namespace

void registerCoreEvents(EventRegistry& registry) {
    // The server's local date and time; touches no database.
    registry.add("ServerEventsCusto", "DateTime",
                 PlainHandler([](RequestContext&, Params& params, std::string&) {
                     params.setDateTime("result", localNow());
                 }));
    registry.markImmediate("ServerEventsCusto", "DateTime");
}

}  // namespace tarvento::server
