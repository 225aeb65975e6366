#pragma once
// Results of the consumption of one composition line (how much of a raw material goes into a
// piece or into another raw material), shared by the formula events and the cost engine.

namespace tarvento {

// The four results of one composition line, in this order.
struct TResultCalculaConsumo {
    double pvTempPerda = 0;       // loss quantity (after the conversion factor, when one is used)
    double pvTempVlrConsumo = 0;  // consumed quantity including loss (idem)
    double pvTempVlrTotal = 0;    // consumed quantity times the raw material's unit cost
    double pvTempConsumo = 0;     // consumption before loss and conversion
};

// The value part of a line; its fields are copied one to one into the first three above.
struct TResultCalculaConsumoValor {
    double pvTempPerdaVlr = 0;
    double pvTempVlrConsumoVlr = 0;
    double pvTempVlrTotalVlr = 0;
};

}  // namespace tarvento
