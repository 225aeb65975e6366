#pragma once
// Posting of item costs into the outside ERP's balance table ITEM_SALDO (event
// TekSystem/postItem_Saldo). The costing app sends a batch of product, piece or raw-material
// costs, each tagged with the ERP item key it belongs to (five breakdown levels, each but the
// first with a flag saying whether it takes part in the match); every row becomes one UPDATE of
// the fixed, material and total cost of the ITEM_SALDO rows of that key. No row is inserted.
//
// Money: the cost texts are read in extended precision ("." or "," as decimal mark), summed,
// and each of fixed, material and total becomes a currency value rounded to four decimals; it
// enters the statement as quoted text ("'12.5'").
//
// Codes: the company, the qualification and the breakdown texts enter the statement unquoted,
// as a value or inside IN (...), because a level may hold a list of codes. Each must therefore
// be an integer or a comma-separated list of integers; anything else stops the batch before
// its statement is built, so that no text a client sends can change what a statement does.
//
// Commits: every UPDATE commits on its own, with no transaction around the batch. The rows
// belong to the ERP, whose users edit them while a batch runs: a batch transaction would keep
// them locked for the whole batch, and a second batch for the same items would wait and then
// fail on the first one's locks instead of the last update winning. A batch that stops on an
// error leaves the rows it wrote before the error written.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "common/currency.h"
#include "db/connection.h"
#include "erp/json_rows.h"

namespace tarvento::erp {

// The event's parameters (pJsonCor and pJsonAcabamento are accepted and not used).
struct ItemSaldoRequest {
    std::string pJson;          // the cost rows
    std::string pEmpresa;       // ERP company code
    std::string pQualificacao;  // ERP qualification code
    std::string pJsonVariacao;  // variation codes by group, for product rows keyed by a group
};

// What a batch holds, told apart by the suffix of its columns.
enum class CostShape {
    Product,      // _CINT: the product cost columns of CUSTO
    Piece,        // _CPINT: the piece cost columns
    RawMaterial,  // _MATINT: the raw-material cost
};

// Everything one row's UPDATE is built from.
struct ItemSaldoUpdate {
    std::string empresa;
    std::string qualificacao;
    std::array<std::string, 5> quebra;  // breakdown texts of levels 1 to 5
    std::array<bool, 5> considera{};    // whether levels 1 to 5 take part (level 1 always)
    Currency fixo;
    Currency material;
    Currency total;
};

// The rows of one batch, read one at a time as the posting goes, so that a row that cannot
// be read stops the batch only when it is reached.
class ItemSaldoBatch {
  public:
    // Reads pJson and, when it has rows, decides the shape from its first row.
    // Throws std::invalid_argument when pJson is not a JSON array of flat objects.
    explicit ItemSaldoBatch(ItemSaldoRequest request);

    std::size_t size() const { return rows_.size(); }
    CostShape shape() const { return shape_; }

    // The update of row `i`. Throws std::invalid_argument for a missing column, a cost text
    // that is not a number or a variation list that cannot be read, ArithmeticError for a cost
    // beyond the currency range.
    ItemSaldoUpdate row(std::size_t i);

    // The shape of a batch from its first row: product when QUEBRA1_CINT holds an integer;
    // else piece or product by QUEBRA1_CPINT (piece when greater than 0); else raw material
    // when QUEBRA1_MATINT is greater than 0; else product.
    static CostShape shapeOf(const JsonRows& rows);

  private:
    // The variation codes of a group, in list order, joined by ",".
    std::string variationCodes(const std::string& group);

    ItemSaldoRequest request_;
    JsonRows rows_;
    CostShape shape_ = CostShape::Product;
    std::optional<JsonRows> variations_;  // read when a row first needs it
};

class ItemSaldoPosting {
  public:
    ItemSaldoPosting() = delete;

    // The UPDATE of one row. Levels 2 to 5 add their condition when their text is not empty
    // and their flag is set; level 5 matches the finish column, as level 4 does.
    // Throws std::invalid_argument when the company, the qualification or a breakdown text
    // that enters the statement is not an integer or a list of integers.
    static std::string updateStatement(const ItemSaldoUpdate& update);

    // Builds and runs one row's UPDATE, committed on its own. False when the statement fails
    // (an update that matches no row is no failure); the refusals of updateStatement are
    // thrown.
    static bool updateRow(db::Connection& connection, const ItemSaldoUpdate& update);

    // The event: posts the rows in order and answers "True" when every row was written, "Erro
    // no Post" when an update failed (later rows are not posted), "Erro no evento Post Item
    // Saldo" for any other error, and an empty text for a batch without rows. Rows written
    // before a failure stay written.
    static std::string post(db::Connection& connection, const ItemSaldoRequest& request);
};

}  // namespace tarvento::erp
