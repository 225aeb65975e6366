// The HTTP service alone, over real sockets on 127.0.0.1, with handlers written for each test.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "server/http_server.h"
#include "tests/server/http_test_client.h"

namespace tarvento::server {
namespace {

using test::HttpReply;
using test::HttpTestClient;
using namespace std::chrono_literals;

// A gate that handlers wait at until the test opens it. Waits are bounded so that a broken
// server fails the test instead of hanging it.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 30s, [&] { return open_; });
    }
    // Counts arrivals; true once `n` callers are inside at the same time.
    bool arriveAndWaitFor(int n) {
        std::unique_lock lock(m_);
        ++inside_;
        cv_.notify_all();
        return cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
    }
    void waitForArrivals(int n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
    }
    void arrive() {
        std::lock_guard lock(m_);
        ++inside_;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int inside_ = 0;
};

HttpServerOptions loopback() {
    HttpServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    return o;
}

HttpResponse echo(const HttpRequest& r) {
    HttpResponse a;
    a.status = 201;
    a.contentType = "text/x-echo";
    a.headers.emplace_back("X-Method", r.method);
    a.headers.emplace_back("X-Target", r.target);
    a.headers.emplace_back("X-Header", std::string(r.header("x-custom").value_or("-")));
    a.body = r.body;
    return a;
}

TEST(HttpServer, HandsThePlainRequestToTheHandlerAndSendsItsAnswer) {
    HttpServer server(loopback(), echo);
    server.start();
    ASSERT_NE(server.port(), 0);
    HttpTestClient client(server.port());
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        HttpTestClient::Request r;
        r.method = method;
        r.target = "/Grupo/Evento?a=1&b=%C3%A7";
        r.headers = {{"X-Custom", "valor"}};
        r.body = "corpo ç";
        HttpReply reply = client.send(r);  // all on one kept-alive connection
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(reply.header("Content-Type"), "text/x-echo");
        EXPECT_EQ(reply.header("X-Method"), method);
        EXPECT_EQ(reply.header("X-Target"), "/Grupo/Evento?a=1&b=%C3%A7");
        EXPECT_EQ(reply.header("X-Header"), "valor");
        EXPECT_EQ(reply.body, "corpo ç");
        EXPECT_TRUE(reply.keepAlive);
    }
    // HEAD: the headers of the answer, no body.
    HttpTestClient::Request head;
    head.method = "HEAD";
    head.body = "";
    HttpReply h = client.send(head);
    EXPECT_EQ(h.status, 201);
    EXPECT_EQ(h.body, "");
}

// A connection reuses its room from one request to the next: nothing of an earlier request may
// show in a later one, whatever their sizes.
TEST(HttpServer, ARequestSeesNothingOfTheOneBeforeItOnTheSameConnection) {
    HttpServer server(loopback(), echo);
    server.start();
    HttpTestClient client(server.port());
    struct Step {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    const std::vector<Step> steps = {
        {"/a/long/target/" + std::string(300, 't'),
         {{"X-Custom", std::string(200, 'c')}, {"X-Other", "o"}, {"X-Third", "3"}},
         std::string(100'000, 'b')},
        {"/b", {}, ""},
        {"/c?x=1", {{"X-Custom", "short"}}, "small"},
        {"/d", {{"X-Other", "only"}}, ""},
    };
    for (const Step& step : steps) {
        HttpTestClient::Request r;
        r.method = step.body.empty() ? "GET" : "POST";
        r.target = step.target;
        r.headers = step.headers;
        r.body = step.body;
        HttpReply reply = client.send(r);
        SCOPED_TRACE(step.target.substr(0, 20));
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(reply.header("X-Target"), step.target);
        std::string custom = "-";
        for (const auto& [name, value] : step.headers)
            if (name == "X-Custom")
                custom = value;
        EXPECT_EQ(reply.header("X-Header"), custom);
        EXPECT_EQ(reply.body, step.body);
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(step.body.size()));
        EXPECT_TRUE(reply.keepAlive);
    }
}

// What a handler puts in a header goes out as that one header: a line break in a value cannot
// add headers of its own or end the head early.
TEST(HttpServer, AnAnswerHeaderStaysOnItsOwnLine) {
    HttpServer server(loopback(), [](const HttpRequest&) {
        HttpResponse a = textResponse(200, "corpo");
        a.headers.emplace_back("X-Name", "antes\r\nX-Injected: 1\r\n\r\ndepois");
        return a;
    });
    server.start();
    HttpTestClient client(server.port());
    HttpReply reply = client.send({});
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.header("X-Injected"));
    EXPECT_EQ(reply.header("X-Name"), "antes  X-Injected: 1    depois");
    EXPECT_EQ(reply.body, "corpo");
    HttpTestClient::Request head;
    head.method = "HEAD";
    HttpReply h = client.send(head);  // the connection is still in step
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.header("Content-Length"), "5");  // as the GET answer has it
    EXPECT_EQ(h.body, "");
    EXPECT_EQ(client.send({}).body, "corpo");
}

