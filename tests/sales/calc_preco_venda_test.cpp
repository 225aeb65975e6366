// mobile/calcPrecoVenda against a real customer database: one case per line of
// data/calc_preco_venda.tsv, each with a company of its own.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "sales/calc_preco_venda.h"
#include "tests/sales/sales_fixture.h"
#include "tests/support/test_database.h"

namespace tarvento::sales::test {
namespace {

using CalcPrecoVendaTabela = BancoCompartilhado;

TEST_P(CalcPrecoVendaTabela, AnswersThePriceAndItsComponents) {
    const Caso& caso = GetParam();
    db::Connection& conexao = *conexao_;
    const EmpresaSemeada empresa = semeiaEmpresa(conexao, caso[0]);

    // Every numeric parameter the table does not name is sent as "0".
    std::map<std::string, std::string> valores = {
        {"pVlrCustoItem", "0"},  {"pPerComissao", "0"}, {"pPerICMS", "0"},  {"pPerNFE", "0"},
        {"pPerFinanceiro", "0"}, {"pDiasPrazo", "0"},   {"pPerFrete", "0"}, {"pPerLucro", "0"}};
    for (const auto& [nome, valor] : pares(caso[1]))
        valores[nome] = valor;
    server::Params params;
    params.addInput("pCodEmpresa", empresa.idEnviado);
    for (const auto& [nome, valor] : valores)
        params.addInput(nome, valor);

    confereResposta(
        [&] {
            return TCalcPrecoVenda::CalcPrecoVenda(conexao, TCalcPrecoVenda::LeEntrada(params));
        },
        caso[2]);
}

INSTANTIATE_TEST_SUITE_P(Casos, CalcPrecoVendaTabela,
                         ::testing::ValuesIn(carregaCasos("calc_preco_venda.tsv")), NomeCaso());

}  // namespace
}  // namespace tarvento::sales::test
