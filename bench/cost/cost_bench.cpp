// The piece formula batch and the main component values over a synthetic manufacturer of a
// realistic size (200 plants, 2,000 pieces with 20,000 composition lines of which half use a
// stored formula, 500 composed raw materials, 1,000 volumes with 5,000 main component lines),
// on a database with forced writes on, as customer databases are: every post committed on its
// own against all posts of the operation in one transaction.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/cost/synthetic_customer.h"
#include "cost/calcula_custo.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;
using cost::CommitMode;
using cost::TCalculCusto;

struct Fixture {
    test::TempDir dir;
    db::ConnectionParams params;
    bench::SyntheticCounts counts;

    Fixture() {
        params = bench::syntheticParams(dir.path() / "sintetico.fdb");
        db::CreateOptions options;
        options.forcedWrites = true;
        counts = bench::createSyntheticCustomer(
            params, test::sourceDir() / "schema" / "customer.sql", bench::SyntheticSize{}, options);
        // The composed raw materials get their costs first, as in a full calculation.
        db::Connection c(params);
        if (!TCalculCusto::CalculaVinculosMatPrimaMatprima(c))
            throw std::runtime_error("the synthetic composed raw materials could not be valued");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

CommitMode modo(const benchmark::State& state) {
    return state.range(0) ? CommitMode::SharedTransaction : CommitMode::EachStatement;
}

void BM_CalculaFmlTodasPecas(benchmark::State& state) {
    auto& f = fixture();
    db::Connection c(f.params);
    c.open();
    for (auto _ : state) {
        const std::string erro = TCalculCusto::CalculaFmlTodasPecas(c, modo(state));
        if (!erro.empty())
            state.SkipWithError(erro.c_str());
    }
    state.counters["lines"] = f.counts.pieceLines;
    state.counters["lines/s"] =
        benchmark::Counter(f.counts.pieceLines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CalculaVlrTotalCompPrincipal(benchmark::State& state) {
    auto& f = fixture();
    db::Connection c(f.params);
    c.open();
    for (auto _ : state) {
        if (!TCalculCusto::CalculaVlrTotalCompPrincipal(c, -1, modo(state)))
            state.SkipWithError("CalculaVlrTotalCompPrincipal failed");
    }
    state.counters["lines"] = f.counts.mainComponents;
    state.counters["lines/s"] =
        benchmark::Counter(f.counts.mainComponents, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: 0 every statement commits on its own, 1 one transaction per operation.
BENCHMARK(BM_CalculaFmlTodasPecas)
    ->ArgName("shared")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculaVlrTotalCompPrincipal)
    ->ArgName("shared")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
