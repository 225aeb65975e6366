// Posting item costs into ITEM_SALDO: the shape of a batch, the money texts, the conditions the
// breakdown levels add, and what a failure leaves written, on real customer databases.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "erp/item_saldo_posting.h"
#include "erp/posting_support.h"
#include "tests/erp/erp_fixture.h"

namespace tarvento::erp::test {
namespace {

// These copy the reply texts into std::string so EXPECT_EQ compares contents.
const std::string kOk(kRespostaOk);
const std::string kPost(kErroNoPost);
const std::string kEvento(kErroNoEvento);

// Group 7 holds 11 and 12 (one written as a number, one as text); "07" is another group.
const std::string kVariations =
    R"([{"GRUPO_TEKVARIACAO": 7, "CODIGO_TEKVARIACAO": 11},
        {"GRUPO_TEKVARIACAO": 8, "CODIGO_TEKVARIACAO": 13},
        {"GRUPO_TEKVARIACAO": "07", "CODIGO_TEKVARIACAO": 99},
        {"GRUPO_TEKVARIACAO": "7", "CODIGO_TEKVARIACAO": "12"}])";

// Defaults to company 1, qualification 1 and the kVariations list. The argument order must match
// the member order of ItemSaldoRequest.
ItemSaldoRequest request(std::string pJson, std::string empresa = "1",
                         std::string qualificacao = "1", std::string variacao = kVariations) {
    return ItemSaldoRequest{std::move(pJson), std::move(empresa), std::move(qualificacao),
                            std::move(variacao)};
}

// -------------------------------------------------------------------------- shape of a batch

TEST(ItemSaldoShape, IsDecidedByTheFirstRowsKeyColumns) {
    struct Case {
        const char* rows;
        CostShape shape;
    };
    // Only the first row counts. A piece key that reads as a positive integer (number or text)
    // gives Piece, even over a bad QUEBRA1_CINT. A piece key of 0 or -1 gives Product, even with a
    // raw-material key present. An unreadable piece key leaves the choice to the raw-material key,
    // which gives RawMaterial only as a positive integer (0 and 1.5 do not). A row with no key
    // gives Product.
    const Case cases[] = {
        {R"([{"QUEBRA1_CINT": 0}])", CostShape::Product},
        {R"([{"QUEBRA1_CINT": "abc", "QUEBRA1_CPINT": 5}])", CostShape::Piece},
        {R"([{"QUEBRA1_CPINT": "5"}])", CostShape::Piece},
        {R"([{"QUEBRA1_CPINT": 0, "QUEBRA1_MATINT": 3}])", CostShape::Product},
        {R"([{"QUEBRA1_CPINT": -1}])", CostShape::Product},
        {R"([{"QUEBRA1_CPINT": "x", "QUEBRA1_MATINT": 3}])", CostShape::RawMaterial},
        {R"([{"QUEBRA1_MATINT": 0}])", CostShape::Product},
        {R"([{"QUEBRA1_MATINT": 1.5}])", CostShape::Product},
        {R"([{}])", CostShape::Product},
        {R"([{"QUEBRA1_MATINT": 3}, {"QUEBRA1_CINT": 1}])", CostShape::RawMaterial},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemSaldoBatch::shapeOf(JsonRows::parse(c.rows)), c.shape) << c.rows;
}

// ----------------------------------------------------------------------------- money texts

