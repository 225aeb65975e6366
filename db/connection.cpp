#include "db/connection.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "db/internal.h"
#include "db/query.h"

// Builds with AddressSanitizer: the leak checker of GCC 12 follows the dynamic thread-local
// blocks of loaded modules (the Firebird engine and its plugins) by a guess about glibc's block
// header, and that guess reads garbage for a block that happens to sit 16 bytes past a page
// boundary: the checker then crashes at exit ("Tracer caught signal 11") depending only on
// where the allocator put the block. Those blocks belong to the engine, whose allocations the
// leak checker is told to ignore anyway, so they are not followed. Defined here because every
// program that opens a database links this file; the environment's ASAN_OPTIONS still apply.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace tarvento::db {

using namespace Firebird;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The character set text travels in: the one the CharacterSet parameter names, so that columns
// declared without a set (NONE), which hold bytes in the client's set, read and write as the
// clients that wrote them expect; the engine converts the columns of declared sets into it.
// Text inside the server is UTF-8: the access layer converts (Charset). With no set named, or
// UTF-8, text travels as UTF-8.
std::string transportCharset(const ConnectionParams& params) {
    const Charset* set = Charset::forConnection(params.get("CharacterSet"));
    return set ? set->name() : "UTF8";
}

// How many prepared statements a connection keeps for reuse.
constexpr std::size_t kPreparedStatementLimit = 256;

fb::XpbPtr buildDpb(const ConnectionParams& params, bool create, const CreateOptions* options) {
    fb::Status st;
    fb::XpbPtr dpb(fb::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    std::string user = params.get("User_Name");
    std::string password = params.get("Password");
    if (!user.empty())
        dpb->insertString(&st, isc_dpb_user_name, user.c_str());
    if (!password.empty())
        dpb->insertString(&st, isc_dpb_password, password.c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, transportCharset(params).c_str());
    if (create && options) {
        dpb->insertInt(&st, isc_dpb_page_size, options->pageSize);
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertString(&st, isc_dpb_set_db_charset, options->defaultCharacterSet.c_str());
        dpb->insertInt(&st, isc_dpb_force_write, options->forcedWrites ? 1 : 0);
    }
    return dpb;
}

void checkDriver(const ConnectionParams& params) {
    std::string driver = params.get("DriverID");
    if (!driver.empty() && !equalsIgnoreCase(driver, "FB"))
        throw DbError("Unsupported DriverID '" + driver + "': only FB (Firebird) is available");
    if (params.get("Database").empty())
        throw DbError("No database was configured for the connection");
}

}  // namespace

// ---------------------------------------------------------------- ConnectionParams

ConnectionParams::ConnectionParams(
    std::initializer_list<std::pair<std::string, std::string>> items) {
    for (const auto& [k, v] : items)
        set(k, v);
}

void ConnectionParams::add(std::string_view keyEqualsValue) {
    auto eq = keyEqualsValue.find('=');
    if (eq == std::string_view::npos) {
        set(keyEqualsValue, "");
    } else {
        set(keyEqualsValue.substr(0, eq), std::string(keyEqualsValue.substr(eq + 1)));
    }
}

void ConnectionParams::set(std::string_view key, std::string value) {
    for (auto& item : items_) {
        if (equalsIgnoreCase(item.first, key)) {
            item.second = std::move(value);
            return;
        }
    }
    items_.emplace_back(std::string(key), std::move(value));
}

std::string ConnectionParams::get(std::string_view key) const {
    for (const auto& item : items_)
        if (equalsIgnoreCase(item.first, key))
            return item.second;
    return {};
}

bool ConnectionParams::has(std::string_view key) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const auto& item) { return equalsIgnoreCase(item.first, key); });
}

std::string ConnectionParams::connectionString() const {
    std::string server = get("Server");
    std::string database = get("Database");
    if (server.empty())
        return database;
    std::string port = get("Port");
    if (!port.empty() && port != "0")
        return server + "/" + port + ":" + database;
    return server + ":" + database;
}

// ---------------------------------------------------------------- Connection::Impl

