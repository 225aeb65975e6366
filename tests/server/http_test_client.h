#pragma once
// A small blocking HTTP/1.1 client for the tests: one keep-alive connection to 127.0.0.1, raw
// access to the socket for the tests that misbehave on purpose.

#include <poll.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/base64.h"

namespace tarvento::test {

// A plain copy of a parsed response. headers keeps the server's order and any repeated fields, so
// header() returns the first field that matches.
struct HttpReply {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool keepAlive = false;

    // Returns nullopt when no field matches. A length mismatch rejects a field before any
    // character is compared. For example, header("content-type") finds "Content-Type".
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    // Each char is cast to unsigned char before tolower, because passing a
                    // negative char value to tolower is undefined.
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return v;
        return std::nullopt;
    }
};

// Builds an Authorization header value: the user and the password are joined by ':' and the result
// is base64-encoded.
inline std::string basicAuth(std::string_view user, std::string_view password) {
    return "Basic " + server::base64Encode(std::string(user) + ":" + std::string(password));
}

// An application/x-www-form-urlencoded body: every byte outside letters, digits and "-_." is
// percent-encoded.
inline std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Indexed by each 4-bit half of a byte.
    static const char* hex = "0123456789ABCDEF";
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        // Names are appended as given; only values are percent-encoded, so callers pass names that
        // need no escaping.
        body += name + '=';
        // Iterating as unsigned char keeps bytes of 0x80 and above non-negative for isalnum and
        // for the shifts below.
        for (unsigned char ch : value) {
            if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') {
                body += static_cast<char>(ch);
            } else {
                body += '%';
                // The high half is written before the low half: a space (0x20) becomes %20, and
                // the byte 0xC3 becomes %C3.
                body += hex[ch >> 4];
                body += hex[ch & 15];
            }
        }
    }
    return body;
}

class HttpTestClient {
  public:
    // Connects synchronously, so a constructed client is already connected. The throwing overload
    // of connect reports a refused connection as an exception.
    explicit HttpTestClient(std::uint16_t port) : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }

    // Defaults to GET / over HTTP/1.1. version uses Beast's major*10+minor form, so 10 sends
    // HTTP/1.0.
    struct Request {
        std::string method = "GET";
        std::string target = "/";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        unsigned version = 11;
    };

    HttpReply send(const Request& r) {
        namespace http = boost::beast::http;
        http::request<http::string_body> req;
        req.method_string(r.method);
        req.target(r.target);
        req.version(r.version);
        // Host is set first, so a Host entry in r.headers replaces it, because set overwrites an
        // existing field.
        req.set(http::field::host, "127.0.0.1");
        // set replaces any earlier field of the same name, so when r.headers repeats a name only
        // its last value is sent.
        for (const auto& [k, v] : r.headers)
            req.set(k, v);
        req.body() = r.body;
        // prepare_payload adds the framing header from the body. A GET or DELETE with an empty
        // body is left without one. POST and PUT always get one, even Content-Length: 0.
        if (!r.body.empty() || r.method == "POST" || r.method == "PUT")
            req.prepare_payload();
        http::write(socket_, req);
        // A HEAD reply announces a length but carries no body, so the parser must be told not to
        // wait for one.
        return receive(r.method == "HEAD");
    }

    // An empty authorization sends no Authorization header at all.
    HttpReply get(std::string target, std::string authorization = {}) {
        Request r;
        r.target = std::move(target);
        if (!authorization.empty())
            r.headers.emplace_back("Authorization", authorization);
        return send(r);
    }

    // Can also be called on its own, to read a response that follows bytes sent through writeRaw.
    HttpReply receive(bool head = false) {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        // skip(true) makes the parser finish after the header, as a HEAD reply needs.
        parser.skip(head);
        // Raises the parser's body limit to 64 MiB, so larger bodies don't fail the read.
        parser.body_limit(64ull * 1024 * 1024);
        // Reads through buffer_, which may already hold bytes from an earlier read; anything past
        // this message stays there. It throws on a read or parse error, including end of stream.
        http::read(socket_, buffer_, parser);
        auto res = parser.release();
        HttpReply reply;
        reply.status = static_cast<int>(res.result_int());
        reply.body = res.body();
        // keep_alive is worked out by Beast from the version and the Connection header.
        reply.keepAlive = res.keep_alive();
        for (const auto& f : res)
            reply.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        return reply;
    }

    // Sends the bytes exactly as given, with no HTTP framing. This lets a test write malformed or
    // partial requests.
    void writeRaw(std::string_view bytes) {
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
    }

    // True when the server closed the connection (reads end of stream) before `limit` passed;
    // the limit only keeps a failing test from hanging.
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Polls the native handle, because asio offers no blocking read with a timeout.
        pollfd fd{socket_.native_handle(), POLLIN, 0};
        // A timeout (0) and a poll error (-1) both give false.
        if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char c;
        boost::system::error_code ec;
        // Reads a single byte directly from the socket, bypassing buffer_. If the server sent data
        // instead of closing, ec is success, the byte is consumed and the result is false.
        socket_.read_some(boost::asio::buffer(&c, 1), ec);
        return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }

    // Exposes the socket to tests that need to close or configure it themselves.
    boost::asio::ip::tcp::socket& socket() { return socket_; }

  private:
    // io_ is declared before socket_, so it is built before the socket that uses it and destroyed
    // after it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    // Holds bytes that were read beyond the end of a parsed response, for the next receive.
    boost::beast::flat_buffer buffer_;
};

}  // namespace tarvento::test
