#pragma once
// Internal to the access layer: the connection's state, prepared statements and the codec that
// moves values in and out of Firebird message buffers.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/charset.h"
#include "db/connection.h"
#include "db/fb.h"
#include "db/pool.h"
#include "db/value.h"

namespace tarvento::db {

// One column or parameter of a message, as Firebird describes it.
struct ColumnDesc {
    std::string name;      // alias
    std::string relation;  // origin table
    std::string origin;    // origin column
    unsigned sqlType = 0;  // without the nullable bit
    int subType = 0;
    unsigned length = 0;  // bytes in the message
    int scale = 0;        // Firebird's (negative) scale
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    FieldType kind = FieldType::Unknown;
    int size = 0;       // characters for text, bytes otherwise
    int blobSlot = -1;  // index into a row's blob contents, -1 when not a blob
    // The set this column's text travels in when it is not UTF-8 (null for UTF-8 text, octets
    // and every other type): decode and encode convert between it and UTF-8.
    const Charset* text = nullptr;
};

// The columns of a message. `transport` is the connection's text set (null when UTF-8): names
// arrive in it, and so does the text of every column except octets.
std::vector<ColumnDesc> describe(Firebird::IMessageMetadata* meta, const Charset* transport);

// A message buffer large enough and aligned for any column type.
using Buffer = std::vector<std::uint64_t>;
inline std::uint8_t* bytes(Buffer& b) {
    return reinterpret_cast<std::uint8_t*>(b.data());
}
inline const std::uint8_t* bytes(const Buffer& b) {
    return reinterpret_cast<const std::uint8_t*>(b.data());
}
inline Buffer makeBuffer(unsigned length) {
    return Buffer((length + 7) / 8 + 1, 0);
}

// Decodes a column of a message. Blob columns decode from `blob` (their content), not the id.
Value decode(const ColumnDesc& c, const std::uint8_t* msg, const std::string* blob);
bool isNullIn(const ColumnDesc& c, const std::uint8_t* msg);

// Encodes a value into a column of a message, converting it to the column's type the way the
// database stores it. For blob columns the content goes to *blob and the id is left alone.
void encode(const ColumnDesc& c, std::uint8_t* msg, const Value& v, std::string* blob);

// Reads a whole blob.
std::string readBlob(Firebird::IAttachment* att, Firebird::ITransaction* tx, const ISC_QUAD& id);
ISC_QUAD writeBlob(Firebird::IAttachment* att, Firebird::ITransaction* tx, std::string_view data,
                   bool text);

// Statement text with ":name" parameters replaced by "?"; names in order of appearance.
struct TranslatedSql {
    std::string text;
    std::vector<std::string> paramNames;  // upper case
};
TranslatedSql translateNamedParams(std::string_view sql);

// The first table named after the first top-level FROM, upper case unless quoted.
std::string firstFromTable(std::string_view sql);

struct Prepared {
    fb::StatementPtr stmt;
    fb::MetadataPtr inMeta;
    fb::MetadataPtr outMeta;
    std::vector<ColumnDesc> inCols;
    std::vector<ColumnDesc> outCols;
    unsigned inLength = 0;
    unsigned outLength = 0;
    unsigned type = 0;  // isc_info_sql_stmt_*
    std::vector<std::string> paramNames;
    bool busy = false;  // an open cursor uses it
};

// A transaction for one statement: the active scope's (not owned) or a fresh one (owned).
struct TxHandle {
    Firebird::ITransaction* tx = nullptr;
    fb::TransactionPtr owned;
};

struct TableInfo {
    std::vector<std::string> primaryKey;
};

using StatementCache = std::unordered_map<std::string, std::shared_ptr<Prepared>>;

struct PoolEntry;  // one key's attachments inside a pool (pool.cpp)

// A connection's tie to the pool attachment it borrowed.
struct PoolLease {
    PoolEntry* entry = nullptr;    // lives as long as the pool's state
    std::uint64_t epoch = 0;       // the file's release epoch when borrowed
    std::uint64_t generation = 0;  // the file's metadata the kept statements were prepared under
    bool untested = false;         // a kept attachment on which nothing has run yet
};

struct Connection::Impl {
    fb::AttachmentPtr attachment;
    // The set text travels in, named by the CharacterSet parameter; null when it is UTF-8.
    const Charset* charset = nullptr;
    fb::TransactionPtr scopeTx;
    int scopeDepth = 0;
    bool explicitTx = false;        // scopeTx belongs to a Transaction: never committed implicitly
    std::uint64_t scopeSerial = 0;  // changes when a pool takes the scope's transaction away
    CommitBound scopeBound;         // of a TransactionScope; a Transaction has none
    int scopeWrites = 0;            // write statements since the scope last committed
    std::chrono::steady_clock::time_point scopeFirstWrite;
    // A ReadScope's shared read-only transaction, started by its first read; readDepth counts
    // the ReadScopes alive on the connection (they outlive the attachment, the transaction not).
    fb::TransactionPtr readTx;
    int readDepth = 0;
    StatementCache statements;
    std::map<std::string, TableInfo> tables;

