// Arbitrary bytes sent to the real HTTP service over a loopback socket, with the real dispatcher
// behind it: request line, headers, chunked and sized bodies, keep-alive pipelines, credentials,
// routes, query strings, form bodies, welcome messages and access tags all come from the input.
// Every catalogue event gets a handler that reads each parameter the event declares in every
// type and assigns its outputs, so that parameter reading and answer composition run too; no
// handler opens a database. The service must answer with well-formed HTTP or close, and never
// crash, leak or hang.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/changes/change_request.h"
#include "server/dispatcher.h"
#include "server/event_catalogue.h"
#include "server/event_registry.h"
#include "server/http_server.h"

namespace {

using namespace tarvento::server;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Reads every declared parameter in every type a handler may ask for; a conversion failure is
// the handler's error (a 500), anything else escaping is a fault of the reader.
void readEverything(const EventDef& event, Params& p) {
    for (const ParamDef& def : event.params) {
        (void)p.asString(def.name);
        try {
            (void)p.asInteger(def.name);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        try {
            (void)p.asFloat(def.name);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        try {
            (void)p.asBoolean(def.name);
        } catch (const std::invalid_argument&) {
        }
        try {
            (void)p.asDateTime(def.name);
        } catch (const std::invalid_argument&) {
        }
        try {
            (void)p.asBinary(def.name);
        } catch (const std::invalid_argument&) {
        }
    }
    // Outputs take the client's text back where it reads as their type, so that the dataware
    // answer writes client-chosen values.
    for (const ParamDef& def : event.params) {
        if (!def.isOutput())
            continue;
        const std::string text = p.asString(def.name);
        switch (def.type) {
            case ParamType::Text:
                p.setString(def.name, text);
                break;
            case ParamType::Blob:
            case ParamType::Stream:
                p.setBinary(def.name, Binary{text});
                break;
            default:
                p.setString(def.name, text);  // the answer converts it to the declared type
                break;
        }
    }
}

class Service {
  public:
    Service() {
        char folder[] = "/tmp/tarvento-http-fuzz-XXXXXX";
        check(mkdtemp(folder) != nullptr);
        folder_ = folder;

        auto registry = std::make_shared<EventRegistry>();
        for (const EventDef& event : eventCatalogue()) {
            if (event.kind == HandlerKind::Plain) {
                registry->add(event.group, event.name,
                              PlainHandler([&event](RequestContext&, Params& p, std::string& r) {
                                  readEverything(event, p);
                                  r = p.asString(event.params.empty() ? "x" : event.params[0].name);
                              }));
            } else {
                registry->add(event.group, event.name,
                              ByMethodHandler([&event](RequestContext&, Params& p, std::string& r,
                                                       MethodCall& call) {
                                  readEverything(event, p);
                                  call.status = call.known ? 200 : 405;
                                  r = std::string(call.method);
                              }));
            }
        }
        registry->addRoute("changes", "apply", [](RequestContext&, const HttpRequest& request) {
            const ChangeRequest changes = parseChangeRequest(request.body);
            return textResponse(200, std::to_string(changes.batches.size()));
        });

        DispatcherSettings settings;
        settings.httpPassword = "senha";
        settings.tenant.databaseFolder = folder_;
        auto dispatcher = std::make_shared<Dispatcher>(registry, settings);
        HttpServerOptions options;
        options.address = "127.0.0.1";
        options.ioThreads = 1;
        options.maxConcurrentRequests = 4;
        options.readTimeout = std::chrono::milliseconds(2000);
        // Small limits, so that inputs reach them.
        options.headerLimit = 2048;
        options.bodyLimit = 4096;
        options.immediate = [dispatcher](std::string_view target) {
            return dispatcher->answersAtOnce(target);
        };
        server_.emplace(options,
                        [dispatcher](const HttpRequest& r) { return dispatcher->dispatch(r); });
        server_->start();
    }
    ~Service() {
        server_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::uint16_t port() const { return server_->port(); }

  private:
    std::filesystem::path folder_;
    std::optional<HttpServer> server_;
};

// Sends the bytes, ends the sending side and reads everything the service answers until it
// closes. Returns the bytes received.
std::string exchange(std::uint16_t port, const std::uint8_t* data, std::size_t size) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    check(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::abort();
    }

    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)  // libFuzzer's timers interrupt system calls
            continue;
        if (n <= 0)
            break;  // the service closed early (an answer to a refused request): fine
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);

    std::string received;
    char buffer[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Five times the read time-out: past it the service has lost the connection.
        int ready = poll(&p, 1, 10000);
        while (ready < 0 && errno == EINTR)
            ready = poll(&p, 1, 10000);
        if (ready != 1) {
            std::fprintf(stderr, "the service neither answered nor closed\n");
            std::abort();
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed with a reset, so that a long run does not use up the ephemeral ports in TIME_WAIT.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    const std::string answer = exchange(service.port(), data, size);
    // Whatever came back is a run of HTTP answers.
    if (!answer.empty())
        check(answer.rfind("HTTP/1.", 0) == 0);
    return 0;
}
