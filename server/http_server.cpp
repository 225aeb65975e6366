#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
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

// Reads one request straight into the connection's HttpRequest, whose strings keep their room
// from one request to the next: a small request costs no allocation once the connection has
// served one like it. Limits, framing and the error codes are the HTTP parser's.
class RequestReader : public http::basic_parser<true> {
  public:
    // `spare`: header pairs kept for their room, owned by the connection like the request.
    RequestReader(HttpRequest& request, HeaderList& spare) : request_(request), spare_(spare) {
        request_.method.clear();
        request_.target.clear();
        request_.body.clear();
        for (auto& field : request_.headers)
            spare_.push_back(std::move(field));
        request_.headers.clear();
    }

    http::verb verb() const { return verb_; }
    unsigned version() const { return version_; }

    // Room kept by the last requests beyond what an ordinary one needs goes back to the system.
    static void trim(HttpRequest& request, HeaderList& spare) {
        constexpr std::size_t kKept = 64 * 1024;
        if (request.body.capacity() > kKept)
            std::string().swap(request.body);
        if (request.target.capacity() > kKept)
            std::string().swap(request.target);
        std::size_t room = 0;
        for (const auto* list : {&request.headers, &spare})
            for (const auto& [name, value] : *list)
                room += name.capacity() + value.capacity();
        if (room > kKept) {
            HeaderList().swap(request.headers);
            HeaderList().swap(spare);
        }
    }

  private:
    void on_request_impl(http::verb method, beast::string_view methodText,
                         beast::string_view target, int version, beast::error_code&) override {
        verb_ = method;
        version_ = static_cast<unsigned>(version);
        request_.method.assign(methodText.data(), methodText.size());
        request_.target.assign(target.data(), target.size());
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                       beast::error_code&) override {
        if (spare_.empty()) {
            request_.headers.emplace_back(std::string(name.data(), name.size()),
                                          std::string(value.data(), value.size()));
            return;
        }
        auto& field = request_.headers.emplace_back(std::move(spare_.back()));
        spare_.pop_back();
        field.first.assign(name.data(), name.size());
        field.second.assign(value.data(), value.size());
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                           beast::error_code&) override {
        // The parser has refused a declared length over the body limit already.
        if (length)
            request_.body.reserve(static_cast<std::size_t>(*length));
    }
    std::size_t on_body_impl(beast::string_view piece, beast::error_code&) override {
        request_.body.append(piece.data(), piece.size());
        return piece.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view piece,
                                   beast::error_code&) override {
        request_.body.append(piece.data(), piece.size());
        return piece.size();
    }
    void on_finish_impl(beast::error_code&) override {}

    HttpRequest& request_;
    HeaderList& spare_;
    http::verb verb_ = http::verb::unknown;
    unsigned version_ = 11;
};

// A header name or value goes out on one line whatever a handler put in it.
void appendHeaderText(std::string& out, std::string_view text) {
    for (char c : text)
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    appendHeaderText(out, name);
    out.append(": ");
    appendHeaderText(out, value);
    out.append("\r\n");
}