TEST(ItemSaldoMoney, CostTextsBecomeFixedMaterialAndTotalRoundedToFourDecimals) {
    struct Case {
        std::string row;
        const char* money;  // fixed, material, total as they enter the statement
    };
    // For a product row, fixed is VLRCIF + VLRCDF + VLRMOI + VLRMOD, material is VLRTMATPRIMA and
    // total is fixed + material, e.g. 1.5 + 2 + 0 + 0.5 = 4, then 4 + 10 = 14. Comma and dot
    // decimals, JSON numbers and exponents are all read; empty text or null counts as 0. A piece
    // row takes the unit fixed cost and VLRTOTALMATPRIMA_PECAS. A raw-material row has fixed 0 and
    // ignores its VLRCIF_CUSTO of 1000.
    const Case cases[] = {
        {productRow({{"VLRCIF_CUSTO", "\"1,5\""},
                     {"VLRCDF_CUSTO", "\"2\""},
                     {"VLRMOD_CUSTO", "\"0,5\""},
                     {"VLRTMATPRIMA_CUSTO", "\"10\""}}),
         "4 10 14"},
        {productRow({{"VLRCIF_CUSTO", "\"1.5\""},
                     {"VLRCDF_CUSTO", "\"2\""},
                     {"VLRMOD_CUSTO", "\"0.5\""},
                     {"VLRTMATPRIMA_CUSTO", "\"10\""}}),
         "4 10 14"},
        {productRow({{"VLRCIF_CUSTO", "1.5"},
                     {"VLRCDF_CUSTO", "2"},
                     {"VLRMOD_CUSTO", "0.5"},
                     {"VLRTMATPRIMA_CUSTO", "10"}}),
         "4 10 14"},
        {productRow({{"VLRCIF_CUSTO", "\"\""}, {"VLRTMATPRIMA_CUSTO", "null"}}), "0 0 0"},
        // Currency rounding: to the nearest ten-thousandth, a half to the even neighbour.
        {productRow({{"VLRTMATPRIMA_CUSTO", "\"0,00005\""}}), "0 0 0"},
        {productRow({{"VLRTMATPRIMA_CUSTO", "\"0.00015\""}}), "0 0.0002 0.0002"},
        {productRow({{"VLRTMATPRIMA_CUSTO", "\"0,00025\""}}), "0 0.0002 0.0002"},
        // The total adds the rounded values, not the texts.
        {productRow({{"VLRCIF_CUSTO", "\"0.00015\""}, {"VLRTMATPRIMA_CUSTO", "\"0.00015\""}}),
         "0.0002 0.0002 0.0004"},
        {productRow({{"VLRMOD_CUSTO", "\"-2,5\""}, {"VLRTMATPRIMA_CUSTO", "\"1\""}}),
         "-2.5 1 -1.5"},
        {productRow({{"VLRTMATPRIMA_CUSTO", "1.5e2"}}), "0 150 150"},
        {productRow({{"VLRTMATPRIMA_CUSTO", "\"12345678901.23456\""}}),
         "0 12345678901.2346 12345678901.2346"},
        {R"({"QUEBRA1_CPINT": 500, "QUEBRA2_CPINT": "", "QUEBRA3_CPINT": "", "QUEBRA4_CPINT": "",
             "QUEBRA5_CPINT": "", "CONSIDERAQUEBRA2_CPINT": false,
             "CONSIDERAQUEBRA3_CPINT": false, "CONSIDERAQUEBRA4_CPINT": false,
             "CONSIDERAQUEBRA5_CPINT": false, "CUSTOFIXOUNITARIO_PRODUTO_PECAS": "3.25",
             "VLRTOTALMATPRIMA_PECAS": "1,75"})",
         "3.25 1.75 5"},
        {R"({"QUEBRA1_MATINT": 500, "QUEBRA2_MATINT": "", "QUEBRA3_MATINT": "",
             "QUEBRA4_MATINT": "", "QUEBRA5_MATINT": "", "CONSIDERAQUEBRA2_MATINT": false,
             "CONSIDERAQUEBRA3_MATINT": false, "CONSIDERAQUEBRA4_MATINT": false,
             "CONSIDERAQUEBRA5_MATINT": false, "VLRCIF_CUSTO": "1000",
             "VLRCUSTO_MATPRIMA": "7.5"})",
         "0 7.5 7.5"},
    };
    for (const Case& c : cases) {
        // Wrapping the row in brackets makes it a one-row batch, and row(0) builds the update for
        // that row without touching the database.
        ItemSaldoBatch batch(request("[" + c.row + "]"));
        const ItemSaldoUpdate u = batch.row(0);
        EXPECT_EQ(moneyText(u.fixo) + " " + moneyText(u.material) + " " + moneyText(u.total),
                  c.money)
            << c.row;
    }
}

