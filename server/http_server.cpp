#include "server/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/ascii.h"
#include "server/error_answer.h"

namespace tarvento::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The threads that run request handlers. A thread is started only when a task finds none idle,
// up to the cap; the service never queues more tasks than the cap of requests in flight, so a
// task never waits for a thread that another task holds.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
  public:
    explicit WorkerPool(std::size_t cap) : cap_(std::max<std::size_t>(cap, 1)) {}

    void submit(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < cap_) {
            try {
                threads_.emplace_back([self = shared_from_this()] { self->work(); });
            } catch (const std::system_error&) {
                // Out of threads: the task waits for a busy thread instead.
            }
        }
        lock.unlock();
        ready_.notify_one();
    }

    // The threads end once no task is left. `join`: waits for them; otherwise they end on their
    // own (each keeps the pool alive until then).
    void finish(bool join) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (std::thread& t : threads) {
            if (join)
                t.join();
            else
                t.detach();
        }
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty())
                return;  // ending
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();  // never throws: the task answers its own errors
            task = nullptr;
            lock.lock();
        }
    }

    const std::size_t cap_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool ending_ = false;
};

class Session;

std::size_t ioThreadCount(const HttpServerOptions& options) {
    if (options.ioThreads > 0)
        return options.ioThreads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// One I/O context per I/O thread, each run by that thread alone. A connection stays on the
// context it was accepted into, so its handlers never run at once and need no strand, and a
// thread never has to wake another to run a connection's next step.
struct IoContexts {
    explicit IoContexts(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            contexts.push_back(std::make_unique<net::io_context>(1));
            work.emplace_back(net::make_work_guard(*contexts.back()));
        }
    }
    // The context of the next connection, in turn.
    net::io_context& next() { return *contexts[turn++ % contexts.size()]; }

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    std::atomic<std::size_t> turn{0};
};

}  // namespace

struct HttpServer::Shared {
    Shared(HttpServerOptions o, RequestHandler h)
        : options(std::move(o)),
          handler(std::move(h)),
          io(ioThreadCount(options)),
          acceptor(*io.contexts.front()),
          acceptRetry(acceptor.get_executor()),
          workers(std::make_shared<WorkerPool>(options.maxConcurrentRequests)) {}

    HttpServerOptions options;
    RequestHandler handler;
    IoContexts io;
    tcp::acceptor acceptor;
    net::steady_timer acceptRetry;  // after a failed accept (out of descriptors)
    std::shared_ptr<WorkerPool> workers;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> activeRequests{0};

    std::mutex mutex;
    std::condition_variable allClosed;
    std::size_t connections = 0;
    std::uint64_t lastSession = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;  // to end them at stop
};

namespace {

using Shared = HttpServer::Shared;

HttpRequest toPlain(http::request<http::string_body>& req) {
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& field : req)
        r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    return r;
}

http::response<http::string_body> toHttp(HttpResponse answer, unsigned version, bool keepAlive,
                                         bool head) {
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
    return res;
}

