#pragma once
// What the volume, composition and product costs share: the CUSTO result set searched by row
// identity, the fixed-cost figures of a plant, and per-key sums read once per run.
//
// Reading each master table once per run, instead of once per volume or composition line,
// keeps a full calculation to a few statements per table; the engine never writes the tables
// read this way while the run that read them lasts, so the values are the ones a query per row
// would have seen.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/currency.h"
#include "db/connection.h"
#include "db/query.h"

namespace tarvento::cost::detail {

// A text cut to the characters a text column holds, as assigning it to the column's field
// would: a reference or short description longer than its CUSTO column is stored shortened
// instead of failing the calculation.
std::string cutToColumn(const db::Field& column, std::string text);

// a / b, or nothing when b is 0 (where a division that fails gives a fallback value).
std::optional<long double> quotient(long double a, long double b);

// A numeric column's value with NULL read as 0, for copying into another numeric column.
db::Value numberOrZero(const db::Field& column);

// The CUSTO table as one result set, written row by row. A row is found by its identity
// (IDENTIFICADOR_CUSTO, exact) among the rows read and those inserted since; a new row takes the
// highest ID_CUSTO read plus one, then the next number, whatever the key's identity sequence
// says.
class CostRows {
  public:
    explicit CostRows(db::Connection& connection);

    db::Query& query() { return rows_; }
    db::Field field(std::string_view name) { return rows_.field(name); }

    // Makes the row of `identity` current, in edit state, or appends a new one numbered with
    // the next number (ID_CUSTO assigned, IDENTIFICADOR_CUSTO still to be set by the caller).
    void editOrInsert(const std::string& identity);

    // Makes the row whose ID_CUSTO is `id` current; false when there is none.
    bool moveToId(std::int64_t id);

    // Positions of the rows of kind `tipo` for item `item` whose ATIVO_CUSTO is true, in key
    // order, as they stood when the table was read.
    const std::vector<std::size_t>& activeRowsOf(std::int64_t tipo, std::int64_t item) const;

  private:
    db::Query rows_;
    int idColumn_ = 0;
    std::unordered_map<std::string, std::size_t> byIdentity_;
    std::unordered_map<std::int64_t, std::size_t> byId_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> active_;
    std::int64_t nextId_ = 1;
};

// The columns of a CUSTO row the engine writes, looked up once per result set.
struct CostColumns {
    explicit CostColumns(CostRows& rows);

    db::Field desc, tipo, item, detalhamentoProd, detProdMest, identificador, identificador2;
    db::Field ref, descReduz, linha, grupo, undFabril;
    db::Field vlrtMatPrima, totMatPrima, totServicos, perMatPrimaCpv, perMatPrimaServTerc;
    db::Field vlrCif, vlrCdf, vlrMod, vlrMoi, perCif, perCdf, perMod, perMoi;
    db::Field perCustoFixoMarkup, vlrCpvBase, perCustoFixoItem, vlrTotal;
    db::Field itemLucroMin, itemPeso, itemIncidentes, prodEmDesenvolvimento, ativo;
};

// The fixed-cost figures of a plant: its four totals (as their 32-bit columns hold them), and
// from its company link the fixed-cost markup, the revenue share and the company's revenue of
// reference. A plant without a link, or no plant at all, has zero link figures.
struct PlantFigures {
    long double cif = 0, cdf = 0, mod = 0, moi = 0;
    Currency markup, revenueShare, revenue;
};

// Every plant's figures, read once. A plant linked to several companies takes the figures of
// its link with the lowest number, so that the choice does not depend on the database's order.
class PlantFiguresTable {
  public:
    explicit PlantFiguresTable(db::Connection& connection);
    // The figures of `plant`; zero figures for a plant that does not exist or a NULL plant.
    const PlantFigures& of(const db::Field& plant) const;

  private:
    std::unordered_map<std::int64_t, PlantFigures> plants_;
    PlantFigures none_;
};

// The rows of a statement gathered by the integer of its first column: for each key, the values
// of the other columns (numbers, NULL as 0) summed row by row in extended precision, in the
// statement's order. Rows whose key is NULL are left out.
class SumsByKey {
  public:
    // Opens `statement` (its parameters already bound) and reads all of it.
    SumsByKey(db::Query& statement, int valueCount);
    // The sums of `key`, or zeros when the statement had no row for it.
    const std::vector<long double>& of(std::int64_t key) const;
    bool has(std::int64_t key) const { return sums_.count(key) != 0; }

  private:
    std::unordered_map<std::int64_t, std::vector<long double>> sums_;
    std::vector<long double> zeros_;
};

// The same for currency sums (sales charges): exact, in ten-thousandths.
class CurrencySumsByKey {
  public:
    explicit CurrencySumsByKey(db::Query& statement);
    Currency of(std::int64_t key) const;

  private:
    std::unordered_map<std::int64_t, Currency> sums_;
};

// Each volume's sales charges (the sum of its PER_INCIDENTESVEND): of every volume, or of volume
// `item` alone when it is greater than 0.
CurrencySumsByKey salesChargesByVolume(db::Connection& connection, int item);

// The fixed-cost percentage of a plant total over a divisor, in percent: a currency quotient of
// the total as currency.
Currency percentOf(long double total, Currency divisor);

// Sets the text of `statement` to `head`, `itemCondition` and `tail` when the run is limited to
// one volume (`item` greater than 0, bound to the condition's :pItem), or to `head` and `tail`
// for all volumes.
void setSqlForItem(db::Query& statement, std::string_view head, std::string_view itemCondition,
                   std::string_view tail, int item);

}  // namespace tarvento::cost::detail
