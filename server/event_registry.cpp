/*
 * Keeps the handlers attached to catalogue events, keyed by the address of the catalogue's own
 * EventDef, and the routes outside the catalogue, keyed by "/group/name" in lower case. Both add
 * overloads go through insert, which requires the event to exist and to declare the handler kind
 * being given. markImmediate works only after the event's handler has been added. A route may not
 * take the path of a catalogue event.
 */
#include "server/event_registry.h"

#include <stdexcept>

#include "server/ascii.h"

namespace tarvento::server {

void EventRegistry::add(std::string_view group, std::string_view event, PlainHandler handler) {
    insert(group, event, HandlerKind::Plain, std::move(handler));
}

void EventRegistry::add(std::string_view group, std::string_view event, ByMethodHandler handler) {
    insert(group, event, HandlerKind::ByMethod, std::move(handler));
}

// Because the key is the EventDef found by a case-blind lookup, "Foo/Bar" and "foo/bar" reach the
// same entry, so adding both throws as a duplicate.
void EventRegistry::insert(std::string_view group, std::string_view event, HandlerKind kind,
                           EventHandler handler) {
    std::string route = "/" + std::string(group) + "/" + std::string(event);
    const EventDef* def = findEvent(group, event);
    if (!def)
        throw std::logic_error("No event " + route + " in the catalogue");
    // The kind is checked before anything is stored, so the map never holds a handler of the kind
    // the event does not take.
    if (def->kind != kind)
        throw std::logic_error("Event " + route + " takes a " +
                               (def->kind == HandlerKind::Plain ? "plain" : "by-method") +
                               " handler");
    if (!handlers_.emplace(def, std::move(handler)).second)
        throw std::logic_error("Event " + route + " already has a handler");
}

const EventHandler* EventRegistry::find(const EventDef& event) const {
    auto it = handlers_.find(&event);
    return it == handlers_.end() ? nullptr : &it->second;
}

void EventRegistry::markImmediate(std::string_view group, std::string_view event) {
    const EventDef* def = findEvent(group, event);
    // An unknown event and a known event with no handler yet give the same error.
    if (!def || !find(*def))
        throw std::logic_error("The event /" + std::string(group) + "/" + std::string(event) +
                               " has no handler to mark");
    immediate_.insert(def);
}

namespace {

// "/group/name" in lower case, written into `key` (whose room is reused).
void makeRouteKey(std::string& key, std::string_view group, std::string_view name) {
    key.assign("/").append(group).append("/").append(name);
    asciiLowerInPlace(key);
}

}  // namespace

void EventRegistry::addRoute(std::string_view group, std::string_view name, RouteHandler handler) {
    std::string key;
    makeRouteKey(key, group, name);
    if (findEvent(group, name))
        throw std::logic_error("The route " + key + " is an event of the catalogue");
    if (!routes_.emplace(key, std::move(handler)).second)
        throw std::logic_error("The route " + key + " already has a handler");
}

const RouteHandler* EventRegistry::findRoute(std::string_view group, std::string_view name) const {
    // Every request looks its route up: the key is made in a buffer of the thread's own.
    thread_local std::string key;
    makeRouteKey(key, group, name);
    auto it = routes_.find(key);
    return it == routes_.end() ? nullptr : &it->second;
}

// The paths come out sorted because std::map keeps its keys ordered.
std::vector<std::string> EventRegistry::routePaths() const {
    std::vector<std::string> paths;
    for (const auto& [path, handler] : routes_)
        paths.push_back(path);
    return paths;
}

}  // namespace tarvento::server
