// Reading the ERP's JSON batches into rows: key order, values as written, and what is refused.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "erp/json_rows.h"

namespace tarvento::erp {
namespace {

TEST(JsonRows, ColumnsFollowTheFirstObjectsKeysAndValuesKeepTheirJsonText) {
    const JsonRows rows = JsonRows::parse(R"([
        {"z": 1.50, "a": "1,5", "m": true, "n": null, "big": 123456789012345678901234,
         "e": 1E-5, "i": -7, "A": "de novo"},
        {"a": "x", "extra": 1, "Z": 2}
    ])");
    EXPECT_EQ(rows.columns(), (std::vector<std::string>{"z", "a", "m", "n", "big", "e", "i"}));
    ASSERT_EQ(rows.size(), 2u);

    // Numbers keep the digits they were written with, not a double's rendering of them.
    EXPECT_EQ(rows.text(0, "z"), "1.50");
    EXPECT_EQ(rows.text(0, "big"), "123456789012345678901234");
    EXPECT_EQ(rows.text(0, "e"), "1E-5");
    EXPECT_EQ(rows.text(0, "i"), "-7");
    EXPECT_EQ(rows.text(0, "m"), "true");
    EXPECT_EQ(rows.text(0, "n"), "");
    // Names ignore letter case: "A" is column "a" again, and its later value wins.
    EXPECT_EQ(rows.text(0, "a"), "de novo");
    EXPECT_EQ(rows.text(0, std::size_t{1}), "de novo");

    // A later row: its keys are found whatever their order and case, a missing key is null,
    // a key the first row lacks is no column.
    EXPECT_EQ(rows.text(1, "z"), "2");
    EXPECT_EQ(rows.text(1, "a"), "x");
    EXPECT_EQ(rows.text(1, "m"), "");
    EXPECT_EQ(rows.find("extra"), std::string::npos);
    EXPECT_THROW(rows.text(1, "extra"), std::invalid_argument);
    EXPECT_THROW(rows.text(1, std::size_t{7}), std::invalid_argument);
}

TEST(JsonRows, AnEmptyArrayHasNeitherRowsNorColumns) {
    const JsonRows rows = JsonRows::parse(" [ ] ");
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(rows.columns().empty());
}

TEST(JsonRows, RefusesWhatIsNotAnArrayOfFlatObjects) {
    for (const char* text :
         {"", "   ", "{}", R"({"a": 1})", "[1]", "[[]]", R"(["a"])", R"([{"a": {}}])",
          R"([{"a": [1]}])", R"([{"a": 1})", R"([{"a": 1}] [])", R"("texto")",
          "[{\"a\": \"\xff\"}]", R"([{"a": 1,}])"}) {
        EXPECT_THROW(JsonRows::parse(text), std::invalid_argument) << text;
    }
}

TEST(JsonRows, BooleansReadJsonBooleansAndTheirTextForms) {
    const JsonRows rows = JsonRows::parse(R"([{"f": true}, {"f": false}, {"f": "TRUE"},
        {"f": "false"}, {"f": 1}, {"f": 0}, {"f": "2"}, {"f": ""}, {"f": null}, {}, {"f": "sim"}])");
    const std::vector<bool> expected = {true,  false, true,  false, true,
                                        false, true,  false, false, false};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows.boolean(i, "F"), expected[i]) << "row " << i;
    EXPECT_THROW(rows.boolean(10, "f"), std::invalid_argument);
    EXPECT_THROW(rows.boolean(0, "g"), std::invalid_argument);
}

}  // namespace
}  // namespace tarvento::erp
