#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include "tests/db/db_test_util.h"

#include <chrono>
#include <thread>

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

// Clients select from procedures that change rows, and select rows WITH LOCK: both run as
// written, return their rows and leave their writes committed, whether the rows are read at
// once or streamed.
TEST_P(TransactionTest, SelectsThatWriteOrLockRowsRunAsWritten) {
    db::runScript(conn(), R"(
        set term ^ ;
        create procedure SOMA_UM (P_ID integer) returns (NOVO integer) as
        begin
          update ITEM set V_ITEM = V_ITEM + 1 where ID_ITEM = :P_ID returning V_ITEM into :NOVO;
          suspend;
        end^
        set term ; ^
    )");
    const struct {
        const char* sql;
        bool streamed;
        std::int64_t first;     // first column of the first row
        const char* committed;  // V_ITEM of the three items afterwards
    } cases[] = {
        {"select NOVO from SOMA_UM(1)", false, 1, "100"},
        {"select NOVO from SOMA_UM(1)", true, 2, "200"},
        {"select ID_ITEM from ITEM where ID_ITEM = 2 with lock", false, 2, "200"},
        {"select ID_ITEM from ITEM where ID_ITEM = 3 for update with lock", true, 3, "200"},
        {"select * from SOMA_UM(3) cross join ITEM where ID_ITEM = 3", true, 1, "201"},
    };
    // The same inside a read scope: what writes leaves the shared read-only transaction.
    for (const bool inReadScope : {false, true}) {
        SCOPED_TRACE(inReadScope ? "in a read scope" : "alone");
        conn().execute("update ITEM set V_ITEM = 0");
        std::optional<db::ReadScope> reads;
        if (inReadScope)
            reads.emplace(conn());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sql);
            {
                Query q(conn(), c.sql);
                q.setUnidirectional(c.streamed);
                ASSERT_NO_THROW(q.open());
                ASSERT_FALSE(q.eof());
                EXPECT_EQ(q.field(0).asInteger(), c.first);
            }
            EXPECT_EQ(committed(), c.committed);
        }
    }
}

std::int64_t currentTransaction(db::Connection& c) {
    Query q(c, "select current_transaction from rdb$database");
    q.open();
    return q.field(0).asInteger();
}

// Reads in a read scope share one transaction and still see every commit made meanwhile, as
// reads on their own would; writes are not held back by it, and a TransactionScope inside it
// keeps its own transaction.
TEST_P(TransactionTest, ReadScopeSharesOneTransactionAndReadsWhatIsCommitted) {
    auto sum = [&] {
        Query q(conn(), "select sum(V_ITEM) from ITEM");
        q.open();
        return q.field(0).asInteger();
    };
    std::int64_t shared = 0;
    {
        db::ReadScope reads(conn());
        shared = currentTransaction(conn());
        EXPECT_EQ(sum(), 0);
        observer_->execute("update ITEM set V_ITEM = 7 where ID_ITEM = 1");
        {
            db::ReadScope nested(conn());
            EXPECT_EQ(sum(), 7);
            EXPECT_EQ(currentTransaction(conn()), shared);
        }
        conn().execute("update ITEM set V_ITEM = 8 where ID_ITEM = 2");  // commits on its own
        EXPECT_EQ(committed(), "780");
        {
            db::TransactionScope scope(conn(), db::CommitBound::none());
            conn().execute("update ITEM set V_ITEM = 9 where ID_ITEM = 3");
            EXPECT_EQ(sum(), 24);  // the scope's own write, not yet committed
            EXPECT_NE(currentTransaction(conn()), shared);
            EXPECT_EQ(committed(), "780");
        }
        EXPECT_EQ(sum(), 24);
        EXPECT_EQ(currentTransaction(conn()), shared);
    }
    // Once the outermost scope has ended, so has its transaction, and reads start their own.
    EXPECT_EQ(committed(), "789");
    Query running(*observer_,
                  "select count(*) from mon$transactions where mon$transaction_id = :t");
    running.setParam("t", shared);
    running.open();
    EXPECT_EQ(running.field(0).asInteger(), 0);
    const std::int64_t first = currentTransaction(conn());
    EXPECT_NE(first, shared);
    EXPECT_NE(currentTransaction(conn()), first);
}