// ------------------------------------------------------------------ statements and rows

class ItemSaldoPostingTest : public ErpDatabase {
  protected:
    // Posts over the fixture's connection and returns the reply text.
    std::string post(const ItemSaldoRequest& r) { return ItemSaldoPosting::post(*connection_, r); }
};

// Money goes in as quoted texts, while the codes in the where clause are bare integers and the
// statement ends with a space. QUEBRA2 "11,12" matches rows 1, 2, 4 and 5. Row 3 has variation 13,
// row 6 another company, row 7 another qualification and row 8 item 501.
TEST_F(ItemSaldoPostingTest, AProductRowWritesFixedMaterialTwiceAndTotalAsQuotedTexts) {
    const std::string row = productRow({{"VLRCIF_CUSTO", "\"1,5\""},
                                        {"VLRCDF_CUSTO", "\"2\""},
                                        {"VLRMOI_CUSTO", "\"0\""},
                                        {"VLRMOD_CUSTO", "\"0,5\""},
                                        {"VLRTMATPRIMA_CUSTO", "\"10\""},
                                        {"QUEBRA2_CINT", "\"11,12\""},
                                        {"CONSIDERAQUEBRA2_CINT", "true"}});
    ItemSaldoBatch batch(request(array({row})));
    EXPECT_EQ(
        ItemSaldoPosting::updateStatement(batch.row(0)),
        "update ITEM_SALDO set ITEM_SALDO.CUSTOFIXO_ITEM_SALDO = '4', "
        "ITEM_SALDO.CUSTOMANUAL_ITEM_SALDO = '10', "
        "ITEM_SALDO.CUSTOMATERIAL_ITEM_SALDO = '10', ITEM_SALDO.CUSTOGERAL_ITEM_SALDO = '14' "
        "where ITEM_SALDO.EMPRESA_ITEM_SALDO = 1 and ITEM_SALDO.QUALIFICACAO_ITEM_SALDO = 1 "
        "and ITEM_SALDO.ITEM_ITEM_SALDO = 500 and ITEM_SALDO.VARIACAO_ITEM_SALDO IN (11,12) ");

    EXPECT_EQ(post(request(array({row}))), kOk);
    expectSaldo({1, 2, 4, 5}, "4 10 10 14");
}

// The first row writes rows 1 to 5 with "0 1 1 1". Item 501 writes row 8, and item 777 writes
// nothing. The fourth row then narrows to colour 22, so only row 4 ends at "4 4 4 8", with fixed 4
// taken from a JSON number.
TEST_F(ItemSaldoPostingTest, EveryRowOfABatchIsWrittenInOrder) {
    // Item 500 twice (the later row wins) and item 501; a row matching nothing is no failure.
    const std::string pJson = array({
        productRow({{"VLRTMATPRIMA_CUSTO", "\"1\""}}),
        productRow({{"QUEBRA1_CINT", "501"}, {"VLRTMATPRIMA_CUSTO", "\"2\""}}),
        productRow({{"QUEBRA1_CINT", "777"}, {"VLRTMATPRIMA_CUSTO", "\"3\""}}),
        productRow({{"QUEBRA3_CINT", "22"},
                    {"CONSIDERAQUEBRA3_CINT", "true"},
                    {"VLRCIF_CUSTO", "4"},
                    {"VLRTMATPRIMA_CUSTO", "\"4\""}}),
    });
    EXPECT_EQ(post(request(pJson)), kOk);
    expectSaldo({{1, "0 1 1 1"},
                 {2, "0 1 1 1"},
                 {3, "0 1 1 1"},
                 {4, "4 4 4 8"},
                 {5, "0 1 1 1"},
                 {8, "0 2 2 2"}});
}

// `changes` overlays productRow. Its costs stay zero, so each row in `written` must read "0 0 0
// 0".
struct LevelCase {
    const char* name;
    Fields changes;
    const char* conditions;  // what follows the item's condition in the statement
    std::set<int> written;
};

