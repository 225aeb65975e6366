#pragma once
// Posting of sale prices into the outside ERP's price tables (event TekSystem/postItem_TabPreco).
// A price table and a payment condition select a detail row of TABELA_DETALHE; each priced item
// of that detail is a row of TABELA_PRECO keyed by item, variation, colour, finish and size
// grid plus the variation, colour and finish groups. Every row of the batch becomes one UPDATE
// of PRECO_TABPRECO in the rows of its key.
//
// The batch's objects are read by position: the third key carries the price and the fourth
// tells the shape (piece prices when it is QUEBRA1_CPINT, product prices otherwise).
//
// An item priced by colour group ("S" in DIFERENCIAPRECOGRCOR_ITEM) is matched by the group of
// its colour instead of the colour itself. Variation and finish groups are always matched as 0.
//
// The price enters the statement as a number, the codes unquoted: the item code must be an
// integer or a comma-separated list of integers and levels 2 to 5 integers, or the batch stops
// before the row's statement runs. The lookups quote what they take from the request.
//
// Replies, money rounding and commits are those of the balance posting (item_saldo_posting.h).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/currency.h"
#include "db/connection.h"
#include "erp/json_rows.h"

namespace tarvento::erp {

// The event's parameters (pEmpresa and pQualificacao are accepted and not used).
struct TabPrecoRequest {
    std::string pJson;       // the price rows
    std::string pTabelaTek;  // ERP price table
    std::string pPrazoTek;   // ERP payment condition
};

enum class PriceShape {
    Product,  // _CINT columns
    Piece,    // _CPINT columns
};

// One price of the batch.
struct TabPrecoItem {
    std::array<std::string, 5> quebra;  // breakdown texts of levels 1 to 5
    std::array<bool, 5> considera{};    // flags of levels 1 to 5 (level 1 is not flagged)
    Currency preco;
};

// The rows of one batch, read one at a time as the posting goes.
class TabPrecoBatch {
  public:
    // Reads pJson; a batch with rows takes its shape from the name of its fourth column.
    // Throws std::invalid_argument when pJson is not a JSON array of flat objects, or when it
    // has rows and fewer than four columns.
    explicit TabPrecoBatch(const std::string& pJson);

    std::size_t size() const { return rows_.size(); }
    PriceShape shape() const { return shape_; }

    // The price of row `i`: its third column, and the breakdowns of the shape. Throws
    // std::invalid_argument for a missing column or a price that is not a number,
    // ArithmeticError for a price beyond the currency range.
    TabPrecoItem row(std::size_t i) const;

  private:
    JsonRows rows_;
    PriceShape shape_ = PriceShape::Product;
};

class TabPrecoPosting {
  public:
    TabPrecoPosting() = delete;

    // The lookups of one row, with their values quoted.
    static std::string detailSelect(std::string_view pTabelaTek, std::string_view pPrazoTek);
    static std::string itemSelect(std::string_view item);
    static std::string colourSelect(std::string_view cor);

    // The UPDATE of one row, for the detail key and colour group found by the lookups. Levels
    // 2 to 5 add their condition when their integer is greater than 0 and their flag is set.
    // Throws std::invalid_argument "'<text>' is not a valid integer value" for a level 2 to 5
    // text that is not an integer, whatever its flag.
    static std::string updateStatement(const TabPrecoItem& item, std::string_view detalhe,
                                       std::string_view grupoCor);

    // Looks up the detail row, the item's pricing and, for an item priced by colour group,
    // its colour's group; then runs the UPDATE, committed on its own. False when a statement
    // fails, among them the UPDATE of a request whose detail row or colour does not exist
    // (its statement lacks a value). Throws std::invalid_argument, before any statement, when
    // the item code is not an integer or a list of integers, and after the lookups when a
    // level 2 to 5 text is not an integer.
    static bool updateRow(db::Connection& connection, TabPrecoItem item,
                          const TabPrecoRequest& request);

    // The event: posts the rows in order, with the replies of the balance posting.
    static std::string post(db::Connection& connection, const TabPrecoRequest& request);
};

}  // namespace tarvento::erp
