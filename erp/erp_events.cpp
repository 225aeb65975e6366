/*
 * Registers two handlers in the "TekSystem" group. Each reads its string parameters by name into a
 * request struct and passes it, with the request's connection, to a posting class. The text that
 * class returns becomes the handler's result.
 */
#include "erp/erp_events.h"

#include "erp/item_saldo_posting.h"
#include "erp/tab_preco_posting.h"

namespace tarvento::erp {

void registerErpEvents(server::EventRegistry& registry) {
    // pJsonCor and pJsonAcabamento are accepted and not used.
    registry.add("TekSystem", "postItem_Saldo",
                 server::PlainHandler(
                     [](server::RequestContext& ctx, server::Params& p, std::string& result) {
                         // The braced values fill the request's members in declaration order, so
                         // their order must follow ItemSaldoRequest.
                         const ItemSaldoRequest request{p.asString("pJson"), p.asString("pEmpresa"),
                                                        p.asString("pQualificacao"),
                                                        p.asString("pJsonVariacao")};
                         result = ItemSaldoPosting::post(ctx.connection(), request);
                     }));
    // pEmpresa and pQualificacao are accepted and not used.
    registry.add("TekSystem", "postItem_TabPreco",
                 server::PlainHandler([](server::RequestContext& ctx, server::Params& p,
                                         std::string& result) {
                     const TabPrecoRequest request{p.asString("pJson"), p.asString("pTabelaTek"),
                                                   p.asString("pPrazoTek")};
                     result = TabPrecoPosting::post(ctx.connection(), request);
                 }));
}

}  // namespace tarvento::erp