    std::shared_ptr<ConnectionPool::State> pool;  // where attachments are borrowed, if anywhere
    std::optional<PoolLease> lease;               // while one is borrowed
    const Prepared* reused = nullptr;             // the kept statement the running statement took

    // Runs one statement: `attempt` prepares and executes it. It runs once more when the first
    // try failed in a way a fresh try mends (see db/pool.h): a kept attachment found dead before
    // anything ran on it, or a kept statement that a change of metadata made stale.
    template <class Attempt>
    void run(Attempt&& attempt) {
        for (bool retried = false;; retried = true) {
            reused = nullptr;
            try {
                attempt();
                if (lease)
                    lease->untested = false;
                return;
            } catch (const DbError& e) {
                if (retried || !retryAfter(e)) {
                    if (lease)
                        lease->untested = false;
                    throw;
                }
            }
        }
    }
    bool retryAfter(const DbError& e);  // forgets what failed when a fresh try may mend it

    // Attaches when not attached; throws DbError with Firebird's message.
    Firebird::IAttachment* ensureOpen(const ConnectionParams& params);
    void drop() noexcept;  // forgets statements and the attachment (without a round trip)

    // A transaction for one statement. In a scope: the scope's, first committing what the scope
    // wrote when the next statement would go past its bound.
    TxHandle begin(bool readOnly);
    void finish(TxHandle& h);            // commits an owned transaction
    void abandon(TxHandle& h) noexcept;  // rolls back an owned transaction
    // Commits the scope's transaction; a failed commit forgets it (and a lost attachment).
    void commitScope();
    // Ends a ReadScope's transaction, if one is running; nothing it read is lost by ending it.
    void endRead() noexcept;

    // A prepared statement for the text; reuses the cached one unless it is busy.
    std::shared_ptr<Prepared> prepare(const ConnectionParams& params, const TranslatedSql& sql);

    // Call from a catch block around a statement: drops a lost attachment, then rethrows; when
    // the attachment turns out to have been lost, the error that says so takes the place of
    // the statement's own.
    [[noreturn]] void fail();
    void throwIfLost();  // after a statement's error: the lost attachment's error, if it was

    // Call from a catch block around a write: true when it failed on an update conflict with a
    // transaction that is no longer running, so that running it again can succeed.
    bool conflictWithEndedTransaction() noexcept;
    // Call from a catch block around a statement run in a read-only transaction: true when the
    // engine refused it because it writes.
    bool refusedAsReadOnly() noexcept;
    // Whether transaction `id` of the database is still running (true when that cannot be told).
    bool transactionRunning(std::int64_t id) noexcept;

    const TableInfo& tableInfo(Connection& owner, const std::string& table);
};

// The pool's side of a connection's life (pool.cpp).
namespace pool {
// Lends a kept attachment (true), or reserves a place for a fresh one the caller makes (false).
// Throws DbError when none is free within the borrow time-out.
bool lend(Connection::Impl& impl, const ConnectionParams& params);
void attached(Connection::Impl& impl) noexcept;  // the caller made a fresh attachment
void giveBack(Connection::Impl& impl) noexcept;  // rolls back what is open, keeps or closes
void refresh(Connection::Impl& impl);            // forgets statements made stale by DDL
void metadataChanging(Connection::Impl& impl);   // around a DDL statement run through impl
void lost(Connection::Impl& impl) noexcept;      // the attachment died: so did the idle ones
}  // namespace pool

}  // namespace tarvento::db
