#include "tests/db/db_test_util.h"

namespace tarvento::test {
namespace {

using db::Query;

class TransactionTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        db::runScript(conn(), R"(
            create table ITEM (ID_ITEM integer not null primary key, V_ITEM integer);
            insert into ITEM values (1, 0);
            insert into ITEM values (2, 0);
            insert into ITEM values (3, 0);
        )");
        observer_ = another();
    }
    void TearDown() override {
        observer_.reset();
        EngineTest::TearDown();
    }
    // What a second connection sees as committed.
    std::string committed() {
        Query q(*observer_, "select V_ITEM from ITEM order by ID_ITEM");
        q.open();
        std::string out;
        for (; !q.eof(); q.next())
            out += q.field(0).asString();
        return out;
    }
    std::unique_ptr<db::Connection> observer_;
};

TEST_P(TransactionTest, EachPostCommitsOnItsOwnByDefault) {
    Query q(conn(), "select * from ITEM order by ID_ITEM");
    q.open();
    q.edit();
    q.field("V_ITEM").set(std::int64_t{5});
    q.post();
    EXPECT_EQ(committed(), "500");
}

TEST_P(TransactionTest, ScopeCommitsAllPostsWhenItEnds) {
    {
        db::TransactionScope scope(conn());
        Query q(conn(), "select * from ITEM order by ID_ITEM");
        q.open();
        for (int v = 1; !q.eof(); q.next(), ++v) {
            q.edit();
            q.field("V_ITEM").set(std::int64_t{v});
            q.post();
        }
        EXPECT_EQ(committed(), "000");  // not visible before the scope ends
        // Reads inside the scope see the scope's own writes.
        Query inside(conn(), "select sum(V_ITEM) from ITEM");
        inside.open();
        EXPECT_EQ(inside.field(0).asInteger(), 6);
    }
    EXPECT_EQ(committed(), "123");
}

TEST_P(TransactionTest, ScopeEndedByAnErrorKeepsExactlyThePostsMadeBeforeIt) {
    try {
        db::TransactionScope scope(conn());
        Query q(conn(), "select * from ITEM order by ID_ITEM");
        q.open();
        q.edit();
        q.field("V_ITEM").set(std::int64_t{9});
        q.post();
        q.next();
        q.edit();
        q.field("ID_ITEM").set(std::int64_t{1});  // duplicate key: this post fails
        q.post();
        FAIL() << "expected the duplicate key to fail";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
    }
    EXPECT_EQ(committed(), "900");
}

TEST_P(TransactionTest, NestedScopesShareOneTransaction) {
    {
        db::TransactionScope outer(conn());
        {
            db::TransactionScope inner(conn());
            conn().execute("update ITEM set V_ITEM = 4 where ID_ITEM = 1");
        }
        EXPECT_EQ(committed(), "000");
    }
    EXPECT_EQ(committed(), "400");
}

TARVENTO_BOTH_ENGINES(TransactionTest);

}  // namespace
}  // namespace tarvento::test