IAttachment* Connection::Impl::ensureOpen(const ConnectionParams& params) {
    if (attachment)
        return attachment.get();
    checkDriver(params);
    charset = Charset::forConnection(params.get("CharacterSet"));
    if (pool && pool::lend(*this, params))
        return attachment.get();
    try {
        fb::Status st;
        fb::XpbPtr dpb = buildDpb(params, false, nullptr);
        std::string target = params.connectionString();
        attachment.reset(fb::provider()->attachDatabase(
            &st, target.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    } catch (...) {
        fb::rethrow();
    }
    if (pool)
        pool::attached(*this);
    return attachment.get();
}

void Connection::Impl::drop() noexcept {
    for (auto& [text, prepared] : statements) {
        // After a lost attachment the handles are dead: release without a round trip.
        if (prepared->stmt)
            prepared->stmt.release()->release();
    }
    statements.clear();
    tables.clear();
    if (scopeTx)
        scopeTx.release()->release();
    if (readTx)
        readTx.release()->release();
    // The transaction died with the attachment: statements that follow run on their own.
    scopeDepth = 0;
    explicitTx = false;
    if (attachment)
        attachment.release()->release();
    if (pool)
        pool::lost(*this);
}

TxHandle Connection::Impl::begin(bool readOnly) {
    TxHandle h;
    if (scopeTx) {
        // A Transaction commits only where its owner says; a scope commits as its bound asks.
        if (explicitTx) {
            h.tx = scopeTx.get();
            return h;
        }
        const auto now = std::chrono::steady_clock::now();
        if (scopeWrites > 0 &&
            (scopeWrites >= scopeBound.writes || now - scopeFirstWrite >= scopeBound.interval)) {
            try {
                fb::commitRetaining(scopeTx.get());
            } catch (const DbError& e) {
                if (e.connectionLost())
                    drop();
                throw;
            }
            scopeWrites = 0;
        }
        if (!readOnly) {
            if (scopeWrites == 0)
                scopeFirstWrite = now;
            ++scopeWrites;
        }
        h.tx = scopeTx.get();
        return h;
    }
    // Read committed, record versions, waiting at most 30 s for a lock held by another
    // transaction rather than failing at once or hanging for ever.
    static const unsigned char tpbWrite[] = {isc_tpb_version3,
                                             isc_tpb_write,
                                             isc_tpb_read_committed,
                                             isc_tpb_rec_version,
                                             isc_tpb_wait,
                                             isc_tpb_lock_timeout,
                                             1,
                                             30};
    static const unsigned char tpbRead[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version};
    // In a read scope, reads share its transaction: read committed, so each statement still
    // sees what was committed when it started, as it would in a transaction of its own.
    const bool shared = readOnly && readDepth > 0;
    if (shared && readTx) {
        h.tx = readTx.get();
        return h;
    }
    try {
        fb::Status st;
        if (readOnly)
            h.owned.reset(attachment->startTransaction(&st, sizeof tpbRead, tpbRead));
        else
            h.owned.reset(attachment->startTransaction(&st, sizeof tpbWrite, tpbWrite));
    } catch (...) {
        fail();
    }
    if (shared)
        readTx = std::move(h.owned);  // the scope's now, ended with it
    h.tx = shared ? readTx.get() : h.owned.get();
    return h;
}

void Connection::Impl::finish(TxHandle& h) {
    if (!h.owned)
        return;
    try {
        fb::commit(h.owned);
    } catch (const DbError& e) {
        if (e.connectionLost())
            drop();
        throw;
    }
}

void Connection::Impl::commitScope() {
    try {
        fb::commit(scopeTx);
    } catch (const DbError& e) {
        scopeTx.reset();
        if (e.connectionLost())
            drop();
        throw;
    }
}

void Connection::Impl::endRead() noexcept {
    // Rolling back a read-only transaction undoes nothing and, unlike a commit, cannot fail.
    fb::rollback(readTx);
}

void Connection::Impl::abandon(TxHandle& h) noexcept {
    fb::rollback(h.owned);
}

std::shared_ptr<Prepared> Connection::Impl::prepare(const ConnectionParams& params,
                                                    const TranslatedSql& sql) {
    ensureOpen(params);
    if (lease)
        pool::refresh(*this);
    auto found = statements.find(sql.text);
    if (found != statements.end() && !found->second->busy) {
        reused = found->second.get();
        return found->second;
    }

    // The statement's text, names and literals included, travels in the connection's set.
    const std::string text = charset ? charset->fromUtf8(sql.text, "The statement") : sql.text;
    auto p = std::make_shared<Prepared>();
    TxHandle h = begin(true);
    try {
        fb::Status st;
        p->stmt.reset(attachment->prepare(&st, h.tx, 0, text.c_str(), SQL_DIALECT_V6,
                                          IStatement::PREPARE_PREFETCH_METADATA));
        p->type = p->stmt->getType(&st);
        p->inMeta.reset(p->stmt->getInputMetadata(&st));
        p->outMeta.reset(p->stmt->getOutputMetadata(&st));
        p->inLength = p->inMeta->getMessageLength(&st);
        p->outLength = p->outMeta->getMessageLength(&st);
    } catch (...) {
        abandon(h);
        fail();
    }
    abandon(h);  // preparing changes nothing
    p->inCols = describe(p->inMeta.get(), charset);
    p->outCols = describe(p->outMeta.get(), charset);
    p->paramNames = sql.paramNames;
    if (found == statements.end()) {
        // Statements whose text carries their values (one per row of a batch) would otherwise
        // stay prepared, in the engine as well, until the connection closes: past the bound the
        // cache starts again. A query still using a statement keeps it alive.
        if (statements.size() >= kPreparedStatementLimit)
            statements.clear();
        statements.emplace(sql.text, p);
    }
    return p;
}

void Connection::Impl::fail() {
    try {
        fb::rethrow(charset);
    } catch (const DbError& e) {
        if (e.connectionLost())
            drop();
        else if (attachment)
            throwIfLost();
        throw;
    }
}

bool Connection::Impl::conflictWithEndedTransaction() noexcept {
    try {
        fb::rethrow();
    } catch (const DbError& e) {
        return e.updateConflict() && attachment &&
               (e.concurrentTransaction() == 0 || !transactionRunning(e.concurrentTransaction()));
    } catch (...) {
    }
    return false;
}

void Connection::Impl::throwIfLost() {
    // An attachment ended from outside (deleted from MON$ATTACHMENTS, its database shut down)
    // can first show over the network as an unrelated error of the next statement, such as
    // "Attempt to reopen an open cursor": the client library sends the close of the previous
    // cursor with it, and the refusal of that close is not reported. Within a transaction
    // already started nothing else asks the server first. A failed statement is rare enough
    // to afford asking whether the attachment still lives.
    try {
        fb::Status st;
        attachment->ping(&st);
    } catch (...) {
        try {
            fb::rethrow(charset);
        } catch (const DbError& lost) {
            if (!lost.connectionLost())
                return;
            drop();
            throw;
        }
    }
}

bool Connection::Impl::refusedAsReadOnly() noexcept {
    try {
        fb::rethrow();
    } catch (const DbError& e) {
        return e.gdsCode() == isc_read_only_trans;
    } catch (...) {
    }
    return false;
}

bool Connection::Impl::transactionRunning(std::int64_t id) noexcept {
    // The database's list of running transactions: one item per transaction, each a 2-byte
    // length and the number in that many little-endian bytes.
    static const unsigned char items[] = {isc_info_active_transactions, isc_info_end};
    std::vector<unsigned char> buffer(8192);
    try {
        for (;;) {
            fb::Status st;
            attachment->getInfo(&st, sizeof items, items, static_cast<unsigned>(buffer.size()),
                                buffer.data());
            auto number = [&](std::size_t at, std::size_t length) {
                std::uint64_t v = 0;
                for (std::size_t k = length; k-- > 0;)
                    v = (v << 8) | buffer[at + k];
                return v;
            };
            std::size_t at = 0;
            while (at + 3 <= buffer.size() && buffer[at] != isc_info_end) {
                const unsigned char item = buffer[at];
                if (item == isc_info_truncated)
                    break;
                const std::size_t length = number(at + 1, 2);
                if (at + 3 + length > buffer.size())
                    break;
                if (item == isc_info_active_transactions &&
                    number(at + 3, length) == static_cast<std::uint64_t>(id))
                    return true;
                at += 3 + length;
            }
            if (at < buffer.size() && buffer[at] == isc_info_end)
                return false;
            if (buffer.size() >= (1u << 24))
                return true;
            buffer.assign(buffer.size() * 4, 0);  // truncated: ask again with more room
        }
    } catch (...) {
        return true;
    }
}

const TableInfo& Connection::Impl::tableInfo(Connection& owner, const std::string& table) {
    auto found = tables.find(table);
    if (found != tables.end())
        return found->second;
    TableInfo info;
    Query pk(owner,
             "select s.rdb$field_name from rdb$relation_constraints c "
             "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
             "where c.rdb$relation_name = :t and c.rdb$constraint_type = 'PRIMARY KEY' "
             "order by s.rdb$field_position");
    pk.setParam("t", table);
    pk.open();
    for (; !pk.eof(); pk.next())
        info.primaryKey.push_back(pk.field(0).asString());
    return tables.emplace(table, std::move(info)).first->second;
}

// ---------------------------------------------------------------- Connection

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::Connection(ConnectionParams params)
    : params_(std::move(params)), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
    close();
}

Connection::Impl& Connection::impl() {
    return *impl_;
}

void Connection::open() {
    impl_->ensureOpen(params_);
}

bool Connection::tryOpen() noexcept {
    try {
        open();
        return true;
    } catch (...) {
        return false;
    }
}

void Connection::usePool(std::shared_ptr<ConnectionPool> pool) {
    close();
    impl_->pool = pool ? pool->state_ : nullptr;
}

void Connection::close() noexcept {
    if (impl_->pool) {
        pool::giveBack(*impl_);
        return;
    }
    if (!impl_->attachment)
        return;
    impl_->statements.clear();  // frees every prepared statement before the detach
    impl_->tables.clear();
    impl_->endRead();
    if (impl_->scopeTx) {
        try {
            if (impl_->explicitTx)
                fb::rollback(impl_->scopeTx);
            else
                fb::commit(impl_->scopeTx);
        } catch (...) {
            impl_->scopeTx.reset();
        }
        impl_->scopeDepth = 0;
        impl_->explicitTx = false;
    }
    impl_->attachment.reset();
}

bool Connection::connected() const {
    return static_cast<bool>(impl_->attachment);
}

std::int64_t Connection::execute(std::string_view sql) {
    Query q(*this, std::string(sql));
    return q.exec();
}

void Connection::createDatabase(const ConnectionParams& params, const CreateOptions& options) {
    checkDriver(params);
    try {
        fb::Status st;
        fb::XpbPtr dpb = buildDpb(params, true, &options);
        std::string target = params.connectionString();
        fb::AttachmentPtr att(fb::provider()->createDatabase(
            &st, target.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    } catch (...) {
        fb::rethrow();
    }
}

void Connection::dropDatabase(const ConnectionParams& params) {
    checkDriver(params);
    try {
        fb::Status st;
        fb::XpbPtr dpb = buildDpb(params, false, nullptr);
        std::string target = params.connectionString();
        fb::AttachmentPtr att(fb::provider()->attachDatabase(
            &st, target.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        att->dropDatabase(&st);
        (void)att.release();  // a successful drop releases the attachment
    } catch (...) {
        fb::rethrow();
    }
}

// ---------------------------------------------------------------- TransactionScope

TransactionScope::TransactionScope(Connection& connection, CommitBound bound)
    : connection_(connection) {
    auto& impl = connection_.impl();
    if (impl.scopeDepth == 0) {
        impl.run([&] {
            impl.ensureOpen(connection_.params());
            TxHandle h = impl.begin(false);
            impl.scopeTx = std::move(h.owned);
        });
        impl.scopeBound = bound;
        impl.scopeWrites = 0;
    }
    ++impl.scopeDepth;
    serial_ = impl.scopeSerial;
}

void TransactionScope::commit() {
    if (done_)
        return;
    done_ = true;
    auto& impl = connection_.impl();
    if (serial_ != impl.scopeSerial)
        throw DbError(
            "The transaction was rolled back: its connection was given back before the "
            "transaction ended");
    if (--impl.scopeDepth > 0)
        return;
    impl.scopeDepth = 0;
    impl.commitScope();
}

TransactionScope::~TransactionScope() {
    try {
        commit();
    } catch (...) {
        // A commit that fails while the scope unwinds cannot be reported from a destructor;
        // callers that must know call commit() themselves.
    }
}

// ---------------------------------------------------------------- ReadScope

ReadScope::ReadScope(Connection& connection) : connection_(connection) {
    ++connection_.impl().readDepth;
}

ReadScope::~ReadScope() {
    auto& impl = connection_.impl();
    if (--impl.readDepth == 0)
        impl.endRead();
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& connection) : connection_(connection) {
    auto& impl = connection_.impl();
    if (impl.scopeDepth > 0)
        throw std::logic_error("A transaction is already active on this connection");
    impl.run([&] {
        impl.ensureOpen(connection_.params());
        TxHandle h = impl.begin(false);
        impl.scopeTx = std::move(h.owned);
    });
    impl.scopeDepth = 1;
    impl.explicitTx = true;
    tx_ = impl.scopeTx.get();
}

Transaction::~Transaction() {
    rollback();
}

bool Transaction::ownsActive() const {
    // Closing or losing the connection ends the transaction under us; a later scope or
    // transaction on the connection is then someone else's and must be left alone.
    auto& impl = connection_.impl();
    return tx_ && impl.explicitTx && impl.scopeTx.get() == tx_;
}

void Transaction::commit() {
    if (!tx_)
        throw DbError("The transaction has already ended");
    const bool mine = ownsActive();
    tx_ = nullptr;
    if (!mine)
        throw DbError(
            "The connection was closed or lost before the commit: the changes were undone");
    auto& impl = connection_.impl();
    impl.scopeDepth = 0;
    impl.explicitTx = false;
    impl.commitScope();
}

void Transaction::rollback() noexcept {
    const bool mine = ownsActive();
    tx_ = nullptr;
    if (!mine)
        return;
    auto& impl = connection_.impl();
    impl.scopeDepth = 0;
    impl.explicitTx = false;
    fb::rollback(impl.scopeTx);
}

}  // namespace tarvento::db
