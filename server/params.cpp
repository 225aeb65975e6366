/*
 * Converts between the text a client sends and the typed values a handler assigns, and writes the
 * dataware answer. Params keeps one Entry per name, found by a case-insensitive linear scan.
 * addInput fills the client's side of an entry and set fills the handler's side of the same entry.
 * Every reader checks the assigned value first, then falls back to parsing text taken from
 * paramValueText or the input. toDatawareJson walks the event's declarations and renders each
 * assigned output with jsonValue, which converts it to its declared type and quotes text through
 * jsonString.
 */
#include "server/params.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "server/ascii.h"
#include "server/base64.h"

namespace tarvento::server {
namespace {

// Returns the value of one hex digit in either case, or -1 so that percentDecode can recognise a
// malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string jsonString(std::string_view text) {
    // Most texts (names, dates, numbers as text) need no escape: quoted as they are.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        std::string out;
        out.reserve(text.size() + 2);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return out;
    }
    // Invalid UTF-8 from a handler must not make the whole answer fail; it is replaced.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonNumber(long double v) {
    // NaN and infinities have no JSON form, so they throw; the message shows the value in
    // formatFloat's default form.
    if (!std::isfinite(v))
        throw std::invalid_argument("O valor " + formatFloat(v) + " não é um número válido");
    // '.' is requested because a JSON number cannot use the regional comma.
    return formatFloat(v, '.');
}

// The value of one assigned parameter written as its declared type.
std::string jsonValue(const ParamValue& value, ParamType type) {
    // Each case uses the value directly when its variant already matches the declared type.
    // Otherwise it goes through the value's text form and the same parser a reader uses, e.g. a
    // text "1,5" assigned to a Float parameter is written as 1.5.
    switch (type) {
        case ParamType::Boolean:
            if (auto* b = std::get_if<bool>(&value))
                return *b ? "true" : "false";
            return parseBoolean(paramValueText(value)) ? "true" : "false";
        case ParamType::Integer:
            if (auto* i = std::get_if<std::int64_t>(&value))
                return std::to_string(*i);
            return std::to_string(parseInteger(paramValueText(value)));
        case ParamType::Float:
            if (auto* f = std::get_if<long double>(&value))
                return jsonNumber(*f);
            // An integer assigned to a Float is written as an integer literal, which is still a
            // valid JSON number.
            if (auto* i = std::get_if<std::int64_t>(&value))
                return std::to_string(*i);
            return jsonNumber(parseFloat(paramValueText(value)));
        case ParamType::DateTime:
            if (auto* dt = std::get_if<DateTime>(&value))
                return jsonString(formatDateTime(*dt));
            return jsonString(formatDateTime(parseDateTime(paramValueText(value))));
        case ParamType::Blob:
        case ParamType::Stream:
            // Blob and stream are written as base64 of the raw bytes; for a value that is not
            // Binary, the bytes are its text form.
            return jsonString(base64Encode(paramValueText(value)));
        case ParamType::Text:
            return jsonString(paramValueText(value));
    }
    return "null";
}

}  // namespace

std::string paramValueText(const ParamValue& v) {
    struct Visitor {
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(long double f) const { return formatFloat(f); }
        // Booleans read back as True/False, capitalised, while the JSON answer writes true/false.
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const DateTime& dt) const { return formatDateTime(dt); }
        // Binary content comes back as its raw bytes, not as base64.
        std::string operator()(const Binary& b) const { return b.bytes; }
    };
    return std::visit(Visitor{}, v);
}

bool parseBoolean(std::string_view text) {
    std::string_view t = trimmed(text);
    // The text is trimmed before matching, so " TRUE " counts as true.
    if (t.empty() || iequals(t, "false"))
        return false;
    if (iequals(t, "true"))
        return true;
    try {
        // Any other text must be a number: non-zero is true, e.g. "2" or "0,5" give true and "0"
        // gives false.
        return parseFloat(t) != 0;
    } catch (const std::invalid_argument&) {
        // The message quotes the untrimmed text.
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid boolean value");
    }
}

std::string percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escape needs two characters after %. A "%4" at the end, or "%zz", falls through and
        // the % is kept literally.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example, %2B gives 2*16+11 = 43, the '+' character. It is not then turned
                // into a blank, because i skips past the escape.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsBlank && c == '+') ? ' ' : c;
    }
    return out;
}

// urlencoded = [ pair *( "&" pair ) ] ; pair = name [ "=" value ] ; empty pairs are skipped
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        // When no & remains, the rest is consumed and the loop ends.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        // Empty pairs, as in "a=1&&b=2" or from a trailing &, are skipped; "=x" is kept, with an
        // empty name.
        if (pair.empty())
            continue;
        std::size_t eq = pair.find('=');
        std::string name = percentDecode(pair.substr(0, eq), true);
        std::string value =
            eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1), true);
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

const Params::Entry* Params::find(std::string_view name) const {
    for (const Entry& e : entries_)
        if (iequals(e.name, name))
            return &e;
    return nullptr;
}