HttpResponse busyAnswer() {
    HttpResponse r = textResponse(503, std::string(kBusyText));
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

// The answer for a request that could not be read, or nullopt when the connection simply ends
// (closed by the client, timed out, server stopping).
std::optional<HttpResponse> answerForReadError(const beast::error_code& ec) {
    if (ec == http::error::header_limit)
        return textResponse(431, std::string(kHeaderTooLargeText));
    if (ec == http::error::body_limit)
        return textResponse(413, std::string(kBodyTooLargeText));
    if (ec == http::error::end_of_stream || ec == http::error::partial_message)
        return std::nullopt;
    if (ec.category() ==
        beast::error_code(http::error::bad_method).category())  // other parse errors
        return textResponse(400, std::string(kMalformedText));
    return std::nullopt;
}

// One connection, from accept to close. Everything it does runs on the I/O thread of its
// context, except the request handler, which runs on a worker thread and posts its answer back.
// Between requests the connection holds no thread, only a pending read.
class Session : public std::enable_shared_from_this<Session> {
  public:
    // The socket's own executor, not a type-erased one: no copy of it allocates or counts.
    using Socket = net::basic_stream_socket<tcp, net::io_context::executor_type>;
    using Stream = beast::basic_stream<tcp, net::io_context::executor_type>;

    Session(std::shared_ptr<Shared> shared, Socket socket)
        : shared_(std::move(shared)), stream_(std::move(socket)) {
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
    }

    ~Session() {
        std::lock_guard lock(shared_->mutex);
        shared_->sessions.erase(id_);
        --shared_->connections;
        shared_->allClosed.notify_all();
    }

    // Called once the connection is counted.
    void start(std::uint64_t id) {
        id_ = id;
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // On the server's stop: a connection waiting for (the rest of) a request ends now; one whose
    // request is in flight answers it first.
    void stop() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->reading_)
                self->stream_.cancel();
        });
    }

  private:
    const HttpServerOptions& options() const { return shared_->options; }

    void readHeader() {
        if (shared_->stopping)
            return close();
        parser_.emplace();
        parser_->header_limit(options().headerLimit);
        parser_->body_limit(options().bodyLimit);
        reading_ = true;
        // The headers as a whole must arrive within the time-out.
        stream_.expires_after(options().readTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec)
            return onReadError(ec);
        if (parser_->is_done())
            return onRequest();
        auto expect = parser_->get()[http::field::expect];
        if (iequals(std::string_view(expect.data(), expect.size()), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(options().readTimeout);
            net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec)
                                     return self->close();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    // The body may take long in all; only a pause longer than the time-out ends it.
    void readBody() {
        stream_.expires_after(options().readTimeout);
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->onReadError(ec);
                                  if (self->parser_->is_done())
                                      return self->onRequest();
                                  self->readBody();
                              });
    }

    void onReadError(const beast::error_code& ec) {
        reading_ = false;
        if (auto answer = answerForReadError(ec))
            return send(std::move(*answer), 11, false, false, true);
        close();
    }

    void onRequest() {
        reading_ = false;
        stream_.expires_never();
        auto req = std::make_shared<http::request<http::string_body>>(parser_->release());
        parser_.reset();
        if (buffer_.capacity() > 64 * 1024)
            buffer_.shrink_to_fit();  // a large request's room is not kept while idle

        const bool head = req->method() == http::verb::head;
        const unsigned version = req->version();
        const bool keepAlive = req->keep_alive();
        Shared& s = *shared_;
        if (s.activeRequests.fetch_add(1) >= s.options.maxConcurrentRequests) {
            s.activeRequests.fetch_sub(1);
            return send(busyAnswer(), version, keepAlive, head, false);
        }
        if (s.options.immediate &&
            s.options.immediate(std::string_view(req->target().data(), req->target().size()))) {
            HttpResponse answer = answerFor(*req);
            s.activeRequests.fetch_sub(1);
            return send(std::move(answer), version, keepAlive, head, false);
        }
        s.workers->submit([self = shared_from_this(), req, head, version, keepAlive] {
            HttpResponse answer = self->answerFor(*req);
            self->shared_->activeRequests.fetch_sub(1);
            net::post(self->stream_.get_executor(),
                      [self, answer = std::move(answer), head, version, keepAlive]() mutable {
                          self->send(std::move(answer), version, keepAlive, head, false);
                      });
        });
    }

    HttpResponse answerFor(http::request<http::string_body>& req) const {
        try {
            return shared_->handler(toPlain(req));
        } catch (...) {
            return answerForError(std::current_exception());
        }
    }

    // Sends an answer, then reads the next request, closes, or (`linger`) drains and closes.
    void send(HttpResponse answer, unsigned version, bool keepAlive, bool head, bool linger) {
        keepAlive = keepAlive && !linger && !shared_->stopping;
        out_ = std::make_unique<Outgoing>(toHttp(std::move(answer), version, keepAlive, head));
        keepAlive_ = keepAlive;
        linger_ = linger;
        writeSome();
    }

    // A large answer may take long to a slow reader: only a peer that takes no byte for the
    // whole time-out is given up.
    void writeSome() {
        stream_.expires_after(options().readTimeout);
        http::async_write_some(stream_, out_->serializer,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                   self->onWritten(ec);
                               });
    }

    void onWritten(beast::error_code ec) {
        if (ec)
            return close();
        if (!out_->serializer.is_done())
            return writeSome();
        out_.reset();
        if (linger_)
            return lingerAndClose();
        if (!keepAlive_ || shared_->stopping)
            return close();
        readHeader();
    }

    // Closes after refusing a request whose rest was never read: closing with unread data would
    // reset the connection and could destroy the refusal before the client reads it, so the
    // rest is read and dropped for a short while first.
    void lingerAndClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::milliseconds(500));
        reading_ = true;
        sink_ = std::make_unique<char[]>(kSinkSize);
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(sink_.get(), kSinkSize),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= (1u << 20))
                                        return self->close();
                                    self->drain();
                                });
    }

    void close() {
        reading_ = false;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    struct Outgoing {
        explicit Outgoing(http::response<http::string_body> r) : response(std::move(r)) {}
        http::response<http::string_body> response;
        http::response_serializer<http::string_body> serializer{response};
    };

    std::shared_ptr<Shared> shared_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<Outgoing> out_;
    std::uint64_t id_ = 0;
    bool reading_ = false;  // waiting for the peer's request: a stop ends the wait
    bool keepAlive_ = false;
    bool linger_ = false;
    static constexpr std::size_t kSinkSize = 4096;
    std::unique_ptr<char[]> sink_;  // only while draining: idle connections stay small
    std::size_t drained_ = 0;
};

