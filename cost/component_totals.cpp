// Values of the raw-material lines a volume consumes directly (main components and the
// components of its variants), and the costs of composed raw materials from their lines.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/calcula_consumo.h"
#include "common/currency.h"
#include "cost/calcula_custo.h"
#include "cost/cost_rows.h"
#include "cost/engine_support.h"
#include "formulas/formulas.h"
#include "formulas/query_row_source.h"

namespace tarvento::cost {

using detail::grava;
using detail::linhas;
using detail::quotado;

namespace {

// The columns of one component line, by the ending of its table ("_COMPPRINCIPAL", "_COMP"),
// looked up once per result set.
struct LinhaComponente {
    // Each name is the prefix plus the table ending, e.g. "CONSUMO" + "_COMPPRINCIPAL" gives
    // CONSUMO_COMPPRINCIPAL, while the raw-material and converter columns have the same names for
    // both line tables.
    LinhaComponente(db::Query& q, const std::string& fim, bool comBase)
        : conversor(q.field("CONVERSOR" + fim)),
          comp(q.field("COMP" + fim)),
          larg(q.field("LARG" + fim)),
          esp(q.field("ESP" + fim)),
          qtd(q.field("QTD" + fim)),
          perPerda(q.field("PERPERDA" + fim)),
          consumo(q.field("CONSUMO" + fim)),
          perda(q.field("PERDA" + fim)),
          vlrConsumo(q.field("VLRCONSUMO" + fim)),
          vlrTotal(q.field("VLRTOTAL" + fim)),
          unidMatPrima(q.field("UNID_MATPRIMA")),
          vlrCusto(q.field("VLRCUSTO_MATPRIMA")),
          especieConversor(q.field("ESPECIE_MATPRIMACONVER")),
          conversao(q.field("CONVERSAO_MATPRIMACONVER")) {
        // Only main component lines carry a fixed-cost base; with comBase false both optionals
        // stay empty and avaliaLinha skips the base.
        if (comBase) {
            base = q.field("BASECALCRATCUSFIX_COMPPRINCIPAL");
            perAbsorve = q.field("PERABSORVECUSTOSFIXOS_MATPRIMA");
        }
    }

