// Spare-part costs: every piece line of every volume priced for sale on its own, its
// raw-material value loaded with the share of fixed costs and labour its volume carries.

#include <unordered_map>

#include "common/currency.h"
#include "common/numeric.h"
#include "cost/calcula_custo.h"
#include "cost/engine_support.h"

namespace tarvento::cost {

using detail::linhas;

namespace {

// The fixed costs, labour and total of a volume's current cost row.
struct VolumeCost {
    long double cdf = 0, cif = 0, mod = 0, moi = 0, total = 0;
};

// The current cost row of each volume. A volume with variants has a row per variant; its pieces
// are priced by the first of them in key order. Product rows, whose numbers are products and not
// volumes, never price a piece. A volume without a current row prices its pieces without fixed
// costs (the raw-material value alone).
std::unordered_map<std::int64_t, VolumeCost> costsOfVolumes(db::Connection& c) {
    db::Query q(c, linhas({"select ",
                           "VLRCDF_CUSTO, VLRCIF_CUSTO, VLRTOTAL_CUSTO, VLRMOD_CUSTO, ITEM_CUSTO, "
                           "VLRMOI_CUSTO ",
                           "from CUSTO where ATIVO_CUSTO = TRUE ", "and TIPO_CUSTO = 1 ",
                           "order by ID_CUSTO"}));
    q.open();
    std::unordered_map<std::int64_t, VolumeCost> out;
    for (; !q.eof(); q.next())
        out.emplace(q.field("ITEM_CUSTO").asInteger(),
                    VolumeCost{q.field("VLRCDF_CUSTO").asFloat(), q.field("VLRCIF_CUSTO").asFloat(),
                               q.field("VLRMOD_CUSTO").asFloat(), q.field("VLRMOI_CUSTO").asFloat(),
                               q.field("VLRTOTAL_CUSTO").asFloat()});
    return out;
}

Currency moeda(long double v) {
    return Currency::fromLongDouble(v);
}

void calculaPecasAssistencia(db::Connection& conexao) {
    db::Query linhasPecas(conexao, linhas({"select * ", "from produto_pecas ",
                                           "order by PRODUTO_PRODUTO_PECAS, ID_PRODUTO_PECAS "}));
    linhasPecas.open();
    TCalculCusto::SetaFkNoID(linhasPecas, "PRODUTO_PECAS");
    const auto custos = costsOfVolumes(conexao);
    const auto campo = [&](const char* nome) { return linhasPecas.field(nome); };
    const db::Field volume = campo("PRODUTO_PRODUTO_PECAS");
    const db::Field valorMateria = campo("VLRMATPRIMATOTAL_PRODUTO_PECAS");
    const db::Field quantidade = campo("QTD_PRODUTO_PECAS");
    const db::Field perCustFixVol = campo("PERCUSTFIXVOL_PRODUTO_PECAS");
    const db::Field custFixoPeca = campo("CUSTFIXOPECA_PRODUTO_PECAS");
    const db::Field custoPorPeca = campo("CUSTOPORPECA_PRODUTO_PECAS");
    const db::Field custoTotalPeca = campo("CUSTOTOTALPECA_PRODUTO_PECAS");
    const db::Field custoFixoUnitario = campo("CUSTOFIXOUNITARIO_PRODUTO_PECAS");
    // MOD, MOI, CIF and CDF: percent of the volume's total, share of the line, share per piece.
    struct PorTipo {
        db::Field percentual, total, porPeca;
    };
    const PorTipo porTipo[] = {
        {campo("PERMODPECA_PRODUTO_PECAS"), campo("TOTALMODPECA_PRODUTO_PECAS"),
         campo("MODPECA_PRODUTO_PECAS")},
        {campo("PERMOIPECA_PRODUTO_PECAS"), campo("TOTALMOIPECA_PRODUTO_PECAS"),
         campo("MOIPECA_PRODUTO_PECAS")},
        {campo("PERCIFPECA_PRODUTO_PECAS"), campo("TOTALCIFPECA_PRODUTO_PECAS"),
         campo("CIFPECA_PRODUTO_PECAS")},
        {campo("PERCDFPECA_PRODUTO_PECAS"), campo("TOTALCDFPECA_PRODUTO_PECAS"),
         campo("CDFPECA_PRODUTO_PECAS")},
    };
    const VolumeCost semCusto;

    for (; !linhasPecas.eof(); linhasPecas.next()) {
        const auto found = custos.find(volume.asInteger());
        const VolumeCost& v = found == custos.end() ? semCusto : found->second;
        const long double m = valorMateria.asFloat();
        const long double q = quantidade.asFloat();

        // The volume's fixed costs and labour as a percentage of its total cost...
        const Currency fix = moeda(((v.cdf + v.cif) + v.moi) + v.mod);
        Currency perFix;
        long double pMod = 0, pMoi = 0, pCif = 0, pCdf = 0;
        if (fix != Currency()) {
            perFix = moeda(divide(fix.toLongDouble(), v.total) * 100);
            pMod = divide(v.mod, v.total) * 100;
            pMoi = divide(v.moi, v.total) * 100;
            pCif = divide(v.cif, v.total) * 100;
            pCdf = divide(v.cdf, v.total) * 100;
        }
        // ...loads the line's raw-material value by the same percentage.
        Currency cfp;
        long double tMod = 0, tMoi = 0, tCif = 0, tCdf = 0;
        if (perFix != Currency()) {
            cfp = moeda(m * (perFix.toLongDouble() / 100));
            tMod = m * (pMod / 100);
            tMoi = m * (pMoi / 100);
            tCif = m * (pCif / 100);
            tCdf = m * (pCdf / 100);
        }
        const Currency ct = moeda(m + cfp.toLongDouble());
        const Currency cpp = ct > Currency() ? moeda(divide(ct.toLongDouble(), q)) : Currency();
        const auto porPeca = [q](long double total) { return total > 0 ? divide(total, q) : 0; };

        linhasPecas.edit();
        perCustFixVol.set(db::currencyValue(perFix));
        custFixoPeca.set(db::currencyValue(cfp));
        custoPorPeca.set(db::currencyValue(cpp));
        custoTotalPeca.set(db::currencyValue(ct));
        const long double percentuais[] = {pMod, pMoi, pCif, pCdf};
        const long double totais[] = {tMod, tMoi, tCif, tCdf};
        for (std::size_t k = 0; k < 4; ++k) {
            porTipo[k].percentual.set(percentuais[k]);
            porTipo[k].total.set(totais[k]);
            porTipo[k].porPeca.set(porPeca(totais[k]));
        }
        custoFixoUnitario.set(porPeca(cfp.toLongDouble()));
        linhasPecas.post();
    }
}

}  // namespace

bool TCalculCusto::CalculaCustoPecasAssistencia(db::Connection& pConnection, CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            calculaPecasAssistencia(pConnection);
            return true;
        });
    } catch (...) {
        return false;
    }
}

}  // namespace tarvento::cost
