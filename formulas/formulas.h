#pragma once
// TFormulas: the consumption of one composition line (how much of a raw material goes into a
// piece, with its loss, consumed quantity and value), shared by the cost engine and the formula
// events, and the rounding and pricing helpers the other modules reach through it.
// All operations are class-level and keep no state.
//
// Numbers that arrive as text are read with the regional decimal separator ",". A formula's
// value goes through its regional text form before it becomes a number, so a formula that
// fails (its result is the formula text) surfaces as "'<formula>' is not a valid floating point
// value", and a real keeps 15 significant digits.

#include <string>
#include <string_view>

#include "common/calcula_consumo.h"
#include "common/currency.h"
#include "formulas/row_source.h"

namespace tarvento::formulas {

class TFormulas {
  public:
    TFormulas() = delete;

    // One composition line: consumption by formula (vUsaFormula) or by unit and dimensions,
    // then loss, consumed quantity and total value. pcQryFmlCalculaTodos holds the line's row
    // (piece, composition and raw-material columns in one row) and feeds every formula
    // variable; it may be null, which fails any formula that reads a variable.
    // pCodPecas and pCodMatPrima are carried for the caller's sake and not used.
    // vQtd, vComp, vLarg and vEsp are numbers in regional text; all four are read (in that
    // order) on the dimension path even when the unit does not use them, only vQtd on the
    // formula path. An empty vPerPerda counts as 0.
    // Throws std::invalid_argument "'<text>' is not a valid floating point value" for a text
    // that is not a number (a failed formula included), ArithmeticError when a result leaves
    // the double range.
    static TResultCalculaConsumo CalculaConsumoComposicao(
        bool vUsaFormula, std::string_view pFormula, int pCodPecas, int pCodMatPrima,
        bool vUsaConversor, double vConversao, std::string_view vUnidade, std::string_view vComp,
        std::string_view vLarg, std::string_view vEsp, std::string_view vQtd,
        std::string_view vPerPerda, double vVlrCusto_MatPrima,
        const RowSource* pcQryFmlCalculaTodos);

    // The formula's value (through its regional text) times pQtd. The row source serves both
    // the piece and the raw-material variables.
    static double CalculaConsumoComposicaoComFormulaTEMP(std::string_view pFormula, int pCodPecas,
                                                         int pCodMatPrima, double pQtd,
                                                         const RowSource* pcQryFmlCalculaTodos);

    // "M3": length × width × thickness × quantity; "M2": length × width × quantity; any other
    // unit (letter case significant, so "m2" is another unit): the quantity. No unit scaling.
    static double CalculaConsumoComposicaoSemFormulaTEMP(std::string_view pUnidade, double pQtd,
                                                         double pComp, double pLarg, double pEsp);

    // Loss (pPerda percent of the consumption), consumed quantity with loss and total value,
    // both quantities multiplied by pConversao when pUsaConversor.
    static TResultCalculaConsumoValor CalculaConsumoComposicaoValor(bool pUsaConversor,
                                                                    double pConversao,
                                                                    double pTempConsumo,
                                                                    double pPerda,
                                                                    double pVlrCusto_MatPrima);

    // The shared helpers, as the modules that call them through TFormulas know them.
    static Currency RoundDCurrency(Currency eValArrendonda, int iDecimais);
    static double CalcMarkup(double pComissao, double pFrete, double pNFE, double pImposto,
                             double pICMS, double pFinanceiro, double pPrazo, double pInsidentes,
                             double pLucro, bool pEmpresaUmDozeAvosComissao,
                             bool pEmpresaDeduzFreteComissao, bool pEmpresaDeduzImpostoComissao);
    static std::string RemoveAcento(std::string_view ATexto);
};

}  // namespace tarvento::formulas
