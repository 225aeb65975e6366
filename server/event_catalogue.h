#pragma once
// What the server offers: every event group, every event of a group, how each event answers and
// which parameters it declares. The table itself lives in event_catalogue.cpp and is the only
// place that says what exists; handlers attach to its entries through the EventRegistry.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvento::server {

// How an event answers: typed output parameters, or one text sent as the body.
enum class DataMode { Dataware, Raw };

// A plain handler runs the same for every HTTP method; a by-method handler is told the method,
// may set the HTTP status and sees the request headers.
enum class HandlerKind { Plain, ByMethod };

enum class ParamDirection { In, Out, InOut };

enum class ParamType { Text, Integer, Boolean, Float, DateTime, Blob, Stream };

// The HTTP methods as a by-method handler sees them, in this order.
enum class HttpMethod : std::uint8_t { Get = 1, Post = 2, Put = 4, Patch = 8, Delete = 16 };
using MethodSet = std::uint8_t;
constexpr MethodSet kEveryMethod = 31;
constexpr MethodSet methods(std::initializer_list<HttpMethod> list) {
    MethodSet set = 0;
    for (HttpMethod m : list)
        set |= static_cast<MethodSet>(m);
    return set;
}
// "GET", "POST", ... or nullopt for a method outside the five (HEAD, OPTIONS, ...).
std::optional<HttpMethod> parseHttpMethod(std::string_view name);
const char* httpMethodName(HttpMethod m);

struct ParamDef {
    std::string_view name;
    ParamDirection direction;
    ParamType type;
    bool isOutput() const { return direction != ParamDirection::In; }
};

struct EventDef {
    std::string_view group;
    std::string_view name;
    DataMode mode;
    HandlerKind kind;
    // For by-method events, the methods that do work (documentation of the contract; the handler
    // itself decides). Plain events serve every method.
    MethodSet methods;
    std::vector<ParamDef> params;

    // Declared parameter by name, letter case ignored.
    const ParamDef* findParam(std::string_view paramName) const;
};

// Every event, grouped by event group in the order the groups are published.
std::span<const EventDef> eventCatalogue();

// The five event group names, as published.
std::span<const std::string_view> eventGroups();

// Looks an event up by group and event name, letter case ignored; nullptr when there is none.
const EventDef* findEvent(std::string_view group, std::string_view event);

const char* dataModeName(DataMode m);    // "dmDataware" / "dmRAW"
const char* paramTypeName(ParamType t);  // "txt", "int", "bool", "flt", "dt", "blob", "stm"
const char* paramDirectionName(ParamDirection d);  // "in", "out", "in-out"

}  // namespace tarvento::server
