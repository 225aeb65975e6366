// Evaluations per second of a typical stored consumption formula.
//
//   PreparedTree/MapRow    the prepared tree against an in-memory row (the language alone)
//   Calcular/MapRow        the same through TfrmCalc::Calcular, finding the tree by its text
//   PreparedTree/QueryRow  the prepared tree against the current row of an open query on an
//                          embedded database, as the cost engine evaluates
//   Prepare                scanning and parsing the formula once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "formulas/calc.h"

#ifdef TARVENTO_BENCH_WITH_DB
#include "db/connection.h"
#include "db/query.h"
#include "formulas/query_row_source.h"
#endif

namespace tarvento::formulas {
namespace {

constexpr const char* kFormula =
    "(PECA_COMPRIMENTO/1000)*(PECA_LARGURA/1000)*PECA_PINTURA_LADOS*MATPRIMA_CONSUMO_PADRAO";

struct Rows {
    MapRowSource piece{"pecas"};
    MapRowSource material{"matprima"};
    Rows() {
        // A piece row as wide as a real one, so lookups see a realistic number of columns.
        for (const char* column :
             {"ID_PECAS", "ESP_PECAS", "PESO_PECAS", "QTDPROCESSOS_PECAS", "AREA_PECAS",
              "VOLUME_PECAS", "ACABAMENTOBORDACOMP_PECAS", "ACABAMENTOBORDALARG_PECAS",
              "ACABAMENTOPUCOMP_PECAS", "ACABAMENTOPULARG_PECAS", "ACABAMENTOPUFACE_PECAS",
              "COMP_PECAS_MATPRIMA", "LARG_PECAS_MATPRIMA", "ESP_PECAS_MATPRIMA"}) {
            piece.set(column, 1.0);
        }
        piece.set("COMP_PECAS", 2500);
        piece.set("LARG_PECAS", 600);
        piece.set("LINHAPINTURA_PECAS", 2);
        material.set("CONSUMOPAD_MATPRIMA", 0.25);
    }
    RowSources sources() const { return {&piece, &material}; }
};

void PreparedTreeMapRow(benchmark::State& state) {
    const Rows rows;
    const auto formula = TfrmCalc::instance().prepare(kFormula);
    const RowSources sources = rows.sources();
    for (auto _ : state) {
        FormulaValue v = formula->evaluate(sources);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PreparedTreeMapRow)->Name("PreparedTree/MapRow");

void CalcularMapRow(benchmark::State& state) {
    const Rows rows;
    const RowSources sources = rows.sources();
    const std::string text = kFormula;
    std::string message;
    for (auto _ : state) {
        FormulaValue v = TfrmCalc::instance().Calcular(text, sources, message);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CalcularMapRow)->Name("Calcular/MapRow");

void Prepare(benchmark::State& state) {
    for (auto _ : state) {
        PreparedFormula formula(kFormula);
        benchmark::DoNotOptimize(formula);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Prepare);

#ifdef TARVENTO_BENCH_WITH_DB
// An embedded database in a temporary folder with one piece row and one raw-material row,
// removed when the benchmark ends.
class BenchDatabase {
  public:
    BenchDatabase() {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() /
                  ("tarvento-formula-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder_);
        db::ConnectionParams params{{"DriverID", "FB"},
                                    {"User_Name", "SYSDBA"},
                                    {"Password", "masterkey"},
                                    {"CharacterSet", "UTF8"},
                                    {"Database", (folder_ / "bench.fdb").string()}};
        db::Connection::createDatabase(params);
        connection_ = std::make_unique<db::Connection>(params);
        connection_->execute(
            "create table PECAS (ID_PECAS integer not null primary key, COMP_PECAS "
            "numeric(18,6), LARG_PECAS numeric(18,6), ESP_PECAS numeric(18,6), PESO_PECAS "
            "numeric(18,6), QTDPROCESSOS_PECAS float, AREA_PECAS numeric(18,6), VOLUME_PECAS "
            "numeric(18,6), ACABAMENTOBORDACOMP_PECAS integer, ACABAMENTOBORDALARG_PECAS "
            "integer, LINHAPINTURA_PECAS integer, CONSUMOPAD_MATPRIMA numeric(18,6))");
        connection_->execute(
            "insert into PECAS values (1, 2500, 600, 18, 5, 2, 1.5, 0.027, 2, 2, 2, 0.25)");
    }
    ~BenchDatabase() {
        connection_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    db::Connection& connection() { return *connection_; }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<db::Connection> connection_;
};

void PreparedTreeQueryRow(benchmark::State& state) {
    BenchDatabase database;
    db::Query query(database.connection(), "select * from PECAS");
    query.open();
    const QueryRowSource row(query, "qryConsulta");
    const auto formula = TfrmCalc::instance().prepare(kFormula);
    const RowSources sources{&row, &row};
    for (auto _ : state) {
        FormulaValue v = formula->evaluate(sources);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PreparedTreeQueryRow)->Name("PreparedTree/QueryRow");
#endif

}  // namespace
}  // namespace tarvento::formulas

BENCHMARK_MAIN();
