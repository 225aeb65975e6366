// Arbitrary bytes as a query string or form body: decoding, the parameter list's readers in
// every type and the typed answer of an event must never crash, leak or raise anything but the
// conversion errors they document, and what they return must keep their contracts.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/ascii.h"
#include "server/event_catalogue.h"
#include "server/params.h"

namespace {

using namespace tarvento::server;

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the event whose declarations shape the typed answer.
    const auto catalogue = eventCatalogue();
    const EventDef& event = catalogue[data[0] % catalogue.size()];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto pairs = parseUrlEncoded(text);
    std::size_t separators = 0;
    for (char c : text)
        separators += c == '&';
    check(pairs.size() <= separators + 1);
    (void)percentDecode(text, false);
    check(percentDecode(text, true).size() <= text.size());

    Params params(&event);
    for (const auto& [name, value] : pairs)
        params.addInput(name, value);

    for (const auto& [name, value] : pairs) {
        // A name sent twice keeps its first value, whatever the letter case.
        for (const auto& [first, firstValue] : pairs) {
            if (iequals(first, name)) {
                check(params.asString(name) == firstValue);
                break;
            }
        }
        try {
            (void)params.asInteger(name);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        try {
            const long double f = params.asFloat(name);
            check(!std::isnan(f));
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        try {
            (void)params.asBoolean(name);
        } catch (const std::invalid_argument&) {
        }
        try {
            (void)params.asDateTime(name);
        } catch (const std::invalid_argument&) {
        }
        try {
            (void)params.asBinary(name);
        } catch (const std::invalid_argument&) {
        }
    }

    // The outputs get the client's values as text; the typed answer either refuses a value that
    // does not fit its declared type or is a JSON object.
    for (const ParamDef& def : event.params) {
        if (def.isOutput())
            params.setString(def.name, params.asString(def.name));
    }
    std::string answer;
    try {
        answer = params.toDatawareJson(params.asString("MESSAGE"));
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    const auto parsed = nlohmann::json::parse(answer, nullptr, false);
    check(!parsed.is_discarded() && parsed.is_object());
    return 0;
}
