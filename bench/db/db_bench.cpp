// Costs of the access layer's basic operations on the embedded engine, on databases created with
// forced writes on (as customer databases are): attach and detach, a prepared one-row SELECT,
// and 10,000 single-row UPDATEs each committed on its own versus inside one TransactionScope.

#include <benchmark/benchmark.h>

#include "db/query.h"
#include "db/script.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

constexpr int kRows = 10000;

struct Fixture {
    test::TempDir dir;
    db::ConnectionParams params;
    Fixture() {
        params = db::ConnectionParams{{"DriverID", "FB"},
                                      {"User_Name", "SYSDBA"},
                                      {"CharacterSet", "WIN1252"},
                                      {"Database", (dir.path() / "bench.fdb").string()}};
        db::CreateOptions options;
        options.forcedWrites = true;
        db::Connection::createDatabase(params, options);
        db::Connection c(params);
        c.execute("create table ITEMS (ID_ITEMS integer not null primary key, V_ITEMS float)");
        c.execute(
            "execute block as declare i int = 0; begin while (i < 10000) do begin "
            "insert into ITEMS values (:i, 0); i = i + 1; end end");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_AttachDetachEmbedded(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        db::Connection c(f.params);
        c.open();
        c.close();
    }
}
BENCHMARK(BM_AttachDetachEmbedded)->Unit(benchmark::kMicrosecond);

// The same with the database set to linger: the engine keeps the file open for a while after the
// last detach, so the next attach skips opening it.
void BM_AttachDetachEmbeddedLinger(benchmark::State& state) {
    auto& f = fixture();
    {
        db::Connection c(f.params);
        c.execute("alter database set linger to 60");
    }
    for (auto _ : state) {
        db::Connection c(f.params);
        c.open();
        c.close();
    }
    db::Connection c(f.params);
    c.execute("alter database drop linger");
}
BENCHMARK(BM_AttachDetachEmbeddedLinger)->Unit(benchmark::kMicrosecond);

void BM_PreparedSelectOneRow(benchmark::State& state) {
    auto& f = fixture();
    db::Connection c(f.params);
    db::Query q(c, "select V_ITEMS from ITEMS where ID_ITEMS = :id");
    std::int64_t id = 0;
    for (auto _ : state) {
        q.setParam("id", id++ % kRows);
        q.open();
        benchmark::DoNotOptimize(q.field(0).asFloat());
    }
}
BENCHMARK(BM_PreparedSelectOneRow)->Unit(benchmark::kMicrosecond);

void updateAll(db::Connection& c, int round) {
    db::Query q(c, "select * from ITEMS order by ID_ITEMS");
    q.open();
    q.markForTable("ITEMS");
    for (; !q.eof(); q.next()) {
        q.edit();
        q.field("V_ITEMS").set(static_cast<long double>(round));
        q.post();
    }
}

void BM_Update10000RowsCommitEach(benchmark::State& state) {
    auto& f = fixture();
    db::Connection c(f.params);
    int round = 0;
    for (auto _ : state)
        updateAll(c, ++round);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Update10000RowsCommitEach)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Update10000RowsSharedScope(benchmark::State& state) {
    auto& f = fixture();
    db::Connection c(f.params);
    int round = 0;
    for (auto _ : state) {
        db::TransactionScope scope(c);
        updateAll(c, ++round);
        scope.commit();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Update10000RowsSharedScope)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
