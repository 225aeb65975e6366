/*
 * Registers the sales app's event handlers with the server's registry, under group mobile and, for
 * one event, dashboards. Most handlers come from two factories: `lookup` answers a Statement's
 * rows on GET only, and `maintained` adds POST and DELETE on a named table. A Statement turns the
 * request into SELECT text in one of three ways: fixed text, text built from the parameters alone,
 * or text built with the request's connection at hand. The text is built only when a GET runs it,
 * so checks made by the builders refuse nothing on other methods.
 */
#include "sales/sales_events.h"

#include <functional>
#include <string>
#include <string_view>

#include "sales/app_data.h"
#include "sales/calc_lucro_preco_venda.h"
#include "sales/calc_preco_venda.h"
#include "sales/price_table_simulation.h"
#include "sales/statement_values.h"
#include "server/routes/rotas.h"

namespace tarvento::sales {
namespace {

using server::ByMethodHandler;
using server::HttpMethod;
using server::MethodCall;
using server::Params;
using server::RequestContext;

// The SELECT a GET answers, built from the request.
using Statement = std::function<std::string(RequestContext&, const Params&)>;

Statement fixed(std::string sql) {
    // The text is moved into the closure and a copy is returned on each call; the request and its
    // parameters are ignored, so these events answer the same rows whatever the client sends.
    return [sql = std::move(sql)](RequestContext&, const Params&) { return sql; };
}

// Takes a plain function pointer, so only captureless functions such as the SalesAppData statics
// fit; the builder sees the parameters but not the connection.
Statement fromParams(std::string (*build)(const Params&)) {
    return [build](RequestContext&, const Params& p) { return build(p); };
}

// For builders that must consult the database before writing their text; they receive the
// request's own connection.
Statement checkedOnDatabase(std::string (*build)(db::Connection&, const Params&)) {
    return [build](RequestContext& ctx, const Params& p) { return build(ctx.connection(), p); };
}

// GET answers the statement's rows; every other method does nothing, so the client gets the
// default acknowledgement.
ByMethodHandler lookup(Statement statement) {
    return [statement = std::move(statement)](RequestContext& ctx, Params& p, std::string& result,
                                              MethodCall& call) {
        // Only this branch calls the statement, so a POST or DELETE to a lookup neither builds nor
        // checks anything.
        if (call.is(HttpMethod::Get))
            result = server::TRotas::Get(ctx.connection(), statement(ctx, p));
    };
}

// A table the app maintains: GET answers the statement's rows, POST writes the row of the JSON
// body, DELETE removes the row whose key is pCod (or runs `remove` instead, when given).
using Remove = std::function<std::string(db::Connection&, std::int32_t)>;

// An empty `remove` tests false below, so DELETE falls back to TRotas::Delete on `table`; in this
// file only comercializacao passes one.
ByMethodHandler maintained(std::string table, Statement statement, Remove remove = {}) {
    return [table = std::move(table), statement = std::move(statement), remove = std::move(remove)](
               RequestContext& ctx, Params& p, std::string& result, MethodCall& call) {
        if (call.is(HttpMethod::Get)) {
            result = server::TRotas::Get(ctx.connection(), statement(ctx, p));
        } else if (call.is(HttpMethod::Post)) {
            // The JSON body is taken from the parameter named server::kUndefinedParam; only
            // `table` is written, even when the GET statement joins another table, as
            // indexCliente's does.
            result =
                server::TRotas::Post(ctx.connection(), table, p.asString(server::kUndefinedParam));
        } else if (call.is(HttpMethod::Delete)) {
            // pCod absent or blank gives 0, so the delete goes ahead for key 0; text that is not a
            // 32-bit integer fails with the parameter list's conversion error.
            const std::int32_t cod = wholeParam(p, "pCod");
            result = remove ? remove(ctx.connection(), cod)
                            : server::TRotas::Delete(ctx.connection(), table, cod);
        }
    };
}

void registerPricingEvents(server::EventRegistry& registry) {
    // PlainHandler handlers receive no MethodCall, so they do the same work on every method.
    registry.add("mobile", "calcPrecoVenda",
                 server::PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     result = TCalcPrecoVenda::CalcPrecoVenda(ctx.connection(),
                                                              TCalcPrecoVenda::LeEntrada(p));
                 }));
    // The whole-order mode leaves the result empty: the client gets the default acknowledgement.
    registry.add("mobile", "calcLucroPrecoVenda",
                 server::PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     const EntradaLucroPrecoVenda e = TCalcLucroPrecoVenda::LeEntrada(p);
                     result = TCalcLucroPrecoVenda::CalcLucroPrecoVenda(ctx.connection(), e);
                 }));
    // Every method moves the order; both ids are checked before anything is read.
    registry.add(
        "mobile", "Simulador_AtualizaItensComercializados",
        ByMethodHandler([](RequestContext& ctx, Params& p, std::string& result, MethodCall&) {
            // pTabPrecoNova is parsed first, so when both ids are bad the error names
            // pTabPrecoNova.
            const std::int64_t tabela = numberParam(p, "pTabPrecoNova");
            const std::int64_t pedido = numberParam(p, "pComercializacaoID");
            result = PriceTableSimulation::AtualizaItensComercializados(ctx.connection(), tabela,
                                                                        pedido);
        }));
}

