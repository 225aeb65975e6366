#pragma once
// A real HTTP service on an ephemeral loopback port for the event tests of every subsystem: it
// dispatches to the handlers the test registers, and welcome messages name the database files
// of `databaseFolder` (LOJA names LOJA.FDB).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/dispatcher.h"
#include "server/event_registry.h"
#include "server/http_server.h"
#include "tests/support/test_database.h"

namespace tarvento::test {

class EventServer {
  public:
    EventServer(const std::filesystem::path& databaseFolder, std::string httpPassword,
                const std::function<void(server::EventRegistry&)>& registerHandlers) {
        auto registry = std::make_shared<server::EventRegistry>();
        registerHandlers(*registry);
        server::DispatcherSettings settings;
        settings.httpPassword = std::move(httpPassword);
        settings.tenant.databaseFolder = databaseFolder;
        settings.pool = makePool();
        auto dispatcher = std::make_shared<server::Dispatcher>(registry, settings);
        server::HttpServerOptions options;
        options.address = "127.0.0.1";
        server_.emplace(options, [dispatcher](const server::HttpRequest& r) {
            return dispatcher->dispatch(r);
        });
        server_->start();
    }

    std::uint16_t port() const { return server_->port(); }

  private:
    std::optional<server::HttpServer> server_;
};

}  // namespace tarvento::test
