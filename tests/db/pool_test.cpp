// The attachment pool on real databases, on the embedded engine and on the Firebird server.

#include "db/pool.h"

#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "tests/db/db_test_util.h"

namespace tarvento::test {
namespace {

using db::Query;
using namespace std::chrono_literals;

class PoolTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        conn().execute(
            "create table ITEM (ID_ITEM integer not null primary key, "
            "NOME_ITEM varchar(5))");
        conn().execute("create procedure VERSAO returns (V integer) as begin V = 1; suspend; end");
    }
    void TearDown() override {
        pool_.reset();  // closes the idle attachments before the file goes
        EngineTest::TearDown();
    }

    db::ConnectionPool& pool(db::PoolOptions options = {}) {
        if (!pool_)
            pool_ = std::make_shared<db::ConnectionPool>(options);
        return *pool_;
    }
    std::unique_ptr<db::Connection> borrower() {
        auto c = another();
        pool();
        c->usePool(pool_);
        return c;
    }
    static std::int64_t attachmentId(db::Connection& c) {
        Query q(c, "select current_connection from rdb$database");
        q.open();
        return q.field(0).asInteger();
    }
    static std::string scalar(db::Connection& c, const std::string& sql) {
        Query q(c, sql);
        q.open();
        return q.eof() ? "<none>" : q.field(0).asString();
    }
    std::string file() const { return db_->params().get("Database"); }

    std::shared_ptr<db::ConnectionPool> pool_;
};

TEST_P(PoolTest, BorrowersShareOneAttachmentWithItsPreparedStatements) {
    const std::string select = "select count(*) from ITEM where ID_ITEM > 0";
    std::int64_t first = 0;
    for (int i = 0; i < 5; ++i) {
        auto c = borrower();
        std::int64_t id = attachmentId(*c);
        EXPECT_EQ(scalar(*c, select), "0");
        if (i == 0)
            first = id;
        EXPECT_EQ(id, first) << "borrower " << i;
    }
    EXPECT_EQ(pool_->counts().attached, 1u);
    EXPECT_EQ(pool_->counts(file()).idle, 1u);
    EXPECT_EQ(pool_->counts(file()).lent, 0u);

    // The idle attachment still has the statement prepared, as the engine itself reports.
    Query kept(conn(),
               "select count(*) from mon$statements where mon$attachment_id = :a and "
               "mon$sql_text = :t");
    kept.setParam("a", first);
    kept.setParam("t", select);
    kept.open();
    EXPECT_EQ(kept.field(0).asInteger(), 1);
}

TEST_P(PoolTest, AWriteLeftOpenIsRolledBackBeforeTheNextBorrowerGetsTheAttachment) {
    auto writer = borrower();
    std::int64_t id = attachmentId(*writer);
    auto scope = std::make_unique<db::TransactionScope>(*writer);
    writer->execute("insert into ITEM values (1, 'meio')");
    writer->close();  // goes back halfway through its transaction

    auto next = borrower();
    ASSERT_EQ(attachmentId(*next), id);  // the same attachment
    EXPECT_EQ(scalar(*next, "select count(*) from ITEM"), "0");
    next->execute("insert into ITEM values (2, 'novo')");
    next->close();
    EXPECT_EQ(scalar(conn(), "select list(NOME_ITEM) from ITEM"), "novo");

    // The owner of the scope learns that its work was undone.
    EXPECT_THROW(scope->commit(), db::DbError);
    scope.reset();
    EXPECT_EQ(scalar(conn(), "select count(*) from ITEM"), "1");
}

TEST_P(PoolTest, TheCapMakesBorrowersWaitAndIdleAttachmentsClose) {
    db::PoolOptions o;
    o.maxPerDatabase = 2;
    o.borrowTimeout = 5s;
    o.idleTimeout = 300ms;
    pool(o);
    auto a = borrower();
    auto b = borrower();
    std::int64_t idA = attachmentId(*a);
    attachmentId(*b);

    // A third borrower waits until one comes back, and gets that one.
    auto third = std::async(std::launch::async, [&] {
        auto c = borrower();
        return attachmentId(*c);
    });
    EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout);
    a->close();
    EXPECT_EQ(third.get(), idA);
    EXPECT_EQ(pool_->counts().attached, 2u);
    b->close();
    EXPECT_EQ(pool_->counts(file()).idle, 2u);

    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pool_->counts(file()).idle > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pool_->counts(file()).idle, 0u);
}

