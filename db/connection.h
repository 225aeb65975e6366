#pragma once
// A connection to one Firebird database, configured by a list of "Key=Value" parameters:
//   DriverID (FB), CharacterSet, User_Name, Password, Server, Port, Database.
// An empty Server opens the file with the embedded engine inside this process; a server name
// connects over TCP. The connection opens itself at the first statement when it is closed (or
// was lost), so a failed open surfaces at the next statement with Firebird's own message.
// Never prompts: a wrong password is an error like any other.
//
// Every statement commits on its own unless a TransactionScope or a Transaction is active on the
// connection. Statements stay prepared for reuse by their text, up to 256 of them per
// connection. A Connection belongs to one thread at a time.
//
// A connection given a ConnectionPool (db/pool.h) borrows its attachment from the pool at the
// first statement and gives it back at close(); a transaction still open then is rolled back,
// whether a scope or a Transaction began it.
//
// Writers that overlap: a write (Query::exec, Query::post, Connection::execute) that meets a row
// another transaction has changed waits for that transaction to end. When it ended by
// committing, Firebird fails the statement with "update conflicts with concurrent update" and
// undoes that statement alone; the layer then runs the statement again, at most
// kConflictRetries times, in the same transaction, so the write lands on the committed row as
// it would have after a short wait. A conflict with a transaction that is still running (a
// deadlock) is not run again: it fails with the engine's message.

#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"

namespace tarvento::db {

class ConnectionPool;

// How many times a write that failed on an update conflict with a transaction that has since
// ended is run again before its error is reported.
inline constexpr int kConflictRetries = 5;

class ConnectionParams {
  public:
    ConnectionParams() = default;
    ConnectionParams(std::initializer_list<std::pair<std::string, std::string>> items);

    // Adds "Key=Value" text (the form the configuration uses) or a key and value.
    void add(std::string_view keyEqualsValue);
    void set(std::string_view key, std::string value);  // replaces or adds; keys ignore case
    std::string get(std::string_view key) const;        // empty when absent
    bool has(std::string_view key) const;
    void clear() { items_.clear(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

    // The Firebird connection string: "path", "server:path" or "server/port:path".
    std::string connectionString() const;

  private:
    std::vector<std::pair<std::string, std::string>> items_;
};

struct CreateOptions {
    int pageSize = 8192;
    bool forcedWrites = true;
    std::string defaultCharacterSet = "WIN1252";
};

class Connection {
  public:
    Connection();
    explicit Connection(ConnectionParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Changing the parameters of an open connection takes effect at the next open.
    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }

    // Borrows attachments from `pool` from now on (null: attaches on its own). Closes first.
    void usePool(std::shared_ptr<ConnectionPool> pool);

    void open();              // throws DbError with Firebird's message
    bool tryOpen() noexcept;  // false on failure; the next statement tries again
    void close() noexcept;
    bool connected() const;

    // Runs one statement that returns no rows, committed on its own (or in the active scope).
    // Returns the number of rows it changed.
    std::int64_t execute(std::string_view sql);

    // Creates a database file described by params (Database, optional Server/Port, user,
    // password) and leaves it closed. Throws DbError when the file exists or cannot be made.
    static void createDatabase(const ConnectionParams& params, const CreateOptions& options = {});
    // Drops the database the params name (it must not be open anywhere else).
    static void dropDatabase(const ConnectionParams& params);

    struct Impl;
    Impl& impl();  // for the layer's own statements

  private:
    friend class TransactionScope;
    friend class ReadScope;
    friend class Transaction;
    ConnectionParams params_;
    std::unique_ptr<Impl> impl_;
};

// How long a TransactionScope may keep its writes uncommitted. A row a write changes stays
// locked against other writers until it is committed, so a scope that wrote for a whole long
// operation would make every other writer of those rows wait for its end and then fail. Before
// a statement that would go past either bound, the scope commits what it has written and goes
// on in the same transaction context (open cursors stay open).
struct CommitBound {
    int writes = 300;                         // write statements since the last commit
    std::chrono::milliseconds interval{200};  // time since the first write not yet committed

    // Never commits before the scope ends (for a scope that must see its writes as one unit
    // while it runs, and holds few rows).
    static constexpr CommitBound none() { return {INT_MAX, std::chrono::hours(24 * 365)}; }
};

// While a scope is alive, every statement and post on its connection runs in its transaction,
// committed at least as often as its CommitBound asks and when the outermost scope ends,
// whether it ends normally or by an exception: an operation that stops on an error leaves
// exactly the rows it had posted, as if every statement had committed on its own, without a
// disk flush per row. Scopes nest; inner scopes join the outer transaction and its bound. A scope
// opened inside a Transaction joins it and commits nothing, part-way or at its end.
class TransactionScope {
  public:
    explicit TransactionScope(Connection& connection, CommitBound bound = {});
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    // Commits now and reports a failure of the commit; the destructor then does nothing. Also
    // fails when the connection went back to its pool while the scope was open (its
    // transaction was rolled back then).
    void commit();

  private:
    Connection& connection_;
    std::uint64_t serial_ = 0;
    bool done_ = false;
};

// While a read scope is alive, the statements on its connection that only read share one
// read-only transaction, started by the first of them and ended with the outermost scope,
// instead of starting and ending one each. Read committed, as each of them is on its own: every
// statement sees what was committed when it started, so what it reads is the same either way.
// Writes, and everything inside a TransactionScope or a Transaction, run as they would without
// it. Scopes nest. For operations that read several times; a query that streams its rows
// must be closed before the outermost scope ends, which ends the transaction under it.
class ReadScope {
  public:
    explicit ReadScope(Connection& connection);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    Connection& connection_;
};

// A transaction whose end is the caller's own decision, for work that must commit at points it
// chooses and undo what is uncommitted when it fails. While it is alive every statement and post
// on its connection runs in it (a TransactionScope opened meanwhile joins it). It never commits
// by itself: not part-way through, not when it is destroyed; destroying it, or closing the
// connection, before commit() rolls back.
class Transaction {
  public:
    // Starts the transaction, opening the connection when it is closed. Throws std::logic_error
    // when a scope or transaction is already active on the connection (its commit points would
    // not be this one's), DbError when the connection cannot be opened.
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits and ends the transaction. Throws DbError when the commit fails (the changes are
    // then lost) or when the transaction has already ended.
    void commit();
    // Undoes everything and ends the transaction; does nothing when it has already ended.
    void rollback() noexcept;

  private:
    bool ownsActive() const;
    Connection& connection_;
    void* tx_ = nullptr;  // the engine's transaction while this one is active
};

}  // namespace tarvento::db
