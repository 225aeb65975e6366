#pragma once
// TUteis: the small rounding, pricing and text helpers every calculation module shares.
// All operations are class-level and keep no state. Text is UTF-8 and is handled character by
// character (code point by code point), never byte by byte.

#include <string>
#include <string_view>

#include "common/currency.h"

namespace tarvento {

// Text of the error RoundDCurrency raises for a number of decimals outside -15..15.
inline constexpr const char* kExcessoDecimaisMessage =
    "Excesso de decimais no arredondamento, verifique os parâmetros, valores permitidos: de -15 "
    "a 15.";

class TUteis {
  public:
    TUteis() = delete;

    // eValArrendonda rounded half away from zero to iDecimais decimal places (a negative count
    // rounds to tens, hundreds, ...). 0 is returned as it is before any check. A count outside
    // -15..15 throws std::out_of_range with kExcessoDecimaisMessage; a scale that a currency
    // cannot hold (below -4 or above 14 decimals) throws ArithmeticError.
    static Currency RoundDCurrency(Currency eValArrendonda, int iDecimais);

    // The rates that weigh on a sale price, as a fraction of the price (percentages summed and
    // divided by 100).
    static double CalcMarkup(double pComissao, double pFrete, double pNFE, double pImposto,
                             double pICMS, double pFinanceiro, double pPrazo, double pInsidentes,
                             double pLucro, bool pEmpresaUmDozeAvosComissao,
                             bool pEmpresaDeduzFreteComissao, bool pEmpresaDeduzImpostoComissao);

    // Portuguese accented letters to their plain letter ("ação" -> "acao"), "&" to "E".
    static std::string RemoveAcento(std::string_view ATexto);

    // Replaces the first occurrence of pCaracterAntigo, as many times as ATexto has
    // characters; with single characters this swaps every occurrence ("1,5" -> "1.5").
    static std::string TrocaCaracter(std::string_view ATexto, std::string_view pCaracterAntigo,
                                     std::string_view pNovoCaracter);

    // The characters of pStr other than pCaracter, in order. A pCaracter of more than one
    // character (or none) removes nothing.
    static std::string RemoveCaractereString(std::string_view pStr, std::string_view pCaracter);
};

}  // namespace tarvento