// Gives gtest the case name to print instead of the struct's raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemSaldoLevels : public ItemSaldoPostingTest,
                        public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ItemSaldoLevels, AddTheirConditionOnlyWhenFlaggedAndNotEmpty) {
    const LevelCase& c = GetParam();
    const std::string pJson = array({productRow(c.changes)});
    ItemSaldoBatch batch(request(pJson));
    const std::string sql = ItemSaldoPosting::updateStatement(batch.row(0));
    // The item condition ends with a space, so an empty `conditions` means the statement ends
    // right after the item.
    const std::string item = "and ITEM_SALDO.ITEM_ITEM_SALDO = 500 ";
    ASSERT_NE(sql.find(item), std::string::npos) << sql;
    EXPECT_EQ(sql.substr(sql.find(item) + item.size()), c.conditions);

    EXPECT_EQ(post(request(pJson)), kOk);
    expectSaldo(c.written, "0 0 0 0");
}

// The cases show that a level adds an IN condition only when it has both a text and a flag, and
// that the flag reads true, "True" or 1. The texts go in verbatim, spaces included, and the levels
// come in order 2, 3, 4, 5, with levels 4 and 5 both restricting the finish. An example: 31 and 32
// on the two finish levels match no row. A flagged group replaces QUEBRA2 with the kVariations
// codes of group 7 (both 7 and "7", not "07"), giving 11,12. A group with no codes adds nothing,
// and an unflagged group leaves QUEBRA2 in use.
const LevelCase kLevelCases[] = {
    {"TextsWithoutFlags",
     {{"QUEBRA2_CINT", "11"},
      {"QUEBRA3_CINT", "22"},
      {"QUEBRA4_CINT", "31"},
      {"QUEBRA5_CINT", "32"}},
     "",
     {1, 2, 3, 4, 5}},
    {"FlagsWithoutTexts",
     {{"CONSIDERAQUEBRA2_CINT", "true"},
      {"CONSIDERAQUEBRA3_CINT", "true"},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"CONSIDERAQUEBRA5_CINT", "true"}},
     "",
     {1, 2, 3, 4, 5}},
    {"Variation",
     {{"QUEBRA2_CINT", "11"}, {"CONSIDERAQUEBRA2_CINT", "true"}},
     "and ITEM_SALDO.VARIACAO_ITEM_SALDO IN (11) ",
     {1, 4, 5}},
    {"Colour",
     {{"QUEBRA3_CINT", "\"22\""}, {"CONSIDERAQUEBRA3_CINT", "true"}},
     "and ITEM_SALDO.COR_ITEM_SALDO IN (22) ",
     {4}},
    {"Finish",
     {{"QUEBRA4_CINT", "31"}, {"CONSIDERAQUEBRA4_CINT", "\"True\""}},
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (31) ",
     {1, 2, 3, 4}},
    {"LevelFiveIsTheFinishToo",
     {{"QUEBRA5_CINT", "32"}, {"CONSIDERAQUEBRA5_CINT", "1"}},
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (32) ",
     {5}},
    {"LevelsFourAndFiveRestrictTheFinishTwice",
     {{"QUEBRA4_CINT", "31"},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"QUEBRA5_CINT", "32"},
      {"CONSIDERAQUEBRA5_CINT", "true"}},
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (31) and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (32) ",
     {}},
    {"ListsOnBothFinishLevels",
     {{"QUEBRA4_CINT", "\"31,32\""},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"QUEBRA5_CINT", "\"32\""},
      {"CONSIDERAQUEBRA5_CINT", "true"}},
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (31,32) "
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (32) ",
     {5}},
    {"LevelsInOrder",
     {{"QUEBRA4_CINT", "31"},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"QUEBRA3_CINT", "21"},
      {"CONSIDERAQUEBRA3_CINT", "true"},
      {"QUEBRA2_CINT", "\" 11 , 12\""},
      {"CONSIDERAQUEBRA2_CINT", "true"}},
     "and ITEM_SALDO.VARIACAO_ITEM_SALDO IN ( 11 , 12) and ITEM_SALDO.COR_ITEM_SALDO IN (21) "
     "and ITEM_SALDO.ACABAMENTO_ITEM_SALDO IN (31) ",
     {1, 2}},
    {"VariationGroup",
     {{"QUEBRA2GRUPO_CINT", "7"}, {"CONSIDERAQUEBRA2GRUPO_CINT", "true"}},
     "and ITEM_SALDO.VARIACAO_ITEM_SALDO IN (11,12) ",
     {1, 2, 4, 5}},
    {"VariationGroupWithoutCodes",
     {{"QUEBRA2GRUPO_CINT", "9"}, {"CONSIDERAQUEBRA2GRUPO_CINT", "true"}},
     "",
     {1, 2, 3, 4, 5}},
    {"VariationGroupOverVariation",
     {{"QUEBRA2GRUPO_CINT", "\"7\""},
      {"CONSIDERAQUEBRA2GRUPO_CINT", "true"},
      {"QUEBRA2_CINT", "13"},
      {"CONSIDERAQUEBRA2_CINT", "true"}},
     "and ITEM_SALDO.VARIACAO_ITEM_SALDO IN (11,12) ",
     {1, 2, 4, 5}},
    {"VariationWithoutItsGroup",
     {{"QUEBRA2GRUPO_CINT", "7"}, {"QUEBRA2_CINT", "13"}, {"CONSIDERAQUEBRA2_CINT", "true"}},
     "and ITEM_SALDO.VARIACAO_ITEM_SALDO IN (13) ",
     {3}},
};