// Refuses a connection beyond the connection cap with a short 503, without waiting for the peer.
void refuse(Session::Socket& socket) {
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
        "Retry-After: 1\r\n\r\n";
    beast::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(kRefusal.data(), kRefusal.size()), ec);
    socket.close(ec);
}

// Accepts connections until the acceptor closes. Handlers hold only a weak reference to the
// shared state: its I/O context owns them.
void accept(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    s.acceptor.async_accept(
        s.io.next().get_executor(),
        [weak = std::weak_ptr<Shared>(shared)](beast::error_code ec, Session::Socket socket) {
            auto shared = weak.lock();
            if (!shared || ec == net::error::operation_aborted || !shared->acceptor.is_open())
                return;
            Shared& s = *shared;
            if (ec) {
                // Out of descriptors or a similar passing shortage: give the system a moment.
                s.acceptRetry.expires_after(std::chrono::milliseconds(50));
                s.acceptRetry.async_wait([weak](beast::error_code ec) {
                    if (auto shared = weak.lock(); shared && !ec)
                        accept(shared);
                });
                return;
            }
            std::shared_ptr<Session> session;
            std::uint64_t id = 0;
            {
                std::lock_guard lock(s.mutex);
                if (s.connections < s.options.maxConnections && !s.stopping) {
                    ++s.connections;
                    id = ++s.lastSession;
                }
            }
            if (id == 0) {
                refuse(socket);
            } else {
                try {
                    session = std::make_shared<Session>(shared, std::move(socket));
                } catch (...) {
                    std::lock_guard lock(s.mutex);
                    --s.connections;
                    s.allClosed.notify_all();
                }
            }
            if (session) {
                {
                    std::lock_guard lock(s.mutex);
                    s.sessions.emplace(id, session);
                }
                session->start(id);
            }
            accept(shared);
        });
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

    std::string where = options_.address + ":" + std::to_string(options_.port);
    auto fail = [&](const beast::error_code& ec) {
        throw std::runtime_error("Não foi possível escutar em " + where + ": " + ec.message());
    };
    beast::error_code ec;
    auto address = net::ip::make_address(options_.address, ec);
    if (ec)
        fail(ec);
    tcp::endpoint endpoint(address, options_.port);
    tcp::acceptor& acceptor = shared->acceptor;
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
    if (ec)
        fail(ec);
    port_ = acceptor.local_endpoint().port();

    accept(shared);
    for (auto& context : shared->io.contexts)
        ioThreads_.emplace_back([shared, &io = *context] {
            for (;;) {
                try {
                    io.run();
                    return;
                } catch (const std::exception&) {
                    // A connection that fails in an unexpected way ends; the service goes on.
                }
            }
        });
    shared_ = std::move(shared);
}

void HttpServer::stop() {
    if (!shared_)
        return;
    std::shared_ptr<Shared> shared = std::move(shared_);
    shared->stopping = true;
    std::promise<void> closed;
    net::post(shared->acceptor.get_executor(), [&] {
        beast::error_code ignored;
        shared->acceptor.close(ignored);
        shared->acceptRetry.cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(shared->mutex);
        for (auto& [id, weak] : shared->sessions)
            if (auto session = weak.lock())
                sessions.push_back(std::move(session));
    }
    for (auto& session : sessions)
        session->stop();
    sessions.clear();

    bool allClosed;
    {
        std::unique_lock lock(shared->mutex);
        allClosed = shared->allClosed.wait_for(lock, options_.stopTimeout,
                                               [&] { return shared->connections == 0; });
    }
    shared->io.work.clear();
    if (allClosed) {
        for (auto& context : shared->io.contexts)
            context->stop();
        for (std::thread& t : ioThreads_)
            t.join();
        shared->workers->finish(true);
    } else {
        // Requests still running after the wait keep the shared state alive until they end and
        // answer; the threads then end on their own.
        for (std::thread& t : ioThreads_)
            t.detach();
        shared->workers->finish(false);
    }
    ioThreads_.clear();
    port_ = 0;
}

}  // namespace tarvento::server
