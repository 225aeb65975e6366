#pragma once
// The HTTP/1.1 service: listens on one address and port, keeps connections alive, turns each
// request into an HttpRequest, asks the request handler for the HttpResponse and sends it.
// Requests never wait for one another; past the cap of concurrent requests the service answers
// 503 at once instead of queueing.
//
// Sockets are read and written asynchronously by a few I/O threads (one per core); handlers run
// on worker threads, at most one per request in flight, so that a handler waiting for the
// database never stalls the reading and writing of other connections. A connection waiting for
// its next request holds no thread.
//
// Limits: a request must arrive within the read time-out (the headers as a whole, the body with
// no pause longer than the time-out), headers and body have size limits answered with 431 and
// 413, and
// an answer the client does not take within the time-out is abandoned.
//
// stop() closes the listener, drops idle connections, lets the requests in flight finish and
// answer (waiting at most the stop time-out), and returns.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/http_types.h"

namespace tarvento::server {

struct HttpServerOptions {
    std::string address = "0.0.0.0";
    std::uint16_t port = 0;  // 0: any free port (see HttpServer::port)
    std::size_t maxConcurrentRequests = 100;
    // Connections open at once (each costs a descriptor and a few kilobytes, no thread); past it
    // a new connection gets a 503 and is closed.
    std::size_t maxConnections = 16000;
    std::size_t ioThreads = 0;  // 0: one per core
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds stopTimeout{10000};
    std::uint32_t headerLimit = 16 * 1024;
    std::uint64_t bodyLimit = 32ull * 1024 * 1024;
    // Requests whose target it accepts are answered on the I/O thread that read them, without
    // the hand-over to a worker: only for handlers that never wait. Empty: none.
    std::function<bool(std::string_view target)> immediate;
};

// Called on a worker thread, concurrently with other requests. An exception it throws
// becomes a 500 answer.
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

inline constexpr std::string_view kBusyText = "Servidor ocupado: tente novamente em instantes";
inline constexpr std::string_view kHeaderTooLargeText = "Cabeçalhos da requisição grandes demais";
inline constexpr std::string_view kBodyTooLargeText = "Corpo da requisição grande demais";
inline constexpr std::string_view kMalformedText = "Requisição HTTP malformada";

class HttpServer {
  public:
    HttpServer(HttpServerOptions options, RequestHandler handler);
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts listening. Throws std::runtime_error naming the address, the port and the
    // reason (for example, the port already in use); the service then stays stopped.
    void start();
    void stop();
    bool running() const { return shared_ != nullptr; }

    // The port listened on (the one the system chose when 0 was asked); 0 when stopped.
    std::uint16_t port() const { return port_; }

    struct Shared;

  private:
    HttpServerOptions options_;
    RequestHandler handler_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> ioThreads_;
    std::uint16_t port_ = 0;
};

}  // namespace tarvento::server