void registerDataEvents(server::EventRegistry& registry) {
    using D = SalesAppData;
    // Sales orders and their items.
    registry.add(
        "mobile", "comercializacao",
        maintained("COMERCIALIZACAO", fromParams(D::comercializacao), D::DeletaComercializacao));
    // Without a remove, DELETE of an item goes through TRotas::Delete on ITENSCOMERCIALIZADOS with
    // the pCod key.
    registry.add("mobile", "itensComercializados",
                 maintained("ITENSCOMERCIALIZADOS", fromParams(D::itensComercializados)));
    registry.add("mobile", "tabelaPrecos", maintained("TABPRECO", fromParams(D::tabelaPrecos)));

    // Master data.
    registry.add("mobile", "indexCliente",
                 maintained("CLIENTE", fixed("select * from CLIENTE inner join regiao on "
                                             "(cliente.regiao_cliente = regiao.id_regiao)")));
    registry.add("mobile", "indexEmpresa", maintained("EMPRESA", fixed("select * from EMPRESA ")));
    registry.add("mobile", "indexPecas", maintained("PECAS", fixed("select * from PECAS")));
    registry.add("mobile", "indexRegiao", maintained("REGIAO", fixed("select * from REGIAO")));
    registry.add(
        "mobile", "indexUsuario",
        maintained("USUARIO",
                   fixed("select * from USUARIO inner join representante on "
                         "(usuario.representante_usuario = representante.id_representante)")));

    // Lookups.
    registry.add("mobile", "getCliente", lookup(fromParams(D::getCliente)));
    registry.add("mobile", "getComercializacao", lookup(fromParams(D::getComercializacao)));
    // Fixed lookups answer the whole table regardless of parameters.
    registry.add("mobile", "getComissao", lookup(fixed("select * from COMISSAO ")));
    registry.add("mobile", "getCondicaoPagamento", lookup(fixed("select * from CONDICAOPAG ")));
    registry.add("mobile", "getCustFixo_Vlr", lookup(fromParams(D::getCustFixo_Vlr)));
    registry.add("mobile", "getFuncionario_TotalCusto",
                 lookup(fromParams(D::getFuncionario_TotalCusto)));
    registry.add("mobile", "getInsidentesVend", lookup(fromParams(D::getInsidentesVend)));
    registry.add("mobile", "getRepresentante", lookup(fromParams(D::getRepresentante)));
    registry.add("mobile", "getTabPrecoVol_TabPreco",
                 lookup(fromParams(D::getTabPrecoVol_TabPreco)));
    registry.add("mobile", "TabPreco_PrazoFin", lookup(fromParams(D::TabPreco_PrazoFin)));
    registry.add("mobile", "getUsuarioAutenticacao", lookup(fromParams(D::getUsuarioAutenticacao)));
    // Built with the connection, so the statement's text can depend on what the database holds.
    registry.add("mobile", "pesquisaTabPreco_Rep",
                 lookup(checkedOnDatabase(D::pesquisaTabPreco_Rep)));
    registry.add("mobile", "pesquisaTabprecoVol", lookup(fromParams(D::pesquisaTabprecoVol)));
    registry.add("mobile", "indexCusto", lookup(checkedOnDatabase(D::indexCusto)));

    // The result is D::getVersao's text as it is, not rows fetched by TRotas::Get.
    registry.add("mobile", "getVersao",
                 server::PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     result = D::getVersao(ctx.connection(), p.asString("pApp"));
                 }));
    // Unlike a lookup, this runs its statement on every method, not only on GET.
    registry.add("dashboards", "representanteTotalVendas",
                 server::PlainHandler([](RequestContext& ctx, Params& p, std::string& result) {
                     result = server::TRotas::Get(ctx.connection(), D::representanteTotalVendas(p));
                 }));
}

}  // namespace

void registerSalesEvents(server::EventRegistry& registry) {
    registerPricingEvents(registry);
    registerDataEvents(registry);
}

}  // namespace tarvento::sales
