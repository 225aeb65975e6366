/*
 * Turns a batch of cost rows into one ITEM_SALDO UPDATE per row and runs them in order.
 * ItemSaldoBatch parses the cost rows once, fixes the shape (product, piece or raw material) from
 * the first row, and builds each row's ItemSaldoUpdate only when post asks for it.
 * ItemSaldoPosting then checks the codes, builds the statement from that update and executes it.
 * postRows drives the loop, so any error while reading or building ends the batch with its reply.
 */
#include "erp/item_saldo_posting.h"

#include <stdexcept>

#include "common/text.h"
#include "common/uteis.h"
#include "erp/posting_support.h"

namespace tarvento::erp {
namespace {

// Product and any value the cases do not cover both fall through to "_CINT".
std::string_view suffixOf(CostShape shape) {
    switch (shape) {
        case CostShape::Piece:
            return "_CPINT";
        case CostShape::RawMaterial:
            return "_MATINT";
        case CostShape::Product:
            break;
    }
    return "_CINT";
}

// The integer a column of the first row holds, or nothing when the row has no such column or
// its text is not an integer.
std::optional<std::int32_t> integerColumn(const JsonRows& rows, std::string_view column) {
    // Checking for the column first keeps text() from throwing on a missing column. Only first-row
    // parse errors become nothing; other exceptions still propagate, so callers must pass
    // non-empty rows, as the constructor does.
    if (rows.find(column) == std::string::npos)
        return std::nullopt;
    try {
        return parseInt32(rows.text(0, column));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// For example, name("QUEBRA", 2, "_CINT") gives "QUEBRA2_CINT". An empty suffix gives the bare
// name used in error texts.
std::string name(std::string_view base, int level, std::string_view suffix) {
    return std::string(base) + std::to_string(level) + std::string(suffix);
}

}  // namespace

// request_ is declared before rows_, so it is already moved in when rows_ parses request_.pJson.
// An empty batch keeps the Product default.
ItemSaldoBatch::ItemSaldoBatch(ItemSaldoRequest request)
    : request_(std::move(request)), rows_(JsonRows::parse(request_.pJson)) {
    if (!rows_.empty())
        shape_ = shapeOf(rows_);
}

// A non-integer QUEBRA1_CINT does not settle the shape; the checks go on. For example,
// QUEBRA1_CPINT "0" gives Product, while QUEBRA1_MATINT "0" or negative also ends in Product.
CostShape ItemSaldoBatch::shapeOf(const JsonRows& rows) {
    if (integerColumn(rows, "QUEBRA1_CINT"))
        return CostShape::Product;
    if (const auto peca = integerColumn(rows, "QUEBRA1_CPINT"))
        return *peca > 0 ? CostShape::Piece : CostShape::Product;
    if (const auto materia = integerColumn(rows, "QUEBRA1_MATINT"); materia && *materia > 0)
        return CostShape::RawMaterial;
    return CostShape::Product;
}

// The variation rows are parsed once, by the first row that names a group. A bad pJsonVariacao
// therefore fails only from that row. Groups match by exact text, so "7" and "07" differ. A group
// with no codes gives an empty text, and updateStatement then skips level 2.
std::string ItemSaldoBatch::variationCodes(const std::string& group) {
    if (!variations_)
        variations_ = JsonRows::parse(request_.pJsonVariacao);
    std::string codes;
    for (std::size_t i = 0; i < variations_->size(); ++i) {
        if (variations_->text(i, "GRUPO_TEKVARIACAO") != group)
            continue;
        if (!codes.empty())
            codes += ',';
        codes += variations_->text(i, "CODIGO_TEKVARIACAO");
    }
    return codes;
}

ItemSaldoUpdate ItemSaldoBatch::row(std::size_t i) {
    const std::string_view suffix = suffixOf(shape_);
    // A missing column throws from text(), and a text that is not a number throws from readAmount.
    auto amount = [&](std::string_view column) { return readAmount(rows_.text(i, column)); };

    // Costs, in extended precision until each value becomes money.
    long double fixo = 0;
    long double material = 0;
    // Raw material has no fixed cost, so fixo stays 0. For a product, VLRCIF 1.5, VLRCDF 2, VLRMOI
    // 0 and VLRMOD 0.5 give fixo 4.
    switch (shape_) {
        case CostShape::Product:
            fixo = amount("VLRCIF_CUSTO") + amount("VLRCDF_CUSTO") + amount("VLRMOI_CUSTO") +
                   amount("VLRMOD_CUSTO");
            material = amount("VLRTMATPRIMA_CUSTO");
            break;
        case CostShape::Piece:
            fixo = amount("CUSTOFIXOUNITARIO_PRODUTO_PECAS");
            material = amount("VLRTOTALMATPRIMA_PECAS");
            break;
        case CostShape::RawMaterial:
            material = amount("VLRCUSTO_MATPRIMA");
            break;
    }

    ItemSaldoUpdate u;
    u.empresa = request_.pEmpresa;
    u.qualificacao = request_.pQualificacao;
    u.considera[0] = true;
    // Levels 1, 3, 4 and 5 are named the same way in every shape. Level 2 of a product is read
    // separately below.
    for (int level : {1, 3, 4, 5})
        u.quebra[level - 1] = rows_.text(i, name("QUEBRA", level, suffix));
    for (int level : {3, 4, 5})
        u.considera[level - 1] = rows_.boolean(i, name("CONSIDERAQUEBRA", level, suffix));

    if (shape_ == CostShape::Product) {
        // A product's variation may be given by a variation group: every code of the group.
        const bool porGrupo = rows_.boolean(i, "CONSIDERAQUEBRA2GRUPO_CINT");
        // The group flag turns level 2 on even when CONSIDERAQUEBRA2_CINT is false.
        u.considera[1] = rows_.boolean(i, "CONSIDERAQUEBRA2_CINT") || porGrupo;
        u.quebra[1] = porGrupo ? variationCodes(rows_.text(i, "QUEBRA2GRUPO_CINT"))
                               : rows_.text(i, "QUEBRA2_CINT");
    } else {
        u.quebra[1] = rows_.text(i, name("QUEBRA", 2, suffix));
        u.considera[1] = rows_.boolean(i, name("CONSIDERAQUEBRA", 2, suffix));
    }

    // The total is summed from the two rounded currencies, not from the long doubles, so it always
    // equals the stored parts: fixo 4 and material 0.5 give total 4.5.
    u.fixo = toMoney(fixo);
    u.material = toMoney(material);
    u.total = TUteis::RoundDCurrency(u.fixo + u.material, 4);
    return u;
}

// All checks run before any SQL text is built. Level 1 always enters the statement, so it is
// always checked.
std::string ItemSaldoPosting::updateStatement(const ItemSaldoUpdate& u) {
    requireIntegerList(u.empresa, "pEmpresa");
    requireIntegerList(u.qualificacao, "pQualificacao");
    requireIntegerList(u.quebra[0], "QUEBRA1");

    const std::string material = sqlQuoted(moneyText(u.material));
    std::string sql = "update ITEM_SALDO set ";
    sql += "ITEM_SALDO.CUSTOFIXO_ITEM_SALDO = " + sqlQuoted(moneyText(u.fixo)) + ", ";
    // Manual and material cost both take the material value.
    sql += "ITEM_SALDO.CUSTOMANUAL_ITEM_SALDO = " + material + ", ";
    sql += "ITEM_SALDO.CUSTOMATERIAL_ITEM_SALDO = " + material + ", ";
    sql += "ITEM_SALDO.CUSTOGERAL_ITEM_SALDO = " + sqlQuoted(moneyText(u.total)) + " ";
    sql += "where ITEM_SALDO.EMPRESA_ITEM_SALDO = " + u.empresa + " ";
    sql += "and ITEM_SALDO.QUALIFICACAO_ITEM_SALDO = " + u.qualificacao + " ";
    sql += "and ITEM_SALDO.ITEM_ITEM_SALDO = " + u.quebra[0] + " ";

    // Level 5 matches the finish again: the balance table has no size grid.
    static constexpr std::string_view kColuna[] = {
        "VARIACAO_ITEM_SALDO", "COR_ITEM_SALDO", "ACABAMENTO_ITEM_SALDO", "ACABAMENTO_ITEM_SALDO"};
    for (int level = 2; level <= 5; ++level) {
        const std::string& texto = u.quebra[level - 1];
        // A level that is left out is not checked, so a bad text there does not stop the batch.
        if (texto.empty() || !u.considera[level - 1])
            continue;
        requireIntegerList(texto, name("QUEBRA", level, ""));
        sql += "and ITEM_SALDO.";
        sql += kColuna[level - 2];
        sql += " IN (" + texto + ") ";
    }
    return sql;
}

// updateStatement runs outside the try, so a rejected code reaches postRows as an exception ("Erro
// no evento…"), not as false ("Erro no Post").
bool ItemSaldoPosting::updateRow(db::Connection& connection, const ItemSaldoUpdate& update) {
    const std::string sql = updateStatement(update);
    try {
        connection.execute(sql);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string ItemSaldoPosting::post(db::Connection& connection, const ItemSaldoRequest& request) {
    // The batch is built inside readBatch so that a parse failure is caught by postRows. It is
    // kept in an optional because it only exists after that call.
    std::optional<ItemSaldoBatch> batch;
    return postRows(
        [&] {
            batch.emplace(request);
            return batch->size();
        },
        [&](std::size_t i) { return updateRow(connection, batch->row(i)); });
}

}  // namespace tarvento::erp
