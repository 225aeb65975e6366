#include "common/uteis.h"

#include <cmath>
#include <stdexcept>

namespace tarvento {
namespace {

// Length in bytes of the UTF-8 character starting at s[i]. A byte that does not start a
// well-formed sequence counts as a character of its own, so malformed text passes through
// unchanged instead of being cut in the middle.
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    if (i + n > s.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

std::size_t charCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += charLength(s, i))
        ++count;
    return count;
}

// Each accented letter and its plain replacement.
struct Replacement {
    std::string_view from;
    char to;
};
constexpr Replacement kSemAcento[] = {
    {"à", 'a'}, {"â", 'a'}, {"ê", 'e'}, {"ô", 'o'}, {"û", 'u'}, {"ã", 'a'}, {"õ", 'o'}, {"á", 'a'},
    {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ç", 'c'}, {"ü", 'u'}, {"À", 'A'}, {"Â", 'A'},
    {"Ê", 'E'}, {"Ô", 'O'}, {"Û", 'U'}, {"Ã", 'A'}, {"Õ", 'O'}, {"Á", 'A'}, {"É", 'E'}, {"Í", 'I'},
    {"Ó", 'O'}, {"Ú", 'U'}, {"Ç", 'C'}, {"Ü", 'U'}, {"&", 'E'},
};

}  // namespace

Currency TUteis::RoundDCurrency(Currency eValArrendonda, int iDecimais) {
    if (eValArrendonda == Currency{})
        return eValArrendonda;
    if (iDecimais > 15 || iDecimais < -15)
        throw std::out_of_range(kExcessoDecimaisMessage);
    // The scale itself is a currency: 10^-5 and smaller become 0 (and the division below then
    // fails), 10^15 and larger do not fit at all.
    const Currency escala = Currency::fromLongDouble(std::pow(10.0L, iDecimais));
    const Currency x = eValArrendonda * escala;
    // The fraction keeps the sign of x, so twice a fraction of a half or more (in magnitude)
    // adds one step away from zero.
    const std::int64_t inteiro = x.truncated() + (x.fraction() * 2.0L).truncated();
    return Currency::fromInteger(inteiro) / escala;
}

double TUteis::CalcMarkup(double pComissao, double pFrete, double pNFE, double pImposto,
                          double pICMS, double pFinanceiro, double pPrazo, double pInsidentes,
                          double pLucro, bool pEmpresaUmDozeAvosComissao,
                          bool pEmpresaDeduzFreteComissao, bool pEmpresaDeduzImpostoComissao) {
    using L = long double;
    // Each rate is worked out in extended precision, left to right as written, and kept as a
    // double.
    const double vImpostos = static_cast<double>((L{pICMS} + pImposto) * pNFE / 100);
    const double vFinanceiro = static_cast<double>(L{pFinanceiro} / 30 * pPrazo);
    const double vUmDozeAvos =
        pEmpresaUmDozeAvosComissao ? static_cast<double>(L{pComissao} / 12) : 0.0;
    double vComissao = pComissao;
    if (pEmpresaDeduzFreteComissao)
        vComissao = static_cast<double>((100 - L{pFrete}) * pComissao / 100);
    if (pEmpresaDeduzImpostoComissao)
        vComissao = static_cast<double>((100 - L{vImpostos}) * pComissao / 100);
    if (pEmpresaDeduzFreteComissao && pEmpresaDeduzImpostoComissao)
        vComissao = static_cast<double>((100 - L{vImpostos} - pFrete) * pComissao / 100);
    return static_cast<double>(
        (L{pInsidentes} + vImpostos + vFinanceiro + pFrete + vComissao + pLucro + vUmDozeAvos) /
        100);
}

std::string TUteis::RemoveAcento(std::string_view ATexto) {
    std::string out;
    out.reserve(ATexto.size());
    for (std::size_t i = 0; i < ATexto.size();) {
        const std::size_t n = charLength(ATexto, i);
        const std::string_view ch = ATexto.substr(i, n);
        char plain = 0;
        for (const Replacement& r : kSemAcento)
            if (r.from == ch)
                plain = r.to;
        if (plain != 0)
            out += plain;
        else
            out += ch;
        i += n;
    }
    return out;
}

std::string TUteis::TrocaCaracter(std::string_view ATexto, std::string_view pCaracterAntigo,
                                  std::string_view pNovoCaracter) {
    std::string texto(ATexto);
    if (pCaracterAntigo.empty())
        return texto;
    const std::size_t vezes = charCount(ATexto);
    // Each round replaces the first occurrence in the current text. No occurrence can start
    // before the previous one less the pattern's length, so the search resumes there instead
    // of at the beginning; a replacement that contains the pattern is found again.
    std::size_t inicio = 0;
    for (std::size_t k = 0; k < vezes; ++k) {
        const std::size_t pos = texto.find(pCaracterAntigo, inicio);
        if (pos == std::string::npos)
            break;
        texto.replace(pos, pCaracterAntigo.size(), pNovoCaracter);
        inicio = pos + 1 >= pCaracterAntigo.size() ? pos + 1 - pCaracterAntigo.size() : 0;
    }
    return texto;
}

std::string TUteis::RemoveCaractereString(std::string_view pStr, std::string_view pCaracter) {
    if (pCaracter.empty() || charLength(pCaracter, 0) != pCaracter.size())
        return std::string(pStr);
    std::string out;
    out.reserve(pStr.size());
    for (std::size_t i = 0; i < pStr.size();) {
        const std::size_t n = charLength(pStr, i);
        const std::string_view ch = pStr.substr(i, n);
        if (ch != pCaracter)
            out += ch;
        i += n;
    }
    return out;
}

}  // namespace tarvento
