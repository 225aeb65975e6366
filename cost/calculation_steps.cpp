#include "cost/calculation_steps.h"

namespace tarvento::cost {

namespace {

// Every volume.
constexpr int kTodos = -1;

}  // namespace

const std::vector<CalculationStep>& fullCalculation() {
    using C = db::Connection;
    using M = CommitMode;
    static const std::vector<CalculationStep> steps = {
        {"custoLimpTabCusto", [](C& c, int, M) { return TCalculCusto::LimpTabCusto(c); }},
        {"custoCalcCifCdfMod",
         [](C& c, int, M m) { return TCalculCusto::CalculaCifCdfModMoi(c, m); }},
        {"custoCalcVinculosMatprimaMatprima",
         [](C& c, int, M m) { return TCalculCusto::CalculaVinculosMatPrimaMatprima(c, m); }},
        {"custoCalcVlrTotCompPrincipal",
         [](C& c, int, M m) { return TCalculCusto::CalculaVlrTotalCompPrincipal(c, kTodos, m); }},
        {"custoCalcVlrTotCompDet",
         [](C& c, int, M m) { return TCalculCusto::CalculaVlrTotCompDet(c, kTodos, m); }},
        {"custoCalcFmlTodasPecas",
         [](C& c, int, M m) { return TCalculCusto::CalculaFmlTodasPecas(c, m).empty(); }},
        {"custoVolumeCalcConsumoTodasPecas",
         [](C& c, int, M m) {
             return TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(c, kTodos, m);
         }},
        {"custoCalcCustoVolume",
         [](C& c, int dias, M m) { return TCalculCusto::CalculaCustoVolume(c, dias, kTodos, m); }},
        {"custoCalcVolumeVolume",
         [](C& c, int, M m) { return TCalculCusto::CalculaVolumeVolume(c, m); }},
        {"custoCalcCompProd",
         [](C& c, int dias, M m) { return TCalculCusto::CalculaCompProd(c, dias, m); }},
        {"custoCalcCompSemDifProd",
         [](C& c, int dias, M m) { return TCalculCusto::CalculaCompSemDifProd(c, dias, m); }},
        {"custoCalcCustoProd",
         [](C& c, int dias, M m) { return TCalculCusto::CalculaCustoProduto(c, dias, m); }},
        {"custoCalcCustoPecas",
         [](C& c, int, M m) { return TCalculCusto::CalculaCustoPecasAssistencia(c, m); }},
    };
    return steps;
}

}  // namespace tarvento::cost