TEST(HttpServer, ClosesAfterTheAnswerWhenTheClientAsksOrSpeaksHttp10) {
    HttpServer server(loopback(), echo);
    server.start();
    {
        HttpTestClient client(server.port());
        HttpTestClient::Request r;
        r.headers = {{"Connection", "close"}};
        EXPECT_FALSE(client.send(r).keepAlive);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        HttpTestClient client(server.port());
        HttpTestClient::Request r;
        r.version = 10;
        EXPECT_EQ(client.send(r).status, 201);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // HTTP/1.0 asking to keep the connection is told so and kept.
        HttpTestClient client(server.port());
        HttpTestClient::Request r;
        r.version = 10;
        r.headers = {{"Connection", "keep-alive"}};
        for (int i = 0; i < 2; ++i) {
            HttpReply reply = client.send(r);
            EXPECT_EQ(reply.status, 201);
            EXPECT_EQ(reply.header("Connection"), "keep-alive");
        }
        EXPECT_FALSE(client.closedByServer(200ms));
    }
}

// A request whose headers are each small but together large.
std::string manySmallHeaders(int count, std::size_t valueSize) {
    std::string raw = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < count; ++i)
        raw += "X-H" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
    return raw + "\r\n";
}

TEST(HttpServer, OversizedHeadersAnswer431BodiesAnswer413AndMalformedRequests400) {
    HttpServerOptions o = loopback();
    o.headerLimit = 1024;
    o.bodyLimit = 100;
    HttpServer server(o, echo);
    server.start();

    struct Case {
        std::string raw;
        int status;
        std::string_view body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431,
         kHeaderTooLargeText},
        // The limit is on the headers as a whole, request line included.
        {"GET /" + std::string(2000, 'u') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431,
         kHeaderTooLargeText},
        {manySmallHeaders(40, 40), 431, kHeaderTooLargeText},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b'), 413,
         kBodyTooLargeText},
        {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n80\r\n" +
             std::string(128, 'c') + "\r\n0\r\n\r\n",
         413, kBodyTooLargeText},
        {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400, kMalformedText},
        {"G@T / HTTP/1.1\r\n\r\n", 400, kMalformedText},
    };
    for (const Case& c : cases) {
        HttpTestClient client(server.port());
        client.writeRaw(c.raw);
        HttpReply r = client.receive();
        EXPECT_EQ(r.status, c.status) << c.raw.substr(0, 40);
        EXPECT_EQ(r.body, c.body);
        EXPECT_TRUE(client.closedByServer());
    }

    // Exactly at the limit is fine.
    HttpTestClient client(server.port());
    HttpTestClient::Request r;
    r.method = "POST";
    r.body = std::string(100, 'd');
    EXPECT_EQ(client.send(r).body, r.body);
}

TEST(HttpServer, AClientExpectingContinueIsToldToSendItsBody) {
    HttpServer server(loopback(), echo);
    server.start();
    HttpTestClient client(server.port());
    client.writeRaw(
        "POST /x HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(client.receive().status, 100);
    client.writeRaw("corpo");
    HttpReply r = client.receive();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "corpo");
}

