// Holds many keep-alive connections open against an HTTP service, for load checks that measure
// what idle connections cost the service.
//
//   tarvento_idle_clients PORT COUNT TARGET AUTHORIZATION
//
// Opens COUNT connections to 127.0.0.1:PORT, sends one GET of TARGET on each (so that each is a
// served keep-alive connection), prints "READY <open>" once every connection has its answer, and
// keeps them open until SIGINT or SIGTERM. The service closes a connection that sends nothing
// for its read time-out (10 s), so each connection repeats its request about every 8 s, at
// moments spread over that time; a connection the service closes anyway is opened again and
// counted. At the end prints "DONE <requests> <reopened> <failed>".

#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

struct Totals {
    std::size_t requests = 0;
    std::size_t reopened = 0;
    std::size_t failed = 0;
    std::size_t ready = 0;
    std::size_t wanted = 0;
};

class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(net::io_context& io, tcp::endpoint server, const std::string& request, Totals& totals,
           std::chrono::milliseconds firstPause)
        : io_(io),
          socket_(io),
          timer_(io),
          server_(server),
          request_(request),
          totals_(totals),
          pause_(firstPause) {}

    void start() { connect(); }
    void stop() {
        stopped_ = true;
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

  private:
    void connect() {
        socket_ = tcp::socket(io_);
        socket_.async_connect(server_, [self = shared_from_this()](boost::system::error_code ec) {
            if (self->stopped_)
                return;
            if (ec) {
                ++self->totals_.failed;
                return self->retryLater();
            }
            self->ask();
        });
    }

    void ask() {
        net::async_write(socket_, net::buffer(request_),
                         [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             if (self->stopped_)
                                 return;
                             if (ec)
                                 return self->reopen();
                             self->readAnswer();
                         });
    }

    // The answers are small and carry Content-Length; reading up to the blank line and then the
    // body's length is enough.
    void readAnswer() {
        net::async_read_until(
            socket_, in_, "\r\n\r\n",
            [self = shared_from_this()](boost::system::error_code ec, std::size_t headerBytes) {
                if (self->stopped_)
                    return;
                if (ec)
                    return self->reopen();
                std::string header(net::buffers_begin(self->in_.data()),
                                   net::buffers_begin(self->in_.data()) + headerBytes);
                self->in_.consume(headerBytes);
                std::size_t length = 0;
                auto at = header.find("Content-Length: ");
                if (at == std::string::npos)
                    at = header.find("content-length: ");
                if (at != std::string::npos)
                    length = std::stoul(header.substr(at + 16));
                self->readBody(length);
            });
    }

    void readBody(std::size_t length) {
        if (in_.size() >= length) {
            in_.consume(length);
            ++totals_.requests;
            if (!counted_) {
                counted_ = true;
                if (++totals_.ready == totals_.wanted)
                    std::cout << "READY " << totals_.ready << std::endl;
            }
            timer_.expires_after(pause_);
            pause_ = 8s;
            timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
                if (!ec && !self->stopped_)
                    self->ask();
            });
            return;
        }
        net::async_read(
            socket_, in_, net::transfer_at_least(length - in_.size()),
            [self = shared_from_this(), length](boost::system::error_code ec, std::size_t) {
                if (self->stopped_)
                    return;
                if (ec)
                    return self->reopen();
                self->readBody(length);
            });
    }

    void reopen() {
        ++totals_.reopened;
        boost::system::error_code ignored;
        socket_.close(ignored);
        in_.consume(in_.size());
        connect();
    }

    void retryLater() {
        timer_.expires_after(1s);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec && !self->stopped_)
                self->connect();
        });
    }

    net::io_context& io_;
    tcp::socket socket_;
    net::steady_timer timer_;
    tcp::endpoint server_;
    const std::string& request_;
    Totals& totals_;
    std::chrono::milliseconds pause_;
    net::streambuf in_;
    bool counted_ = false;
    bool stopped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " PORT COUNT TARGET AUTHORIZATION\n";
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::stoul(argv[1]));
    const std::size_t count = std::stoul(argv[2]);
    const std::string request = std::string("GET ") + argv[3] +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + argv[4] +
                                "\r\n\r\n";

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < count + 64) {
        std::cerr << "the limit of open files (" << limit.rlim_cur << ") is too low for " << count
                  << " connections\n";
        return 2;
    }

    net::io_context io(1);
    Totals totals;
    totals.wanted = count;
    tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> spread(0, 7999);
    std::vector<std::shared_ptr<Client>> clients;
    clients.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_shared<Client>(io, server, request, totals,
                                                   std::chrono::milliseconds(spread(random))));
        clients.back()->start();
    }
    net::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code, int) {
        for (auto& c : clients)
            c->stop();
    });
    io.run();
    std::cout << "DONE " << totals.requests << " " << totals.reopened << " " << totals.failed
              << std::endl;
    return 0;
}
