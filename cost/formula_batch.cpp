// The piece batch: every composition line of every piece by its formula or dimensions, the
// raw-material totals of the pieces, and the piece lines of the volumes valued with them.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/calcula_consumo.h"
#include "cost/calcula_custo.h"
#include "cost/engine_support.h"
#include "formulas/formulas.h"
#include "formulas/query_row_source.h"

namespace tarvento::cost {

using detail::comoDouble;
using detail::linhas;
using detail::quotado;

namespace {

// Builds the batch select. It starts from PECAS_MATPRIMA and joins its raw material and piece.
// Formula and conversion are left joins, so a line without them still comes back, with
// FORMULA_FMLCOMPPECA and CONVERSAO_MATPRIMACONVER as NULL. The filter is appended last, so it
// must begin with its own `where`.
std::string consultaDoLote(std::string_view filtro) {
    return linhas({"select ",
                   "ID_MATPRIMA,VLRCUSTO_MATPRIMA,UNID_MATPRIMA,PERABSORVECUSTOSFIXOS_MATPRIMA,"
                   "COMP_PECAS_MATPRIMA,LARG_PECAS_MATPRIMA, ",
                   "ESP_PECAS_MATPRIMA,QTD_PECAS_MATPRIMA,PERPERDA_PECAS_MATPRIMA,"
                   "BASECALCRATCUSFIX_PECASMATPRIMA, ",
                   "USAFORMULA_PECAS_MATPRIMA,FORMULA_FMLCOMPPECA, ID_PECAS_MATPRIMA, ID_PECAS, ",
                   "CONSUMO_PECAS_MATPRIMA,PERDA_PECAS_MATPRIMA,VLRCONSUMO_PECAS_MATPRIMA,"
                   "VLRTOTAL_PECAS_MATPRIMA, ",
                   "CONVERSOR_PECAS_MATPRIMA,ESPECIE_PECAS_MATPRIMA,PECAS.*,CONSUMOPAD_MATPRIMA, "
                   "CONVERSAO_MATPRIMACONVER, ",
                   "pecas_matprima.TOTALSERVICOSTER_PECASMATPRIMA,pecas_matprima.TOTALMATPRIMA_"
                   "PECASMATPRIMA,matprima.tipo_matprima ",
                   "from pecas_matprima ",
                   "inner join matprima on (pecas_matprima.matprima_pecas_matprima = "
                   "matprima.id_matprima) ",
                   "inner join pecas on (pecas_matprima.pecas_pecas_matprima = pecas.id_pecas) ",
                   "left join fmlcomppeca on (pecas_matprima.matprima_fml_pecas_matprima = "
                   "fmlcomppeca.id_fmlcomppeca) ",
                   "left join matprimaconver on (PECAS_MATPRIMA.MATPRIMACONVER_PECAS_MATPRIMA = "
                   "matprimaconver.id_matprimaconver) ",
                   filtro});
}

// Materiais selects raw materials of TIPO_MATPRIMA 0 or 2, and Servicos those of TIPO_MATPRIMA 1.
// The two passes run in that order from CalculaFmlTodasPecas.
enum class Passe { Materiais, Servicos };

// One pass over the lines of one group of raw-material kinds. `peca` always names the piece of
// the batch row being computed, for the failure message.
void passeDoLote(db::Connection& c, Passe passe, std::string& peca) {
    // Every line with a raw material of this pass's kinds is read, across all pieces in the table.
    db::Query q(
        c, consultaDoLote(passe == Passe::Materiais ? linhas({"where MATPRIMA.TIPO_MATPRIMA = 0 ",
                                                              "or MATPRIMA.TIPO_MATPRIMA = 2 "})
                                                    : "where MATPRIMA.TIPO_MATPRIMA = 1 "));
    // The piece is cleared before the query opens, so a failure while opening is reported with no
    // piece id after the message.
    peca.clear();
    q.open();
    // The batch row itself supplies every formula variable: piece, line and raw material.
    const formulas::QueryRowSource fonte(q);
    // The fields are looked up once, before the loop, and each read inside the loop takes the
    // value of the row the cursor is on, so `idPecas.asString()` changes as `q.next()` advances.
    const db::Field idPecas = q.field("ID_PECAS");
    const db::Field idMatPrima = q.field("ID_MATPRIMA");
    const db::Field usaFormula = q.field("USAFORMULA_PECAS_MATPRIMA");
    const db::Field formula = q.field("FORMULA_FMLCOMPPECA");
    const db::Field conversor = q.field("CONVERSOR_PECAS_MATPRIMA");
    const db::Field conversao = q.field("CONVERSAO_MATPRIMACONVER");
    const db::Field unidade = q.field("ESPECIE_PECAS_MATPRIMA");
    const db::Field comp = q.field("COMP_PECAS_MATPRIMA");
    const db::Field larg = q.field("LARG_PECAS_MATPRIMA");
    const db::Field esp = q.field("ESP_PECAS_MATPRIMA");
    const db::Field qtd = q.field("QTD_PECAS_MATPRIMA");
    const db::Field perPerda = q.field("PERPERDA_PECAS_MATPRIMA");
    const db::Field vlrCusto = q.field("VLRCUSTO_MATPRIMA");
    const db::Field perAbsorve = q.field("PERABSORVECUSTOSFIXOS_MATPRIMA");
    const db::Field consumo = q.field("CONSUMO_PECAS_MATPRIMA");
    const db::Field perda = q.field("PERDA_PECAS_MATPRIMA");
    const db::Field vlrConsumo = q.field("VLRCONSUMO_PECAS_MATPRIMA");
    const db::Field vlrTotal = q.field("VLRTOTAL_PECAS_MATPRIMA");
    const db::Field totalMatPrima = q.field("TOTALMATPRIMA_PECASMATPRIMA");
    const db::Field totalServicos = q.field("TOTALSERVICOSTER_PECASMATPRIMA");
    const db::Field base = q.field("BASECALCRATCUSFIX_PECASMATPRIMA");

    for (; !q.eof(); q.next()) {
        peca = idPecas.asString();
        // The line's consumption, loss and values come from its formula when the flag is set,
        // otherwise from its dimension texts. The conversion factor and the raw material's unit
        // cost are passed in, and `fonte` lets a formula read any column of this same row.
        const TResultCalculaConsumo r = formulas::TFormulas::CalculaConsumoComposicao(
            usaFormula.asBoolean(), formula.asString(), static_cast<int>(idPecas.asInteger()),
            static_cast<int>(idMatPrima.asInteger()), conversor.asBoolean(), comoDouble(conversao),
            unidade.asString(), comp.asString(), larg.asString(), esp.asString(), qtd.asString(),
            perPerda.asString(), comoDouble(vlrCusto), &fonte);
        const long double valor = r.pvTempVlrTotal;
        // The share of the line's value that absorbs fixed costs. For example,
        // PERABSORVECUSTOSFIXOS 25 and a value of 80 give 25 / 100 * 80 = 20.
        const long double baseLinha = perAbsorve.asFloat() / 100 * valor;

        // The row written is the PECAS_MATPRIMA row, the first table, found by its key.
        q.edit();
        consumo.set(static_cast<long double>(r.pvTempConsumo));
        perda.set(static_cast<long double>(r.pvTempPerda));
        vlrConsumo.set(static_cast<long double>(r.pvTempVlrConsumo));
        // A material line holds its value in both TOTALMATPRIMA and VLRTOTAL. A service line
        // writes TOTALSERVICOSTER and sets VLRTOTAL to the line's stored TOTALMATPRIMA plus its
        // value, for example 30 + 12 = 42.
        if (passe == Passe::Materiais) {
            totalMatPrima.set(valor);
            vlrTotal.set(valor);
        } else {
            // A service line adds its value to the material value the line already holds.
            totalServicos.set(valor);
            vlrTotal.set(totalMatPrima.asFloat() + valor);
        }
        // The base is computed from this pass's value alone, not from VLRTOTAL.
        base.set(baseLinha);
        q.post();
    }
}

// Piece totals: the sums of all lines of each piece, whatever their raw-material kind. Pieces
// without lines keep their totals; sums of lines whose piece no longer exists write nothing.
void totaisDasPecas(db::Connection& c) {
    // Sums every line per piece. The left join leaves ID_PECAS NULL for lines whose piece is gone,
    // and those lines fall into a NULL group.
    db::Query grupos(c, linhas({"SELECT SUM(VLRTOTAL_PECAS_MATPRIMA) AS SUMVLRTOTAL, ",
                                "SUM(BASECALCRATCUSFIX_PECASMATPRIMA) AS SUMBASECALC, ID_PECAS, ",
                                "SUM(TOTALMATPRIMA_PECASMATPRIMA) AS TOTALMATPRIMA, ",
                                "SUM(TOTALSERVICOSTER_PECASMATPRIMA) AS TOTALSERVICOSTER ",
                                "FROM PECAS_MATPRIMA ",
                                "left join pecas on (pecas_matprima.pecas_pecas_matprima = "
                                "pecas.id_pecas) ",
                                "GROUP BY ID_PECAS ", "ORDER by ID_PECAS "}));
    grupos.open();
    struct Somas {
        db::Value vlrTotal, base, matPrima, servicos;
    };
    // A sum of NULLs reads as 0.
    const auto numero = [](const db::Field& f) {
        return f.isNull() ? db::Value(static_cast<long double>(0)) : f.value();
    };
    // The sums are fully collected and the grouping query closed before any PECAS row is edited.
    std::unordered_map<std::int64_t, Somas> somas;
    for (; !grupos.eof(); grupos.next()) {
        const db::Field id = grupos.field("ID_PECAS");
        // The NULL group of orphan lines is skipped.
        if (id.isNull())
            continue;
        somas.emplace(
            id.asInteger(),
            Somas{numero(grupos.field("SUMVLRTOTAL")), numero(grupos.field("SUMBASECALC")),
                  numero(grupos.field("TOTALMATPRIMA")), numero(grupos.field("TOTALSERVICOSTER"))});
    }
    grupos.close();

    db::Query pecas(c,
                    "select ID_PECAS, VLRTOTALMATPRIMA_PECAS, "
                    "TOTALBASECALCRATCUSFIX_PECAS,TOTALSERVICOSTER_PECAS,TOTALMATPRIMA_PECAS from "
                    "PECAS");
    pecas.open();
    const db::Field id = pecas.field("ID_PECAS");
    for (; !pecas.eof(); pecas.next()) {
        // Only pieces that have at least one line are found here and written; the rest keep their
        // stored totals.
        const auto s = somas.find(id.asInteger());
        if (s == somas.end())
            continue;
        pecas.edit();
        pecas.field("VLRTOTALMATPRIMA_PECAS").set(s->second.vlrTotal);
        pecas.field("TOTALBASECALCRATCUSFIX_PECAS").set(s->second.base);
        pecas.field("TOTALSERVICOSTER_PECAS").set(s->second.servicos);
        pecas.field("TOTALMATPRIMA_PECAS").set(s->second.matPrima);
        pecas.post();
    }
}

}  // namespace

// Runs the material pass, then the service pass, then the piece totals; the totals need the line
// values both passes have just written. Returns an empty string on success. If anything throws, it
// returns kErroFormulaPeca followed by the id of the piece whose row was being computed, or
// nothing if the failure came before the first row.
std::string TCalculCusto::CalculaFmlTodasPecas(db::Connection& pConnection, CommitMode pCommit) {
    std::string peca;
    try {
        return detail::executa(pConnection, pCommit, [&] {
            passeDoLote(pConnection, Passe::Materiais, peca);
            passeDoLote(pConnection, Passe::Servicos, peca);
            totaisDasPecas(pConnection);
            return std::string();
        });
    } catch (...) {
        return std::string(kErroFormulaPeca) + peca;
    }
}

// Values the piece lines of active volumes (PRODUTO.status_produto FALSE), or only those of
// product `pItem` when it is positive. The unit cost is the piece's VLRTOTALMATPRIMA_PECAS, so the
// values come from whatever piece totals are stored when this runs. Returns true on success and
// false if anything throws.
bool TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(db::Connection& pConnection, int pItem,
                                                      CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            std::string sql =
                linhas({"select * from produto_pecas ",
                        "inner join produto on (produto_pecas.produto_produto_pecas = "
                        "produto.id_produto) ",
                        "inner join pecas on (produto_pecas.pecas_produto_pecas = pecas.id_pecas) ",
                        "where PRODUTO.status_produto = FALSE "});
            if (pItem > 0)
                sql += "\nand PRODUTO.id_produto = " + quotado(std::to_string(pItem)) + " ";
            db::Query q(pConnection, std::move(sql));
            q.open();
            SetaFkNoID(q, "PRODUTO_PECAS");
            // Formula variables are read from the current joined row of volume, product and piece.
            const formulas::QueryRowSource fonte(q);
            const db::Field unidade = q.field("ESPECIE_PECAS");
            const db::Field comp = q.field("COMP_PECAS");
            const db::Field larg = q.field("LARG_PECAS");
            const db::Field esp = q.field("ESP_PECAS");
            const db::Field qtd = q.field("QTD_PRODUTO_PECAS");
            const db::Field perPerda = q.field("PERPERDA_PRODUTO_PECAS");
            const db::Field valorPeca = q.field("VLRTOTALMATPRIMA_PECAS");
            // Missing measures count as 0; a missing quantity is left empty and fails.
            const auto ouZero = [](const db::Field& f) {
                std::string texto = f.asString();
                return texto.empty() ? std::string("0") : texto;
            };
            for (; !q.eof(); q.next()) {
                // The call is made with no formula (false, empty text, ids 0, no conversion), so
                // consumption is worked out from the piece's unit and measures, the volume's
                // quantity and loss, and the piece value.
                const TResultCalculaConsumo r = formulas::TFormulas::CalculaConsumoComposicao(
                    false, "", 0, 0, false, 0, unidade.asString(), ouZero(comp), ouZero(larg),
                    ouZero(esp), qtd.asString(), ouZero(perPerda), comoDouble(valorPeca), &fonte);
                // The row edited is the PRODUTO_PECAS line of the joined row.
                q.edit();
                q.field("CONSUMO_PRODUTO_PECAS").set(static_cast<long double>(r.pvTempConsumo));
                q.field("PERDA_PRODUTO_PECAS").set(static_cast<long double>(r.pvTempPerda));
                q.field("VLRCONSUMO_PRODUTO_PECAS")
                    .set(static_cast<long double>(r.pvTempVlrConsumo));
                q.field("VLRMATPRIMATOTAL_PRODUTO_PECAS")
                    .set(static_cast<long double>(r.pvTempVlrTotal));
                q.post();
            }
            return true;
        });
    } catch (...) {
        return false;
    }
}

}  // namespace tarvento::cost
