// The ERP postings on a batch of 2,000 rows, on an embedded customer database created with forced
// writes on (as customer databases are): the time per row and the growth of the process's
// resident memory over the batch (the embedded engine runs in this process, so what the engine
// keeps per statement shows there too).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "db/script.h"
#include "erp/item_saldo_posting.h"
#include "erp/tab_preco_posting.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

constexpr int kRows = 2000;

// Resident set size of this process, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Item 1000 + i has one ITEM_SALDO row and one TABELA_PRECO row of detail 1.
struct Fixture {
    test::TempDir dir;
    db::ConnectionParams params;
    std::string saldo;
    std::string precos;

    Fixture() {
        params = db::ConnectionParams{{"DriverID", "FB"},
                                      {"User_Name", "SYSDBA"},
                                      {"CharacterSet", "WIN1252"},
                                      {"Database", (dir.path() / "erp.fdb").string()}};
        db::CreateOptions options;
        options.forcedWrites = true;
        db::Connection::createDatabase(params, options);
        db::Connection c(params);
        db::runScriptFile(c, test::sourceDir() / "schema" / "customer.sql");
        c.execute("insert into TABELA_DETALHE values (1, 10, 1)");
        c.execute(R"(
            execute block as declare i int = 0; begin while (i < 2000) do begin
              insert into ITEM_SALDO (EMPRESA_ITEM_SALDO, QUALIFICACAO_ITEM_SALDO,
                ITEM_ITEM_SALDO, VARIACAO_ITEM_SALDO, COR_ITEM_SALDO, ACABAMENTO_ITEM_SALDO)
                values (1, 1, 1000 + :i, 0, 12, 0);
              insert into ITEM (CODIGO_ITEM, DIFERENCIAPRECOGRCOR_ITEM) values (1000 + :i, 'N');
              insert into TABELA_PRECO (AUTOINCTABDET_TABPRECO, ITEM_TABPRECO, VARIACAO_TABPRECO,
                COR_TABPRECO, ACABAMENTO_TABPRECO, GRADE_TABPRECO, GRUPOVARIACAO_TABPRECO,
                GRUPOCOR_TABPRECO, GRUPOACABAMENTO_TABPRECO) values (1, 1000 + :i, 0, 12, 0, 0,
                0, 0, 0);
              i = i + 1; end end)");
        saldo = "[";
        precos = "[";
        for (int i = 0; i < kRows; ++i) {
            const std::string item = std::to_string(1000 + i);
            const std::string custo = std::to_string(i) + ",25";
            saldo += (i ? "," : "") + std::string("{\"QUEBRA1_MATINT\":") + item +
                     ",\"QUEBRA2_MATINT\":\"\",\"QUEBRA3_MATINT\":\"12\",\"QUEBRA4_MATINT\":\"\","
                     "\"QUEBRA5_MATINT\":\"\",\"CONSIDERAQUEBRA2_MATINT\":false,"
                     "\"CONSIDERAQUEBRA3_MATINT\":true,\"CONSIDERAQUEBRA4_MATINT\":false,"
                     "\"CONSIDERAQUEBRA5_MATINT\":false,\"VLRCUSTO_MATPRIMA\":\"" +
                     custo + "\"}";
            precos += (i ? "," : "") + std::string("{\"ID\":") + std::to_string(i) +
                      ",\"DESC\":\"x\",\"PRECO\":\"" + custo + "\",\"QUEBRA1_CINT\":" + item +
                      ",\"QUEBRA2_CINT\":0,\"QUEBRA3_CINT\":12,\"QUEBRA4_CINT\":0,"
                      "\"QUEBRA5_CINT\":0,\"CONSIDERAQUEBRA2_CINT\":false,"
                      "\"CONSIDERAQUEBRA3_CINT\":true,\"CONSIDERAQUEBRA4_CINT\":false,"
                      "\"CONSIDERAQUEBRA5_CINT\":false}";
        }
        saldo += "]";
        precos += "]";
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One batch per iteration, on a connection of its own, as one request does. The benchmarks use
// the wall time, so that rows_per_s is the rate a client sees, commits included (over CPU time
// it would leave out the waits for the forced writes, which are most of a row's time).
template <class Post>
void runBatches(benchmark::State& state, Post&& post) {
    long growth = 0;
    for (auto _ : state) {
        db::Connection c(fixture().params);
        c.open();
        const long before = residentKiB();
        if (post(c) != "True")
            state.SkipWithError("the batch was not written");
        growth = std::max(growth, residentKiB() - before);
    }
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}

void BM_PostItemSaldo(benchmark::State& state) {
    const erp::ItemSaldoRequest request{fixture().saldo, "1", "1", "[]"};
    runBatches(state, [&](db::Connection& c) { return erp::ItemSaldoPosting::post(c, request); });
}
BENCHMARK(BM_PostItemSaldo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PostItemTabPreco(benchmark::State& state) {
    const erp::TabPrecoRequest request{fixture().precos, "10", "1"};
    runBatches(state, [&](db::Connection& c) { return erp::TabPrecoPosting::post(c, request); });
}
BENCHMARK(BM_PostItemTabPreco)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
