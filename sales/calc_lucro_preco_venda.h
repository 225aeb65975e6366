#pragma once
// Profit on a sale: given the price an item is sold at, what the sale leaves after discounts,
// taxes, incidentals, freight, financial cost and commission.
//
// Two modes, chosen by pCalculaTodosItensComercializacao:
//  - below 1, single item: the item the parameters describe is valued and the answer is one JSON
//    object with the revenue, every cost component and the profit; nothing is written;
//  - otherwise it is a sales order id, whole order: every item of the order is revalued with the
//    order-level percentages of the request and the item's own price, cost, quantity and extra
//    discount and receives its values; the order then receives its totals, discounts and tax
//    rates and an approval status from the commercial policy of its price table. The answer is
//    empty (the client gets the default acknowledgement).
//
// Every row is stored by its own committed update, so a failure part-way leaves the item rows
// stored before it changed and the order row as it was.

#include <array>
#include <cstdint>
#include <string>

#include "db/connection.h"
#include "sales/calc_preco_venda.h"
#include "server/params.h"

namespace tarvento::sales {

// The request's parameters, already converted by the parameter list (empty or absent: 0); the
// floating-point ones hold values rounded to a double, carried in extended precision.
struct EntradaLucroPrecoVenda {
    long double pPerComissao = 0;
    std::int64_t pCodEmpresa = 0;
    long double pPerICMS = 0;
    long double pPerNFE = 0;
    long double pPerFinanceiro = 0;
    long double pDiasPrazo = 0;
    long double pPerFrete = 0;
    long double pPrecoItemTabela = 0;        // single item only
    std::array<long double, 6> pDesconto{};  // pDesconto1 to pDesconto6, successive
    long double pCustoItem = 0;              // single item only
    std::int64_t pQuantidade = 0;            // single item only
    std::int64_t pCalculaTodosItensComercializacao = 0;
    long double pPerCredito = 0;  // added to the incidentals rate
    long double pVpc = 0;         // added to the incidentals rate
};

// The values of one item, in money except the profit percentage.
struct LucroItem {
    double faturamento = 0;  // revenue: quantity times net unit price
    double insidentes = 0;
    double impostos = 0;
    double financeiro = 0;
    double comissao = 0;
    double frete = 0;
    double umDozeAvos = 0;
    double lucro = 0;
    double perLucro = 0;  // profit as a percentage of the revenue
};

class TCalcLucroPrecoVenda {
  public:
    TCalcLucroPrecoVenda() = delete;

    // The request's parameters, converted by the parameter list: whole numbers for the company,
    // the quantity and the order id, floating point kept as doubles for the others, empty or
    // absent as 0. Throws std::invalid_argument with the parameter list's message for text that
    // is not a number, ArithmeticError "Floating point overflow" for one beyond the double
    // range.
    static EntradaLucroPrecoVenda LeEntrada(const server::Params& params);

    // Runs the event: the single-item answer, or an empty text after recomputing the order.
    // Throws ArithmeticError for a revenue of 0 (an item, or the order's total), db::DbError when
    // the database rejects a statement or a stored value.
    static std::string CalcLucroPrecoVenda(db::Connection& connection,
                                           const EntradaLucroPrecoVenda& entrada);

    // The single-item answer: one JSON object in an array, nine members in order, numbers in
    // the 15-digit general format with "." as decimal separator, no white space.
    static std::string Resposta(const LucroItem& item);
};

}  // namespace tarvento::sales
