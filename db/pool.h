#pragma once
// Attachments kept between requests. Attaching to a database file and preparing the same few
// statements again cost far more than most requests themselves, so a Connection given a pool
// borrows an attachment at its first statement, together with the statements prepared on it
// before, and gives it back when it closes.
//
// Nothing of one borrower reaches the next but the attachment and its prepared statements:
// before an attachment goes back, a transaction still open on it is rolled back, and an
// attachment with a cursor still open is closed instead of kept.
//
// Attachments are shared only between borrowers whose connection parameters are all the same
// (database, server, port, user, password, character set): one set of parameters is one key.
// Per key, at most `maxPerDatabase` attachments are open at once, idle or lent; a borrower
// beyond that waits for one to come back, at most `borrowTimeout`, then fails. Idle attachments
// close after `idleTimeout`.
//
// Dead attachments: a kept attachment that fails as lost (the Firebird server restarted, the
// database was shut down) is dropped with every idle one of its key. A borrower whose first
// statement found it so runs that statement again once on a fresh attachment; a later
// statement answers the error, since what ran before it is gone.
//
// Metadata: a DDL statement run through a pooled connection renews every attachment of that
// database file: idle ones close at once (a kept statement holds the objects it uses, which the
// DDL may need to drop or change), lent ones forget their statements at their next statement
// and close when given back. Attachments kept across DDL would grow: the engine holds memory
// for every change of metadata an attachment ran or prepared statements against, until it
// detaches. A kept statement that fails as a change of metadata made by another program would
// make it fail (a conversion or truncation error) is prepared again and run once more.
//
// Switched off (`enabled` false), every attachment closes when it is given back and no limit
// applies, as without a pool; releasing and holding a database file work the same.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tarvento::db {

struct PoolOptions {
    bool enabled = true;
    // The engine serves short requests best with a few attachments per core at work; more only
    // add contention (measured on two cores: 8 served about 40 % more requests than 20).
    std::size_t maxPerDatabase = 8;
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds borrowTimeout{30'000};
};

class ConnectionPool {
  public:
    explicit ConnectionPool(PoolOptions options = {});
    // Closes the idle attachments. Lent ones stay usable and close when given back.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const PoolOptions& options() const;

    // Releasing one database file, for work that needs the file closed (copying or deleting a
    // customer database). `databaseFile` is the "Database" parameter the connections use (a
    // path; compared after removing "." and ".." steps), whatever server, user or character set
    // they reach it with.

    // Closes every idle attachment of the file now and every lent one when it is given back.
    // Returns at once, with the number of attachments still lent.
    std::size_t releaseDatabase(const std::string& databaseFile);

    // While a hold lives, no attachment of its file is open in this pool and borrowers of the
    // file wait (at most their borrow time-out) instead of attaching.
    class DatabaseHold {
      public:
        DatabaseHold(DatabaseHold&& other) noexcept;
        DatabaseHold& operator=(DatabaseHold&&) = delete;
        ~DatabaseHold();  // lets borrowers attach again

      private:
        friend class ConnectionPool;
        struct Impl;
        explicit DatabaseHold(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl_;
    };

    // Releases the file and holds it: closes its idle attachments, then waits at most `wait`
    // for the lent ones to come back. Throws DbError naming the file when some are still lent
    // after the wait (nothing stays held then). A caller must not have the file attached itself
    // through this pool, or it waits for itself.
    [[nodiscard]] DatabaseHold holdDatabase(const std::string& databaseFile,
                                            std::chrono::milliseconds wait);

    // What the pool holds, for monitoring and tests.
    struct Counts {
        std::size_t idle = 0;      // kept, waiting for a borrower
        std::size_t lent = 0;      // borrowed now
        std::size_t attached = 0;  // attachments made since the pool began
        std::size_t waiting = 0;   // borrowers waiting for an attachment
    };
    Counts counts() const;
    Counts counts(const std::string& databaseFile) const;

    struct State;

  private:
    friend class Connection;
    std::shared_ptr<State> state_;
};

}  // namespace tarvento::db
