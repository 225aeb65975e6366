// Throughput of the row-set JSON writer on a 100,000-row, 20-column result read from the embedded
// engine, against serialising the same rows through nlohmann/json (a document built row by row,
// then dumped), and against fetching the rows without writing anything. Every benchmark counts
// the bytes of the row-set JSON text, so their MB/s compare the same work.

#include <benchmark/benchmark.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "db/query.h"
#include "server/routes/row_set_json.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

// Must equal the loop bound of the execute block in Fixture, since every benchmark reports kRows
// items per iteration.
constexpr int kRows = 100000;
// Ordering by the key makes each query return the rows in the same sequence, so every benchmark
// walks the same result.
constexpr const char* kSelect = "select * from VENDA order by ID_VENDA";

// Twenty columns of the kinds a sales table holds: texts (with commas and accents), integers,
// floats, exact decimals, a date, a timestamp and a boolean; some NULLs.
struct Fixture {
    // Declared first so the folder exists before the database is created in it and is removed only
    // after everything else in the fixture is destroyed.
    test::TempDir dir;
    db::ConnectionParams params;
    // Zero means not measured yet; jsonBytes fills it on its first call.
    std::size_t jsonBytes = 0;

    Fixture() {
        params = db::ConnectionParams{{"DriverID", "FB"},
                                      {"User_Name", "SYSDBA"},
                                      {"CharacterSet", "WIN1252"},
                                      {"Database", (dir.path() / "bench.fdb").string()}};
        db::CreateOptions options;
        // Forced writes off only speed up the one-time fill of 100,000 rows; the benchmarks
        // themselves only read.
        options.forcedWrites = false;
        db::Connection::createDatabase(params, options);
        db::Connection c(params);
        c.execute(R"(create table VENDA (
            ID_VENDA integer not null primary key,
            CLIENTE_VENDA varchar(60), CIDADE_VENDA varchar(40), PRODUTO_VENDA varchar(60),
            COR_VENDA varchar(20), OBS_VENDA varchar(80),
            QTD_VENDA integer, REPRESENTANTE_VENDA integer, EMPRESA_VENDA integer,
            PEDIDO_VENDA bigint, NOTA_VENDA bigint,
            PRECO_VENDA double precision, CUSTO_VENDA double precision, PESO_VENDA float,
            DESCONTO_VENDA double precision,
            TOTAL_VENDA numeric(18,4), COMISSAO_VENDA numeric(18,2),
            DATA_VENDA date, ALTERADO_VENDA timestamp, ATIVO_VENDA boolean))");
        // One execute block inserts every row inside the engine. The mod terms repeat values, and
        // iif leaves OBS_VENDA null when i is a multiple of 5 (i = 10 gives null, i = 11 gives
        // 'entrega "urgente" 11').
        c.execute(R"(execute block as declare i int = 0; begin
            while (i < 100000) do begin
              insert into VENDA values (:i,
                'Móveis Araújo & Filhos, loja ' || mod(:i, 97), 'São José dos Pinhais',
                'Roupeiro 6 portas <linha/' || mod(:i, 13) || '>', 'Branco',
                iif(mod(:i, 5) = 0, null, 'entrega "urgente" ' || :i),
                mod(:i, 50) + 1, mod(:i, 30), 1, 1000000000 + :i, 5000000000 + :i,
                1234.5 + :i / 7.0, 987.125 + :i / 3.0, 12.5, 0.05,
                123456.7891 + :i, 61.73, dateadd(mod(:i, 900) day to date '2023-01-01'),
                dateadd(:i second to timestamp '2024-03-05 08:00:00'), mod(:i, 2) = 0);
              i = i + 1;
            end end)");
    }
};

// As a function-local static, the database is built on the first benchmark's first call and shared
// by the other benchmarks in the process.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The query is forward-only, and columns are written with lower-case names, which BM_NlohmannJson
// copies.
std::string rowSetJson(db::Connection& c) {
    db::Query q(c, kSelect);
    q.setUnidirectional(true);
    q.open();
    std::string out;
    server::appendRowSetJson(q, out, server::ColumnNameCase::Lower);
    return out;
}

