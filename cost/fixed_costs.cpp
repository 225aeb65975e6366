// Fixed costs and labour of the plants, shared out from the general plant, and the company
// totals and link percentages built on them; the marking of joined result sets; emptying the
// cost table.

#include <cstdint>
#include <limits>
#include <string>

#include "common/currency.h"
#include "common/numeric.h"
#include "cost/calcula_custo.h"
#include "cost/cost_rows.h"
#include "cost/engine_support.h"

namespace tarvento::cost {

using detail::linhas;
using detail::quotado;

void TCalculCusto::SetaFkNoID(db::Query& pQry, std::string_view pNomeTabela, std::string_view pID) {
    if (!pQry.active())
        return;
    const std::string chave = pID.empty() ? "ID_" + std::string(pNomeTabela) : std::string(pID);
    const std::string sufixo = "_" + std::string(pNomeTabela);
    for (int i = 0; i < pQry.fieldCount(); ++i) {
        const db::Field campo = pQry.field(i);
        const std::string& nome = campo.name();
        if (nome == chave)
            campo.setUsage(true, true);
        else
            campo.setUsage(nome.find(sufixo) != std::string::npos, false);
    }
}

namespace {

// Sum of one statement's single column; a sum of no rows is NULL and reads as 0.
long double soma(db::Query& q) {
    q.open();
    const long double valor = q.field(0).asFloat();
    q.close();
    return valor;
}

// The general plant's totals, kept in extended precision for the sharing step.
struct TotaisGerais {
    long double cif = 0;
    long double cdf = 0;
    long double mod = 0;
    long double moi = 0;
};

TotaisGerais totaisUnidadeGeral(db::Connection& c) {
    const std::string custoFixo =
        "SELECT sum(VLR_CUSTFIXO) FROM CUSTFIXO WHERE CUSTFIXO.ID_UNDFABRIL_CUSTFIXO = 0 AND "
        "CUSTFIXO.tipo_custfixo = ";
    const std::string funcionario =
        "SELECT sum(TOTALCUSTO_FUNCIONARIO) FROM FUNCIONARIO WHERE "
        "FUNCIONARIO.UNDFABRIL_FUNCIONARIO = 0 ";
    db::Query q(c);
    TotaisGerais t;
    q.setSql(custoFixo + quotado("CIF"));
    t.cif = soma(q);
    q.setSql(custoFixo + quotado("CDF"));
    t.cdf = soma(q);
    q.setSql(linhas({funcionario, "and FUNCIONARIO.TIPOCUSTO_FUNCIONARIO = 0"}));
    t.mod = soma(q);
    q.setSql(linhas({funcionario, "and FUNCIONARIO.TIPOCUSTO_FUNCIONARIO = 1"}));
    t.moi = soma(q);
    return t;
}

// The four sums of every real plant, each read once for all plants.
class SomasDaUnidade {
  public:
    explicit SomasDaUnidade(db::Connection& c)
        : cif_(porUnidade(c, custoFixo("CIF"))),
          cdf_(porUnidade(c, custoFixo("CDF"))),
          mod_(porUnidade(c, funcionario("0"))),
          moi_(porUnidade(c, funcionario("1"))) {}

    long double cif(std::int64_t id) const { return cif_.of(id)[0]; }
    long double cdf(std::int64_t id) const { return cdf_.of(id)[0]; }
    long double mod(std::int64_t id) const { return mod_.of(id)[0]; }
    long double moi(std::int64_t id) const { return moi_.of(id)[0]; }

  private:
    static std::string custoFixo(std::string_view tipo) {
        return "SELECT CUSTFIXO.ID_UNDFABRIL_CUSTFIXO, sum(CUSTFIXO.vlr_custfixo) FROM CUSTFIXO "
               "WHERE CUSTFIXO.tipo_custfixo = " +
               quotado(tipo) + " GROUP BY CUSTFIXO.ID_UNDFABRIL_CUSTFIXO";
    }
    static std::string funcionario(std::string_view tipoCusto) {
        return linhas(
            {"SELECT FUNCIONARIO.UNDFABRIL_FUNCIONARIO, sum(TOTALCUSTO_FUNCIONARIO) FROM "
             "FUNCIONARIO WHERE FUNCIONARIO.TIPOCUSTO_FUNCIONARIO = " +
                 std::string(tipoCusto),
             "GROUP BY FUNCIONARIO.UNDFABRIL_FUNCIONARIO"});
    }
    static detail::SumsByKey porUnidade(db::Connection& c, const std::string& sql) {
        db::Query q(c, sql);
        return detail::SumsByKey(q, 1);
    }

