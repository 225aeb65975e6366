#include "sales/sales_events.h"

#include "sales/calc_lucro_preco_venda.h"
#include "sales/calc_preco_venda.h"

namespace tarvento::sales {

namespace {

// Every parameter arrives as text; the numbers are converted by the calculation itself, after
// it has read the company's rates.
void calcPrecoVenda(server::RequestContext& ctx, server::Params& p, std::string& result) {
    EntradaPrecoVenda e;
    e.pVlrCustoItem = p.asString("pVlrCustoItem");
    e.pPerComissao = p.asString("pPerComissao");
    e.pCodEmpresa = p.asString("pCodEmpresa");
    e.pPerICMS = p.asString("pPerICMS");
    e.pPerNFE = p.asString("pPerNFE");
    e.pPerFinanceiro = p.asString("pPerFinanceiro");
    e.pDiasPrazo = p.asString("pDiasPrazo");
    e.pPerFrete = p.asString("pPerFrete");
    e.pPerLucro = p.asString("pPerLucro");
    result = TCalcPrecoVenda::CalcPrecoVenda(ctx.connection(), e);
}

// The parameter list converts the numbers: empty or absent reads as 0.
void calcLucroPrecoVenda(server::RequestContext& ctx, server::Params& p, std::string& result) {
    EntradaLucroPrecoVenda e;
    e.pPerComissao = p.asFloat("pPerComissao");
    e.pCodEmpresa = p.asInteger("pCodEmpresa");
    e.pPerICMS = p.asFloat("pPerICMS");
    e.pPerNFE = p.asFloat("pPerNFE");
    e.pPerFinanceiro = p.asFloat("pPerFinanceiro");
    e.pDiasPrazo = p.asFloat("pDiasPrazo");
    e.pPerFrete = p.asFloat("pPerFrete");
    e.pPrecoItemTabela = p.asFloat("pPrecoItemTabela");
    static const char* const kDescontos[] = {"pDesconto1", "pDesconto2", "pDesconto3",
                                             "pDesconto4", "pDesconto5", "pDesconto6"};
    for (std::size_t i = 0; i < e.pDesconto.size(); ++i)
        e.pDesconto[i] = p.asFloat(kDescontos[i]);
    e.pCustoItem = p.asFloat("pCustoItem");
    e.pQuantidade = p.asInteger("pQuantidade");
    e.pCalculaTodosItensComercializacao = p.asInteger("pCalculaTodosItensComercializacao");
    e.pPerCredito = p.asFloat("pPerCredito");
    e.pVpc = p.asFloat("pVpc");
    result = TCalcLucroPrecoVenda::CalcLucroPrecoVenda(ctx.connection(), e);
}

}  // namespace

void registerSalesEvents(server::EventRegistry& registry) {
    registry.add("mobile", "calcPrecoVenda", server::PlainHandler(calcPrecoVenda));
    registry.add("mobile", "calcLucroPrecoVenda", server::PlainHandler(calcLucroPrecoVenda));
}

}  // namespace tarvento::sales