TEST_P(TransactionTest, ScopeCommitsAllPostsWhenItEnds) {
    {
        db::TransactionScope scope(conn(), db::CommitBound::none());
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

TEST_P(TransactionTest, ExplicitTransactionNeverCommitsPartWayHoweverLongOrLargeItGrows) {
    // Its commit points are the caller's: many writes and a long time uncommitted must not
    // make it commit on its own.
    {
        db::Transaction tx(conn());
        for (int i = 0; i < 400; ++i) {
            conn().execute("update ITEM set V_ITEM = " + std::to_string(i % 10) +
                           " where ID_ITEM = " + std::to_string(i % 3 + 1));
            if (i == 200)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(committed(), "000");
    }
    EXPECT_EQ(committed(), "000");
}

TEST_P(TransactionTest, ExplicitTransactionRefusesToStartInsideAnother) {
    db::TransactionScope scope(conn());
    EXPECT_THROW(db::Transaction tx(conn()), std::logic_error);
    conn().execute("update ITEM set V_ITEM = 3 where ID_ITEM = 3");
    EXPECT_EQ(committed(), "000");  // the scope is untouched by the refusal
}

// A scope commits what it wrote before the statement that would pass its bound, so other
// writers never wait long for its rows; cursors it has open go on reading.
TEST_P(TransactionTest, ScopeCommitsWhenItReachesItsBound) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        db::CommitBound bound;
        milliseconds pause;  // between the first and the second write
        const char* afterTwoWrites;
        const char* afterThreeWrites;
    };
    const Case cases[] = {
        {"two writes", {2, hours(1)}, milliseconds(0), "000", "120"},
        {"a tenth of a second", {1000, milliseconds(100)}, milliseconds(150), "100", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn().execute("update ITEM set V_ITEM = 0");
        db::TransactionScope scope(conn(), c.bound);
        // A streaming cursor of the scope lives through the commits.
        Query reader(conn(), "select ID_ITEM from ITEM order by ID_ITEM");
        reader.setUnidirectional(true);
        reader.open();
        std::string read;
        auto write = [&](int id) {
            read += reader.field(0).asString();
            reader.next();
            conn().execute("update ITEM set V_ITEM = " + std::to_string(id) +
                           " where ID_ITEM = " + std::to_string(id));
        };
        write(1);
        std::this_thread::sleep_for(c.pause);
        write(2);
        EXPECT_EQ(committed(), c.afterTwoWrites);
        write(3);
        EXPECT_EQ(committed(), c.afterThreeWrites);
        EXPECT_EQ(read, "123");
        scope.commit();
        EXPECT_EQ(committed(), "123");
    }
}

// A write that meets a row another transaction changed waits for it; when that transaction
// commits, the write is run again on the committed row instead of failing with the conflict,
// by a post and by a plain statement alike.
TEST_P(TransactionTest, WriteAfterAConcurrentCommitIsRunAgain) {
    auto other = another();
    for (const bool byPost : {true, false}) {
        SCOPED_TRACE(byPost ? "post" : "statement");
        conn().execute("update ITEM set V_ITEM = 0");
        Query row(*observer_, "select * from ITEM where ID_ITEM = 1");
        row.open();
        std::future<void> writer;
        {
            db::TransactionScope holder(*other, db::CommitBound::none());
            other->execute("update ITEM set V_ITEM = 7 where ID_ITEM = 1");
            writer = std::async(std::launch::async, [&] {
                if (byPost) {
                    row.edit();
                    row.field("V_ITEM").set(std::int64_t{5});
                    row.post();
                } else {
                    observer_->execute("update ITEM set V_ITEM = V_ITEM + 5 where ID_ITEM = 1");
                }
            });
            // The writer waits on the held row until the holder commits.
            EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        }
        writer.get();  // rethrows the writer's failure, if any
        EXPECT_EQ(committed(), byPost ? "500" : "1200");
    }
}

// Two transactions that wait on each other are a real deadlock: running the failed statement
// again would only wait again, since its partner is still running. The engine ends the wait
// (after its 30 s lock time-out, so this runs on one engine only); one side reports the
// engine's message, without retries, and once it has ended the other side's write goes
// through.
TEST_P(TransactionTest, DeadlockIsReportedNotRetried) {
    if (GetParam() == Engine::Server)
        GTEST_SKIP() << "the lock wait is the engine's own; once is enough";
    auto other = another();
    std::latch firstWrites(2);
    auto side = [&](db::Connection& c, int mine, int theirs) -> std::string {
        db::TransactionScope scope(c, db::CommitBound::none());
        c.execute("update ITEM set V_ITEM = 9 where ID_ITEM = " + std::to_string(mine));
        firstWrites.arrive_and_wait();
        try {
            c.execute("update ITEM set V_ITEM = 9 where ID_ITEM = " + std::to_string(theirs));
            return "";
        } catch (const db::DbError& e) {
            return e.what();
        }
    };
    const auto started = std::chrono::steady_clock::now();
    auto one = std::async(std::launch::async, side, std::ref(conn()), 1, 2);
    auto two = std::async(std::launch::async, side, std::ref(*other), 2, 1);
    const std::string failures[] = {one.get(), two.get()};
    const auto waited = std::chrono::steady_clock::now() - started;
    // The engine breaks the cycle by failing one side; on a busy machine its lock manager may
    // fail both. Either way every failure is the deadlock itself, reported and not retried.
    EXPECT_FALSE(failures[0].empty() && failures[1].empty());
    for (const auto& failure : failures) {
        if (!failure.empty()) {
            EXPECT_NE(failure.find("deadlock"), std::string::npos) << failure;
        }
    }
    EXPECT_EQ(committed(), "990");
    // One lock wait, not one per retry.
    EXPECT_LT(waited, std::chrono::seconds(50));
}

TARVENTO_BOTH_ENGINES(TransactionTest);

}  // namespace
}  // namespace tarvento::test
