#pragma once
// The parameter list a handler reads and writes. Input values arrive as text (query string,
// form body, or the whole body as "Undefined"); a handler reads them converted to the type it
// asks for, whatever type the event declares. Output values are assigned typed and are sent back
// by the answer of a typed (dataware) event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/datetime.h"
#include "server/event_catalogue.h"

namespace tarvento::server {

// Binary content of a blob or stream parameter.
struct Binary {
    std::string bytes;
    friend bool operator==(const Binary&, const Binary&) = default;
};

// What a handler may assign to a parameter.
using ParamValue = std::variant<std::string, std::int64_t, long double, bool, DateTime, Binary>;

// The name a body that is not made of named parameters travels under.
inline constexpr std::string_view kUndefinedParam = "Undefined";

class Params {
  public:
    struct Entry {
        std::string name;
        std::optional<std::string> input;  // as the client sent it
        std::optional<ParamValue> output;  // as the handler assigned it
    };

    Params() = default;
    // The event's declarations decide which assignments the answer carries and as what type.
    explicit Params(const EventDef* event) : event_(event) {}

    // Adds a value the client sent. A name sent twice keeps its first value.
    void addInput(std::string name, std::string value);

    bool has(std::string_view name) const;  // sent by the client or assigned by the handler

    // Readers. Names ignore letter case. An assigned value wins over the client's value.
    // Text: absent gives "".
    std::string asString(std::string_view name) const;
    // Integer: absent or empty gives 0; other text must be an integer
    // ("'x' is not a valid integer value").
    std::int64_t asInteger(std::string_view name) const;
    // Float: absent or empty gives 0; text uses the regional "," as decimal separator.
    long double asFloat(std::string_view name) const;
    // Boolean: absent or empty gives false; "true"/"false" in any case, or a number (0 is false).
    bool asBoolean(std::string_view name) const;
    // Date and time: "dd/mm/yyyy[ hh:nn[:ss]]" or the ISO forms; absent or empty gives a zero
    // value (all fields 0).
    DateTime asDateTime(std::string_view name) const;
    // Blob or stream: the client sends base64 text; absent gives no bytes.
    Binary asBinary(std::string_view name) const;

    // Assigns a value (creating the parameter when the client did not send it).
    void set(std::string_view name, ParamValue value);
    void setString(std::string_view name, std::string v) { set(name, std::move(v)); }
    void setInteger(std::string_view name, std::int64_t v) { set(name, v); }
    void setFloat(std::string_view name, long double v) { set(name, v); }
    void setBoolean(std::string_view name, bool v) { set(name, v); }
    void setDateTime(std::string_view name, const DateTime& v) { set(name, v); }
    void setBinary(std::string_view name, Binary v) { set(name, std::move(v)); }

    const std::vector<Entry>& entries() const { return entries_; }
    const EventDef* event() const { return event_; }

    // The JSON object a dataware event answers: every output and in-out parameter the handler
    // assigned, in declaration order, written as its declared type (booleans, numbers, text;
    // date-time as "dd/mm/yyyy hh:nn:ss"; blob and stream as base64), then "MESSAGE" with the
    // handler's result text when it set one. Throws when an assigned value cannot be written as
    // the declared type.
    std::string toDatawareJson(std::string_view resultText) const;

  private:
    const Entry* find(std::string_view name) const;
    Entry* find(std::string_view name);
    // The text a reader converts: the assigned value in its text form, or the client's text.
    std::optional<std::string> text(std::string_view name) const;

    const EventDef* event_ = nullptr;
    std::vector<Entry> entries_;
};

// Text form of an assigned value, as a handler reading it back as text sees it (regional
// settings: "," decimals, dd/mm/yyyy hh:nn:ss; binary content as its bytes).
std::string paramValueText(const ParamValue& v);

// Parses "true"/"false" (any case) or a number; empty text is false.
// Throws std::invalid_argument "'<text>' is not a valid boolean value".
bool parseBoolean(std::string_view text);

// Decodes application/x-www-form-urlencoded text ("a=1&b=x%20y") into name/value pairs, in order.
// '+' is a blank; a malformed escape is kept as written; a name without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view text);

// Percent-decoding alone (no '+' rule), as used for the path of a route.
std::string percentDecode(std::string_view text, bool plusIsBlank);

}  // namespace tarvento::server
