#pragma once
// Handlers attach to catalogue events by group and event name. Each subsystem registers its own
// handlers (one source file per event group area); an event nobody registered answers 501.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/event_catalogue.h"
#include "server/http_types.h"
#include "server/params.h"
#include "server/request_context.h"

namespace tarvento::server {

// What a by-method handler learns about the HTTP exchange, and the status it may set.
struct MethodCall {
    std::string_view method;          // as sent: "GET", "POST", ...
    std::optional<HttpMethod> known;  // nullopt for a method outside GET/POST/PUT/PATCH/DELETE
    const HeaderList& headers;
    int status = 200;

    bool is(HttpMethod m) const { return known == m; }
};

// A handler answers through `result` (the body of a raw event, the "MESSAGE" of a dataware
// event) and, for dataware events, through the output parameters it assigns in `params`. An
// exception it lets escape ends the request with status 500 and the exception's message.
using PlainHandler = std::function<void(RequestContext&, Params&, std::string& result)>;
using ByMethodHandler =
    std::function<void(RequestContext&, Params&, std::string& result, MethodCall&)>;
using EventHandler = std::variant<PlainHandler, ByMethodHandler>;

// A route outside the event catalogue, with a wire format of its own. It is served behind the
// same credentials as events and gets a request context whose database the welcome message chose
// (welcome message and access tag from the query string or the request headers); it composes the
// whole reply. An exception it lets escape is answered as an event's is (see error_answer.h).
using RouteHandler = std::function<HttpResponse(RequestContext&, const HttpRequest&)>;

class EventRegistry {
  public:
    // Attaches a handler to a catalogue event (names matched without regard to letter case).
    // Throws std::logic_error when the event does not exist, already has a handler, or is of the
    // other handler kind.
    void add(std::string_view group, std::string_view event, PlainHandler handler);
    void add(std::string_view group, std::string_view event, ByMethodHandler handler);

    // The handler of an event, or nullptr when none was registered yet.
    const EventHandler* find(const EventDef& event) const;

    // Marks a registered event whose handler never waits (no database, no file, no lock), so
    // that the HTTP service may run it on an I/O thread instead of handing it to a worker.
    // Throws std::logic_error when the event has no handler.
    void markImmediate(std::string_view group, std::string_view event);
    bool immediate(const EventDef& event) const { return immediate_.count(&event) > 0; }

    // Attaches a route "/group/name" of its own (names matched without regard to letter case).
    // Throws std::logic_error when an event of the catalogue or another route has that path.
    void addRoute(std::string_view group, std::string_view name, RouteHandler handler);
    // The handler of a route of its own, or nullptr.
    const RouteHandler* findRoute(std::string_view group, std::string_view name) const;
    // The paths of the routes of their own, "/group/name" in lower case, sorted.
    std::vector<std::string> routePaths() const;

  private:
    void insert(std::string_view group, std::string_view event, HandlerKind kind,
                EventHandler handler);
    std::map<const EventDef*, EventHandler> handlers_;
    std::set<const EventDef*> immediate_;
    std::map<std::string, RouteHandler> routes_;  // by "/group/name" in lower case
};

}  // namespace tarvento::server
