#pragma once
// A request and its answer as plain values: what the HTTP session hands to the dispatcher and
// what it sends back. Neither side needs to know about the other's machinery.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/ascii.h"

namespace tarvento::server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// First value of a header, name matched without regard to letter case.
inline std::optional<std::string_view> findHeader(const HeaderList& headers,
                                                  std::string_view name) {
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            return std::string_view(v);
    return std::nullopt;
}

struct HttpRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string target;  // path and query string, as sent: "/mobile/getCliente?pRepresentante=1"
    HeaderList headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const {
        return findHeader(headers, name);
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    HeaderList headers;  // extra headers (WWW-Authenticate, Retry-After, ...)
};

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// An answer whose body is a message for a person.
inline HttpResponse textResponse(int status, std::string message) {
    HttpResponse r;
    r.status = status;
    r.contentType = std::string(kPlainText);
    r.body = std::move(message);
    return r;
}

}  // namespace tarvento::server
