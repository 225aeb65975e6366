// mobile/calcLucroPrecoVenda against a real customer database: single items from
// data/lucro_item.tsv, whole sales orders from data/lucro_pedido.tsv, each case with a company
// (and an order) of its own.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "sales/calc_lucro_preco_venda.h"
#include "tests/sales/sales_fixture.h"
#include "tests/support/test_database.h"

namespace tarvento::sales::test {
namespace {

using LucroItemTabela = BancoCompartilhado;
using LucroPedidoTabela = BancoCompartilhado;

// caso[0] describes the company, caso[1] holds name=value inputs and caso[2] is the expected reply
// or "erro:"/"erro~" text.
TEST_P(LucroItemTabela, AnswersTheRevenueCostsAndProfit) {
    const Caso& caso = GetParam();
    db::Connection& conexao = *conexao_;
    const EmpresaSemeada empresa = semeiaEmpresa(conexao, caso[0]);
    server::Params params;
    // idEnviado is the seeded key unless the description gives id=, which sends another value.
    params.addInput("pCodEmpresa", empresa.idEnviado);
    for (const auto& [nome, valor] : pares(caso[1]))
        params.addInput(nome, valor);

    confereResposta(
        [&] {
            return TCalcLucroPrecoVenda::CalcLucroPrecoVenda(
                conexao, TCalcLucroPrecoVenda::LeEntrada(params));
        },
        caso[2]);
}

// caso[1] describes the order, caso[2] holds extra inputs, caso[3] holds column=value pairs to
// read back and caso[4] holds the exact exception text, or is empty when none is expected.
TEST_P(LucroPedidoTabela, StoresItemValuesOrderTotalsAndStatus) {
    const Caso& caso = GetParam();
    db::Connection& conexao = *conexao_;
    const EmpresaSemeada empresa = semeiaEmpresa(conexao, caso[0]);
    const std::int64_t pedido = semeiaPedido(conexao, caso[1]);
    server::Params params;
    params.addInput("pCodEmpresa", empresa.idEnviado);
    // The whole-order mode is chosen by passing the seeded order's key in this parameter.
    params.addInput("pCalculaTodosItensComercializacao", std::to_string(pedido));
    for (const auto& [nome, valor] : pares(caso[2]))
        params.addInput(nome, valor);

    const std::string falha = caso[4];
    try {
        const std::string resposta = TCalcLucroPrecoVenda::CalcLucroPrecoVenda(
            conexao, TCalcLucroPrecoVenda::LeEntrada(params));
        EXPECT_EQ(resposta, "") << "a whole order answers with an empty text";
        EXPECT_EQ(falha, "") << "expected a failure";
    } catch (const std::exception& e) {
        // An unexpected exception also fails here, because its text differs from an empty falha.
        EXPECT_EQ(e.what(), falha);
    }

    // Columns are checked after a failure too, so a case can state what a refused order still
    // holds. Keys are as colunasPedido builds them, e.g. STATUS or 1.PRECOTAB.
    const auto colunas = colunasPedido(conexao, pedido);
    for (const auto& [coluna, valor] : pares(caso[3])) {
        const auto it = colunas.find(coluna);
        ASSERT_NE(it, colunas.end()) << coluna << " not found";
        EXPECT_EQ(it->second, valor) << coluna;
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, LucroItemTabela,
                         ::testing::ValuesIn(carregaCasos("lucro_item.tsv")), NomeCaso());
INSTANTIATE_TEST_SUITE_P(Casos, LucroPedidoTabela,
                         ::testing::ValuesIn(carregaCasos("lucro_pedido.tsv")), NomeCaso());

}  // namespace
}  // namespace tarvento::sales::test
