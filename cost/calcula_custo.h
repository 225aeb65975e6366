#pragma once
// TCalculCusto: the cost engine. It holds no data of its own; every operation takes the
// connection of the customer database the request selected, reads that customer's master data,
// computes and writes the results back into the same database.
//
// Numbers follow the shared conventions: values are computed in extended precision and rounded
// only where they are stored (32-bit float columns keep the rounded float, six-decimal columns
// six decimals, currency columns four), and a later step that reads a stored value reads it
// back as stored. A NULL read as a number is 0.
//
// Writing: a row is changed by editing it in its result set and posting it, one UPDATE per post.
// Each operation that writes many rows runs them, by default, in a transaction scope that
// commits every few hundred rows or fraction of a second and when the operation ends, on
// success and on error alike: the rows left written are exactly those a run with every
// statement committed on its own would leave, without a disk flush per row, and no row stays
// locked against a user's save for long. The cost events run one at a time per database file
// (db::DatabaseLock), so two runs never rewrite the same rows together.

#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/query.h"

namespace tarvento::cost {

// How an operation commits what it writes. Both modes leave the same rows, also when the
// operation stops on an error.
enum class CommitMode {
    EachStatement,      // every post and statement commits on its own
    SharedTransaction,  // one db::TransactionScope for the operation, with its default bound
};

class TCalculCusto {
  public:
    TCalculCusto() = delete;

    // The message of a piece whose composition line could not be computed; the piece number
    // follows it.
    static constexpr std::string_view kErroFormulaPeca = "Erro ao calcular fórmula na peça: ";

    // Marks which columns of `pQry` (an open result set, possibly a join) a post writes and
    // which column finds the row: the column named `pID` (by default "ID_" + `pNomeTabela`,
    // exact, letter case significant) is the key and is written; every other column whose name
    // contains "_" + `pNomeTabela` is written; all other columns are left out. The row is
    // written in the table the key column comes from, wherever it stands in the join, which is
    // how short table names ("MATMAT" for MATPRIMA_MATPRIMA) still reach their table. No effect
    // on a closed query.
    static void SetaFkNoID(db::Query& pQry, std::string_view pNomeTabela,
                           std::string_view pID = {});

    // Totals the fixed costs (CIF, CDF) and labour (MOD, MOI) of the general plant and of every
    // real plant, shares the general plant's totals out to the plants by their link
    // percentages, totals every company's fixed costs and computes the link percentages.
    // False on any error; what was posted before the error stays written.
    static bool CalculaCifCdfModMoi(db::Connection& pConnection,
                                    CommitMode pCommit = CommitMode::SharedTransaction);

    // Empties CUSTO and restarts its key, so that the next calculation numbers its rows from 1.
    // False when the restart fails; an error of the delete is thrown to the caller.
    static bool LimpTabCusto(db::Connection& pConnection);

    // Values the main component lines (COMPPRINCIPAL) of the volumes that are calculated (all of
    // them when `pItem` <= 0, else volume `pItem`): consumption, loss, consumed quantity, value
    // and fixed-cost base. False on any error; lines posted before it keep their new values.
    static bool CalculaVlrTotalCompPrincipal(db::Connection& pConnection, int pItem,
                                             CommitMode pCommit = CommitMode::SharedTransaction);

    // The same valuation for the component lines (COMP) of the calculated variants of the
    // calculated volumes, without the fixed-cost base.
    static bool CalculaVlrTotCompDet(db::Connection& pConnection, int pItem,
                                     CommitMode pCommit = CommitMode::SharedTransaction);

    // Values every line of every composed raw material, then sets each composed raw material's
    // cost to the sum of its lines. All lines are valued before any cost changes, so a composed
    // ingredient enters with the cost it had before the run: each run reaches one level deeper.
    // False on any error (an empty or non-numeric dimension included); costs are written only
    // after every line was valued.
    static bool CalculaVinculosMatPrimaMatprima(db::Connection& pConnection,
                                                CommitMode pCommit = CommitMode::SharedTransaction);

    // Computes every composition line of every piece (materials first, then outsourced
    // services, by formula or by dimensions) and then the raw-material totals of every piece
    // that has lines. Empty text on success; otherwise kErroFormulaPeca followed by the piece of
    // the line that failed. The run stops at that line; what was posted before stays written and
    // the piece totals are written only when both passes completed.
    static std::string CalculaFmlTodasPecas(db::Connection& pConnection,
                                            CommitMode pCommit = CommitMode::SharedTransaction);

