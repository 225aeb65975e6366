// Cost of the pricing calculations on an embedded customer database, without HTTP: the sale
// price (three company-rate statements and the arithmetic) on an attached connection and on a
// connection of its own, as a request has it, and the recomputation of a sales
// order of 10 and 50 items (one committed update per item, then the order row).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "sales/calc_lucro_preco_venda.h"
#include "sales/calc_preco_venda.h"
#include "tests/support/test_database.h"

namespace {

using namespace tarvento;

struct Fixture {
    test::TestDatabase banco = test::TestDatabase::customer();
    std::unique_ptr<db::Connection> conexao = banco.connect();
    Fixture() {
        db::Connection& c = *conexao;
        c.execute(
            "insert into EMPRESA (ID_EMPRESA, DEDUZFRETECOMISSAO_EMPRESA, "
            "DEDUZIMPOSTOCOMISSAO_EMPRESA, UMDOZE_AVOSCOMISSAO_EMPRESA) "
            "values (1, true, true, true)");
        c.execute(
            "insert into INSIDENTESVEND (ID_EMPRESA_INSIDENTESVEND, PER_INSIDENTESVEND) "
            "values (1, 2)");
        c.execute(
            "insert into TRIBCOMERCIAL (ID_EMPRESA_TRIBCOMERCIAL, PER_TRIBCOMERCIAL) values (1, "
            "3)");
        c.execute("insert into TABPRECO (ID_TABPRECO) values (1)");
        c.execute(
            "insert into POLITICACOMERCIAL (TABPRECO_POLITICACOMERCIAL, "
            "LUCROMIN_POLITICACOMERCIAL, LUCROMAX_POLITICACOMERCIAL) values (1, 10, 30)");
        // Orders 10 and 50 with that many items.
        for (int pedido : {10, 50}) {
            c.execute(
                "insert into COMERCIALIZACAO (ID_COMERCIALIZACAO, TABPRECO_COMERCIALIZACAO) "
                "values (" +
                std::to_string(pedido) + ", 1)");
            c.execute(
                "execute block as declare i int = 0; begin while (i < " + std::to_string(pedido) +
                ") do begin insert into ITENSCOMERCIALIZADOS (COMER_ITENSCOMERCIALIZADOS, "
                "QTD_ITENSCOMERCIALIZADOS, PRECOTAB_ITENSCOMERCIALIZADOS, "
                "CUSTOITEM_ITENSCOMERCIALIZADOS) values (" +
                std::to_string(pedido) + ", 1 + mod(:i, 5), 100 + :i, 60); i = i + 1; end end");
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CalcPrecoVenda(benchmark::State& state) {
    auto& f = fixture();
    sales::EntradaPrecoVenda e{"1234,56", "4,5", "1", "12", "60", "1,99", "56", "3,5", "18"};
    for (auto _ : state)
        benchmark::DoNotOptimize(sales::TCalcPrecoVenda::CalcPrecoVenda(*f.conexao, e));
}
BENCHMARK(BM_CalcPrecoVenda)->Unit(benchmark::kMicrosecond);

// As a request runs it: its own connection, attached for the calculation and closed after.
void BM_CalcPrecoVendaOwnConnection(benchmark::State& state) {
    auto& f = fixture();
    sales::EntradaPrecoVenda e{"1234,56", "4,5", "1", "12", "60", "1,99", "56", "3,5", "18"};
    for (auto _ : state) {
        db::Connection c(f.banco.params());
        benchmark::DoNotOptimize(sales::TCalcPrecoVenda::CalcPrecoVenda(c, e));
    }
}
BENCHMARK(BM_CalcPrecoVendaOwnConnection)->Unit(benchmark::kMicrosecond);

void BM_CalcLucroPrecoVendaPedido(benchmark::State& state) {
    auto& f = fixture();
    sales::EntradaLucroPrecoVenda e;
    e.pCodEmpresa = 1;
    e.pPerComissao = 5;
    e.pPerICMS = 12;
    e.pPerNFE = 50;
    e.pDesconto = {10, 5, 0, 0, 0, 0};
    e.pCalculaTodosItensComercializacao = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(sales::TCalcLucroPrecoVenda::CalcLucroPrecoVenda(*f.conexao, e));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalcLucroPrecoVendaPedido)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