TEST(HttpServer, AClientThatSendsNothingOrStallsIsDroppedAfterTheReadTimeout) {
    HttpServerOptions o = loopback();
    o.readTimeout = 300ms;
    HttpServer server(o, echo);
    server.start();

    HttpTestClient idle(server.port());
    EXPECT_TRUE(idle.closedByServer(20s));

    HttpTestClient stalled(server.port());
    stalled.writeRaw("GET / HTTP/1.1\r\nHost: x\r\n");  // headers never finished
    EXPECT_TRUE(stalled.closedByServer(20s));

    // A kept-alive connection idle after an answer is dropped too.
    HttpTestClient kept(server.port());
    EXPECT_EQ(kept.get("/").status, 201);
    EXPECT_TRUE(kept.closedByServer(20s));
}

// Headers sent a byte at a time never reset the deadline: the whole header must arrive within
// the read time-out, so a client that keeps trickling is cut then, and while it trickles other
// clients are served as usual.
TEST(HttpServer, AClientTricklingItsHeadersIsCutAtTheReadTimeoutWithoutHoldingOthers) {
    HttpServerOptions o = loopback();
    o.readTimeout = 1s;
    o.maxConcurrentRequests = 2;
    HttpServer server(o, echo);
    server.start();

    constexpr int kTricklers = 8;
    std::vector<std::unique_ptr<HttpTestClient>> tricklers;
    for (int i = 0; i < kTricklers; ++i)
        tricklers.push_back(std::make_unique<HttpTestClient>(server.port()));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> cutAfter(kTricklers);
    std::thread trickle([&] {
        const std::string header = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(400, 's');
        std::vector<bool> cut(kTricklers, false);
        int open = kTricklers;
        for (std::size_t at = 0; open > 0 && std::chrono::steady_clock::now() - start < 20s; ++at) {
            for (int i = 0; i < kTricklers; ++i) {
                if (cut[i])
                    continue;
                boost::system::error_code ec;
                const char byte = header[at % header.size()];
                tricklers[i]->socket().write_some(boost::asio::buffer(&byte, 1), ec);
                if (ec) {
                    cut[i] = true;
                    cutAfter[i] = std::chrono::steady_clock::now() - start;
                    --open;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    });

    // Served meanwhile, one after another and more than the cap of requests in flight.
    for (int i = 0; i < 10; ++i) {
        HttpTestClient other(server.port());
        HttpReply r = other.get("/outro/" + std::to_string(i));
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(findHeader(r.headers, "X-Target").value_or(""), "/outro/" + std::to_string(i));
    }
    trickle.join();
    for (int i = 0; i < kTricklers; ++i) {
        EXPECT_GT(cutAfter[i], o.readTimeout - 100ms) << i;  // not before the time-out
        EXPECT_LT(cutAfter[i], 5 * o.readTimeout) << i;      // and not held open by the trickle
    }
}

// A large answer to a client that reads slowly but steadily must arrive whole, however long it
// takes in all; only a peer that takes nothing for the whole time-out is dropped.
TEST(HttpServer, TheWriteTimeoutCoversAStalledPeerNotTheWholeAnswer) {
    HttpServerOptions o = loopback();
    o.readTimeout = 500ms;
    const std::string body(16u << 20, 'x');  // far more than the socket buffers hold
    HttpServer server(o, [&](const HttpRequest&) { return textResponse(200, body); });
    server.start();

    // A receive window of its own keeps the reader's system from taking the whole answer at once,
    // so the server waits for the reader at nearly every write.
    auto askWithSmallWindow = [&](HttpTestClient& client) {
        auto& socket = client.socket();
        socket.close();
        socket.open(boost::asio::ip::tcp::v4());
        socket.set_option(boost::asio::socket_base::receive_buffer_size(256 * 1024));
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
        client.writeRaw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    };
    auto readToEnd = [](HttpTestClient& client, std::chrono::milliseconds pause) {
        std::vector<char> chunk(256 * 1024);
        std::size_t received = 0;
        boost::system::error_code ec;
        while (!ec) {
            received += client.socket().read_some(boost::asio::buffer(chunk), ec);
            std::this_thread::sleep_for(pause);
        }
        EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
            << ec.message();
        return received;
    };

    HttpTestClient stalled(server.port());  // asks, then reads nothing for a long while
    askWithSmallWindow(stalled);

    // Some 10 MB/s: the whole answer takes seconds, while the server never waits long for room
    // to write (the system wakes it when half of what it queued has been read).
    HttpTestClient slow(server.port());
    askWithSmallWindow(slow);
    const auto started = std::chrono::steady_clock::now();
    slow.writeRaw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");  // ends the stream
    std::size_t received = readToEnd(slow, 20ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GT(received, 2 * body.size()) << "the answers were cut off after " << received;
    EXPECT_GT(took, 2 * o.readTimeout);  // it really took longer than the time-out

    // Meanwhile the stalled peer was given up: it finds only what the buffers held, then the end.
    EXPECT_LT(readToEnd(stalled, 0ms), body.size());
}

TEST(HttpServer, RequestsRunInParallel) {
    Gate gate;
    constexpr int kClients = 8;
    HttpServer server(loopback(), [&](const HttpRequest&) {
        // Every request waits until all of them are inside the handler at once.
        return textResponse(gate.arriveAndWaitFor(kClients) ? 200 : 500, "ok");
    });
    server.start();
    std::vector<std::future<int>> replies;
    for (int i = 0; i < kClients; ++i)
        replies.push_back(std::async(std::launch::async, [&] {
            HttpTestClient c(server.port());
            return c.get("/").status;
        }));
    for (auto& f : replies)
        EXPECT_EQ(f.get(), 200);
}

// Connections waiting for their next request, or for the rest of one, cost no thread: many of
// them leave the thread count as it was and keep no ordinary request from its answer.
TEST(HttpServer, WaitingConnectionsHoldNoThread) {
    auto threadCount = [] {
        auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return static_cast<int>(std::distance(begin(tasks), end(tasks)));
    };
    HttpServerOptions o = loopback();
    o.maxConcurrentRequests = 4;
    HttpServer server(o, echo);
    server.start();
    EXPECT_EQ(HttpTestClient(server.port()).get("/").status, 201);
    const int before = threadCount();

    std::vector<std::unique_ptr<HttpTestClient>> waiting;
    for (int i = 0; i < 300; ++i) {
        auto c = std::make_unique<HttpTestClient>(server.port());
        if (i % 2 == 0)
            ASSERT_EQ(c->get("/").status, 201);  // then kept alive, idle
        else
            c->writeRaw("GET / HTTP/1.1\r\nHost: x\r\n");  // headers never finished
        waiting.push_back(std::move(c));
    }
    // At most a worker per request in flight may have been added.
    EXPECT_LE(threadCount(), before + static_cast<int>(o.maxConcurrentRequests));

    HttpTestClient ordinary(server.port());
    EXPECT_EQ(ordinary.get("/").status, 201);
    EXPECT_EQ(waiting.front()->get("/").status, 201);  // an idle one is still served
}

TEST(HttpServer, PastTheCapOfConcurrentRequestsAnswers503AtOnce) {
    Gate arrived, release;
    HttpServerOptions o = loopback();
    o.maxConcurrentRequests = 2;
    o.ioThreads = 1;  // the handlers that wait must not hold the only I/O thread
    HttpServer server(o, [&](const HttpRequest&) {
        arrived.arrive();
        release.wait();
        return textResponse(200, "done");
    });
    server.start();
    auto first =
        std::async(std::launch::async, [&] { return HttpTestClient(server.port()).get("/"); });
    auto second =
        std::async(std::launch::async, [&] { return HttpTestClient(server.port()).get("/"); });
    arrived.waitForArrivals(2);

    HttpTestClient third(server.port());
    HttpReply busy = third.get("/");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, kBusyText);
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_TRUE(busy.keepAlive);

    release.open();
    EXPECT_EQ(first.get().body, "done");
    EXPECT_EQ(second.get().body, "done");
    // The slots are free again, on the same connection that was refused.
    EXPECT_EQ(third.get("/").status, 200);
}

// Requests the service is told never wait run on the I/O thread: they are answered even while
// every worker slot but theirs is taken by a handler that waits, and never on a worker.
TEST(HttpServer, ImmediateRequestsAreAnsweredOnTheIoThread) {
    Gate arrived, release;
    std::mutex m;
    std::set<std::thread::id> immediateThreads, workerThreads;
    HttpServerOptions o = loopback();
    o.ioThreads = 1;
    o.maxConcurrentRequests = 2;
    o.immediate = [](std::string_view target) { return target.starts_with("/agora"); };
    HttpServer server(o, [&](const HttpRequest& r) {
        {
            std::lock_guard lock(m);
            (r.target.starts_with("/agora") ? immediateThreads : workerThreads)
                .insert(std::this_thread::get_id());
        }
        if (r.target == "/espera") {
            arrived.arrive();
            release.wait();
        }
        return textResponse(200, r.target);
    });
    server.start();
    auto waiting = std::async(std::launch::async,
                              [&] { return HttpTestClient(server.port()).get("/espera"); });
    arrived.waitForArrivals(1);

    HttpTestClient client(server.port());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(client.get("/agora?" + std::to_string(i)).status, 200);
    EXPECT_EQ(client.get("/outro").status, 200);  // the second slot, on a worker
    release.open();
    EXPECT_EQ(waiting.get().body, "/espera");

    std::lock_guard lock(m);
    EXPECT_EQ(immediateThreads.size(), 1u);  // the one I/O thread
    for (auto id : workerThreads)
        EXPECT_EQ(immediateThreads.count(id), 0u);
}

TEST(HttpServer, StopLetsTheRequestInFlightAnswerAndClosesTheListener) {
    Gate arrived, release;
    HttpServer server(loopback(), [&](const HttpRequest&) {
        arrived.arrive();
        release.wait();
        return textResponse(200, "terminou");
    });
    server.start();
    std::uint16_t port = server.port();
    HttpTestClient idle(port);  // a kept-alive connection with no request
    auto inFlight = std::async(std::launch::async, [&] { return HttpTestClient(port).get("/"); });
    arrived.waitForArrivals(1);

    auto stopping = std::async(std::launch::async, [&] { server.stop(); });
    EXPECT_TRUE(idle.closedByServer());  // idle connections are dropped at once
    release.open();
    HttpReply reply = inFlight.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "terminou");
    EXPECT_FALSE(reply.keepAlive);
    stopping.get();
    EXPECT_FALSE(server.running());
    EXPECT_THROW(HttpTestClient{port}, boost::system::system_error);

    // And it starts again.
    server.start();
    EXPECT_TRUE(server.running());
}

TEST(HttpServer, APortInUseIsReportedAndTheServiceStaysStopped) {
    HttpServer first(loopback(), echo);
    first.start();
    HttpServerOptions o = loopback();
    o.port = first.port();
    HttpServer second(o, echo);
    try {
        second.start();
        ADD_FAILURE() << "two services on one port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(o.port)), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(second.running());

    HttpServerOptions bad = loopback();
    bad.address = "not-an-address";
    EXPECT_THROW(HttpServer(bad, echo).start(), std::runtime_error);
}

TEST(HttpServer, AHandlerThatThrowsAnswers500WithTheMessage) {
    HttpServer server(loopback(), [](const HttpRequest&) -> HttpResponse {
        throw std::runtime_error("falha no handler");
    });
    server.start();
    HttpTestClient client(server.port());
    HttpReply r = client.get("/");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "falha no handler");
    EXPECT_EQ(client.get("/").status, 500);  // the connection survives
}

}  // namespace
}  // namespace tarvento::server
