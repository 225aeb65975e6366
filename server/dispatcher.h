#pragma once
// Turns one request into one answer: checks the credentials, finds the event of the route,
// creates the request's context, selects its database, runs the handler and composes the
// answer of the event's data mode. Routes of their own (see EventRegistry::addRoute) get the same
// credentials check and database selection and compose their answer themselves. Knows nothing
// of sockets.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pool.h"
#include "server/event_registry.h"
#include "server/http_types.h"
#include "server/request_context.h"
#include "server/tenant.h"

namespace tarvento::server {

struct DispatcherSettings {
    std::string httpUser = "custo";
    std::string httpPassword;  // required: a dispatcher without one refuses to exist
    TenantSettings tenant;
    FallbackProvider fallback;  // may be empty: no fallback fields configured
    // Where requests borrow their attachments; the dispatcher makes one with the default
    // options when none is given.
    std::shared_ptr<db::ConnectionPool> pool;
};

// The body sent for a raw answer that is empty after trimming.
inline constexpr std::string_view kDefaultAcknowledgement =
    "{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}";

// Our own answer texts.
inline constexpr std::string_view kUnauthorizedText = "Acesso não autorizado";
inline constexpr std::string_view kNotFoundText = "Evento não encontrado";
inline constexpr std::string_view kNotImplementedText = "Evento ainda não implementado";
inline constexpr std::string_view kBadPathText = "Caminho inválido";

class Dispatcher {
  public:
    // Throws std::invalid_argument when no HTTP password is set.
    Dispatcher(std::shared_ptr<const EventRegistry> registry, DispatcherSettings settings);

    HttpResponse dispatch(const HttpRequest& request) const;
    // Whether the request for `target` goes to an event whose handler never waits (see
    // EventRegistry::markImmediate), so that it may be answered on an I/O thread.
    bool answersAtOnce(std::string_view target) const;
    db::ConnectionPool& pool() const { return *settings_.pool; }
    HttpResponse operator()(const HttpRequest& request) const { return dispatch(request); }

  private:
    bool authorized(const HttpRequest& request) const;
    // Moves the welcome message and access tag out of `pairs` (or takes them from the headers)
    // and selects the context's database with them.
    void selectDatabase(RequestContext& context,
                        std::vector<std::pair<std::string, std::string>>& pairs,
                        const HttpRequest& request) const;

    std::shared_ptr<const EventRegistry> registry_;
    DispatcherSettings settings_;
    std::string expectedCredentials_;               // "user:password"
    std::string expectedEncoded_;                   // the same in base64, as clients send it
    std::shared_ptr<const TenantSettings> tenant_;  // settings_.tenant, shared by every request
};

}  // namespace tarvento::server
