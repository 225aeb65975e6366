#include "server/dispatcher.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/ascii.h"
#include "server/base64.h"
#include "server/error_answer.h"
#include "server/params.h"
#include "server/request_context.h"

namespace tarvento::server {
namespace {

constexpr std::string_view kWelcomeField = "dwwelcomemessage";
constexpr std::string_view kAccessTagField = "dwaccesstag";

// Compares in time that depends only on the lengths, never on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

struct Route {
    enum class Outcome { Ok, NotFound, BadPath } outcome = Outcome::NotFound;
    std::string_view group;  // in the path, or in the decoding room given to parseRoute
    std::string_view event;
};

// target = path [ "?" query ]
// path   = "/" group "/" event [ "/" ]     (each segment percent-decoded)
// A segment "." or "..", a backslash or a control character anywhere in the decoded path is a
// traversal attempt and is rejected; any other shape names no event. A path with something to
// decode is decoded into `room`; the names of the route point into it or into the path.
Route parseRoute(std::string_view path, std::string& room) {
    Route r;
    std::string_view rest = path;
    if (path.find('%') != std::string_view::npos) {
        room = percentDecode(path, false);
        rest = room;
    }
    for (char c : rest) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || u < 0x20 || u == 0x7F) {
            r.outcome = Route::Outcome::BadPath;
            return r;
        }
    }
    if (rest.empty() || rest.front() != '/')
        return r;
    rest.remove_prefix(1);
    std::string_view segments[3];
    std::size_t count = 0;
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment == "." || segment == "..") {
            r.outcome = Route::Outcome::BadPath;
            return r;
        }
        if (count < 3)
            segments[count] = segment;
        ++count;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (count == 3 && segments[2].empty())
        count = 2;
    if (count != 2 || segments[0].empty() || segments[1].empty())
        return r;
    r.outcome = Route::Outcome::Ok;
    r.group = segments[0];
    r.event = segments[1];
    return r;
}

// A body of named parameters: sent with the form content type, unless it is JSON. curl -d and
// many HTTP libraries send a JSON row with the form type; split at "&" and "=" it would become
// bogus parameters, so a form body that starts with "{" or "[" and parses as JSON travels whole,
// as any other body does.
bool isFormBody(const HttpRequest& request) {
    auto type = request.header("Content-Type");
    if (!type)
        return false;
    std::string_view media = type->substr(0, type->find(';'));
    if (!iequals(trimmed(media), "application/x-www-form-urlencoded"))
        return false;
    const std::string_view body = trimmed(request.body);
    const bool json = !body.empty() && (body.front() == '{' || body.front() == '[') &&
                      nlohmann::json::accept(body);
    return !json;
}

// Moves the welcome message or access tag out of the parameters (where a client may send it
// like any other parameter) or, failing that, takes it from the request header of that name.
std::string takeField(std::vector<std::pair<std::string, std::string>>& pairs,
                      const HttpRequest& request, std::string_view field) {
    std::optional<std::string> value;
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (iequals(it->first, field)) {
            if (!value)
                value = std::move(it->second);
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    if (value)
        return *value;
    if (auto h = request.header(field))
        return std::string(*h);
    return {};
}

HttpResponse compose(const EventDef& event, const Params& params, const std::string& result,
                     int status) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    if (event.mode == DataMode::Raw)
        r.body = trimmed(result).empty() ? std::string(kDefaultAcknowledgement) : result;
    else
        r.body = params.toDatawareJson(result);
    return r;
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<const EventRegistry> registry, DispatcherSettings settings)
    : registry_(std::move(registry)), settings_(std::move(settings)) {
    if (!registry_)
        throw std::invalid_argument("The dispatcher needs an event registry");
    if (settings_.httpPassword.empty())
        throw std::invalid_argument(
            "Nenhuma senha HTTP configurada: o servidor não atende sem SenhaHttp");
    expectedCredentials_ = settings_.httpUser + ":" + settings_.httpPassword;
    expectedEncoded_ = base64Encode(expectedCredentials_);
    tenant_ = std::make_shared<const TenantSettings>(settings_.tenant);
    if (!settings_.pool)
        settings_.pool = std::make_shared<db::ConnectionPool>();
}

