/*
 * Gives each ERP test a fresh customer database and builds the JSON text the ERP posts. SetUp
 * opens the database, connects to it and runs kSeed; TearDown drops both in reverse order. The
 * seed gives ITEM_SALDO costs and TABELA_PRECO prices that no test writes, so a row that was not
 * touched can be told apart from one that was. object, array, productRow and priceRow overlay
 * named JSON values on fixed base rows. saldoCosts and prices read the tables back, and the expect
 * helpers compare every one of the eight rows with either the written value or its seeded value.
 */
#include "tests/erp/erp_fixture.h"

#include "common/text.h"
#include "db/query.h"
#include "db/script.h"

namespace tarvento::erp::test {
namespace {

// The last four ITEM_SALDO values are the 99s that kUntouchedCosts spells out, and the last
// TABELA_PRECO value is 100 + row id (101 to 108), which expectPrices recomputes for rows it
// expects untouched.
constexpr const char* kSeed = R"(
insert into ITEM_SALDO values (1, 1, 1, 500, 11, 21, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (2, 1, 1, 500, 12, 21, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (3, 1, 1, 500, 13, 21, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (4, 1, 1, 500, 11, 22, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (5, 1, 1, 500, 11, 21, 32, 99, 99, 99, 99);
insert into ITEM_SALDO values (6, 2, 1, 500, 11, 21, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (7, 1, 2, 500, 11, 21, 31, 99, 99, 99, 99);
insert into ITEM_SALDO values (8, 1, 1, 501, 11, 21, 31, 99, 99, 99, 99);

insert into TABELA_DETALHE values (1, 10, 1);
insert into TABELA_DETALHE values (2, 10, 2);
insert into ITEM (CODIGO_ITEM, DIFERENCIAPRECOCOR_ITEM, DIFERENCIAPRECOGRCOR_ITEM)
  values (1050, 'S', 'N');
insert into ITEM (CODIGO_ITEM, DIFERENCIAPRECOCOR_ITEM, DIFERENCIAPRECOGRCOR_ITEM)
  values (1060, 'N', 'S');
insert into COR (CODIGO_COR, GRUPO_COR) values (12, 3);
insert into COR (CODIGO_COR, GRUPO_COR) values (13, 4);
insert into COR (CODIGO_COR, GRUPO_COR) values (14, null);
insert into TABELA_PRECO values (1, 1, 1050, 0, 12, 0, 0, 0, 0, 0, 101);
insert into TABELA_PRECO values (2, 1, 1050, 0, 13, 0, 0, 0, 0, 0, 102);
insert into TABELA_PRECO values (3, 1, 1060, 0, 0, 0, 0, 0, 3, 0, 103);
insert into TABELA_PRECO values (4, 2, 1050, 0, 12, 0, 0, 0, 0, 0, 104);
insert into TABELA_PRECO values (5, 1, 1060, 0, 0, 0, 0, 0, 4, 0, 105);
insert into TABELA_PRECO values (6, 1, 1050, 5, 12, 0, 0, 0, 0, 0, 106);
insert into TABELA_PRECO values (7, 1, 1050, 0, 12, 0, 0, 1, 0, 0, 107);
insert into TABELA_PRECO values (8, 1, 1050, 0, 12, 7, 2, 0, 0, 0, 108);
)";

// A non-null field must hold a db::Decimal, or std::get throws std::bad_variant_access. The scaled
// integer is written with '.' as the separator, which is the form the expected texts in the tests
// use.
std::string decimalText(const db::Field& field) {
    if (field.isNull())
        return "null";
    const auto d = std::get<db::Decimal>(field.value());
    return formatScaled(d.value, d.scale, '.');
}

}  // namespace

// Each change overwrites every base entry with the same key, not only the first. A key missing
// from base is appended in the order of `changes`. Keys and values go in verbatim, so values must
// already be JSON text.
std::string object(const Fields& base, const Fields& changes) {
    Fields fields = base;
    for (const auto& [key, value] : changes) {
        bool found = false;
        for (auto& field : fields)
            if (field.first == key) {
                field.second = value;
                found = true;
            }
        if (!found)
            fields.emplace_back(key, value);
    }
    std::string out = "{";
    for (const auto& [key, value] : fields) {
        // More than the opening brace means a pair is already written, so every pair but the first
        // gets a leading comma.
        if (out.size() > 1)
            out += ",";
        out += "\"" + key + "\":" + value;
    }
    return out + "}";
}

// Uses the same comma rule as object; an empty vector gives "[]".
std::string array(const std::vector<std::string>& objects) {
    std::string out = "[";
    for (const std::string& o : objects) {
        if (out.size() > 1)
            out += ",";
        out += o;
    }
    return out + "]";
}

std::string productRow(const Fields& changes) {
    // Built once on first call. QUEBRA1_CINT is a bare JSON number, while the other breakdowns and
    // the costs are JSON strings.
    static const Fields base = {
        {"QUEBRA1_CINT", "500"},
        {"QUEBRA2_CINT", "\"\""},
        {"QUEBRA3_CINT", "\"\""},
        {"QUEBRA4_CINT", "\"\""},
        {"QUEBRA5_CINT", "\"\""},
        {"QUEBRA2GRUPO_CINT", "\"\""},
        {"CONSIDERAQUEBRA2_CINT", "false"},
        {"CONSIDERAQUEBRA3_CINT", "false"},
        {"CONSIDERAQUEBRA4_CINT", "false"},
        {"CONSIDERAQUEBRA5_CINT", "false"},
        {"CONSIDERAQUEBRA2GRUPO_CINT", "false"},
        {"VLRCIF_CUSTO", "\"0\""},
        {"VLRCDF_CUSTO", "\"0\""},
        {"VLRMOI_CUSTO", "\"0\""},
        {"VLRMOD_CUSTO", "\"0\""},
        {"VLRTMATPRIMA_CUSTO", "\"0\""},
    };
    return object(base, changes);
}

std::string priceRow(const Fields& changes) {
    // PRECO defaults to the string "0", and QUEBRA1_CINT to item 1050, the item priced by colour
    // in the seed.
    static const Fields base = {
        {"ID_CUSTO", "1"},
        {"DESC_CUSTO", "\"Cômoda\""},
        {"PRECO", "\"0\""},
        {"QUEBRA1_CINT", "1050"},
        {"QUEBRA2_CINT", "0"},
        {"QUEBRA3_CINT", "0"},
        {"QUEBRA4_CINT", "0"},
        {"QUEBRA5_CINT", "0"},
        {"CONSIDERAQUEBRA2_CINT", "false"},
        {"CONSIDERAQUEBRA3_CINT", "false"},
        {"CONSIDERAQUEBRA4_CINT", "false"},
        {"CONSIDERAQUEBRA5_CINT", "false"},
    };
    return object(base, changes);
}

void ErpDatabase::SetUp() {
    // Each test gets its own copy of the customer database, so rows written by one test never
    // reach another.
    database_.emplace(tarvento::test::TestDatabase::customer("ERP.FDB"));
    connection_ = database_->connect();
    // The seed needs the live connection, so it runs only after connect.
    db::runScript(*connection_, kSeed);
}

void ErpDatabase::TearDown() {
    // The connection is released before the database it was opened on.
    connection_.reset();
    database_.reset();
}

std::map<int, std::string> ErpDatabase::saldoCosts() {
    db::Query q(*connection_,
                "select AUTOINC_ITEM_SALDO, CUSTOFIXO_ITEM_SALDO, CUSTOMANUAL_ITEM_SALDO, "
                "CUSTOMATERIAL_ITEM_SALDO, CUSTOGERAL_ITEM_SALDO from ITEM_SALDO");
    q.open();
    std::map<int, std::string> out;
    // The map is keyed by AUTOINC_ITEM_SALDO, and each value joins the four costs with single
    // spaces, so an untouched row reads "99 99 99 99".
    for (; !q.eof(); q.next())
        out[static_cast<int>(q.field(0).asInteger())] =
            decimalText(q.field(1)) + " " + decimalText(q.field(2)) + " " +
            decimalText(q.field(3)) + " " + decimalText(q.field(4));
    return out;
}

std::map<int, std::string> ErpDatabase::prices() {
    db::Query q(*connection_, "select AUTOINC_TABPRECO, PRECO_TABPRECO from TABELA_PRECO");
    q.open();
    std::map<int, std::string> out;
    for (; !q.eof(); q.next())
        out[static_cast<int>(q.field(0).asInteger())] = decimalText(q.field(1));
    return out;
}

// Gives every id in `written` the same costs, then uses the per-row check.
void ErpDatabase::expectSaldo(const std::set<int>& written, const std::string& costs) {
    std::map<int, std::string> expected;
    for (int id : written)
        expected[id] = costs;
    expectSaldo(expected);
}

void ErpDatabase::expectSaldo(const std::map<int, std::string>& written) {
    const std::map<int, std::string> now = saldoCosts();
    // Any inserted or deleted row fails here, and ASSERT_EQ returns from this helper only. Ids in
    // `written` that no row has are not reported on their own.
    ASSERT_EQ(now.size(), 8u);
    for (const auto& [id, value] : now) {
        const auto w = written.find(id);
        // The row id is streamed into each failure message so a mismatch names its row.
        EXPECT_EQ(value, w != written.end() ? w->second : kUntouchedCosts)
            << "ITEM_SALDO row " << id;
    }
}

void ErpDatabase::expectPrices(const std::set<int>& written, const std::string& price) {
    const std::map<int, std::string> now = prices();
    ASSERT_EQ(now.size(), 8u);
    for (const auto& [id, value] : now)
        EXPECT_EQ(value, written.count(id) ? price : std::to_string(100 + id))
            << "TABELA_PRECO row " << id;
}

}  // namespace tarvento::erp::test
