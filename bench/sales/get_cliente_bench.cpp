// mobile/getCliente of a representative with 10,000 clients, over HTTP: the HTTP service with the
// sales events on an embedded customer database of 20,000 clients (half of them the
// representative's), one keep-alive client connection on 127.0.0.1. Each request opens its own
// database connection, runs the joined SELECT and answers about 1.6 MB of row-set JSON; the
// bytes counted are those of the answer's body, so the MB/s figure is the answer's throughput.
// process_cpu_ms is the CPU every thread of the process (service, engine and client) spent per
// request: on a machine shared with other builds it moves far less than the wall time.
//
// Two runs: the database file attached only by the requests (the embedded engine then opens
// and closes the file with each request), and with one attachment held for the whole run, as a
// database server keeps its databases open between requests.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/query.h"
#include "sales/app_data.h"
#include "sales/sales_events.h"
#include "server/routes/rotas.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

constexpr int kClientes = 10000;
const std::string kSenha = "bench-clientes";

struct Fixture {
    test::TestDatabase banco = test::TestDatabase::customer("LOJA.FDB");
    std::optional<test::EventServer> servidor;

    Fixture() {
        auto c = banco.connect();
        c->execute("insert into REGIAO (ID_REGIAO, DESC_REGIAO) values (1, 'Sul')");
        c->execute("insert into REGIAO (ID_REGIAO, DESC_REGIAO) values (2, 'Sudeste')");
        // Names with accents and commas, so that the writer escapes as it does for real data.
        c->execute(
            "execute block as declare i int = 0; begin while (i < " +
            std::to_string(2 * kClientes) +
            ") do begin insert into CLIENTE (NOME_CLIENTE, REPRESENTANTE_CLIENTE, REGIAO_CLIENTE) "
            "values ('Móveis São João, loja ' || :i, 1 + mod(:i, 2), 1 + mod(:i / 2, 2)); "
            "i = i + 1; end end");
        servidor.emplace(banco.folder(), kSenha, sales::registerSalesEvents);
    }
};

// CPU seconds of every thread of the process: on a machine shared with other work the wall time
// of a request varies with the load, the CPU it takes much less.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GetClienteHttp(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<db::Connection> mantida;
    if (state.range(0) == 1) {
        mantida = f.banco.connect();
        mantida->open();
    }
    test::HttpTestClient client(f.servidor->port());
    test::HttpTestClient::Request r;
    r.target = "/mobile/getCliente?pRepresentante=1&dwwelcomemessage=LOJA";
    r.headers = {{"Authorization", test::basicAuth("custo", kSenha)}};
    std::size_t bytes = 0;
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        const test::HttpReply reply = client.send(r);
        if (reply.status != 200 || reply.body.size() < 100 * kClientes) {
            state.SkipWithError(("unexpected answer: " + reply.body.substr(0, 200)).c_str());
            break;
        }
        bytes += reply.body.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["process_cpu_ms"] =
        benchmark::Counter((processCpuSeconds() - cpu) * 1000, benchmark::Counter::kAvgIterations);
    state.counters["body_bytes"] =
        state.iterations() ? static_cast<double>(bytes) / static_cast<double>(state.iterations())
                           : 0.0;
    state.SetLabel(state.range(0) == 1 ? "attachment held" : "file opened per request");
}
BENCHMARK(BM_GetClienteHttp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same statement and row-set JSON on an attached connection, without HTTP: what the request
// path adds is the difference.
void BM_GetClienteRoute(benchmark::State& state) {
    Fixture& f = fixture();
    auto c = f.banco.connect();
    server::Params p;
    p.addInput("pRepresentante", "1");
    const std::string sql = sales::SalesAppData::getCliente(p);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += server::TRotas::Get(*c, sql).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_GetClienteRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the engine's part: the statement's rows fetched and counted, nothing written.
void BM_GetClienteFetchOnly(benchmark::State& state) {
    Fixture& f = fixture();
    auto c = f.banco.connect();
    server::Params p;
    p.addInput("pRepresentante", "1");
    db::Query q(*c, sales::SalesAppData::getCliente(p));
    q.setUnidirectional(true);
    for (auto _ : state) {
        q.open();
        std::size_t n = 0;
        for (; !q.eof(); q.next())
            ++n;
        q.close();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_GetClienteFetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