    db::Field conversor, comp, larg, esp, qtd, perPerda;
    db::Field consumo, perda, vlrConsumo, vlrTotal;
    db::Field unidMatPrima, vlrCusto, especieConversor, conversao;
    // Empty for variant component lines, which have no base column.
    std::optional<db::Field> base, perAbsorve;
};

// Values the current line and posts it. Every value is stored as soon as it is known and read
// back as its column keeps it (a 32-bit float), so each step builds on the stored value.
// Units are compared exactly: "m3" counts units. A converter flag without a converter row
// leaves the unit empty (units are counted) and the factor 0.
void avaliaLinha(db::Query& q, const LinhaComponente& c) {
    // With the converter flag set, the unit comes from the converter's kind and not from the raw
    // material's own unit.
    const bool usaConversor = c.conversor.asBoolean();
    const std::string unidade =
        usaConversor ? c.especieConversor.asString() : c.unidMatPrima.asString();
    const long double qtd = c.qtd.asFloat();
    long double consumo = qtd;
    // For example, qtd 2, esp 0.02, larg 0.5 and comp 3 give 2 × (0.02 × 1.5) = 0.06 for M3, or 2
    // × 1.5 = 3 for M2. Any other unit keeps the quantity as the consumption.
    if (unidade == "M3")
        consumo = qtd * (c.esp.asFloat() * (c.larg.asFloat() * c.comp.asFloat()));
    else if (unidade == "M2")
        consumo = qtd * (c.larg.asFloat() * c.comp.asFloat());

    // The row must be in edit mode before the first grava, because each grava sets a field of the
    // current row.
    q.edit();
    consumo = grava(c.consumo, consumo);
    // The loss is taken from the stored, unconverted consumption: 10 % of 3 gives 0.3.
    long double perda = grava(c.perda, c.perPerda.asFloat() / 100 * consumo);
    // The factor then scales both values and overwrites the same columns, so with factor 2 the row
    // ends with consumption 6 and loss 0.6.
    if (usaConversor) {
        const long double fator = c.conversao.asFloat();
        consumo = grava(c.consumo, fator * consumo);
        perda = grava(c.perda, fator * perda);
    }
    // The consumed quantity is loss plus consumption (6.6 in the example), and the value is the
    // unit cost times that (cost 10 gives 66).
    const long double consumido = grava(c.vlrConsumo, perda + consumo);
    const long double valor = grava(c.vlrTotal, c.vlrCusto.asFloat() * consumido);
    // With an absorption of 25 % the base is 16.5. It is set directly because no later step reads
    // it back.
    if (c.base)
        c.base->set(c.perAbsorve->asFloat() / 100 * valor);
    // Each line is one UPDATE, so a failure on a later line leaves the lines already posted as
    // written.
    q.post();
}

// The line that limits a run to one volume, when one is given.
std::string filtroDoItem(int pItem) {
    // pItem 7 appends "and PRODUTO.ID_PRODUTO = " followed by the quoted "7". The leading newline
    // keeps the condition apart from the preceding SQL text.
    return pItem > 0 ? "\nand PRODUTO.ID_PRODUTO = " + quotado(std::to_string(pItem)) + " " : "";
}

}  // namespace

bool TCalculCusto::CalculaVlrTotalCompPrincipal(db::Connection& pConnection, int pItem,
                                                CommitMode pCommit) {
    try {
        // Any exception from the query, a field lookup or a post is caught below and becomes
        // false.
        return detail::executa(pConnection, pCommit, [&] {
            db::Query q(pConnection,
                        linhas({"select * from compprincipal ",
                                "LEFT join matprimaconver on (compprincipal.matprimaconver_"
                                "compprincipal = matprimaconver.id_matprimaconver) ",
                                "LEFT join produto on (compprincipal.id_produto_compprincipal = "
                                "produto.id_produto) ",
                                "inner join matprima on (compprincipal.id_matprima_compprincipal "
                                "= matprima.id_matprima) ",
                                "WHERE PRODUTO.STATUS_PRODUTO = FALSE "}) +
                            filtroDoItem(pItem));
            // Because PRODUTO is left-joined but tested in WHERE, a line whose volume row is
            // missing gets a NULL status and is dropped.
            q.open();
            // Posts write the COMPPRINCIPAL row, the first table, found by its key.
            const LinhaComponente colunas(q, "_COMPPRINCIPAL", true);
            // Lines are valued one at a time, each posted before the cursor moves.
            for (; !q.eof(); q.next())
                avaliaLinha(q, colunas);
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TCalculCusto::CalculaVlrTotCompDet(db::Connection& pConnection, int pItem,
                                        CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            db::Query q(
                pConnection,
                linhas(
                    {"select ID_COMP, UNID_MATPRIMA,VLRCUSTO_MATPRIMA,CONSUMO_COMP,COMP_COMP,"
                     "LARG_COMP, ",
                     "ESP_COMP,QTD_COMP,PERDA_COMP,PERPERDA_COMP,VLRCONSUMO_COMP,VLRTOTAL_COMP, ",
                     "CONVERSOR_COMP, matprimaconver.* ", "from COMP",
                     "LEFT join matprimaconver on (comp.matprimaconver_comp = "
                     "matprimaconver.id_matprimaconver) ",
                     "inner join matprima on (comp.id_matprima = matprima.id_matprima) ",
                     "inner join detalhamentoprod on (comp.id_detalhamentoprod_comp = "
                     "detalhamentoprod.id_detalhamentoprod) ",
                     "inner join produto on (detalhamentoprod.id_prod_detalhamentoprod = "
                     "produto.id_produto) ",
                     "where produto.status_produto = false and STATUS_DETALHAMENTOPROD = "
                     "FALSE "}) +
                    filtroDoItem(pItem));
            q.open();
            // The key becomes ID_COMP and only columns containing "_COMP" are written, so the
            // joined raw-material and converter columns are never posted back.
            SetaFkNoID(q, "COMP");
            const LinhaComponente colunas(q, "_COMP", false);
            for (; !q.eof(); q.next())
                avaliaLinha(q, colunas);
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TCalculCusto::CalculaVinculosMatPrimaMatprima(db::Connection& pConnection,
                                                   CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            db::Query compostas(pConnection, linhas({"select * from matprima ",
                                                     "where FICHATECNICA_MATPRIMA = True "}));
            compostas.open();
            // The key is ID_MATPRIMA, so the cost posts at the end reach the raw-material rows.
            SetaFkNoID(compostas, "MATPRIMA");
            const db::Field idComposta = compostas.field("ID_MATPRIMA");

            // Lines first, for every composed raw material, with the ingredient costs as they
            // stood before the run. All lines are read at once and valued composed raw material
            // by composed raw material.
            db::Query itens(
                pConnection,
                linhas({"select MATPRIMA_MATPRIMA.*,DESC_MATPRIMA,UNID_MATPRIMA,VLRCUSTO_MATPRIMA,"
                        "ID_MATPRIMA, ",
                        "matprimaconver.especie_matprimaconver,matprimaconver.conversao_"
                        "matprimaconver from MATPRIMA_MATPRIMA ",
                        "inner join matprima on (matprima_matprima.matprima_matmat = "
                        "matprima.id_matprima) ",
                        "left join matprimaconver on (matprima_matprima.matprimaconver_matmat = "
                        "matprimaconver.id_matprimaconver) ",
                        "order by MASTERMATPRIMA_MATMAT, ID_MATMAT"}));
            itens.open();
            // The short name finds the key column ID_MATMAT, and through it the MATPRIMA_MATPRIMA
            // rows.
            SetaFkNoID(itens, "MATMAT");
            // Maps each composed raw material to the record numbers of its lines, so a single
            // result set serves every composition through moveTo. The query order keeps each list
            // in ID_MATMAT order.
            std::unordered_map<std::int64_t, std::vector<std::size_t>> linhasDe;
            const db::Field mestre = itens.field("MASTERMATPRIMA_MATMAT");
            for (; !itens.eof(); itens.next())
                linhasDe[mestre.asInteger()].push_back(itens.recNo());
            // The lines have no formula: the row source is never read.
            const formulas::QueryRowSource fonte(itens);
            const db::Field ingrediente = itens.field("MATPRIMA_MATMAT");
            const db::Field conversor = itens.field("CONVERSOR_MATMAT");
            const db::Field conversao = itens.field("CONVERSAO_MATPRIMACONVER");
            const db::Field unidade = itens.field("ESPECIE_MATMAT");
            const db::Field comp = itens.field("COMP_MATMAT");
            const db::Field larg = itens.field("LARG_MATMAT");
            const db::Field esp = itens.field("ESP_MATMAT");
            const db::Field qtd = itens.field("QTD_MATMAT");
            const db::Field perPerda = itens.field("PERPERDA_MATMAT");
            const db::Field vlrCusto = itens.field("VLRCUSTO_MATPRIMA");
            for (compostas.first(); !compostas.eof(); compostas.next()) {
                // A composed raw material without lines is skipped here, but it is still rewritten
                // in the cost pass below.
                const auto linhasDaComposta = linhasDe.find(idComposta.asInteger());
                if (linhasDaComposta == linhasDe.end())
                    continue;
                for (const std::size_t linha : linhasDaComposta->second) {
                    itens.moveTo(linha);
                    // The currency is turned into a double as raw units over Currency::kScale, so
                    // the ingredient's stored cost enters without float rounding before the call.
                    const Currency custo = vlrCusto.asCurrency();
                    // Dimensions, quantity and loss percentage are passed as text, so an empty or
                    // non-numeric one makes this call fail and the run end with false.
                    const TResultCalculaConsumo r = formulas::TFormulas::CalculaConsumoComposicao(
                        false, "", 0, static_cast<int>(ingrediente.asInteger()),
                        conversor.asBoolean(), detail::comoDouble(conversao), unidade.asString(),
                        comp.asString(), larg.asString(), esp.asString(), qtd.asString(),
                        perPerda.asString(), static_cast<double>(custo.raw()) / Currency::kScale,
                        &fonte);
                    // All four results are written in one post per line.
                    itens.edit();
                    itens.field("CONSUMO_MATMAT").set(static_cast<long double>(r.pvTempConsumo));
                    itens.field("VLRPERDA_MATMAT").set(static_cast<long double>(r.pvTempPerda));
                    itens.field("VLRCONSUMO_MATMAT")
                        .set(static_cast<long double>(r.pvTempVlrConsumo));
                    itens.field("VLRTOTAL_MATMAT").set(static_cast<long double>(r.pvTempVlrTotal));
                    itens.post();
                }
            }

            // Then the costs, each the sum of its lines as currency (0 without lines).
            db::Query soma(pConnection,
                           linhas({"select MASTERMATPRIMA_MATMAT, sum(VLRTOTAL_MATMAT) from "
                                   "MATPRIMA_MATPRIMA ",
                                   "inner join matprima on (matprima_matprima.matprima_matmat = "
                                   "matprima.id_matprima) ",
                                   "group by MASTERMATPRIMA_MATMAT"}));
            // Lines whose ingredient no longer exists in MATPRIMA fall out of the inner join and
            // add nothing to the sum.
            const detail::CurrencySumsByKey somas(soma);
            const db::Field custo = compostas.field("VLRCUSTO_MATPRIMA");
            // This pass starts only after every line is posted. Writing costs inside the line loop
            // would let later lines read costs changed in this same run.
            for (compostas.first(); !compostas.eof(); compostas.next()) {
                compostas.edit();
                custo.set(db::currencyValue(somas.of(idComposta.asInteger())));
                compostas.post();
            }
            return true;
        });
    } catch (...) {
        // What was posted before the error stays written. Costs are untouched when the error came
        // from a line, because they are only written after the whole line loop.
        return false;
    }
}

}  // namespace tarvento::cost
