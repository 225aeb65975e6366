#pragma once
// Real customer databases seeded with ERP rows for the posting tests, and the JSON rows the
// ERP sends, built from named values.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "tests/support/test_database.h"

namespace tarvento::erp::test {

// The cost columns every seeded ITEM_SALDO row starts with (fixed, manual, material, total),
// so that a row left alone is told apart from a row written with zeros.
inline const std::string kUntouchedCosts = "99 99 99 99";

// Keys of a JSON object with their values as written in JSON text ("500", "\"1,5\"", "true").
using Fields = std::vector<std::pair<std::string, std::string>>;

// A JSON object with the keys of `base` in order, each with the value `changes` gives it if it
// names the key; keys of `changes` that `base` lacks follow at the end.
std::string object(const Fields& base, const Fields& changes = {});

// A JSON array of the objects.
std::string array(const std::vector<std::string>& objects);

// A product-cost row for item 500 with every cost "0", every other breakdown empty and every
// flag false, changed by `changes`.
std::string productRow(const Fields& changes = {});

// A product-price row whose third key (PRECO) holds the price and whose fourth key is
// QUEBRA1_CINT: item 1050, levels 2 to 5 at 0, flags false, changed by `changes`.
std::string priceRow(const Fields& changes = {});

// Every test gets a customer database of its own with these rows:
//
// ITEM_SALDO (company, qualification, item, variation, colour, finish), costs all 99:
//   1: 1 1 500 11 21 31     5: 1 1 500 11 21 32
//   2: 1 1 500 12 21 31     6: 2 1 500 11 21 31   (another company)
//   3: 1 1 500 13 21 31     7: 1 2 500 11 21 31   (another qualification)
//   4: 1 1 500 11 22 31     8: 1 1 501 11 21 31   (another item)
//
// TABELA_DETALHE: 1 = table 10, condition 1; 2 = table 10, condition 2.
// ITEM: 1050 priced by colour, 1060 by colour group. COR: 12 in group 3, 13 in group 4, 14
// without a group.
// TABELA_PRECO (detail, item, variation, colour, finish, grid, variation group, colour group,
// finish group), price 100 + id:
//   1: 1 1050 0 12 0 0 0 0 0     5: 1 1060 0 0 0 0 0 4 0
//   2: 1 1050 0 13 0 0 0 0 0     6: 1 1050 5 12 0 0 0 0 0
//   3: 1 1060 0 0 0 0 0 3 0      7: 1 1050 0 12 0 0 1 0 0
//   4: 2 1050 0 12 0 0 0 0 0     8: 1 1050 0 12 7 2 0 0 0
class ErpDatabase : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // ITEM_SALDO row id -> "fixed manual material total", exact decimals ("null" for NULL).
    std::map<int, std::string> saldoCosts();
    // TABELA_PRECO row id -> its price as an exact decimal.
    std::map<int, std::string> prices();

    // Checks that the rows `written` hold `costs` and every other row its seeded costs.
    void expectSaldo(const std::set<int>& written, const std::string& costs);
    // The same with the costs of each written row given by row id.
    void expectSaldo(const std::map<int, std::string>& written);
    // Checks that the rows `written` hold `price` and every other row its seeded price.
    void expectPrices(const std::set<int>& written, const std::string& price);

    std::optional<tarvento::test::TestDatabase> database_;
    std::unique_ptr<db::Connection> connection_;
};

}  // namespace tarvento::erp::test
