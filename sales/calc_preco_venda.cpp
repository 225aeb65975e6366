#include "sales/calc_preco_venda.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <variant>

#include "common/numeric.h"
#include "common/text.h"
#include "common/uteis.h"
#include "sales/statement_values.h"

namespace tarvento::sales {

double campoDouble(const db::Field& field) {
    const db::Value v = field.value();
    if (db::isNull(v))
        return 0;
    if (const auto* d = std::get_if<db::Decimal>(&v)) {
        // Through the decimal text, so that the exact value is rounded to a double only once.
        const std::string text = std::to_string(d->value) + "e" + std::to_string(-d->scale);
        double out = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec == std::errc() && end == text.data() + text.size())
            return out;
    }
    return roundToDouble(field.asFloat());
}

long double guarda(long double value) {
    return roundToDouble(value);
}

std::string numeroResposta(double value) {
    // NAN and INF are neither JSON nor a result.
    if (!std::isfinite(value))
        throw ArithmeticError(kFloatOverflowMessage);
    return formatFloat(value, ',');
}

namespace {

long double parametro(const std::string& texto) {
    return guarda(parseFloat(texto));
}

}  // namespace

TaxasEmpresa TCalcPrecoVenda::LeTaxasEmpresa(db::Query& qry, std::string_view empresaSql) {
    TaxasEmpresa taxas;
    const std::string empresa(empresaSql);
    // Three reads: one transaction for them instead of one each.
    db::ReadScope leitura(qry.connection());

    qry.setSql(
        "select sum (PER_INSIDENTESVEND) from INSIDENTESVEND where "
        "ID_EMPRESA_INSIDENTESVEND = " +
        empresa);
    qry.open();
    taxas.insidentes = campoDouble(qry.field(0));

    // Only taxes of a company that exists count.
    qry.setSql(
        "select sum(PER_TRIBCOMERCIAL) from TRIBCOMERCIAL, Empresa where "
        "ID_EMPRESA_TRIBCOMERCIAL = " +
        empresa + " and ID_EMPRESA_TRIBCOMERCIAL = EMPRESA.id_empresa");
    qry.open();
    taxas.tributos = campoDouble(qry.field(0));

    qry.setSql(
        "select DEDUZFRETECOMISSAO_EMPRESA, DEDUZIMPOSTOCOMISSAO_EMPRESA,"
        "UMDOZE_AVOSCOMISSAO_EMPRESA \n"
        "from Empresa \n"
        "where ID_EMPRESA = " +
        empresa);
    qry.open();
    if (!qry.isEmpty()) {
        taxas.deduzFreteComissao = qry.field("DEDUZFRETECOMISSAO_EMPRESA").asBoolean();
        taxas.deduzImpostoComissao = qry.field("DEDUZIMPOSTOCOMISSAO_EMPRESA").asBoolean();
        taxas.umDozeAvosComissao = qry.field("UMDOZE_AVOSCOMISSAO_EMPRESA").asBoolean();
    }
    qry.close();
    return taxas;
}

long double TCalcPrecoVenda::BaseComissao(const TaxasEmpresa& taxas, long double valor,
                                          long double frete, long double imposto) {
    if (taxas.deduzFreteComissao && taxas.deduzImpostoComissao)
        return valor - frete - imposto;
    if (taxas.deduzImpostoComissao)
        return valor - imposto;
    if (taxas.deduzFreteComissao)
        return valor - frete;
    return valor;
}

EntradaPrecoVenda TCalcPrecoVenda::LeEntrada(const server::Params& p) {
    EntradaPrecoVenda e;
    e.pVlrCustoItem = p.asString("pVlrCustoItem");
    e.pPerComissao = p.asString("pPerComissao");
    e.pCodEmpresa = p.asString("pCodEmpresa");
    e.pPerICMS = p.asString("pPerICMS");
    e.pPerNFE = p.asString("pPerNFE");
    e.pPerFinanceiro = p.asString("pPerFinanceiro");
    e.pDiasPrazo = p.asString("pDiasPrazo");
    e.pPerFrete = p.asString("pPerFrete");
    e.pPerLucro = p.asString("pPerLucro");
    return e;
}

