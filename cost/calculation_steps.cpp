/*
 * Builds, on the first call, a fixed table of the full cost calculation in run order, each entry
 * pairing an event name and a title with a runner that adapts one TCalculCusto operation to a
 * common signature returning text. Operations that report a bool are turned into empty text or a
 * failure message by outcome, while the piece-formula batch passes its own message through. Every
 * step limited to a volume gets kTodos, so it covers all volumes, and only the volume, composition
 * and product steps use the working days. Later callers get the same table by reference.
 */
#include "cost/calculation_steps.h"

namespace tarvento::cost {

namespace {

// Every volume.
constexpr int kTodos = -1;

// The steps whose operation reports only success or failure.
std::string outcome(bool ok) {
    // Empty text means success, matching the piece batch, which also returns empty text when it
    // succeeds.
    return ok ? std::string() : std::string("the step reported a failure");
}

}  // namespace

const std::vector<CalculationStep>& fullCalculation() {
    using C = db::Connection;
    using M = CommitMode;
    // A function-local static is built once, even with concurrent first calls, so every caller
    // shares one table and its lambdas.
    static const std::vector<CalculationStep> steps = {
        {"custoLimpTabCusto", "empty the cost table",
         [](C& c, int, M) { return outcome(TCalculCusto::LimpTabCusto(c)); }},
        {"custoCalcCifCdfMod", "allocation of fixed costs",
         [](C& c, int, M m) { return outcome(TCalculCusto::CalculaCifCdfModMoi(c, m)); }},
        {"custoCalcVinculosMatprimaMatprima", "composed raw materials",
         [](C& c, int, M m) {
             return outcome(TCalculCusto::CalculaVinculosMatPrimaMatprima(c, m));
         }},
        {"custoCalcVlrTotCompPrincipal", "components",
         [](C& c, int, M m) {
             // kTodos is -1, and any item <= 0 selects every calculated volume, so these steps
             // never narrow to one volume.
             return outcome(TCalculCusto::CalculaVlrTotalCompPrincipal(c, kTodos, m));
         }},
        {"custoCalcVlrTotCompDet", "component lines",
         [](C& c, int, M m) { return outcome(TCalculCusto::CalculaVlrTotCompDet(c, kTodos, m)); }},
        {"custoCalcFmlTodasPecas", "piece formulas",
         [](C& c, int, M m) { return TCalculCusto::CalculaFmlTodasPecas(c, m); }},
        {"custoVolumeCalcConsumoTodasPecas", "piece lines",
         [](C& c, int, M m) {
             return outcome(TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(c, kTodos, m));
         }},
        {"custoCalcCustoVolume", "volumes",
         [](C& c, int dias, M m) {
             // The working days reach the volume costs here and, below, the compositions and
             // product costs; the other runners ignore them.
             return outcome(TCalculCusto::CalculaCustoVolume(c, dias, kTodos, m));
         }},
        {"custoCalcVolumeVolume", "volumes in volumes",
         [](C& c, int, M m) { return outcome(TCalculCusto::CalculaVolumeVolume(c, m)); }},
        {"custoCalcCompProd", "compositions",
         [](C& c, int dias, M m) { return outcome(TCalculCusto::CalculaCompProd(c, dias, m)); }},
        {"custoCalcCompSemDifProd", "compositions without differences",
         [](C& c, int dias, M m) {
             return outcome(TCalculCusto::CalculaCompSemDifProd(c, dias, m));
         }},
        {"custoCalcCustoProd", "products",
         [](C& c, int dias, M m) {
             return outcome(TCalculCusto::CalculaCustoProduto(c, dias, m));
         }},
        {"custoCalcCustoPecas", "spare parts",
         [](C& c, int, M m) { return outcome(TCalculCusto::CalculaCustoPecasAssistencia(c, m)); }},
    };
    // The returned reference stays valid for the whole program because the table is a static.
    return steps;
}

}  // namespace tarvento::cost
