// The production capacity of the synthetic manufacturer (2,000 pieces with 5 processes each
// over 50 workstations), on a database with forced writes on, as customer databases are: every
// post committed on its own against the whole calculation in one transaction.
//
// Each run opens its own attachment, as a request does. Before each run (untimed) every
// workstation's productivity changes, so that every process row gets new values and is written
// again; the rows a run leaves must be the same in both modes for the same productivity, and a
// run that leaves other rows is reported as an error. A last benchmark runs the calculation
// again over unchanged data, when only the matrix is rebuilt.
//
// Beside the wall time, each run reports the CPU the whole process took during the calculation
// (the engine's threads included), the write calls it made (with forced writes on, each is a
// synchronous page write) and the load average: on the shared machine the wall time is mostly
// waiting for a CPU.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "bench/cost/synthetic_customer.h"
#include "bench/machine_figures.h"
#include "formulas/production_capacity.h"
#include "tests/support/table_rows.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;
using formulas::CommitMode;
using formulas::ProductionCapacity;

struct Fixture {
    test::TempDir dir;
    db::ConnectionParams params;
    bench::SyntheticCounts counts;
    int turn = 0;
    std::map<int, std::size_t> rowsDigest;  // by productivity

    Fixture() {
        params = bench::syntheticParams(dir.path() / "sintetico.fdb");
        db::CreateOptions options;
        options.forcedWrites = true;
        counts = bench::createSyntheticCustomer(
            params, test::sourceDir() / "schema" / "customer.sql", bench::SyntheticSize{}, options);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Everything a run writes, as one number.
std::size_t digestOfRows(const db::ConnectionParams& params) {
    db::Connection c(params);
    std::size_t digest = 0;
    for (const auto& [table, key] : {std::pair{"POSTOTRABALHO", "ID_POSTOTRABALHO"},
                                     std::pair{"PECAS_PROCESSOS", "ID_PECAS_PROCESSOS"},
                                     std::pair{"CAPACPRODUTIVA", "ID_CAPACPRODUTIVA"}}) {
        for (const std::string& row : test::tableRows(c, table, key)) {
            digest = digest * 1000003 ^ std::hash<std::string>{}(row);
        }
    }
    return digest;
}

// What the calculations of one benchmark took beside their wall time.
struct RunFigures {
    double cpuSeconds = 0;
    double writes = 0;
    double load = 0;

    void report(benchmark::State& state) const {
        const double runs = state.iterations() ? static_cast<double>(state.iterations()) : 1;
        state.counters["process_cpu_ms"] = cpuSeconds * 1000 / runs;
        state.counters["writes"] = writes / runs;
        state.counters["load1"] = load;
    }
};

// One run in its own attachment; false when the calculation failed or left other rows than a
// run of the same productivity did before.
bool runAndCheck(benchmark::State& state, Fixture& f, CommitMode mode, int productivity,
                 RunFigures& figures) {
    figures.load = std::max(figures.load, bench::loadAverage());
    const double cpu = bench::processCpuSeconds();
    const double writes = bench::writeCalls();
    {
        db::Connection c(f.params);
        if (!ProductionCapacity::calculate(c, mode)) {
            state.SkipWithError("capProdutivaCalcula answered false");
            return false;
        }
    }
    state.PauseTiming();
    figures.cpuSeconds += bench::processCpuSeconds() - cpu;
    figures.writes += bench::writeCalls() - writes;
    const std::size_t digest = digestOfRows(f.params);
    const auto [known, first] = f.rowsDigest.emplace(productivity, digest);
    state.ResumeTiming();
    if (!first && known->second != digest) {
        state.SkipWithError("the rows differ from those of an earlier run");
        return false;
    }
    return true;
}

// Argument: 0 every statement commits on its own, 1 one transaction for the calculation.
void BM_capProdutivaCalcula(benchmark::State& state) {
    auto& f = fixture();
    const CommitMode mode =
        state.range(0) ? CommitMode::SharedTransaction : CommitMode::EachStatement;
    RunFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        const int productivity = ++f.turn % 2 ? 71 : 67;
        {
            db::Connection edit(f.params);
            edit.execute("update POSTOTRABALHO set PERPRODUTIVIDADE_POSTOTRABALHO = " +
                         std::to_string(productivity));
        }
        state.ResumeTiming();
        if (!runAndCheck(state, f, mode, productivity, figures)) {
            break;
        }
    }
    figures.report(state);
    state.counters["pieces"] = f.counts.pieces;
    state.counters["processes"] = f.counts.processes;
    state.counters["workstations"] = f.counts.workstations;
}

// The calculation again with nothing changed since the last run.
void BM_capProdutivaCalculaUnchanged(benchmark::State& state) {
    auto& f = fixture();
    const int productivity = f.turn % 2 ? 71 : 67;
    RunFigures figures;
    for (auto _ : state) {
        if (!runAndCheck(state, f, CommitMode::SharedTransaction, productivity, figures)) {
            break;
        }
    }
    figures.report(state);
}

BENCHMARK(BM_capProdutivaCalcula)
    ->ArgName("shared")
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_capProdutivaCalcula)
    ->ArgName("shared")
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_capProdutivaCalculaUnchanged)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
