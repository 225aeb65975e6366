#include "sales/sales_events.h"

#include "sales/calc_lucro_preco_venda.h"
#include "sales/calc_preco_venda.h"

namespace tarvento::sales {

void registerSalesEvents(server::EventRegistry& registry) {
    registry.add("mobile", "calcPrecoVenda",
                 server::PlainHandler(
                     [](server::RequestContext& ctx, server::Params& p, std::string& result) {
                         result = TCalcPrecoVenda::CalcPrecoVenda(ctx.connection(),
                                                                  TCalcPrecoVenda::LeEntrada(p));
                     }));
    // The whole-order mode leaves the result empty: the client gets the default acknowledgement.
    registry.add("mobile", "calcLucroPrecoVenda",
                 server::PlainHandler(
                     [](server::RequestContext& ctx, server::Params& p, std::string& result) {
                         const EntradaLucroPrecoVenda e = TCalcLucroPrecoVenda::LeEntrada(p);
                         result = TCalcLucroPrecoVenda::CalcLucroPrecoVenda(ctx.connection(), e);
                     }));
}

}  // namespace tarvento::sales