// Test names come from the case names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ItemSaldoLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------------ failures

struct FailureCase {
    const char* name;
    // A single "raw:" entry is sent as the whole pJson, which lets a case post text that array()
    // cannot build.
    std::vector<std::string> rows;  // the batch; "raw:" + text sends the text itself
    std::string empresa = "1";
    std::string qualificacao = "1";
    std::string variacao = kVariations;
    std::string reply;
    // kFive writes "0 5 5 5" to rows 1 to 5, so a case lists those rows when a failing row comes
    // after it.
    std::set<int> written = {};  // rows holding "0 5 5 5" afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemSaldoFailures : public ItemSaldoPostingTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ItemSaldoFailures, ReplyAndKeepWhatWasWrittenBefore) {
    const FailureCase& c = GetParam();
    std::string pJson;
    // rfind with position 0 tests only for a "raw:" prefix, and the prefix is honoured only when
    // it is the sole entry.
    if (c.rows.size() == 1 && c.rows[0].rfind("raw:", 0) == 0)
        pJson = c.rows[0].substr(4);
    else
        pJson = array(c.rows);
    EXPECT_EQ(post(request(pJson, c.empresa, c.qualificacao, c.variacao)), c.reply);
    // Rows written before the failing row keep their values, and every other row must still read
    // 99.
    expectSaldo(c.written, "0 5 5 5");
}

const std::string kFive = productRow({{"VLRTMATPRIMA_CUSTO", "\"5\""}});
// kItem501 would write row 8; since it comes after the failing row, row 8 staying at 99 shows the
// batch stopped.
const std::string kItem501 = productRow({{"QUEBRA1_CINT", "501"}, {"VLRTMATPRIMA_CUSTO", "5"}});
// A piece row at 0 is read as a product, whose QUEBRA1_CINT and cost keys it lacks, so it fails as
// an event error.
const std::string kPieceAtZero =
    R"({"QUEBRA1_CPINT": 0, "QUEBRA2_CPINT": "", "QUEBRA3_CPINT": "", "QUEBRA4_CPINT": "",
        "QUEBRA5_CPINT": "", "CONSIDERAQUEBRA2_CPINT": false, "CONSIDERAQUEBRA3_CPINT": false,
        "CONSIDERAQUEBRA4_CPINT": false, "CONSIDERAQUEBRA5_CPINT": false,
        "CUSTOFIXOUNITARIO_PRODUTO_PECAS": "1", "VLRTOTALMATPRIMA_PECAS": "5"})";