    detail::SumsByKey cif_, cdf_, mod_, moi_;
};

// The general plant (the first plant in ID order) gets the general totals in one post; every
// other real plant its own sums, also in one post. (Posting each total on its own leaves the same
// row, but every extra update of a row within one transaction costs a page written to disk.)
void totaisDasUnidades(db::Connection& c, const TotaisGerais& geral) {
    db::Query unidades(c, "SELECT * FROM UndFabril ORDER BY UndFabril.ID_UndFabril");
    unidades.open();
    TCalculCusto::SetaFkNoID(unidades, "UNDFABRIL");
    // Without any plant there is no general plant to write and nothing to share.
    if (unidades.isEmpty())
        return;
    unidades.first();
    unidades.edit();
    unidades.field("TOTALCIF_UNDFABRIL").set(geral.cif);
    unidades.field("TOTALCDF_UNDFABRIL").set(geral.cdf);
    unidades.field("TOTALMOD_UNDFABRIL").set(geral.mod);
    unidades.field("TOTALMOI_UNDFABRIL").set(geral.moi);
    unidades.field("TOTALCUSTOSFIXOS_UNDFABRIL")
        .set(((geral.cif + geral.cdf) + geral.mod) + geral.moi);
    unidades.post();

    const SomasDaUnidade somas(c);
    for (unidades.next(); !unidades.eof(); unidades.next()) {
        const std::int64_t id = unidades.field("ID_UNDFABRIL").asInteger();
        if (id == 0)
            continue;
        unidades.edit();
        unidades.field("TOTALCIF_UNDFABRIL").set(somas.cif(id));
        unidades.field("TOTALCDF_UNDFABRIL").set(somas.cdf(id));
        unidades.field("TOTALMOD_UNDFABRIL").set(somas.mod(id));
        unidades.field("TOTALMOI_UNDFABRIL").set(somas.moi(id));
        unidades.post();
    }
}

// Every link of a real plant adds its share of the general totals to the plant's own totals as
// they were read before any share was added. A plant with several links therefore ends with the
// share of the link processed last; a plant without links keeps its own totals and the total
// fixed costs it had before the run.
void rateioDaUnidadeGeral(db::Connection& c, const TotaisGerais& geral) {
    db::Query vinculos(
        c,
        "select * from undfabril,unidfabril_empresa where "
        "unidfabril_empresa.id_undfabril_unidfabril_empresa = undfabril.id_undfabril");
    vinculos.open();
    const db::Field totalFixos = vinculos.field("TOTALCUSTOSFIXOS_UNDFABRIL");
    struct Parte {
        std::string_view percentual;
        std::string_view total;
        long double geral;
    };
    const Parte partes[] = {
        {"PERCIF_UNIDFABRIL_EMPRESA", "TOTALCIF_UNDFABRIL", geral.cif},
        {"PERCDF_UNIDFABRIL_EMPRESA", "TOTALCDF_UNDFABRIL", geral.cdf},
        {"PERMOD_UNIDFABRIL_EMPRESA", "TOTALMOD_UNDFABRIL", geral.mod},
        {"PERMOI_UNIDFABRIL_EMPRESA", "TOTALMOI_UNDFABRIL", geral.moi},
    };
    for (; !vinculos.eof(); vinculos.next()) {
        if (vinculos.field("ID_UNDFABRIL").asInteger() == 0)
            continue;
        bool primeira = true;
        // One post for the four shares: the same row as a post per share.
        vinculos.edit();
        for (const Parte& p : partes) {
            const long double novo = vinculos.field(p.percentual).asFloat() / 100 * p.geral +
                                     vinculos.field(p.total).asFloat();
            vinculos.field(p.total).set(novo);
            // The running total adds the new value before it is rounded into its float column
            // to the total as stored, with six decimals.
            totalFixos.set(primeira ? novo : totalFixos.asFloat() + novo);
            primeira = false;
        }
        vinculos.post();
    }
}

// Each company's fixed costs are the total fixed costs of its real plants, and their
// fraction of the company's revenue of reference.
void totaisDasEmpresas(db::Connection& c) {
    db::Query empresas(c, "SELECT * FROM EMPRESA ORDER BY ID_EMPRESA");
    empresas.open();
    TCalculCusto::SetaFkNoID(empresas, "EMPRESA");
    db::Query soma(
        c, linhas({"select ID_EMPRESA,sum(TOTALCUSTOSFIXOS_UNDFABRIL) ", "from empresa ",
                   "LEFT join unidfabril_empresa on (empresa.id_empresa = "
                   "unidfabril_empresa.id_empresa_unidfabril_empresa) ",
                   "LEFT join undfabril on (unidfabril_empresa.id_undfabril_unidfabril_empresa = "
                   "undfabril.id_undfabril) ",
                   "where ID_EMPRESA = :pEmpresa and", "undfabril.ID_UNDFABRIL > 0 ",
                   "GROUP BY ID_EMPRESA"}));
    for (; !empresas.eof(); empresas.next()) {
        soma.setParam("pEmpresa", empresas.field("ID_EMPRESA").asString());
        soma.open();
        // A company without real plants gets no row: its total is 0.
        const Currency total = soma.isEmpty() ? Currency() : soma.field(1).asCurrency();
        soma.close();

        empresas.edit();
        empresas.field("CUSTOFIXOTOTAL_EMPRESA").set(db::currencyValue(total));
        const Currency faturamento = empresas.field("PARAMFATURAMENTO_EMPRESA").asCurrency();
        const Currency fracao =
            (total <= Currency() || faturamento <= Currency()) ? Currency() : total / faturamento;
        empresas.field("PERCUSTFIXOSOBFAT_EMPRESA").set(db::currencyValue(fracao));
        empresas.post();
    }
}

// A currency expression: worked out in extended precision on the currency operands and
// rounded once, half to even, to a ten-thousandth.
db::Value moeda(long double valor) {
    return db::currencyValue(Currency::fromLongDouble(valor));
}

long double razao(Currency a, Currency b) {
    return divide(static_cast<long double>(a.raw()), static_cast<long double>(b.raw()));
}

// `percentual` percent of `valor`, worked out on the exact ten-thousandths and rounded once,
// half to even. Through binary fractions an exact half (10000.27 at 0.5 % is 50.00135) could
// land on either side, and the shares of one company would no longer add up to its revenue.
Currency percentualDe(Currency valor, Currency percentual) {
    // valor * percentual / 100 in ten-thousandths: raw * raw / (10000 * 100).
    constexpr __int128 kDivisor = static_cast<__int128>(Currency::kScale) * 100;
    const __int128 produto = static_cast<__int128>(valor.raw()) * percentual.raw();
    __int128 quociente = produto / kDivisor;
    const __int128 resto = produto % kDivisor;  // carries the sign of the product
    const __int128 dobro = 2 * (resto < 0 ? -resto : resto);
    if (dobro > kDivisor || (dobro == kDivisor && quociente % 2 != 0))
        quociente += produto < 0 ? -1 : 1;
    if (quociente > std::numeric_limits<std::int64_t>::max() ||
        quociente < std::numeric_limits<std::int64_t>::min())
        throw ArithmeticError(kCurrencyRangeMessage);
    return Currency::fromRaw(static_cast<std::int64_t>(quociente));
}

// The share of each real plant in its company's fixed costs and revenue. A company whose
// fixed costs are 0 while such a link exists stops the operation with the division error.
void percentuaisDosVinculos(db::Connection& c) {
    db::Query vinculos(
        c, linhas({"select * from unidfabril_empresa ",
                   "inner join empresa on (unidfabril_empresa.id_empresa_unidfabril_empresa = "
                   "empresa.id_empresa) ",
                   "inner join undfabril on (unidfabril_empresa.id_undfabril_unidfabril_empresa = "
                   "undfabril.id_undfabril) "}));
    vinculos.open();
    const db::Field unidade = vinculos.field("ID_UNDFABRIL_UNIDFABRIL_EMPRESA");
    const db::Field faturamentoCampo = vinculos.field("PARAMFATURAMENTO_EMPRESA");
    const db::Field percentual = vinculos.field("PERCUSTFIXOSOBEMPRESA_UNDFABEMP");
    for (; !vinculos.eof(); vinculos.next()) {
        if (unidade.asInteger() == 0 || faturamentoCampo.asInteger() <= 0)
            continue;
        const Currency totalUnidade = vinculos.field("TOTALCUSTOSFIXOS_UNDFABRIL").asCurrency();
        const Currency totalEmpresa = vinculos.field("CUSTOFIXOTOTAL_EMPRESA").asCurrency();
        const Currency faturamento = faturamentoCampo.asCurrency();

        vinculos.edit();
        percentual.set(moeda(razao(totalUnidade, totalEmpresa) * 100));
        const Currency percentualGravado = percentual.asCurrency();
        vinculos.field("VLRRATFATSOBCUSTOFIXO_UNDFABEMP")
            .set(db::currencyValue(percentualDe(faturamento, percentualGravado)));
        vinculos.field("PERCUSTOFIXOMARKUP_UNDFABEMP")
            .set(moeda(razao(totalUnidade, faturamento) * 100));
        vinculos.post();
    }
}

}  // namespace

bool TCalculCusto::CalculaCifCdfModMoi(db::Connection& pConnection, CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            const TotaisGerais geral = totaisUnidadeGeral(pConnection);
            totaisDasUnidades(pConnection, geral);
            rateioDaUnidadeGeral(pConnection, geral);
            totaisDasEmpresas(pConnection);
            percentuaisDosVinculos(pConnection);
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TCalculCusto::LimpTabCusto(db::Connection& pConnection) {
    pConnection.execute("delete from custo");
    try {
        pConnection.execute("Alter table CUSTO alter column ID_CUSTO restart");
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tarvento::cost