void Dispatcher::selectDatabase(RequestContext& context,
                                std::vector<std::pair<std::string, std::string>>& pairs,
                                const HttpRequest& request) const {
    std::string welcome = takeField(pairs, request, kWelcomeField);
    std::string accessTag = takeField(pairs, request, kAccessTagField);
    // The fallback fields are only for requests that name no database.
    const bool fallback = isFallbackWelcome(welcome) && settings_.fallback;
    context.selectDatabase(welcome, accessTag,
                           fallback ? settings_.fallback() : FallbackConnection{});
}

// authorization = "Basic" 1*SP base64( user ":" password )     (scheme letter case ignored)
bool Dispatcher::authorized(const HttpRequest& request) const {
    auto header = request.header("Authorization");
    if (!header)
        return false;
    std::string_view value = trimmed(*header);
    constexpr std::string_view scheme = "Basic";
    if (value.size() <= scheme.size() || !iequals(value.substr(0, scheme.size()), scheme) ||
        value[scheme.size()] != ' ')
        return false;
    const std::string_view encoded = trimmed(value.substr(scheme.size()));
    // Clients send the usual encoding; any other that decodes to the same text is as good.
    if (constantTimeEquals(encoded, expectedEncoded_))
        return true;
    auto credentials = base64Decode(encoded);
    if (!credentials)
        return false;
    return constantTimeEquals(*credentials, expectedCredentials_);
}

bool Dispatcher::answersAtOnce(std::string_view target) const {
    std::string room;
    Route route = parseRoute(target.substr(0, target.find('?')), room);
    if (route.outcome != Route::Outcome::Ok || registry_->findRoute(route.group, route.event))
        return false;
    const EventDef* event = findEvent(route.group, route.event);
    return event && registry_->immediate(*event);
}

HttpResponse Dispatcher::dispatch(const HttpRequest& request) const {
    try {
        if (!authorized(request)) {
            HttpResponse r = textResponse(401, std::string(kUnauthorizedText));
            r.headers.emplace_back("WWW-Authenticate",
                                   "Basic realm=\"Tarvento\", charset=\"UTF-8\"");
            return r;
        }

        std::string_view target(request.target);
        std::size_t question = target.find('?');
        std::string_view path = target.substr(0, question);
        std::string_view query =
            question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

        std::string room;
        Route route = parseRoute(path, room);
        if (route.outcome == Route::Outcome::BadPath)
            return textResponse(400, std::string(kBadPathText));
        if (route.outcome == Route::Outcome::Ok) {
            if (const RouteHandler* own = registry_->findRoute(route.group, route.event)) {
                auto pairs = parseUrlEncoded(query);
                RequestContext context(tenant_, settings_.pool);
                selectDatabase(context, pairs, request);
                return (*own)(context, request);
            }
        }
        const EventDef* event =
            route.outcome == Route::Outcome::Ok ? findEvent(route.group, route.event) : nullptr;
        if (!event)
            return textResponse(404, std::string(kNotFoundText));
        const EventHandler* handler = registry_->find(*event);
        if (!handler)
            return textResponse(501, std::string(kNotImplementedText));

        auto pairs = parseUrlEncoded(query);
        bool rawBody = false;
        if (isFormBody(request)) {
            auto bodyPairs = parseUrlEncoded(request.body);
            pairs.insert(pairs.end(), std::make_move_iterator(bodyPairs.begin()),
                         std::make_move_iterator(bodyPairs.end()));
        } else {
            rawBody = !request.body.empty();
        }
        RequestContext context(tenant_, settings_.pool);
        selectDatabase(context, pairs, request);

        Params params(event);
        for (auto& [name, value] : pairs)
            params.addInput(std::move(name), std::move(value));
        if (rawBody)
            params.addInput(std::string(kUndefinedParam), request.body);

        std::string result;
        MethodCall call{request.method, parseHttpMethod(request.method), request.headers};
        if (const auto* plain = std::get_if<PlainHandler>(handler)) {
            (*plain)(context, params, result);
        } else {
            const auto& byMethod = std::get<ByMethodHandler>(*handler);
            byMethod(context, params, result, call);
        }
        return compose(*event, params, result, call.status);
    } catch (...) {
        return answerForError(std::current_exception());
    }
}

}  // namespace tarvento::server
