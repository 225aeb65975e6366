// Posting prices into TABELA_PRECO: the statements, the colour-group pricing, the levels, the
// shape told by the fourth key, and what a failure leaves written, on real customer databases.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "erp/posting_support.h"
#include "erp/tab_preco_posting.h"
#include "tests/erp/erp_fixture.h"

namespace tarvento::erp::test {
namespace {

// Copies of the reply constants, so each reply check below compares string contents.
const std::string kOk(kRespostaOk);
const std::string kPost(kErroNoPost);
const std::string kEvento(kErroNoEvento);

// The common head of every update built from kExample: price 149.9, table detail 1 and item 1050.
// The doubled and trailing blanks belong to the expected text, because the statements are compared
// character for character.
const std::string kUpdateStart =
    " update TABELA_PRECO set  TABELA_PRECO.PRECO_TABPRECO = 149.9  where "
    "TABELA_PRECO.AUTOINCTABDET_TABPRECO = 1  and TABELA_PRECO.ITEM_TABPRECO = 1050 ";
// The three group conditions with every group at 0. These close each statement in which no group
// was matched.
const std::string kGroupsAtZero =
    " and TABELA_PRECO.GRUPOVARIACAO_TABPRECO = 0  and TABELA_PRECO.GRUPOCOR_TABPRECO = 0  and "
    "TABELA_PRECO.GRUPOACABAMENTO_TABPRECO = 0 ";

// Item 1050, variation 0 and colour 12 both flagged, price 149.9.
const std::string kExample = priceRow({{"PRECO", "149.9"},
                                       {"QUEBRA3_CINT", "12"},
                                       {"CONSIDERAQUEBRA2_CINT", "true"},
                                       {"CONSIDERAQUEBRA3_CINT", "true"}});

// ErpDatabase supplies connection_ and expectPrices. post defaults to table "10" and condition
// "1", so most tests pass only the JSON.
class TabPrecoPostingTest : public ErpDatabase {
  protected:
    std::string post(const std::string& pJson, const std::string& tabela = "10",
                     const std::string& prazo = "1") {
        // The three strings are bundled into a TabPrecoRequest, and the reply string is returned
        // as is, with no database check.
        return TabPrecoPosting::post(*connection_, TabPrecoRequest{pJson, tabela, prazo});
    }
};

// The statement builders are pure functions of their arguments, so they are checked here without a
// database.
TEST(TabPrecoStatements, AreBuiltToTheCharacter) {
    EXPECT_EQ(TabPrecoPosting::detailSelect("10", "1"),
              " select TABELA_DETALHE.AUTOINC_TABELA_DETALHE  from TABELA_DETALHE  where "
              "TABELA_DETALHE.TABELA_TABELA_DETALHE = '10'  and "
              "TABELA_DETALHE.CONDICAO_TABELA_DETALHE = '1' ");
    EXPECT_EQ(TabPrecoPosting::itemSelect("1050"),
              " select ITEM.DIFERENCIAPRECOVARIACAO_ITEM  , ITEM.DIFERENCIAPRECOGRVARIACAO_ITEM  "
              ", ITEM.DIFERENCIAPRECOCOR_ITEM  , ITEM.DIFERENCIAPRECOGRCOR_ITEM  , "
              "ITEM.DIFERENCIAPRECOACABAMENTO_ITEM  , ITEM.DIFERENCIAPRECOGRACAB_ITEM  , "
              "ITEM.DIFERENCIAPRECOGRADE_ITEM  from ITEM  where ITEM.CODIGO_ITEM = '1050' ");
    // The single quote inside the colour code is doubled, so "1'2" stays one literal, '1''2', and
    // cannot end the string early.
    EXPECT_EQ(TabPrecoPosting::colourSelect("1'2"),
              "select COR.GRUPO_COR from COR where COR.CODIGO_COR = '1''2' ");

    // row(0) is kExample as parsed. The last two arguments are the detail key "1" and the colour
    // group "0".
    const TabPrecoBatch batch(array({kExample}));
    // Colour 12 is flagged, so its COR condition comes right after the item condition and before
    // the zero groups.
    EXPECT_EQ(TabPrecoPosting::updateStatement(batch.row(0), "1", "0"),
              kUpdateStart + "and TABELA_PRECO.COR_TABPRECO = 12 " + kGroupsAtZero);

    // Priced by colour group: the colour's place holds 0, and the group is matched.
    TabPrecoItem byGroup = batch.row(0);
    // quebra[2] holds the colour level (QUEBRA3). At 0 the colour condition is dropped, and the
    // group "3" passed below appears as GRUPOCOR instead.
    byGroup.quebra[2] = "0";
    EXPECT_EQ(TabPrecoPosting::updateStatement(byGroup, "1", "3"),
              kUpdateStart +
                  " and TABELA_PRECO.GRUPOVARIACAO_TABPRECO = 0  and "
                  "TABELA_PRECO.GRUPOCOR_TABPRECO = 3  and "
                  "TABELA_PRECO.GRUPOACABAMENTO_TABPRECO = 0 ");
}

// Only fixture rows 1, 6 and 8 end up holding 149.9.
TEST_F(TabPrecoPostingTest, AnItemPricedByColourMatchesItsColourAndZeroGroups) {
    EXPECT_EQ(post(array({kExample})), kOk);
    // Not row 2 (colour 13), 4 (another detail) or 7 (a variation group).
    expectPrices({1, 6, 8}, "149.9");
}

// For item 1060, colour 12 is matched through its colour group rather than by code, so a single
// fixture row, row 3, is written.
TEST_F(TabPrecoPostingTest, AnItemPricedByColourGroupMatchesTheGroupInsteadOfTheColour) {
    EXPECT_EQ(post(array({priceRow({{"PRECO", "149.9"},
                                    {"QUEBRA1_CINT", "1060"},
                                    {"QUEBRA3_CINT", "12"},
                                    {"CONSIDERAQUEBRA3_CINT", "true"}})})),
              kOk);
    expectPrices({3}, "149.9");
}

// The shape is decided by the name of the fourth key alone. QUEBRA1_CPINT in that place selects
// the _CPINT fields, and the _CINT fields are then ignored.
TEST_F(TabPrecoPostingTest, TheFourthKeyChoosesThePieceColumns) {
    // Piece columns for item 1060 in colour 13 (group 4); the product columns point elsewhere.
    const std::string piece = object({{"ID_PECAS", "1"},
                                      {"DESC_PECAS", "\"Tampo\""},
                                      {"PRECO", "\"77\""},
                                      {"QUEBRA1_CPINT", "1060"},
                                      {"QUEBRA2_CPINT", "0"},
                                      {"QUEBRA3_CPINT", "13"},
                                      {"QUEBRA4_CPINT", "0"},
                                      {"QUEBRA5_CPINT", "0"},
                                      {"CONSIDERAQUEBRA2_CPINT", "false"},
                                      {"CONSIDERAQUEBRA3_CPINT", "true"},
                                      {"CONSIDERAQUEBRA4_CPINT", "false"},
                                      {"CONSIDERAQUEBRA5_CPINT", "false"},
                                      {"QUEBRA1_CINT", "1050"},
                                      {"QUEBRA2_CINT", "5"},
                                      {"QUEBRA3_CINT", "12"},
                                      {"QUEBRA4_CINT", "0"},
                                      {"QUEBRA5_CINT", "0"},
                                      {"CONSIDERAQUEBRA2_CINT", "true"},
                                      {"CONSIDERAQUEBRA3_CINT", "true"},
                                      {"CONSIDERAQUEBRA4_CINT", "false"},
                                      {"CONSIDERAQUEBRA5_CINT", "false"}});
    EXPECT_EQ(TabPrecoBatch(array({piece})).shape(), PriceShape::Piece);
    EXPECT_EQ(post(array({piece})), kOk);
    // Only row 5 takes 77. The _CINT fields (item 1050, colour 12) would have written other rows.
    expectPrices({5}, "77");

    // Moved to the fifth place, QUEBRA1_CPINT no longer tells the shape.
    const std::string moved = object({{"ID_PECAS", "1"},
                                      {"DESC_PECAS", "\"Tampo\""},
                                      {"PRECO", "\"88\""},
                                      {"OUTRA", "0"},
                                      {"QUEBRA1_CPINT", "1060"}},
                                     {});
    // With OUTRA as the fourth key, the batch reads as product rows even though a _CPINT key is
    // present.
    EXPECT_EQ(TabPrecoBatch(array({moved})).shape(), PriceShape::Product);
}

// One row of the parameterised level table. changes overrides the defaults of priceRow, and the
// other fields are the expected statement parts and database effect.
struct LevelCase {
    const char* name;
    Fields changes;
    const char* price;       // as written in the statement and stored
    const char* conditions;  // between the item's condition and the groups
    // The fixture rows holding price after the post. All other rows keep their prices.
    std::set<int> written;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class TabPrecoLevels : public TabPrecoPostingTest,
                       public ::testing::WithParamInterface<LevelCase> {};

// Each case is checked twice: first the exact statement text with detail "1" and group "0", then
// what the post leaves in TABELA_PRECO.
TEST_P(TabPrecoLevels, AddTheirConditionWhenGreaterThanZeroAndFlagged) {
    const LevelCase& c = GetParam();
    const std::string pJson = array({priceRow(c.changes)});
    const std::string sql = TabPrecoPosting::updateStatement(TabPrecoBatch(pJson).row(0), "1", "0");
    EXPECT_EQ(sql,
              " update TABELA_PRECO set  TABELA_PRECO.PRECO_TABPRECO = " + std::string(c.price) +
                  "  where TABELA_PRECO.AUTOINCTABDET_TABPRECO = 1  and "
                  "TABELA_PRECO.ITEM_TABPRECO = 1050 " +
                  c.conditions + kGroupsAtZero);

    EXPECT_EQ(post(pJson), kOk);
    expectPrices(c.written, c.price);
}

// A level adds a condition only when it is flagged and greater than zero: unflagged, zero and
// negative levels add none. The cases also show price handling: "0,5" is read with a decimal comma
// as 0.5, 1.23456 is written as 1.2346, an empty price becomes 0, and 0.00005 becomes 0. Two
// conditions are joined by a single blank.
const LevelCase kLevelCases[] = {
    {"FlagsOff",
     {{"PRECO", "\"10\""},
      {"QUEBRA2_CINT", "5"},
      {"QUEBRA3_CINT", "13"},
      {"QUEBRA4_CINT", "7"},
      {"QUEBRA5_CINT", "2"}},
     "10",
     "",
     {1, 2, 6, 8}},
    {"ZeroWithItsFlag",
     {{"PRECO", "\"0,5\""},
      {"CONSIDERAQUEBRA2_CINT", "true"},
      {"CONSIDERAQUEBRA3_CINT", "true"},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"CONSIDERAQUEBRA5_CINT", "true"}},
     "0.5",
     "",
     {1, 2, 6, 8}},
    {"Variation",
     {{"PRECO", "\"1.23456\""}, {"QUEBRA2_CINT", "\"5\""}, {"CONSIDERAQUEBRA2_CINT", "true"}},
     "1.2346",
     "and TABELA_PRECO.VARIACAO_TABPRECO = 5 ",
     {6}},
    {"FinishAndGrid",
     {{"PRECO", "\"\""},
      {"QUEBRA4_CINT", "7"},
      {"CONSIDERAQUEBRA4_CINT", "true"},
      {"QUEBRA5_CINT", "2"},
      {"CONSIDERAQUEBRA5_CINT", "true"}},
     "0",
     "and TABELA_PRECO.ACABAMENTO_TABPRECO = 7 and TABELA_PRECO.GRADE_TABPRECO = 2 ",
     {8}},
    {"NegativeCode",
     {{"PRECO", "\"0.00005\""}, {"QUEBRA3_CINT", "-13"}, {"CONSIDERAQUEBRA3_CINT", "true"}},
     "0",
     "",
     {1, 2, 6, 8}},
};

// Each case is named Table/TabPrecoLevels.<name> in the report.
INSTANTIATE_TEST_SUITE_P(Table, TabPrecoLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------------ failures

struct FailureCase {
    const char* name;
    std::string pJson;
    std::string reply;
    std::set<int> written = {};  // rows holding 149.9 afterwards
    // "10" is the table for which the fixture holds a detail row; NoDetailRow overrides it.
    std::string tabela = "10";
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TabPrecoFailures : public TabPrecoPostingTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// The reply is checked, and rows written by earlier rows of the batch must still hold 149.9, since
// a later failure does not undo them.
TEST_P(TabPrecoFailures, ReplyAndKeepWhatWasWrittenBefore) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(post(c.pJson, c.tabela), c.reply);
    expectPrices(c.written, "149.9");
}

// An item 1060 row priced 5 by colour. Its colour must exist in COR and have a group, or the
// lookup fails.
std::string colourGroupRow(const char* colour) {
    return priceRow({{"PRECO", "\"5\""},
                     {"QUEBRA1_CINT", "1060"},
                     {"QUEBRA3_CINT", colour},
                     {"CONSIDERAQUEBRA3_CINT", "true"}});
}

// An empty batch replies with empty text. Input that cannot be read or validated replies kEvento,
// and database lookups that find nothing or refuse a value reply kPost. Where {1, 6, 8} is given,
// kExample was posted before the failing row. In UnknownColourOfAColourGroupItem the colour-13 row
// is never reached, because the batch stops at colour 77. A table containing quotes stays one
// literal and matches no detail.
const FailureCase kFailureCases[] = {
    {"EmptyBatchAnswersNothing", "[]", ""},
    {"EmptyText", "", kEvento},
    {"FewerThanFourColumns", R"([{"ID": 1, "DESC": "x", "PRECO": 3}])", kEvento},
    {"EmptyVariation", array({priceRow({{"QUEBRA2_CINT", "\"\""}})}), kEvento},
    {"UnflaggedLevelNotAnInteger", array({priceRow({{"QUEBRA4_CINT", "\"abc\""}})}), kEvento},
    {"ListOnALevel",
     array({kExample, priceRow({{"QUEBRA2_CINT", "\"5,6\""}, {"CONSIDERAQUEBRA2_CINT", "true"}})}),
     kEvento,
     {1, 6, 8}},
    {"PriceNotANumber", array({kExample, priceRow({{"PRECO", "\"12,5,0\""}})}), kEvento, {1, 6, 8}},
    {"MissingFlagColumn", R"([{"ID": 1, "DESC": "x", "PRECO": 3, "QUEBRA1_CINT": 1050}])", kEvento},
    // The item code enters the update unquoted: anything but integers stops the batch.
    {"ItemWithSql", array({priceRow({{"QUEBRA1_CINT", "\"1050 or 1=1\""}})}), kEvento},
    {"ItemListRefusedByTheLookup", array({priceRow({{"QUEBRA1_CINT", "\"1050,1060\""}})}), kPost},
    {"NoDetailRow", array({kExample}), kPost, {}, "99"},
    {"QuotedTableStaysOneValue", array({kExample}), kPost, {}, "10' or '1'='1"},
    {"UnknownColourOfAColourGroupItem",
     array({kExample, colourGroupRow("77"), colourGroupRow("13")}),
     kPost,
     {1, 6, 8}},
    {"ColourWithoutGroup", array({kExample, colourGroupRow("14")}), kPost, {1, 6, 8}},
};

// Cases are named Table/TabPrecoFailures.<name>.
INSTANTIATE_TEST_SUITE_P(Table, TabPrecoFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvento::erp::test
