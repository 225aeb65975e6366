// The program's registry: every subsystem's handlers attach without clashing.

#include <gtest/gtest.h>

#include "app/event_handlers.h"

namespace tarvento::app {
namespace {

TEST(EventHandlers, EverySubsystemRegistersOnceAndOnlyCatalogueEvents) {
    server::EventRegistry registry;
    // A second handler for one event, or one for an event missing from the catalogue, throws.
    ASSERT_NO_THROW(registerEventHandlers(registry));
    const server::EventDef* dateTime = server::findEvent("ServerEventsCusto", "DateTime");
    ASSERT_NE(dateTime, nullptr);
    EXPECT_NE(registry.find(*dateTime), nullptr);
    EXPECT_NE(registry.findRoute("changes", "apply"), nullptr);
}

}  // namespace
}  // namespace tarvento::app
