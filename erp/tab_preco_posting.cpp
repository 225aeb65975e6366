/*
 * Turns a batch of prices into one TABELA_PRECO UPDATE per row. TabPrecoBatch parses the rows and
 * fixes the shape from the fourth column's name. For each row, post has TabPrecoPosting look up
 * the detail key and, for items priced by colour group, the colour's group on a single reused
 * query. It then builds the UPDATE from those results and runs it. Replies come from postRows,
 * which maps a false row to "Erro no Post" and a thrown error to the event failure.
 */
#include "erp/tab_preco_posting.h"

#include <optional>
#include <stdexcept>

#include "common/text.h"
#include "db/query.h"
#include "erp/posting_support.h"

namespace tarvento::erp {

// An empty batch returns before the column check and keeps the Product default.
TabPrecoBatch::TabPrecoBatch(const std::string& pJson) : rows_(JsonRows::parse(pJson)) {
    if (rows_.empty())
        return;
    if (rows_.columns().size() < 4)
        throw std::invalid_argument("The price rows need at least four columns");
    // This compares exactly, with case, unlike find(): "quebra1_cpint" gives Product.
    shape_ = rows_.columns()[3] == "QUEBRA1_CPINT" ? PriceShape::Piece : PriceShape::Product;
}

TabPrecoItem TabPrecoBatch::row(std::size_t i) const {
    const std::string suffix = shape_ == PriceShape::Piece ? "_CPINT" : "_CINT";
    // The price is taken from the third column by position, whatever its name.
    const long double preco = readAmount(rows_.text(i, std::size_t{2}));
    TabPrecoItem item;
    // Level 1's flag is never read, so considera[0] stays false; updateStatement always includes
    // level 1.
    for (int level = 1; level <= 5; ++level)
        item.quebra[level - 1] = rows_.text(i, "QUEBRA" + std::to_string(level) + suffix);
    for (int level = 2; level <= 5; ++level)
        item.considera[level - 1] =
            rows_.boolean(i, "CONSIDERAQUEBRA" + std::to_string(level) + suffix);
    item.preco = toMoney(preco);
    return item;
}

std::string TabPrecoPosting::detailSelect(std::string_view pTabelaTek, std::string_view pPrazoTek) {
    std::string sql = " select TABELA_DETALHE.AUTOINC_TABELA_DETALHE ";
    sql += " from TABELA_DETALHE ";
    sql += " where TABELA_DETALHE.TABELA_TABELA_DETALHE = " + sqlQuoted(pTabelaTek) + " ";
    sql += " and TABELA_DETALHE.CONDICAO_TABELA_DETALHE = " + sqlQuoted(pPrazoTek) + " ";
    return sql;
}

std::string TabPrecoPosting::itemSelect(std::string_view item) {
    std::string sql = " select ITEM.DIFERENCIAPRECOVARIACAO_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOGRVARIACAO_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOCOR_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOGRCOR_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOACABAMENTO_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOGRACAB_ITEM ";
    sql += " , ITEM.DIFERENCIAPRECOGRADE_ITEM ";
    sql += " from ITEM ";
    sql += " where ITEM.CODIGO_ITEM = " + sqlQuoted(item) + " ";
    return sql;
}

std::string TabPrecoPosting::colourSelect(std::string_view cor) {
    std::string sql = "select COR.GRUPO_COR from COR ";
    sql += "where COR.CODIGO_COR = " + sqlQuoted(cor) + " ";
    return sql;
}

std::string TabPrecoPosting::updateStatement(const TabPrecoItem& item, std::string_view detalhe,
                                             std::string_view grupoCor) {
    // This check is repeated here because updateStatement can be called on its own, without
    // updateRow.
    requireIntegerList(item.quebra[0], "QUEBRA1");
    std::string sql = " update TABELA_PRECO set ";
    // The price is written unquoted, with "." as its decimal point.
    sql += " TABELA_PRECO.PRECO_TABPRECO = " + moneyText(item.preco) + " ";
    sql += " where TABELA_PRECO.AUTOINCTABDET_TABPRECO = " + std::string(detalhe) + " ";
    sql += " and TABELA_PRECO.ITEM_TABPRECO = " + item.quebra[0] + " ";

    static constexpr std::string_view kCondicao[] = {
        "and TABELA_PRECO.VARIACAO_TABPRECO = ", "and TABELA_PRECO.COR_TABPRECO = ",
        "and TABELA_PRECO.ACABAMENTO_TABPRECO = ", "and TABELA_PRECO.GRADE_TABPRECO = "};
    for (int level = 2; level <= 5; ++level) {
        // Every level must be an integer, also one whose flag leaves it out; 0 means the level
        // does not apply.
        const std::string& texto = item.quebra[level - 1];
        // parseInt32 throws for a non-integer text even when the flag is off. Zero and negatives
        // leave the level out. For example, level 3 "5" with its flag set adds "and
        // TABELA_PRECO.COR_TABPRECO = 5".
        if (parseInt32(texto) > 0 && item.considera[level - 1]) {
            sql += kCondicao[level - 2];
            sql += texto + " ";
        }
    }

    sql += " and TABELA_PRECO.GRUPOVARIACAO_TABPRECO = 0 ";
    // grupoCor is "0" unless the item is priced by colour group.
    sql += " and TABELA_PRECO.GRUPOCOR_TABPRECO = " + std::string(grupoCor) + " ";
    sql += " and TABELA_PRECO.GRUPOACABAMENTO_TABPRECO = 0 ";
    return sql;
}

bool TabPrecoPosting::updateRow(db::Connection& connection, TabPrecoItem item,
                                const TabPrecoRequest& request) {
    // The item code is checked before the lookups, so a bad code throws before any statement runs.
    requireIntegerList(item.quebra[0], "QUEBRA1");

    std::string detalhe;
    std::string grupoCor = "0";
    try {
        // One query object is reused for all three selects by resetting its SQL.
        db::Query qryConsulta(connection, detailSelect(request.pTabelaTek, request.pPrazoTek));
        qryConsulta.open();
        if (!qryConsulta.isEmpty())
            detalhe = qryConsulta.field(0).asString();

        qryConsulta.setSql(itemSelect(item.quebra[0]));
        qryConsulta.open();
        // An item that is not found is treated as not priced by colour group.
        const bool porGrupoCor = !qryConsulta.isEmpty() &&
                                 qryConsulta.field("DIFERENCIAPRECOGRCOR_ITEM").asString() == "S";
        if (porGrupoCor) {
            // The colour's group is matched instead of the colour itself.
            qryConsulta.setSql(colourSelect(item.quebra[2]));
            qryConsulta.open();
            // A colour that is not found leaves grupoCor empty.
            grupoCor = qryConsulta.isEmpty() ? "" : qryConsulta.field(0).asString();
            // Setting the colour to "0" drops the level 3 condition, because 0 is not greater than
            // 0.
            item.quebra[2] = "0";
        }
    } catch (const std::exception&) {
        return false;
    }

    // A detail or colour group that was not found leaves its place in the statement empty,
    // and the database refuses it.
    const std::string sql = updateStatement(item, detalhe, grupoCor);
    try {
        connection.execute(sql);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string TabPrecoPosting::post(db::Connection& connection, const TabPrecoRequest& request) {
    // The batch is built inside readBatch so that postRows catches a parse failure. Each row is
    // read only when it is posted.
    std::optional<TabPrecoBatch> batch;
    return postRows(
        [&] {
            batch.emplace(request.pJson);
            return batch->size();
        },
        [&](std::size_t i) { return updateRow(connection, batch->row(i), request); });
}

}  // namespace tarvento::erp