PrecoVenda TCalcPrecoVenda::Calcula(db::Connection& connection, const EntradaPrecoVenda& e) {
    TaxasEmpresa taxas;
    {
        db::Query qryConsulta(connection);
        taxas = LeTaxasEmpresa(qryConsulta, sqlQuoted(e.pCodEmpresa));
    }
    // Every parameter is kept as a double before it is used, as every named value is; a number
    // beyond the double range fails here with "Floating point overflow".
    const long double custo = parametro(e.pVlrCustoItem);
    const long double comissao = parametro(e.pPerComissao);
    const long double icms = parametro(e.pPerICMS);
    const long double nfe = parametro(e.pPerNFE);
    const long double financeiro = parametro(e.pPerFinanceiro);
    const long double prazo = parametro(e.pDiasPrazo);
    const long double frete = parametro(e.pPerFrete);
    const long double lucro = parametro(e.pPerLucro);
    const long double I = taxas.insidentes;
    const long double T = taxas.tributos;

    // Rates, in percent.
    const long double X = guarda((icms + T) * nfe / 100);
    const long double F = guarda(financeiro / 30 * prazo);
    const long double U = taxas.umDozeAvosComissao ? guarda(comissao / 12) : 0;
    // The divisor takes the commission net of the deducted rates.
    long double C;
    if (taxas.deduzFreteComissao && taxas.deduzImpostoComissao)
        C = guarda(comissao * ((100 - X) - frete) / 100);
    else if (taxas.deduzImpostoComissao)
        C = guarda(comissao * (100 - X) / 100);
    else if (taxas.deduzFreteComissao)
        C = guarda(comissao * (100 - frete) / 100);
    else
        C = guarda(comissao);
    const long double S = guarda((I + X + F + frete + C + lucro + U) / 100);
    const long double S0 = guarda((I + X + F + frete + C + U) / 100);

    PrecoVenda r;
    const long double P = guarda(divide(custo, 1 - S));
    r.precoVendaFinal = roundToDouble(P);
    r.precoVendaMinimo = roundToDouble(divide(custo, 1 - S0));
    r.perPrecoVendaFinal = roundToDouble(divide(P, custo) * 100);

    // Components of the price, in money. The commission deducts freight and taxes here as
    // money values, not as rates.
    r.vlrFinanceiro = roundToDouble(financeiro / 100 / 30 * prazo * P);
    r.vlrInsidentes = roundToDouble(I / 100 * P);
    r.vlrNfe = roundToDouble((icms + T) * (nfe / 100) / 100 * P);
    r.vlrFrete = roundToDouble(frete / 100 * P);
    r.vlrComissao = roundToDouble(comissao / 100 * BaseComissao(taxas, P, r.vlrFrete, r.vlrNfe));
    // The supplement is valued at 0.084 of the commission, not at 1/12.
    r.umDozeAvosComissao = taxas.umDozeAvosComissao ? roundToDouble(0.084L * r.vlrComissao) : 0;
    r.vlrLucro = roundToDouble(lucro * P / 100);
    return r;
}

std::string TCalcPrecoVenda::Resposta(const PrecoVenda& p) {
    // Built with the regional "," and ";" between members, then "," becomes "." and ";"
    // becomes ",", so the numbers read with "." whatever the regional separator.
    const std::pair<const char*, double> membros[] = {
        {"PRECO_VENDA_FINAL", p.precoVendaFinal},
        {"PRECO_VENDA_MINIMO", p.precoVendaMinimo},
        {"PERPRECO_VENDA_FINAL", p.perPrecoVendaFinal},
        {"VLR_FINANCEIRO", p.vlrFinanceiro},
        {"VLR_INSIDENTES", p.vlrInsidentes},
        {"VLR_NFE", p.vlrNfe},
        {"VLR_FRETE", p.vlrFrete},
        {"VLR_COMISSAO", p.vlrComissao},
        {"UM_DOZE_AVOS_COMISSAO", p.umDozeAvosComissao},
        {"VLR_LUCRO", p.vlrLucro},
    };
    std::string texto = "[{";
    bool primeiro = true;
    for (const auto& [chave, valor] : membros) {
        if (!primeiro)
            texto += ';';
        primeiro = false;
        texto += '"';
        texto += chave;
        texto += "\":";
        texto += numeroResposta(valor);
    }
    texto += "}]";
    texto = TUteis::TrocaCaracter(texto, ",", ".");
    return TUteis::TrocaCaracter(texto, ";", ",");
}

std::string TCalcPrecoVenda::CalcPrecoVenda(db::Connection& connection,
                                            const EntradaPrecoVenda& entrada) {
    return Resposta(Calcula(connection, entrada));
}

}  // namespace tarvento::sales