// Borrowers past the cap are served in the order they came, and one arriving while others wait
// goes behind them, whatever the scheduler does with the woken threads.
TEST_P(PoolTest, WaitingBorrowersAreServedInTheirOrderOfArrival) {
    db::PoolOptions o;
    o.maxPerDatabase = 1;
    o.borrowTimeout = 20s;
    pool(o);
    auto holder = borrower();
    attachmentId(*holder);

    std::mutex m;
    std::vector<int> served;
    std::vector<std::future<void>> waiting;
    const auto waitFor = [&](std::size_t n) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pool_->counts().waiting < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(pool_->counts().waiting, n);
    };
    const int kBorrowers = 6;
    for (int i = 0; i < kBorrowers; ++i) {
        waiting.push_back(std::async(std::launch::async, [&, i] {
            auto c = borrower();
            attachmentId(*c);
            std::lock_guard lock(m);
            served.push_back(i);
        }));
        waitFor(static_cast<std::size_t>(i) + 1);
    }
    holder->close();
    for (auto& w : waiting)
        w.get();
    std::vector<int> inOrder(kBorrowers);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(served, inOrder);
    EXPECT_EQ(pool_->counts().attached, 1u);
    EXPECT_EQ(pool_->counts().waiting, 0u);
}

TEST_P(PoolTest, ABorrowerPastTheCapFailsAfterItsWait) {
    db::PoolOptions o;
    o.maxPerDatabase = 1;
    o.borrowTimeout = 200ms;
    pool(o);
    auto a = borrower();
    attachmentId(*a);
    auto b = borrower();
    try {
        attachmentId(*b);
        ADD_FAILURE() << "a second attachment past the cap";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("All 1 connections"), std::string::npos) << e.what();
    }
}

// A read scope still open when its connection goes back loses its transaction there, as a
// TransactionScope does; its later reads run on the attachment the connection borrows next.
TEST_P(PoolTest, AReadScopeLeftOpenEndsItsTransactionWhenTheAttachmentGoesBack) {
    auto reader = borrower();
    db::ReadScope reads(*reader);
    const std::int64_t id = attachmentId(*reader);
    const std::string tx = scalar(*reader, "select current_transaction from rdb$database");
    EXPECT_EQ(scalar(*reader, "select current_transaction from rdb$database"), tx);
    reader->close();

    auto next = borrower();
    ASSERT_EQ(attachmentId(*next), id);
    EXPECT_EQ(
        scalar(conn(), "select count(*) from mon$transactions where mon$transaction_id = " + tx),
        "0");
    EXPECT_EQ(scalar(*reader, "select count(*) from ITEM"), "0");
    EXPECT_NE(attachmentId(*reader), id);
}

// An attachment ended from the outside while idle is replaced at the next borrower's first
// statement; one ended while lent fails that borrower's next statement.
TEST_P(PoolTest, ADeadAttachmentIsReplacedOnlyBeforeTheFirstStatement) {
    auto kill = [&](std::int64_t id) {
        Query q(conn(), "delete from mon$attachments where mon$attachment_id = :a");
        q.setParam("a", id);
        q.exec();
    };
    // The same when the statements run in a transaction already started, which dies with them
    // (no transaction start then tells that the attachment is gone).
    enum class Mode { Alone, ReadScope, TransactionScope };
    for (const Mode mode : {Mode::Alone, Mode::ReadScope, Mode::TransactionScope}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::int64_t idle = attachmentId(*borrower());
        kill(idle);

        auto c = borrower();
        std::optional<db::ReadScope> reads;
        std::optional<db::TransactionScope> writes;
        if (mode == Mode::ReadScope)
            reads.emplace(*c);
        if (mode == Mode::TransactionScope)
            writes.emplace(*c);
        std::int64_t fresh = attachmentId(*c);  // no error: retried on a fresh attachment
        EXPECT_NE(fresh, idle);
        kill(fresh);
        try {
            attachmentId(*c);
            ADD_FAILURE() << "a statement on a dead attachment succeeded";
        } catch (const db::DbError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
        }
        c->close();
        EXPECT_EQ(pool_->counts(file()).idle, 0u);
        EXPECT_EQ(pool_->counts(file()).lent, 0u);
        EXPECT_EQ(scalar(*borrower(), "select count(*) from ITEM"), "0");
    }
}

TEST_P(PoolTest, DdlThroughThePoolReachesTheStatementsKeptOnOtherAttachments) {
    const std::string call = "select V from VERSAO";
    {
        auto a = borrower();
        auto b = borrower();
        EXPECT_EQ(scalar(*a, call), "1");
        EXPECT_EQ(scalar(*b, call), "1");
        EXPECT_EQ(scalar(*a, "select count(*) from ITEM"), "0");
    }
    {
        auto changer = borrower();
        changer->execute("alter procedure VERSAO returns (V integer) as begin V = 2; suspend; end");
        // A kept statement holds its table: dropping it must not wait for the idle attachment.
        changer->execute("drop table ITEM");
    }
    auto a = borrower();
    auto b = borrower();
    EXPECT_EQ(scalar(*a, call), "2");
    EXPECT_EQ(scalar(*b, call), "2");
}