// The first caller serialises once with its own connection and caches the length; later callers
// reuse it.
std::size_t jsonBytes(db::Connection& c) {
    auto& f = fixture();
    if (f.jsonBytes == 0)
        f.jsonBytes = rowSetJson(c).size();
    return f.jsonBytes;
}

void BM_RowSetJson(benchmark::State& state) {
    db::Connection c(fixture().params);
    // Measured before the loop, so the first serialisation is not timed.
    std::size_t bytes = jsonBytes(c);
    for (auto _ : state) {
        std::string json = rowSetJson(c);
        benchmark::DoNotOptimize(json.data());
        // A size change marks the benchmark as failed, but the loop still runs to its end.
        if (json.size() != bytes)
            state.SkipWithError("the row-set JSON changed size");
    }
    // Each iteration counts the full JSON length, so the reported bytes are iterations times the
    // cached size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RowSetJson)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same rows as an nlohmann/json document: numbers as numbers, texts as strings, dates and
// timestamps as their text, then dumped to one string.
nlohmann::ordered_json jsonOf(const db::Value& v) {
    // Each alternative of db::Value maps to a JSON value. A Decimal is divided by 10 to its scale:
    // value 1234567891 with scale 4 gives 123456.7891. Any type not listed falls to
    // formatDateTime.
    return std::visit(
        [](const auto& x) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, db::Null>)
                return nullptr;
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>)
                return x;
            else if constexpr (std::is_same_v<T, long double>)
                return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, db::Decimal>)
                return static_cast<double>(x.value) / std::pow(10.0, x.scale);
            else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, db::Bytes>)
                return x.data;
            else if constexpr (std::is_same_v<T, Date>)
                return formatDate(x);
            else if constexpr (std::is_same_v<T, Time>)
                return formatTime(x);
            else
                return formatDateTime(x);
        },
        v);
}

void BM_NlohmannJson(benchmark::State& state) {
    db::Connection c(fixture().params);
    std::size_t bytes = jsonBytes(c);
    for (auto _ : state) {
        db::Query q(c, kSelect);
        q.setUnidirectional(true);
        q.open();
        // Column names are lower-cased once per query, to match the keys the row-set writer
        // produces with ColumnNameCase::Lower.
        std::vector<std::string> names;
        for (int i = 0; i < q.fieldCount(); ++i) {
            std::string n = q.field(i).name();
            for (char& ch : n)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            names.push_back(n);
        }
        // ordered_json keeps keys in insertion order, so each row's columns stay in select order
        // instead of being sorted.
        nlohmann::ordered_json doc = nlohmann::ordered_json::array();
        for (; !q.eof(); q.next()) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (int i = 0; i < q.fieldCount(); ++i)
                row[names[static_cast<std::size_t>(i)]] = jsonOf(q.field(i).value());
            // Moving the row hands its members to the array without copying them.
            doc.push_back(std::move(row));
        }
        // The time counted includes building the whole document and then dumping it to text.
        std::string json = doc.dump();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_NlohmannJson)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What fetching and decoding the rows costs by itself, with no text written.
void BM_FetchOnly(benchmark::State& state) {
    db::Connection c(fixture().params);
    std::size_t bytes = jsonBytes(c);
    for (auto _ : state) {
        db::Query q(c, kSelect);
        q.setUnidirectional(true);
        q.open();
        // The null count depends on every value read, and DoNotOptimize below keeps those reads
        // from being discarded.
        std::size_t nulls = 0;
        for (; !q.eof(); q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                nulls += db::isNull(q.field(i).value());
        benchmark::DoNotOptimize(nulls);
    }
    // No text is written here, so these bytes are the row-set JSON length, which keeps this MB/s
    // comparable to the writers'.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
