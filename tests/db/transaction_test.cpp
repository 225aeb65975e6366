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

TEST_P(TransactionTest, ExplicitTransactionCommitsOnlyWhenToldAndRollsBackOtherwise) {
    {
        db::Transaction tx(conn());
        conn().execute("update ITEM set V_ITEM = 1 where ID_ITEM = 1");
        {
            db::TransactionScope joined(conn());  // joins: its end commits nothing
            conn().execute("update ITEM set V_ITEM = 2 where ID_ITEM = 2");
        }
        EXPECT_EQ(committed(), "000");
        tx.commit();
    }
    EXPECT_EQ(committed(), "120");

    // Ended by an error: nothing of it stays, not even what was written before the error.
    try {
        db::Transaction tx(conn());
        conn().execute("update ITEM set V_ITEM = 7 where ID_ITEM = 3");
        conn().execute("update ITEM set ID_ITEM = 1 where ID_ITEM = 2");  // duplicate key
        tx.commit();
        FAIL() << "expected the duplicate key to fail";
    } catch (const db::DbError&) {
    }
    EXPECT_EQ(committed(), "120");

    // A failed statement undoes only itself: the transaction goes on and commits the rest.
    {
        db::Transaction tx(conn());
        conn().execute("update ITEM set V_ITEM = 8 where ID_ITEM = 3");
        EXPECT_THROW(conn().execute("update ITEM set ID_ITEM = 1 where ID_ITEM = 2"), db::DbError);
        tx.commit();
    }
    EXPECT_EQ(committed(), "128");

    // Closing the connection under it rolls back; the next statement commits on its own again.
    {
        db::Transaction tx(conn());
        conn().execute("update ITEM set V_ITEM = 9 where ID_ITEM = 1");
        conn().close();
        EXPECT_EQ(committed(), "128");
        conn().execute("update ITEM set V_ITEM = 5 where ID_ITEM = 1");
        EXPECT_EQ(committed(), "528");
        EXPECT_THROW(tx.commit(), db::DbError);
    }
    EXPECT_EQ(committed(), "528");
}

TEST_P(TransactionTest, ExplicitTransactionRefusesToStartInsideAnother) {
    db::TransactionScope scope(conn());
    EXPECT_THROW(db::Transaction tx(conn()), std::logic_error);
    conn().execute("update ITEM set V_ITEM = 3 where ID_ITEM = 3");
    EXPECT_EQ(committed(), "000");  // the scope is untouched by the refusal
}

TARVENTO_BOTH_ENGINES(TransactionTest);

}  // namespace
}  // namespace tarvento::test