TEST_P(PoolTest, DdlRenewsEveryAttachmentOfItsFile) {
    // As wide as the tables a calculation empties: what the engine keeps grows with the width.
    std::string columns;
    for (int i = 1; i <= 40; ++i)
        columns += ", VALOR" + std::to_string(i) + " decimal(18,6)";
    conn().execute("create table SERIE (ID_SERIE integer generated by default as identity" +
                   columns + ")");
    const std::string restart = "alter table SERIE alter column ID_SERIE restart";
    std::set<std::int64_t> before;
    {
        auto a = borrower();
        auto b = borrower();
        before = {attachmentId(*a), attachmentId(*b)};
    }
    ASSERT_EQ(pool_->counts(file()).idle, 2u);
    {
        auto changer = borrower();
        EXPECT_EQ(before.count(attachmentId(*changer)), 1u);
        changer->execute(restart);
        EXPECT_EQ(pool_->counts(file()).idle, 0u);  // the idle one closed at once
    }
    EXPECT_EQ(pool_->counts(file()).idle, 0u);  // the changer's was not kept either
    EXPECT_EQ(before.count(attachmentId(*borrower())), 0u);

    // The engine keeps memory on an attachment for every change of metadata it ran and every
    // statement it prepared on the changed table afterwards; renewed attachments do not pile
    // it up, however often a calculation restarts its identity.
    auto attachmentMemory = [&] {
        Query q(conn(),
                "select sum(m.mon$memory_used) from mon$attachments a join mon$memory_usage m "
                "on m.mon$stat_id = a.mon$stat_id where a.mon$attachment_id <> current_connection");
        q.open();
        return q.field(0).asInteger();
    };
    std::int64_t warm = 0;
    for (int round = 1; round <= 60; ++round) {
        auto c = borrower();
        c->execute(restart);
        c->execute("insert into SERIE default values");
        EXPECT_EQ(scalar(*c, "select max(ID_SERIE) from SERIE"), "1") << "round " << round;
        c->execute("delete from SERIE");
        c->close();
        if (round == 10)
            warm = attachmentMemory();
    }
    EXPECT_LT(attachmentMemory() - warm, 256 * 1024) << "after 10 rounds: " << warm << " bytes";
}

TEST_P(PoolTest, AKeptStatementOutgrownByAnOutsideChangeIsPreparedAgain) {
    const std::string read = "select NOME_ITEM from ITEM where ID_ITEM = 1";
    conn().execute("insert into ITEM values (1, 'curto')");
    EXPECT_EQ(scalar(*borrower(), read), "curto");

    // Another program widens the column and stores a longer text.
    auto outside = another();
    outside->execute("alter table ITEM alter NOME_ITEM type varchar(20)");
    outside->execute("update ITEM set NOME_ITEM = 'bem mais comprido' where ID_ITEM = 1");
    outside.reset();

    EXPECT_EQ(scalar(*borrower(), read), "bem mais comprido");
}

TEST_P(PoolTest, ReleasingOrHoldingAFileClosesItsAttachments) {
    auto lent = borrower();
    attachmentId(*lent);
    attachmentId(*borrower());  // one idle
    ASSERT_EQ(pool_->counts(file()).idle, 1u);

    EXPECT_EQ(pool_->releaseDatabase(file()), 1u);  // one still lent
    EXPECT_EQ(pool_->counts(file()).idle, 0u);
    lent->close();  // borrowed before the release: closed, not kept
    EXPECT_EQ(pool_->counts(file()).idle, 0u);

    // A hold waits for the lent attachment, and borrowers wait for the hold.
    lent = borrower();
    attachmentId(*lent);
    auto giveBack = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        lent->close();
    });
    std::optional<db::ConnectionPool::DatabaseHold> hold(pool_->holdDatabase(file(), 10s));
    giveBack.get();
    EXPECT_EQ(pool_->counts(file()).idle + pool_->counts(file()).lent, 0u);
    auto waiting = std::async(std::launch::async, [&] {
        auto c = borrower();
        return scalar(*c, "select count(*) from ITEM");
    });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    hold.reset();
    EXPECT_EQ(waiting.get(), "0");

    // A hold that cannot get every attachment back says so and holds nothing.
    auto stays = borrower();
    attachmentId(*stays);
    try {
        auto never = pool_->holdDatabase(file(), 100ms);
        ADD_FAILURE() << "held while an attachment was lent";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(file()), std::string::npos) << e.what();
    }
    EXPECT_EQ(scalar(*borrower(), "select count(*) from ITEM"), "0");
}

TEST_P(PoolTest, SwitchedOffEveryAttachmentClosesWhenGivenBack) {
    db::PoolOptions o;
    o.enabled = false;
    pool(o);
    std::int64_t first = attachmentId(*borrower());
    std::int64_t second = attachmentId(*borrower());
    EXPECT_NE(first, second);
    EXPECT_EQ(pool_->counts().attached, 2u);
    EXPECT_EQ(pool_->counts(file()).idle, 0u);
}

TARVENTO_BOTH_ENGINES(PoolTest);

}  // namespace
}  // namespace tarvento::test
