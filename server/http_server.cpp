#include "server/http_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "server/ascii.h"
#include "server/error_answer.h"

namespace tarvento::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct HttpServer::Shared {
    Shared(HttpServerOptions o, RequestHandler h) : options(std::move(o)), handler(std::move(h)) {}
    ~Shared() {
        if (stopFd >= 0)
            ::close(stopFd);
    }

    HttpServerOptions options;
    RequestHandler handler;
    net::io_context io;  // never run: sockets are used synchronously, one thread each
    std::optional<tcp::acceptor> acceptor;
    int stopFd = -1;  // becomes readable, for every waiter at once, when stopping begins
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> activeRequests{0};

    std::mutex mutex;
    std::condition_variable allClosed;
    std::size_t connections = 0;
};

namespace {

using Shared = HttpServer::Shared;

// A connected socket whose reads and writes wait at most until a deadline, and whose reads also
// end when the server stops. The socket is non-blocking; waiting happens in poll().
class TimedStream {
  public:
    TimedStream(tcp::socket socket, Shared& shared) : socket_(std::move(socket)), shared_(shared) {
        socket_.non_blocking(true);
        socket_.set_option(tcp::no_delay(true));
    }

    using executor_type = tcp::socket::executor_type;
    executor_type get_executor() { return socket_.get_executor(); }

    // The whole next operation (for example, reading the headers of a request) must be done
    // by this time.
    void setDeadline(Clock::time_point t) { deadline_ = t; }
    // Each wait for the peer may last the read time-out (used while a body arrives).
    void clearDeadline() { deadline_.reset(); }
    // Whether a stop of the server ends a wait (reads yes; the answer of a request in flight no).
    void abortOnStop(bool on) { abortOnStop_ = on; }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
        for (;;) {
            std::size_t n = socket_.read_some(buffers, ec);
            if (ec != net::error::would_block && ec != net::error::try_again)
                return n;
            if (!wait(POLLIN, ec))
                return 0;
        }
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return n;
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, beast::error_code& ec) {
        for (;;) {
            std::size_t n = socket_.write_some(buffers, ec);
            if (ec != net::error::would_block && ec != net::error::try_again)
                return n;
            if (!wait(POLLOUT, ec))
                return 0;
        }
    }
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        beast::error_code ec;
        std::size_t n = write_some(buffers, ec);
        if (ec)
            throw beast::system_error(ec);
        return n;
    }

    void close() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    // Closes after refusing a request whose rest was never read: closing with unread data would
    // reset the connection and could destroy the refusal before the client reads it, so the
    // rest is read and dropped for a short while first.
    void lingerAndClose() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        abortOnStop(true);
        setDeadline(Clock::now() + std::chrono::milliseconds(500));
        char sink[4096];
        std::size_t total = 0;
        while (!ec && total < (1u << 20))
            total += read_some(net::buffer(sink), ec);
        socket_.close(ec);
    }

  private:
    bool wait(short events, beast::error_code& ec) {
        Clock::time_point until =
            deadline_ ? *deadline_ : Clock::now() + shared_.options.readTimeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) {
                ec = beast::error::timeout;
                return false;
            }
            pollfd fds[2] = {{socket_.native_handle(), events, 0}, {shared_.stopFd, POLLIN, 0}};
            int rc = ::poll(fds, abortOnStop_ ? 2 : 1, static_cast<int>(left.count()));
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                ec = beast::error_code(errno, beast::system_category());
                return false;
            }
            if (abortOnStop_ && (fds[1].revents & POLLIN)) {
                ec = net::error::operation_aborted;
                return false;
            }
            if (fds[0].revents != 0)
                return true;  // ready, or an error the next call reports
        }
    }

    tcp::socket socket_;
    Shared& shared_;
    std::optional<Clock::time_point> deadline_;
    bool abortOnStop_ = true;
};

HttpRequest toPlain(http::request<http::string_body>& req) {
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& field : req)
        r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    return r;
}

// Sends an answer; false when it could not be sent. A large answer may take long to a slow
// reader: only a peer that takes no byte for the whole time-out is given up.
bool send(TimedStream& stream, HttpResponse answer, unsigned version, bool keepAlive, bool head) {
    http::response<http::string_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(answer.status));
    res.set(http::field::server, "Tarvento");
    res.set(http::field::content_type, answer.contentType);
    for (auto& [name, value] : answer.headers)
        res.insert(name, value);
    res.keep_alive(keepAlive);
    if (head) {
        // Same headers as the GET answer would have, no body.
        res.content_length(answer.body.size());
    } else {
        res.body() = std::move(answer.body);
        res.prepare_payload();
    }
    stream.abortOnStop(false);
    stream.clearDeadline();
    beast::error_code ec;
    http::write(stream, res, ec);
    return !ec;
}

// Counts a request in flight for as long as it lives.
class RequestSlot {
  public:
    explicit RequestSlot(Shared& shared)
        : shared_(shared),
          granted_(shared.activeRequests.fetch_add(1) < shared.options.maxConcurrentRequests) {}
    ~RequestSlot() { shared_.activeRequests.fetch_sub(1); }
    RequestSlot(const RequestSlot&) = delete;
    RequestSlot& operator=(const RequestSlot&) = delete;
    bool granted() const { return granted_; }

  private:
    Shared& shared_;
    bool granted_;
};

