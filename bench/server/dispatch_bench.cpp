// Cost of the request core without the network: dispatching DateTime (credentials, route,
// parameters, request context, handler, answer), decoding a form body of 20 parameters, and
// writing a typed answer of four floats.

#include <benchmark/benchmark.h>

#include "server/base64.h"
#include "server/dispatcher.h"
#include "server/handlers/core_events.h"

namespace {

using namespace tarvento::server;

// Builds a dispatcher over a registry holding only the core events, with the HTTP password that
// the request below sends in its Basic credentials.
Dispatcher makeDispatcher() {
    auto registry = std::make_shared<EventRegistry>();
    registerCoreEvents(*registry);
    DispatcherSettings s;
    s.httpPassword = "Bench-Senha1";
    s.tenant.databaseFolder = "/tmp";
    return Dispatcher(registry, s);
}

void BM_DispatchDateTime(benchmark::State& state) {
    Dispatcher dispatcher = makeDispatcher();
    // Built once outside the loop, so each iteration times the dispatch alone and not the building
    // of the header.
    HttpRequest r{
        "GET",
        "/ServerEventsCusto/DateTime?dwwelcomemessage=ACME",
        {{"Host", "127.0.0.1"}, {"Authorization", "Basic " + base64Encode("custo:Bench-Senha1")}},
        {}};
    for (auto _ : state) {
        HttpResponse answer = dispatcher.dispatch(r);
        // Taking the body's data keeps the answer from being discarded as unused.
        benchmark::DoNotOptimize(answer.body.data());
    }
}
BENCHMARK(BM_DispatchDateTime);

void BM_ParseFormBody20(benchmark::State& state) {
    // The body is pParametro0=12%2C5+0&pParametro1=12%2C5+1 and so on, twenty pairs, each value
    // holding a percent escape and a plus sign.
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += (i ? "&" : "") + std::string("pParametro") + std::to_string(i) + "=12%2C5+" +
                std::to_string(i);
    for (auto _ : state) {
        auto pairs = parseUrlEncoded(body);
        benchmark::DoNotOptimize(pairs.data());
    }
    // Counts the body once per iteration, so the report gives a decoding rate in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseFormBody20);

void BM_DatawareAnswerFourFloats(benchmark::State& state) {
    // Looked up once; the loop times building the parameters, setting the four floats and writing
    // the answer text.
    const EventDef* event = findEvent("ServerEventsCusto", "GenericCalculaConsumoComposicao");
    for (auto _ : state) {
        Params p(event);
        p.setFloat("pResultTempPerda", 0.125L);
        p.setFloat("pResultTempVlrConsumo", 1234.5678L);
        p.setFloat("pResultTempVlrTotal", 98765.4321L);
        // The division is done in long double, so the value has no short decimal form and the
        // writer must produce its full digits.
        p.setFloat("pResultTempConsumo", 1.0L / 3);
        std::string json = p.toDatawareJson("");
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_DatawareAnswerFourFloats);

}  // namespace

BENCHMARK_MAIN();
