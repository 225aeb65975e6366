#include "cost/cost_events.h"

#include <functional>
#include <string>
#include <utility>

#include "common/text.h"
#include "cost/calcula_custo.h"
#include "db/database_lock.h"
#include "db/error.h"
#include "server/ascii.h"

namespace tarvento::cost {
namespace {

constexpr std::string_view kGrupo = "ServerEventsCusto";

// Every volume, as the events ask for it.
constexpr int kTodosOsVolumes = -1;

// The request's connection, or nothing when the request named no usable database. Operations
// that catch their own errors report that as any other failure of their first statement.
db::Connection* conexaoDe(server::RequestContext& ctx) {
    try {
        return &ctx.connection();
    } catch (const db::DbError&) {
        return nullptr;
    }
}

// Cost operations on one database take turns: a request that finds another one running on the
// same file waits for it to end, so neither meets the other's row locks or half-written rows.
template <class Operacao>
auto naVez(db::Connection& conexao, Operacao&& operacao) {
    const db::DatabaseLock vez(conexao.params());
    return operacao(conexao);
}

// An event whose operation answers true or false and catches its own errors.
void registraBooleano(server::EventRegistry& registry, std::string_view evento,
                      std::function<bool(db::Connection&)> operacao) {
    registry.add(kGrupo, evento,
                 server::PlainHandler([operacao = std::move(operacao)](server::RequestContext& ctx,
                                                                       server::Params& params,
                                                                       std::string&) {
                     db::Connection* conexao = conexaoDe(ctx);
                     params.setBoolean("result", conexao != nullptr && naVez(*conexao, operacao));
                 }));
}

// An integer parameter as the cost events read it: absent or empty is 0, anything else must be
// a 32-bit integer ("'x' is not a valid integer value" otherwise).
int inteiro(const server::Params& params, std::string_view nome) {
    const std::string texto = params.asString(nome);
    return server::trimmed(texto).empty() ? 0 : parseInt32(texto);
}

// An event of the working days whose operation catches its own errors.
void registraComDiasUteis(server::EventRegistry& registry, std::string_view evento,
                          std::function<bool(db::Connection&, int)> operacao) {
    registry.add(kGrupo, evento,
                 server::PlainHandler([operacao = std::move(operacao)](server::RequestContext& ctx,
                                                                       server::Params& params,
                                                                       std::string&) {
                     const int diasUteis = inteiro(params, "diasuteis");
                     db::Connection* conexao = conexaoDe(ctx);
                     params.setBoolean(
                         "result", conexao != nullptr && naVez(*conexao, [&](db::Connection& c) {
                                       return operacao(c, diasUteis);
                                   }));
                 }));
}

}  // namespace

void registerCostEvents(server::EventRegistry& registry) {
    // The delete's own errors are not caught: they end the request with their message.
    registry.add(
        kGrupo, "custoLimpTabCusto",
        server::PlainHandler([](server::RequestContext& ctx, server::Params& params, std::string&) {
            params.setBoolean("result", naVez(ctx.connection(), TCalculCusto::LimpTabCusto));
        }));
    registraBooleano(registry, "custoCalcCifCdfMod",
                     [](db::Connection& c) { return TCalculCusto::CalculaCifCdfModMoi(c); });
    registraBooleano(registry, "custoCalcVinculosMatprimaMatprima", [](db::Connection& c) {
        return TCalculCusto::CalculaVinculosMatPrimaMatprima(c);
    });
    registraBooleano(registry, "custoCalcVlrTotCompPrincipal", [](db::Connection& c) {
        return TCalculCusto::CalculaVlrTotalCompPrincipal(c, kTodosOsVolumes);
    });
    registraBooleano(registry, "custoCalcVlrTotCompDet", [](db::Connection& c) {
        return TCalculCusto::CalculaVlrTotCompDet(c, kTodosOsVolumes);
    });
    registraBooleano(registry, "custoVolumeCalcConsumoTodasPecas", [](db::Connection& c) {
        return TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(c, kTodosOsVolumes);
    });
    registraComDiasUteis(registry, "custoCalcCustoVolume", [](db::Connection& c, int dias) {
        return TCalculCusto::CalculaCustoVolume(c, dias, kTodosOsVolumes);
    });
    registraBooleano(registry, "custoCalcVolumeVolume",
                     [](db::Connection& c) { return TCalculCusto::CalculaVolumeVolume(c); });
    registraComDiasUteis(registry, "custoCalcCompProd", [](db::Connection& c, int dias) {
        return TCalculCusto::CalculaCompProd(c, dias);
    });
    registraComDiasUteis(registry, "custoCalcCompSemDifProd", [](db::Connection& c, int dias) {
        return TCalculCusto::CalculaCompSemDifProd(c, dias);
    });
    registraBooleano(registry, "custoCalcCustoPecas", [](db::Connection& c) {
        return TCalculCusto::CalculaCustoPecasAssistencia(c);
    });
    // The product costs catch nothing: any error ends the request with its message.
    registry.add(
        kGrupo, "custoCalcCustoProd",
        server::PlainHandler([](server::RequestContext& ctx, server::Params& params, std::string&) {
            const int diasUteis = inteiro(params, "diasuteis");
            params.setBoolean("result", naVez(ctx.connection(), [&](db::Connection& c) {
                                  return TCalculCusto::CalculaCustoProduto(c, diasUteis);
                              }));
        }));
    // One volume recalculated as a whole, its five steps in one turn (another run cannot slip in
    // between them); an error reading the working days ends the request.
    registry.add(
        kGrupo, "custoCalcCustoUnicoVolume",
        server::PlainHandler([](server::RequestContext& ctx, server::Params& params, std::string&) {
            const int item = inteiro(params, "item");
            params.setBoolean("result", naVez(ctx.connection(), [&](db::Connection& c) {
                                  return TCalculCusto::CalculaCustoUnicoVolume(c, item);
                              }));
        }));
    // A failed line answers the batch's message instead of "result".
    registry.add(kGrupo, "custoCalcFmlTodasPecas",
                 server::PlainHandler(
                     [](server::RequestContext& ctx, server::Params& params, std::string& result) {
                         db::Connection* conexao = conexaoDe(ctx);
                         const std::string mensagem =
                             conexao ? naVez(*conexao,
                                             [](db::Connection& c) {
                                                 return TCalculCusto::CalculaFmlTodasPecas(c);
                                             })
                                     : std::string(TCalculCusto::kErroFormulaPeca);
                         if (mensagem.empty())
                             params.setBoolean("result", true);
                         else
                             result = mensagem;
                     }));
}

}  // namespace tarvento::cost
