#pragma once
// Sale price of an item: from its cost and the percentages that weigh on a sale (commission,
// ICMS, invoiced share, financial cost of the payment term, freight, wanted profit), plus the
// selling company's own sales incidentals and commercial taxes, the price is found by a markup
// divisor. The answer carries the price, the minimum price (the same price without profit) and
// the money value of every component of the price.
//
// Arithmetic: every named value, the parameters included, is kept as a double; every formula
// is evaluated in extended precision from left to right as written. Nothing is rounded to
// cents. A parameter or a result beyond the double range fails with "Floating point overflow";
// no answer carries a number that is not finite.

#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/query.h"
#include "server/params.h"

namespace tarvento::sales {

// What a company adds to every sale, read from the customer database.
struct TaxasEmpresa {
    double insidentes = 0;              // sum of the company's sales incidentals, percent
    double tributos = 0;                // sum of the company's commercial taxes, percent
    bool deduzFreteComissao = false;    // commission is paid on the price less freight
    bool deduzImpostoComissao = false;  // commission is paid on the price less taxes
    bool umDozeAvosComissao = false;    // a one-twelfth supplement is added to the commission
};

// The request's parameters, as the client sent them (numbers in the regional format, "12,5").
struct EntradaPrecoVenda {
    std::string pVlrCustoItem;
    std::string pPerComissao;
    std::string pCodEmpresa;
    std::string pPerICMS;
    std::string pPerNFE;
    std::string pPerFinanceiro;
    std::string pDiasPrazo;
    std::string pPerFrete;
    std::string pPerLucro;
};

// The ten values of the answer, in the order the answer lists them.
struct PrecoVenda {
    double precoVendaFinal = 0;     // sale price
    double precoVendaMinimo = 0;    // the sale price without profit
    double perPrecoVendaFinal = 0;  // sale price as a percentage of the cost
    double vlrFinanceiro = 0;       // financial cost of the payment term
    double vlrInsidentes = 0;       // company sales incidentals
    double vlrNfe = 0;              // taxes on the invoiced share
    double vlrFrete = 0;            // freight
    double vlrComissao = 0;         // commission
    double umDozeAvosComissao = 0;  // one-twelfth supplement of the commission
    double vlrLucro = 0;            // profit
};

class TCalcPrecoVenda {
  public:
    TCalcPrecoVenda() = delete;

    // Reads the company's sales rates with three statements on `qry`, which is left closed.
    // `empresaSql` is the company id as it goes into the statements: a quoted literal or bare
    // digits, never unchecked client text. A company without incidental or tax rows has none:
    // its sums count as 0. A flag counts only when its column is true; a null column or a
    // missing company leaves it unset.
    static TaxasEmpresa LeTaxasEmpresa(db::Query& qry, std::string_view empresaSql);

    // The commission base: `valor` less the freight and/or tax money values the company
    // deducts before paying commission.
    static long double BaseComissao(const TaxasEmpresa& taxas, long double valor, long double frete,
                                    long double imposto);

    // The request's parameters, every one read as text.
    static EntradaPrecoVenda LeEntrada(const server::Params& params);

    // Reads the company rates, converts the parameters (after the statements, so a bad company
    // id is reported before a bad number) and computes the price.
    // Throws std::invalid_argument "'<text>' is not a valid floating point value" for a
    // parameter that is not a number in the regional format (empty included), ArithmeticError
    // for a division by zero (a cost of 0, or rate sums of exactly 100 percent), db::DbError when
    // the database rejects the company id.
    static PrecoVenda Calcula(db::Connection& connection, const EntradaPrecoVenda& entrada);

    // The answer: one JSON object in an array, the ten members in order, numbers in the
    // 15-digit general format with "." as decimal separator, no white space.
    static std::string Resposta(const PrecoVenda& preco);

    // Calcula followed by Resposta: the reply text of the event.
    static std::string CalcPrecoVenda(db::Connection& connection, const EntradaPrecoVenda& entrada);
};

// Value of a numeric column as a double, the exact decimal rounded once; NULL reads as 0.
double campoDouble(const db::Field& field);

// The value kept by a calculation: rounded to a double, carried on in extended precision.
long double guarda(long double value);

// A number of an answer in the 15-digit general format with the regional ",". Throws
// ArithmeticError "Floating point overflow" for a value that is not finite.
std::string numeroResposta(double value);

}  // namespace tarvento::sales
