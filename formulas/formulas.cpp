#include "formulas/formulas.h"

#include "common/numeric.h"
#include "common/text.h"
#include "common/uteis.h"
#include "formulas/calc.h"

namespace tarvento::formulas {
namespace {

// Numbers of a composition line arrive as regional text; they are read in extended precision
// and held as doubles, as the line's fields are.
double lerNumero(std::string_view texto) {
    return roundToDouble(parseFloat(texto, ','));
}

}  // namespace

TResultCalculaConsumo TFormulas::CalculaConsumoComposicao(
    bool vUsaFormula, std::string_view pFormula, int pCodPecas, int pCodMatPrima,
    bool vUsaConversor, double vConversao, std::string_view vUnidade, std::string_view vComp,
    std::string_view vLarg, std::string_view vEsp, std::string_view vQtd,
    std::string_view vPerPerda, double vVlrCusto_MatPrima, const RowSource* pcQryFmlCalculaTodos) {
    // A line saved without a loss percentage has none; a blank one is still a bad number.
    const std::string_view perda = vPerPerda.empty() ? std::string_view("0") : vPerPerda;

    double consumo = 0;
    if (vUsaFormula) {
        consumo = CalculaConsumoComposicaoComFormulaTEMP(pFormula, pCodPecas, pCodMatPrima,
                                                         lerNumero(vQtd), pcQryFmlCalculaTodos);
    } else {
        // Read in this order whatever the unit, so a line with a bad dimension is reported even
        // when its unit would not use it.
        const double qtd = lerNumero(vQtd);
        const double comp = lerNumero(vComp);
        const double larg = lerNumero(vLarg);
        const double esp = lerNumero(vEsp);
        consumo = CalculaConsumoComposicaoSemFormulaTEMP(vUnidade, qtd, comp, larg, esp);
    }

    TResultCalculaConsumo resultado;
    resultado.pvTempConsumo = consumo;
    const TResultCalculaConsumoValor valor = CalculaConsumoComposicaoValor(
        vUsaConversor, vConversao, consumo, lerNumero(perda), vVlrCusto_MatPrima);
    resultado.pvTempPerda = valor.pvTempPerdaVlr;
    resultado.pvTempVlrConsumo = valor.pvTempVlrConsumoVlr;
    resultado.pvTempVlrTotal = valor.pvTempVlrTotalVlr;
    return resultado;
}

double TFormulas::CalculaConsumoComposicaoComFormulaTEMP(std::string_view pFormula,
                                                         [[maybe_unused]] int pCodPecas,
                                                         [[maybe_unused]] int pCodMatPrima,
                                                         double pQtd,
                                                         const RowSource* pcQryFmlCalculaTodos) {
    // The line's row carries the piece, composition and raw-material columns together.
    const RowSources fontes{pcQryFmlCalculaTodos, pcQryFmlCalculaTodos};
    std::string mensagem;
    const FormulaValue valor = TfrmCalc::instance().Calcular(pFormula, fontes, mensagem);
    // The message is not looked at: a failed formula gives its own text, which is no number
    // and fails here with the conversion error. Going through the text also fixes a real to
    // the 15 significant digits the stored consumption has always had.
    const double numero = lerNumero(toText(valor, ','));
    return roundToDouble(static_cast<long double>(numero) * pQtd);
}

double TFormulas::CalculaConsumoComposicaoSemFormulaTEMP(std::string_view pUnidade, double pQtd,
                                                         double pComp, double pLarg, double pEsp) {
    const long double comp = pComp;
    if (pUnidade == "M3") {
        return roundToDouble(comp * pLarg * pEsp * pQtd);
    }
    if (pUnidade == "M2") {
        return roundToDouble(comp * pLarg * pQtd);
    }
    return pQtd;
}

TResultCalculaConsumoValor TFormulas::CalculaConsumoComposicaoValor(bool pUsaConversor,
                                                                    double pConversao,
                                                                    double pTempConsumo,
                                                                    double pPerda,
                                                                    double pVlrCusto_MatPrima) {
    const long double consumo = pTempConsumo;
    long double perda = static_cast<long double>(pPerda) / 100 * consumo;
    long double consumido = 0;
    if (pUsaConversor) {
        perda = perda * pConversao;
        consumido = consumo * pConversao + perda;
    } else {
        consumido = perda + consumo;
    }
    const long double total = consumido * pVlrCusto_MatPrima;

    TResultCalculaConsumoValor valor;
    valor.pvTempPerdaVlr = roundToDouble(perda);
    valor.pvTempVlrConsumoVlr = roundToDouble(consumido);
    valor.pvTempVlrTotalVlr = roundToDouble(total);
    return valor;
}

Currency TFormulas::RoundDCurrency(Currency eValArrendonda, int iDecimais) {
    return TUteis::RoundDCurrency(eValArrendonda, iDecimais);
}

double TFormulas::CalcMarkup(double pComissao, double pFrete, double pNFE, double pImposto,
                             double pICMS, double pFinanceiro, double pPrazo, double pInsidentes,
                             double pLucro, bool pEmpresaUmDozeAvosComissao,
                             bool pEmpresaDeduzFreteComissao, bool pEmpresaDeduzImpostoComissao) {
    return TUteis::CalcMarkup(pComissao, pFrete, pNFE, pImposto, pICMS, pFinanceiro, pPrazo,
                              pInsidentes, pLucro, pEmpresaUmDozeAvosComissao,
                              pEmpresaDeduzFreteComissao, pEmpresaDeduzImpostoComissao);
}

std::string TFormulas::RemoveAcento(std::string_view ATexto) {
    return TUteis::RemoveAcento(ATexto);
}

}  // namespace tarvento::formulas