HttpResponse busyAnswer() {
    HttpResponse r = textResponse(503, std::string(kBusyText));
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

// The answer for a request that could not be read, or nullopt when the connection simply ends
// (closed by the client, timed out, server stopping).
std::optional<HttpResponse> answerForReadError(const beast::error_code& ec) {
    if (ec == http::error::header_limit)
        return textResponse(413, std::string(kHeaderTooLargeText));
    if (ec == http::error::body_limit)
        return textResponse(413, std::string(kBodyTooLargeText));
    if (ec == http::error::end_of_stream || ec == http::error::partial_message)
        return std::nullopt;
    if (ec.category() ==
        beast::error_code(http::error::bad_method).category())  // other parse errors
        return textResponse(400, std::string(kMalformedText));
    return std::nullopt;
}

void serveConnection(std::shared_ptr<Shared> shared, tcp::socket socket) {
    struct Release {
        Shared& s;
        ~Release() {
            std::lock_guard lock(s.mutex);
            --s.connections;
            s.allClosed.notify_all();
        }
    } release{*shared};

    const HttpServerOptions& options = shared->options;
    try {
        TimedStream stream(std::move(socket), *shared);
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(options.headerLimit);
            parser.body_limit(options.bodyLimit);
            beast::error_code ec;

            stream.abortOnStop(true);
            stream.setDeadline(Clock::now() + options.readTimeout);
            http::read_header(stream, buffer, parser, ec);
            if (!ec) {
                auto expect = parser.get()[http::field::expect];
                if (iequals(std::string_view(expect.data(), expect.size()), "100-continue") &&
                    !parser.is_done()) {
                    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                    net::write(stream, net::buffer(kContinue.data(), kContinue.size()), ec);
                }
            }
            if (!ec && !parser.is_done()) {
                stream.clearDeadline();
                http::read(stream, buffer, parser, ec);
            }
            if (ec) {
                if (auto answer = answerForReadError(ec)) {
                    send(stream, std::move(*answer), 11, false, false);
                    stream.lingerAndClose();
                    return;
                }
                break;
            }

            auto req = parser.release();
            const bool head = req.method() == http::verb::head;
            const unsigned version = req.version();
            HttpResponse answer;
            {
                RequestSlot slot(*shared);
                if (!slot.granted()) {
                    answer = busyAnswer();
                } else {
                    try {
                        answer = shared->handler(toPlain(req));
                    } catch (...) {
                        answer = answerForError(std::current_exception());
                    }
                }
            }
            bool keepAlive = req.keep_alive() && !shared->stopping;
            if (!send(stream, std::move(answer), version, keepAlive, head) || !keepAlive)
                break;
        }
        stream.close();
    } catch (const std::exception&) {
        // A connection that fails in an unexpected way ends; the server goes on.
    }
}

// Refuses a connection beyond the connection cap with a short 503, without waiting for the peer.
void refuse(tcp::socket& socket) {
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
        "Retry-After: 1\r\n\r\n";
    beast::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(kRefusal.data(), kRefusal.size()), ec);
    socket.close(ec);
}

void acceptLoop(std::shared_ptr<Shared> shared) {
    tcp::acceptor& acceptor = *shared->acceptor;
    for (;;) {
        pollfd fds[2] = {{acceptor.native_handle(), POLLIN, 0}, {shared->stopFd, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[1].revents & POLLIN))
            return;

        beast::error_code ec;
        tcp::socket socket(shared->io);
        acceptor.accept(socket, ec);
        if (ec == net::error::would_block || ec == net::error::try_again)
            continue;
        if (ec) {
            // Out of descriptors or a similar passing shortage: give the system a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::lock_guard lock(shared->mutex);
            if (shared->connections >= shared->options.maxConnections) {
                refuse(socket);
                continue;
            }
            ++shared->connections;
        }
        try {
            std::thread(serveConnection, shared, std::move(socket)).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(shared->mutex);
            --shared->connections;
            shared->allClosed.notify_all();
        }
    }
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options, RequestHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::start() {
    if (shared_)
        throw std::logic_error("The HTTP service is already running");
    auto shared = std::make_shared<Shared>(options_, handler_);
    shared->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->stopFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");

    std::string where = options_.address + ":" + std::to_string(options_.port);
    auto fail = [&](const beast::error_code& ec) {
        throw std::runtime_error("Não foi possível escutar em " + where + ": " + ec.message());
    };
    beast::error_code ec;
    auto address = net::ip::make_address(options_.address, ec);
    if (ec)
        fail(ec);
    tcp::endpoint endpoint(address, options_.port);
    tcp::acceptor& acceptor = shared->acceptor.emplace(shared->io);
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        fail(ec);
    // Lets a restart bind at once while old connections linger in TIME_WAIT; on Linux it does
    // not let two services share a port, so "port in use" is still reported.
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec)
        acceptor.non_blocking(true, ec);
    if (ec)
        fail(ec);
    port_ = acceptor.local_endpoint().port();

    acceptThread_ = std::thread(acceptLoop, shared);
    shared_ = std::move(shared);
}

void HttpServer::stop() {
    if (!shared_)
        return;
    std::shared_ptr<Shared> shared = std::move(shared_);
    shared->stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(shared->stopFd, &one, sizeof one);
    if (acceptThread_.joinable())
        acceptThread_.join();
    beast::error_code ignored;
    shared->acceptor->close(ignored);
    {
        std::unique_lock lock(shared->mutex);
        shared->allClosed.wait_for(lock, options_.stopTimeout,
                                   [&] { return shared->connections == 0; });
    }
    // Requests still running after the wait keep the shared state alive until they end.
    port_ = 0;
}

}  // namespace tarvento::server