    // Values the piece lines (PRODUTO_PECAS) of the calculated volumes (all when `pItem` <= 0,
    // else volume `pItem`) with the piece totals of CalculaFmlTodasPecas as unit costs.
    // False on any error (an empty quantity included).
    static bool CalculaVolumeCalcConsumoTodasPecas(
        db::Connection& pConnection, int pItem, CommitMode pCommit = CommitMode::SharedTransaction);

    // Writes the CUSTO row of every calculated volume of group category VOLUME (all when `pItem`
    // <= 0, else volume `pItem`), or one row per calculated variant of it: material and service
    // cost, the plant's fixed costs and labour spread over `pDiasUteis` and the volume's daily
    // production, their percentages, the fixed-cost base and markup, the total. A run over all
    // volumes first marks every CUSTO row as not written (ATIVO_CUSTO false). Rows are found by
    // their identity and updated, or inserted with the next number. False on any error; rows
    // posted before it stay written.
    static bool CalculaCustoVolume(db::Connection& pConnection, int pDiasUteis, int pItem,
                                   CommitMode pCommit = CommitMode::SharedTransaction);

    // Adds to every volume that contains volumes (VINCPROD_PRODUTO) the shares it takes of the
    // cost rows of the volumes inside it: first every PRODUTO_PRODUTO line gets its share of
    // the inner cost row it names, then each outer volume's current rows (kind 1, active) get
    // the sums of its lines. Meant to run once after each run over all volumes. False on any
    // error, "ERRO CRITICO VOLUME DENTRO DE VOLUME no servidor" included (a line naming a cost
    // row that no longer exists, an outer volume without a current cost row).
    static bool CalculaVolumeVolume(db::Connection& pConnection,
                                    CommitMode pCommit = CommitMode::SharedTransaction);

    // Recalculates one volume: the piece batch (all pieces), then the volume's piece lines, main
    // and variant components and cost row, with the working days of the cost settings. Each step
    // runs whatever the previous one answered; true only when all five succeeded. An error of
    // the working-days query is thrown to the caller.
    static bool CalculaCustoUnicoVolume(db::Connection& pConnection, int pItem,
                                        CommitMode pCommit = CommitMode::SharedTransaction);

    // The working days of the period: the first row of CUSTOCOMPLEMENTOS, 0 when there is none.
    static int workingDays(db::Connection& pConnection);

    // Values the variant composition lines (COMPPRODMEST) of the calculated products and
    // volumes: the share of the volume's material value and of its plant's daily fixed costs and
    // labour spread over the volume's daily production, times the number of volumes. False on
    // any error (working days 0 where the fixed costs are shared, included).
    static bool CalculaCompProd(db::Connection& pConnection, int pDiasUteis,
                                CommitMode pCommit = CommitMode::SharedTransaction);

    // The same for the composition lines common to every variant of a product
    // (COMPSEMDIF_PRODMEST), of every product whose volume is calculated.
    static bool CalculaCompSemDifProd(db::Connection& pConnection, int pDiasUteis,
                                      CommitMode pCommit = CommitMode::SharedTransaction);

    // Writes the CUSTO row of every calculated product, or one per calculated variant of it,
    // from its composition values; estimates the daily production of products whose capacity
    // depends on their volumes; then zeroes the total of every CUSTO row the current
    // calculation has not written. Errors are not caught: working days 0 where they divide, a
    // database error and any other end the call with the error; rows posted before stay written.
    static bool CalculaCustoProduto(db::Connection& pConnection, int pDiasUteis,
                                    CommitMode pCommit = CommitMode::SharedTransaction);

    // Prices every piece line of every volume as a spare part: the line's raw-material value
    // loaded with the share of fixed costs and labour its volume carries in its current cost
    // row, the total, the cost per piece and each kind's share. False on any error (a cost row
    // of total 0 with fixed costs, a line of quantity 0 with a cost).
    static bool CalculaCustoPecasAssistencia(db::Connection& pConnection,
                                             CommitMode pCommit = CommitMode::SharedTransaction);
};

}  // namespace tarvento::cost