Params::Entry* Params::find(std::string_view name) {
    // Reuses the const lookup; the entry belongs to this non-const object, so the returned pointer
    // may be written through.
    return const_cast<Entry*>(std::as_const(*this).find(name));
}

void Params::addInput(std::string name, std::string value) {
    if (Entry* e = find(name)) {
        // An entry created by set has no input yet and takes this one. An entry already holding an
        // input keeps it, so a repeated name keeps the first value added.
        if (!e->input)
            e->input = std::move(value);
        return;
    }
    // New names are appended, keeping the order in which they arrived.
    entries_.push_back(Entry{std::move(name), std::move(value), std::nullopt});
}

bool Params::has(std::string_view name) const {
    return find(name) != nullptr;
}

std::optional<std::string> Params::text(std::string_view name) const {
    const Entry* e = find(name);
    if (!e)
        return std::nullopt;
    // The assigned value wins, converted to its regional text form.
    if (e->output)
        return paramValueText(*e->output);
    return e->input;
}

std::string Params::asString(std::string_view name) const {
    return text(name).value_or("");
}

std::int64_t Params::asInteger(std::string_view name) const {
    // An assigned integer or boolean is returned directly (true as 1). Any other assigned value
    // goes through its text, e.g. an assigned text "12" gives 12.
    if (const Entry* e = find(name); e && e->output) {
        if (auto* i = std::get_if<std::int64_t>(&*e->output))
            return *i;
        if (auto* b = std::get_if<bool>(&*e->output))
            return *b ? 1 : 0;
    }
    std::string t = asString(name);
    // Blank or whitespace-only text gives 0 instead of a parse error.
    return trimmed(t).empty() ? 0 : parseInteger(t);
}

long double Params::asFloat(std::string_view name) const {
    if (const Entry* e = find(name); e && e->output) {
        if (auto* f = std::get_if<long double>(&*e->output))
            return *f;
        if (auto* i = std::get_if<std::int64_t>(&*e->output))
            return static_cast<long double>(*i);
    }
    std::string t = asString(name);
    return trimmed(t).empty() ? 0 : parseFloat(t);
}

bool Params::asBoolean(std::string_view name) const {
    if (const Entry* e = find(name); e && e->output)
        if (auto* b = std::get_if<bool>(&*e->output))
            return *b;
    // Any other assigned type is parsed from its text, e.g. an assigned integer 5 reads as "5" and
    // so as true.
    return parseBoolean(asString(name));
}

DateTime Params::asDateTime(std::string_view name) const {
    if (const Entry* e = find(name); e && e->output)
        if (auto* dt = std::get_if<DateTime>(&*e->output))
            return *dt;
    std::string t = asString(name);
    // Blank text gives a default DateTime instead of an error.
    return trimmed(t).empty() ? DateTime{} : parseDateTime(t);
}

Binary Params::asBinary(std::string_view name) const {
    const Entry* e = find(name);
    if (!e)
        return {};
    if (e->output) {
        if (auto* b = std::get_if<Binary>(&*e->output))
            return *b;
        // An assigned value that is not Binary is taken as its text bytes without base64 decoding;
        // only client input is decoded.
        return Binary{paramValueText(*e->output)};
    }
    // The client's text is base64, and an invalid encoding throws an error that names the
    // parameter.
    auto decoded = base64Decode(e->input.value_or(""));
    if (!decoded)
        throw std::invalid_argument("O parâmetro " + e->name + " não traz base64 válido");
    return Binary{std::move(*decoded)};
}

void Params::set(std::string_view name, ParamValue value) {
    if (Entry* e = find(name)) {
        // The client's input stays in the entry, but readers no longer see it, since an assigned
        // value wins.
        e->output = std::move(value);
        return;
    }
    // A new entry has no input; has() reports the name from now on.
    entries_.push_back(Entry{std::string(name), std::nullopt, std::move(value)});
}

std::string Params::toDatawareJson(std::string_view resultText) const {
    // For example, declared outputs TOTAL (Float, set to 2.5) and OK (Boolean, set to true) with
    // result text "feito" give {"TOTAL": 2.5, "OK": true, "MESSAGE": "feito"}.
    std::string out = "{";
    bool first = true;
    // Appends one "name": value member, writing ", " before every member except the first.
    auto member = [&](std::string_view name, const std::string& value) {
        if (!first)
            out += ", ";
        first = false;
        out += jsonString(name);
        out += ": ";
        out += value;
    };
    // Without an event no parameter is written, and the result is "{}" or an object with only
    // MESSAGE.
    if (event_) {
        for (const ParamDef& def : event_->params) {
            if (!def.isOutput())
                continue;
            // The lookup by declared name ignores case, but the member is written with the
            // declared spelling. Declared outputs the handler did not assign are left out.
            const Entry* e = find(def.name);
            if (!e || !e->output)
                continue;
            // jsonValue may throw here, so a single assignment that cannot be written as its
            // declared type fails the whole answer.
            member(def.name, jsonValue(*e->output, def.type));
        }
    }
    if (!resultText.empty())
        member("MESSAGE", jsonString(resultText));
    out += "}";
    return out;
}

}  // namespace tarvento::server
