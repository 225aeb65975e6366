// The storage conventions against a real database: what the float, double and currency helpers
// predict is what FLOAT, DOUBLE PRECISION and NUMERIC(18,4) columns keep and give back.

#include <gtest/gtest.h>

#include <string>

#include "common/currency.h"
#include "common/numeric.h"
#include "common/text.h"
#include "db/query.h"
#include "tests/support/test_database.h"

namespace tarvento {
namespace {

class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        conn_ = database_.connect();
        conn_->execute(
            "create table NUMEROS (ID integer not null primary key, F float, D double precision, "
            "C numeric(18,4))");
    }

    // Stores the value in the three columns of a new row and returns the row's query, open.
    std::unique_ptr<db::Query> storeAndRead(int id, long double value) {
        db::Query insert(*conn_, "insert into NUMEROS (ID, F, D, C) values (:id, :f, :d, :c)");
        insert.setParam("id", std::int64_t{id});
        insert.setParam("f", value);
        insert.setParam("d", value);
        insert.setParam("c", value);
        insert.exec();
        auto read = std::make_unique<db::Query>(
            *conn_, "select F, D, C from NUMEROS where ID = " + std::to_string(id));
        read->open();
        return read;
    }

    test::TestDatabase database_ = test::TestDatabase::empty();
    std::unique_ptr<db::Connection> conn_;
};

TEST_F(Storage, ColumnsKeepWhatTheHelpersPredict) {
    const long double values[] = {
        0.1L,
        -0.1L,
        1 / 3.0L,
        16777217.0L,
        1 + 0x1p-24L + 0x1p-60L,  // one rounding from extended goes up; two would not
        1 + 0x1p-53L + 0x1p-63L,  // the same for double
        0.03125L,                 // currency ties: 312.5 and 937.5 ten-thousandths
        0.09375L,
        -1234.28125L,
        123456.789L,
    };
    int id = 0;
    for (long double v : values) {
        auto row = storeAndRead(++id, v);
        ASSERT_FALSE(row->isEmpty());
        const std::string what = formatFloat(v, '.');
        EXPECT_EQ(row->field("F").asFloat(), throughSingle(v)) << what;
        EXPECT_EQ(row->field("D").asFloat(), static_cast<long double>(roundToDouble(v))) << what;
        EXPECT_EQ(row->field("C").asCurrency(), Currency::fromLongDouble(v)) << what;
        // A stored FLOAT reads as 15 digits of its own binary value.
        EXPECT_EQ(row->field("F").asString(), formatFloat(throughSingle(v))) << what;
    }
}

// Stored again after being read, a FLOAT does not move: the widening is exact.
TEST_F(Storage, FloatRoundTripIsStable) {
    const long double first = storeAndRead(1, 0.7L)->field("F").asFloat();
    const long double second = storeAndRead(2, first)->field("F").asFloat();
    EXPECT_EQ(second, first);
    EXPECT_EQ(formatFloat(second, '.'), "0.699999988079071");
}

}  // namespace
}  // namespace tarvento