// Called directly, an empty batch answers "" rather than the OK text the HTTP event gives. A value
// that cannot be read answers with the event error, and a statement the database refuses answers
// with the post error. Codes are checked only where they are used: a company of " 1 " is accepted,
// and an unflagged level with SQL in it is never read. "VariationListWithoutCodes" fails even with
// no earlier row written.
const FailureCase kFailureCases[] = {
    {"EmptyBatchAnswersNothing", {"raw:[]"}, "1", "1", kVariations, ""},
    {"EmptyText", {"raw:"}, "1", "1", kVariations, kEvento},
    {"ObjectInsteadOfArray", {"raw:" + kFive}, "1", "1", kVariations, kEvento},
    {"PieceBatchAtZeroReadsAsProduct", {kPieceAtZero}, "1", "1", kVariations, kEvento},
    {"ColumnMissingFromTheFirstRow",
     {R"({"QUEBRA1_CINT": 500, "VLRTMATPRIMA_CUSTO": "5"})"},
     "1",
     "1",
     kVariations,
     kEvento},
    {"BadNumberStopsTheBatch",
     {kFive, productRow({{"VLRCIF_CUSTO", "\"1,2,3\""}}), kItem501},
     "1",
     "1",
     kVariations,
     kEvento,
     {1, 2, 3, 4, 5}},
    {"BadFlagStopsTheBatch",
     {kFive, productRow({{"CONSIDERAQUEBRA3_CINT", "\"talvez\""}})},
     "1",
     "1",
     kVariations,
     kEvento,
     {1, 2, 3, 4, 5}},
    {"UnreadableVariationList",
     {kFive, productRow({{"CONSIDERAQUEBRA2GRUPO_CINT", "true"}, {"QUEBRA2GRUPO_CINT", "7"}})},
     "1",
     "1",
     "nada",
     kEvento,
     {1, 2, 3, 4, 5}},
    {"VariationListWithoutCodes",
     {productRow({{"CONSIDERAQUEBRA2GRUPO_CINT", "true"}, {"QUEBRA2GRUPO_CINT", "7"}})},
     "1",
     "1",
     R"([{"GRUPO_TEKVARIACAO": 7}])",
     kEvento},
    // A list where the statement compares with "=" is refused by the database.
    {"UpdateRefusedStopsTheBatch",
     {kFive, productRow({{"QUEBRA1_CINT", "\"500,501\""}}), kItem501},
     "1",
     "1",
     kVariations,
     kPost,
     {1, 2, 3, 4, 5}},
    {"CompanyListRefusedByTheDatabase", {kFive}, "1,2", "1", kVariations, kPost},
    // Codes that are not integers never reach a statement.
    {"CompanyWithSql", {kFive}, "1 or 1=1", "1", kVariations, kEvento},
    {"EmptyQualification", {kFive}, "1", "", kVariations, kEvento},
    {"ItemWithSql",
     {productRow({{"QUEBRA1_CINT", "\"500 or 1=1\""}, {"VLRTMATPRIMA_CUSTO", "5"}})},
     "1",
     "1",
     kVariations,
     kEvento},
    {"FlaggedLevelWithSql",
     {kFive, productRow({{"QUEBRA4_CINT", "\"31) or (1=1\""},
                         {"CONSIDERAQUEBRA4_CINT", "true"},
                         {"VLRTMATPRIMA_CUSTO", "9"}})},
     "1",
     "1",
     kVariations,
     kEvento,
     {1, 2, 3, 4, 5}},
    {"VariationCodeWithSql",
     {productRow({{"CONSIDERAQUEBRA2GRUPO_CINT", "true"}, {"QUEBRA2GRUPO_CINT", "7"}})},
     "1",
     "1",
     R"([{"GRUPO_TEKVARIACAO": 7, "CODIGO_TEKVARIACAO": "11) or (1=1"}])",
     kEvento},
    {"UnflaggedLevelIsNeverLookedAt",
     {productRow({{"QUEBRA3_CINT", "\"x) or (1=1\""}, {"VLRTMATPRIMA_CUSTO", "5"}})},
     " 1 ",
     "1",
     kVariations,
     kOk,
     {1, 2, 3, 4, 5}},
};

// Names each test after its case, as the level table does.
INSTANTIATE_TEST_SUITE_P(Table, ItemSaldoFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvento::erp::test