// The status line and headers of an answer, written into `out` (whose room is reused).
// HTTP/1.1 keeps the connection unless "Connection: close" says otherwise; HTTP/1.0 closes it
// unless "Connection: keep-alive" says otherwise.
void writeHead(std::string& out, const HttpResponse& answer, unsigned version, bool keepAlive) {
    out.clear();
    out.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, answer.status);
    (void)error;
    out.append(digits, end);
    out.push_back(' ');
    const auto reason = http::obsolete_reason(static_cast<http::status>(answer.status));
    out.append(reason.data(), reason.size());
    out.append("\r\nServer: Tarvento\r\n");
    appendHeader(out, "Content-Type", answer.contentType);
    for (const auto& [name, value] : answer.headers)
        appendHeader(out, name, value);
    if (version == 10 && keepAlive)
        out.append("Connection: keep-alive\r\n");
    else if (version != 10 && !keepAlive)
        out.append("Connection: close\r\n");
    const bool bodiless = (answer.status >= 100 && answer.status < 200) || answer.status == 204 ||
                          answer.status == 304;
    if (!bodiless) {
        out.append("Content-Length: ");
        auto [lengthEnd, lengthError] =
            std::to_chars(digits, digits + sizeof digits, answer.body.size());
        (void)lengthError;
        out.append(digits, lengthEnd);
        out.append("\r\n");
    }
    out.append("\r\n");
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

    Session(std::shared_ptr<Shared> shared, Socket socket)
        : shared_(std::move(shared)), socket_(std::move(socket)), timer_(socket_.get_executor()) {
        beast::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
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
        net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // On the server's stop: a connection waiting for (the rest of) a request ends now; one whose
    // request is in flight answers it first.
    void stop() {
        net::dispatch(socket_.get_executor(), [self = shared_from_this()] {
            if (self->reading_) {
                beast::error_code ignored;
                self->socket_.cancel(ignored);
            }
        });
    }

  private:
    const HttpServerOptions& options() const { return shared_->options; }

    using Clock = net::steady_timer::clock_type;

    // The pending read or write must end by then; past it the socket is closed, which ends that
    // read or write with an error.
    void expiresAfter(Clock::duration timeout) {
        deadline_ = Clock::now() + timeout;
        if (timerWaiting_ && timer_.expiry() <= deadline_)
            return;                    // fires first and waits again for the rest
        timer_.expires_at(deadline_);  // an earlier deadline: the running wait is replaced
        waitForDeadline();
    }

    // While a handler works on the request, nothing is read or written: no time-out applies.
    void expiresNever() { deadline_ = Clock::time_point::max(); }

    void waitForDeadline() {
        timerWaiting_ = true;
        timer_.async_wait([self = shared_from_this(), expiry = timer_.expiry()](
                              beast::error_code ec) { self->onTimer(ec, expiry); });
    }

    void onTimer(beast::error_code ec, Clock::time_point expiry) {
        if (expiry != timer_.expiry())
            return;  // a wait that was replaced by an earlier deadline
        timerWaiting_ = false;
        if (ec || closed_ || deadline_ == Clock::time_point::max())
            return;
        if (Clock::now() < deadline_) {
            timer_.expires_at(deadline_);
            return waitForDeadline();
        }
        beast::error_code ignored;
        socket_.close(ignored);
        closed_ = true;
    }

    void readHeader() {
        if (shared_->stopping)
            return close();
        RequestReader::trim(request_, spareHeaders_);
        reader_.emplace(request_, spareHeaders_);
        reader_->header_limit(options().headerLimit);
        reader_->body_limit(options().bodyLimit);
        reading_ = true;
        // The headers as a whole must arrive within the time-out.
        expiresAfter(options().readTimeout);
        http::async_read_header(
            socket_, buffer_, *reader_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec)
            return onReadError(ec);
        if (reader_->is_done())
            return onRequest();
        auto expect = request_.header("Expect");
        if (expect && iequals(*expect, "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            expiresAfter(options().readTimeout);
            net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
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
        expiresAfter(options().readTimeout);
        http::async_read_some(socket_, buffer_, *reader_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->onReadError(ec);
                                  if (self->reader_->is_done())
                                      return self->onRequest();
                                  self->readBody();
                              });
    }

    void onReadError(const beast::error_code& ec) {
        reading_ = false;
        reader_.reset();
        if (auto answer = answerForReadError(ec)) {
            answer_ = std::move(*answer);
            return send(11, false, false, true);
        }
        close();
    }

    void onRequest() {
        reading_ = false;
        expiresNever();
        const bool head = reader_->verb() == http::verb::head;
        const unsigned version = reader_->version();
        const bool keepAlive = reader_->keep_alive();
        reader_.reset();
        if (buffer_.capacity() > 64 * 1024)
            buffer_.shrink_to_fit();  // a large request's room is not kept while idle

        Shared& s = *shared_;
        if (s.activeRequests.fetch_add(1) >= s.options.maxConcurrentRequests) {
            s.activeRequests.fetch_sub(1);
            answer_ = busyAnswer();
            return send(version, keepAlive, head, false);
        }
        if (s.options.immediate && s.options.immediate(request_.target)) {
            answer_ = answerFor(request_);
            s.activeRequests.fetch_sub(1);
            return send(version, keepAlive, head, false);
        }
        // The request and the answer stay in the connection, which reads nothing more until the
        // answer is sent; the worker's hand-back carries no copy.
        s.workers->submit([self = shared_from_this(), head, version, keepAlive] {
            self->answer_ = self->answerFor(self->request_);
            self->shared_->activeRequests.fetch_sub(1);
            net::post(self->socket_.get_executor(), [self, head, version, keepAlive] {
                self->send(version, keepAlive, head, false);
            });
        });
    }

    HttpResponse answerFor(const HttpRequest& request) const {
        try {
            return shared_->handler(request);
        } catch (...) {
            return answerForError(std::current_exception());
        }
    }

    // Sends `answer_`, then reads the next request, closes, or (`linger`) drains and closes. A
    // HEAD answer has the headers the GET answer would have, and no body.
    void send(unsigned version, bool keepAlive, bool head, bool linger) {
        keepAlive = keepAlive && !linger && !shared_->stopping;
        writeHead(head_, answer_, version, keepAlive);
        if (head)
            answer_.body.clear();
        sent_ = 0;
        keepAlive_ = keepAlive;
        linger_ = linger;
        writeSome();
    }

    // A large answer may take long to a slow reader: only a peer that takes no byte for the
    // whole time-out is given up.
    void writeSome() {
        const std::string& body = answer_.body;
        std::array<net::const_buffer, 2> rest;
        if (sent_ < head_.size()) {
            rest[0] = net::buffer(head_.data() + sent_, head_.size() - sent_);
            rest[1] = net::buffer(body.data(), body.size());
        } else {
            const std::size_t from = sent_ - head_.size();
            rest[0] = net::buffer(body.data() + from, body.size() - from);
        }
        expiresAfter(options().readTimeout);
        socket_.async_write_some(rest,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->onWritten(ec, n);
                                 });
    }

    void onWritten(beast::error_code ec, std::size_t n) {
        if (ec)
            return close();
        sent_ += n;
        if (sent_ < head_.size() + answer_.body.size())
            return writeSome();
        // An idle connection keeps no answer; the next one brings its own body.
        std::string().swap(answer_.body);
        answer_.headers.clear();
        if (head_.capacity() > 64 * 1024)
            std::string().swap(head_);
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
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        expiresAfter(std::chrono::milliseconds(500));
        reading_ = true;
        sink_ = std::make_unique<char[]>(kSinkSize);
        drain();
    }

    void drain() {
        socket_.async_read_some(net::buffer(sink_.get(), kSinkSize),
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
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
        closed_ = true;
        timer_.cancel();
    }

    std::shared_ptr<Shared> shared_;
    Socket socket_;
    // One timer per connection for every time-out of its reads and writes. Each step only moves
    // `deadline_` later; the timer, when it fires before the deadline, waits again for the rest.
    // A step therefore costs no timer operation, only the rare wake-up of a running timer.
    net::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool timerWaiting_ = false;
    bool closed_ = false;
    beast::flat_buffer buffer_;
    std::optional<RequestReader> reader_;
    HttpRequest request_;      // the request being read or answered
    HeaderList spareHeaders_;  // header pairs of earlier requests, kept for their room
    HttpResponse answer_;      // the answer being sent
    std::string head_;         // its status line and headers
    std::size_t sent_ = 0;     // bytes of head_ and then of the body written so far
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
