// Rows per second of the change-apply route: one POST /changes/apply of 10,000 inserted CLIENTE
// rows (three columns each) over real HTTP into an embedded customer database, with the audit
// trail (30,000 LOG rows) and without it. Forced writes on is how a customer's database runs;
// the runs with them off show the part of the time that is not the disk's. Each run gets a fresh
// database. The load average and the CPU the whole process took (the engine's threads
// included) are reported beside each figure, since the machine is shared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench/machine_figures.h"
#include "db/script.h"
#include "server/changes/change_route.h"
#include "tests/server/event_server.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

constexpr int kRows = 10000;
const std::string kPassword = "Bench-Lotes-1";

std::string insertBody() {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int i = 0; i < kRows; ++i)
        rows.push_back({{"action", "insert"},
                        {"values",
                         {{"NOME_CLIENTE", "Móveis Araújo & Filhos, loja " + std::to_string(i)},
                          {"REPRESENTANTE_CLIENTE", i % 30 + 1},
                          {"REGIAO_CLIENTE", i % 7 + 1}}}});
    nlohmann::ordered_json batch{
        {"table", "CLIENTE"}, {"keys", {"ID_CLIENTE"}}, {"sequence", "ID_CLIENTE"}, {"rows", rows}};
    return nlohmann::ordered_json{{"batches", {batch}}}.dump();
}

// A customer database LOJA.FDB, and the route served on a free port.
struct Service {
    test::TempDir dir;
    std::unique_ptr<db::Connection> kept;  // keeps the file open between requests
    std::optional<test::EventServer> http;

    Service(bool audit, bool forcedWrites) {
        db::ConnectionParams params{{"DriverID", "FB"},
                                    {"User_Name", "SYSDBA"},
                                    {"CharacterSet", "WIN1252"},
                                    {"Database", (dir.path() / "LOJA.FDB").string()}};
        db::CreateOptions options;
        options.forcedWrites = forcedWrites;
        db::Connection::createDatabase(params, options);
        kept = std::make_unique<db::Connection>(params);
        db::runScriptFile(*kept, test::sourceDir() / "schema" / "customer.sql");
        http.emplace(dir.path(), kPassword, [audit](server::EventRegistry& registry) {
            server::registerChangeRoutes(registry, server::ChangeOptions{audit});
        });
    }
};

void BM_ApplyTenThousandInserts(benchmark::State& state) {
    const bool audit = state.range(0) != 0;
    const bool forcedWrites = state.range(1) != 0;
    Service service(audit, forcedWrites);
    const std::string body = insertBody();
    test::HttpTestClient client(service.http->port());
    test::HttpTestClient::Request request;
    request.method = "POST";
    request.target = "/changes/apply?dwwelcomemessage=LOJA";
    request.headers = {{"Authorization", test::basicAuth("custo", kPassword)},
                       {"Content-Type", "application/json"},
                       {"dwaccesstag", R"({"USUARIO":"bench","FKVALUE":1})"}};
    request.body = body;
    double load = 0;
    const double cpu = bench::processCpuSeconds();
    for (auto _ : state) {
        load = std::max(load, bench::loadAverage());
        test::HttpReply reply = client.send(request);
        if (reply.status != 200) {
            state.SkipWithError(
                ("status " + std::to_string(reply.status) + ": " + reply.body.substr(0, 200))
                    .c_str());
            break;
        }
    }
    state.SetLabel(std::string(audit ? "with audit log" : "without audit log") +
                   (forcedWrites ? ", forced writes" : ", no forced writes"));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                  benchmark::Counter::kIsRate);
    state.counters["process_cpu_ms"] = benchmark::Counter((bench::processCpuSeconds() - cpu) * 1000,
                                                          benchmark::Counter::kAvgIterations);
    state.counters["load1"] = load;
}
BENCHMARK(BM_ApplyTenThousandInserts)
    ->ArgNames({"audit", "forced_writes"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
