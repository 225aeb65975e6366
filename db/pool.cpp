#include "db/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/internal.h"

// After ibase.h (through internal.h), which it needs.
#include <iberror.h>

namespace tarvento::db {

using Clock = std::chrono::steady_clock;

namespace {

// What one database file's attachments share, whatever parameters reach it.
struct FileState {
    std::atomic<std::uint64_t> generation{0};  // bumped by every DDL statement run on the file
    std::uint64_t releaseEpoch = 0;            // lent attachments of an older epoch are not kept
    int holds = 0;
};

// An idle attachment with what was prepared on it.
struct Kept {
    fb::AttachmentPtr attachment;  // declared first: destroyed last, after its statements
    StatementCache statements;
    std::map<std::string, TableInfo> tables;
    std::uint64_t generation = 0;
    Clock::time_point idleSince;
};

// Frees statements and detaches outside the pool's lock: either may wait for the server.
using Closing = std::vector<Kept>;

std::string normalFile(const std::string& database) {
    return std::filesystem::path(database).lexically_normal().string();
}

constexpr char kSeparator = '\x1f';

std::string keyOf(const ConnectionParams& params, const std::string& file) {
    std::string key;
    for (const char* name : {"Server", "Port", "User_Name", "Password", "CharacterSet"}) {
        key += params.get(name);
        key += kSeparator;
    }
    return key + file;
}

}  // namespace

// A borrower waiting for an attachment of its key.
struct Waiter {
    std::condition_variable wake;
};

// One key's attachments.
//
// Borrowers that find none free queue up and are served in their order of arrival: a returned
// attachment wakes only the first in the queue, and a borrower arriving while others wait goes
// behind them. Waking every waiter for each return, and letting newcomers take what a woken
// waiter had not reached yet, made 64 concurrent requests spend most of their time switching
// threads, and left a few of them waiting far longer than the rest.
struct PoolEntry {
    std::string file;
    FileState* fileState = nullptr;
    std::vector<Kept> idle;  // the most recently used last: it is lent first
    std::size_t lent = 0;
    std::deque<Waiter*> queue;  // under the pool's lock; each waiter removes itself

    // Under the pool's lock: the first waiter, which may go on now.
    void wakeFirst() {
        if (!queue.empty())
            queue.front()->wake.notify_one();
    }
};

struct ConnectionPool::State {
    explicit State(PoolOptions o) : options(o) {}

    PoolOptions options;
    mutable std::mutex mutex;
    std::condition_variable changed;  // an attachment of a held file came back
    std::condition_variable janitorWake;
    std::unordered_map<std::string, std::unique_ptr<PoolEntry>> entries;  // by key
    std::unordered_map<std::string, std::unique_ptr<FileState>> files;
    std::size_t idleTotal = 0;
    std::atomic<std::size_t> attached{0};
    bool stopping = false;
    std::thread janitor;

    // Under the lock.
    FileState& fileState(const std::string& file) {
        auto& f = files[file];
        if (!f)
            f = std::make_unique<FileState>();
        return *f;
    }
    PoolEntry& entry(const std::string& key, const std::string& file) {
        auto& e = entries[key];
        if (!e) {
            e = std::make_unique<PoolEntry>();
            e->file = file;
            e->fileState = &fileState(file);
        }
        return *e;
    }
    void takeIdle(PoolEntry& e, Closing& out) {
        idleTotal -= e.idle.size();
        std::move(e.idle.begin(), e.idle.end(), std::back_inserter(out));
        e.idle.clear();
    }
    void takeIdleOfFile(const FileState& f, Closing& out) {
        for (auto& [key, e] : entries)
            if (e->fileState == &f)
                takeIdle(*e, out);
    }
    // Under the lock: lets the first borrower of each key of the file (`f` null: of every file)
    // look again, as when a hold ends.
    void wakeBorrowers(const FileState* f) {
        for (auto& [key, e] : entries)
            if (!f || e->fileState == f)
                e->wakeFirst();
    }
    std::size_t lentOfFile(const FileState& f) const {
        std::size_t n = 0;
        for (const auto& [key, e] : entries)
            if (e->fileState == &f)
                n += e->lent;
        return n;
    }

    // Closes idle attachments once they have waited the idle time-out.
    void runJanitor() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (idleTotal == 0) {
                janitorWake.wait(lock);
                continue;
            }
            const auto now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            Closing expired;
            for (auto& [key, e] : entries) {
                auto& idle = e->idle;
                for (auto it = idle.begin(); it != idle.end();) {
                    auto due = it->idleSince + options.idleTimeout;
                    if (due <= now) {
                        expired.push_back(std::move(*it));
                        it = idle.erase(it);
                        --idleTotal;
                    } else {
                        next = std::min(next, due);
                        ++it;
                    }
                }
            }
            if (!expired.empty()) {
                lock.unlock();
                expired.clear();
                lock.lock();
                continue;
            }
            if (next != Clock::time_point::max())
                janitorWake.wait_until(lock, next);
        }
    }
};

// ---------------------------------------------------------------- the connection's side

namespace pool {

bool lend(Connection::Impl& impl, const ConnectionParams& params) {
    ConnectionPool::State& s = *impl.pool;
    if (impl.lease) {
        // The borrowed attachment was lost or never made: a fresh one takes its place.
        impl.lease->generation = impl.lease->entry->fileState->generation.load();
        return false;
    }
    const std::string file = normalFile(params.get("Database"));
    const std::string key = keyOf(params, file);
    std::unique_lock lock(s.mutex);
    PoolEntry& e = s.entry(key, file);
    FileState& f = *e.fileState;
    const bool pooling = s.options.enabled && !s.stopping;
    auto ready = [&] {
        return f.holds == 0 && (!pooling || !e.idle.empty() || e.lent < s.options.maxPerDatabase);
    };
    if (!e.queue.empty() || !ready()) {
        Waiter me;
        e.queue.push_back(&me);
        me.wake.wait_until(lock, Clock::now() + s.options.borrowTimeout,
                           [&] { return e.queue.front() == &me && ready(); });
        e.queue.erase(std::find(e.queue.begin(), e.queue.end(), &me));
    }
    if (!ready()) {
        if (f.holds > 0)
            throw DbError("The database " + file + " is closed for maintenance; try again later");
        throw DbError("All " + std::to_string(s.options.maxPerDatabase) +
                      " connections to the database " + file + " are in use; try again later");
    }
    ++e.lent;
    PoolLease lease{&e, f.releaseEpoch, f.generation.load(), false};
    if (!pooling || e.idle.empty()) {
        if (ready())
            e.wakeFirst();  // room for one more: the next in the queue need not wait
        impl.lease = lease;
        return false;
    }
    Kept k = std::move(e.idle.back());
    e.idle.pop_back();
    --s.idleTotal;
    if (ready())
        e.wakeFirst();
    lock.unlock();
    impl.attachment = std::move(k.attachment);
    impl.statements = std::move(k.statements);
    impl.tables = std::move(k.tables);
    lease.generation = k.generation;
    lease.untested = true;
    impl.lease = lease;
    return true;
}

void attached(Connection::Impl& impl) noexcept {
    ++impl.pool->attached;
}

void giveBack(Connection::Impl& impl) noexcept {
    if (!impl.lease) {
        impl.statements.clear();
        impl.tables.clear();
        impl.attachment.reset();
        return;
    }
    ConnectionPool::State& s = *impl.pool;
    PoolLease lease = *impl.lease;
    impl.lease.reset();

    // Whatever the borrower left open ends here, undone: the next borrower starts clean.
    fb::rollback(impl.scopeTx);
    impl.endRead();
    impl.scopeDepth = 0;
    impl.explicitTx = false;
    ++impl.scopeSerial;
    const bool cursorOpen = std::any_of(impl.statements.begin(), impl.statements.end(),
                                        [](const auto& item) { return item.second->busy; });
    Closing closing(1);
    Kept& k = closing.front();
    k.attachment = std::move(impl.attachment);
    k.statements = std::move(impl.statements);
    k.tables = std::move(impl.tables);
    impl.statements.clear();
    impl.tables.clear();
    k.generation = lease.generation;
    k.idleSince = Clock::now();
    if (k.generation != lease.entry->fileState->generation.load()) {
        k.statements.clear();  // stale: made before a change of metadata
        k.tables.clear();
        k.generation = lease.entry->fileState->generation.load();
    }
    bool wakeHolder = false;
    {
        std::lock_guard lock(s.mutex);
        PoolEntry& e = *lease.entry;
        --e.lent;
        const bool keep = s.options.enabled && !s.stopping && k.attachment && !cursorOpen &&
                          e.fileState->holds == 0 && lease.epoch == e.fileState->releaseEpoch;
        if (keep) {
            e.idle.push_back(std::move(k));
            closing.clear();
            if (s.idleTotal++ == 0)
                s.janitorWake.notify_one();
        }
        e.wakeFirst();
        wakeHolder = e.fileState->holds > 0;
    }
    if (wakeHolder)
        s.changed.notify_all();
}

void refresh(Connection::Impl& impl) {
    if (!impl.lease)
        return;
    std::uint64_t current = impl.lease->entry->fileState->generation.load();
    if (impl.lease->generation == current)
        return;
    impl.statements.clear();
    impl.tables.clear();
    impl.lease->generation = current;
}

void metadataChanging(Connection::Impl& impl) {
    if (!impl.lease)
        return;
    ConnectionPool::State& s = *impl.pool;
    FileState& f = *impl.lease->entry->fileState;
    Closing idle;
    {
        std::lock_guard lock(s.mutex);
        impl.lease->generation = ++f.generation;
        // Every attachment of the file is renewed, not only its statements: for as long as an
        // attachment lives, the engine keeps memory for each change of metadata it ran and for
        // each statement it prepared on a changed table afterwards (about 15 KB apiece on a
        // table of 40 columns). A calculation that empties a table and restarts its identity
        // does that on every run, so attachments kept under steady load would grow without end.
        ++f.releaseEpoch;
        s.takeIdleOfFile(f, idle);
    }
}

void lost(Connection::Impl& impl) noexcept {
    if (!impl.lease)
        return;
    ConnectionPool::State& s = *impl.pool;
    Closing dead;
    {
        std::lock_guard lock(s.mutex);
        s.takeIdle(*impl.lease->entry, dead);
    }
}

}  // namespace pool

bool Connection::Impl::retryAfter(const DbError& e) {
    if (e.connectionLost())
        return lease && std::exchange(lease->untested, false);
    // A kept statement compiled against an older form of a table or procedure reads or writes
    // values in their old types, which fails as a conversion or a truncation.
    const bool staleSymptom = e.gdsCode() == isc_arith_except || e.gdsCode() == isc_convert_error;
    if (!staleSymptom || !reused)
        return false;
    for (auto it = statements.begin(); it != statements.end(); ++it) {
        if (it->second.get() == reused) {
            statements.erase(it);
            break;
        }
    }
    tables.clear();
    reused = nullptr;
    return true;
}

// ---------------------------------------------------------------- ConnectionPool

ConnectionPool::ConnectionPool(PoolOptions options) : state_(std::make_shared<State>(options)) {
    state_->janitor = std::thread([s = state_.get()] { s->runJanitor(); });
}

ConnectionPool::~ConnectionPool() {
    Closing idle;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        for (auto& [key, e] : state_->entries)
            state_->takeIdle(*e, idle);
    }
    state_->janitorWake.notify_all();
    {
        std::lock_guard lock(state_->mutex);
        state_->wakeBorrowers(nullptr);
    }
    state_->changed.notify_all();
    state_->janitor.join();
}

const PoolOptions& ConnectionPool::options() const {
    return state_->options;
}

std::size_t ConnectionPool::releaseDatabase(const std::string& databaseFile) {
    Closing idle;
    std::size_t lent;
    {
        std::lock_guard lock(state_->mutex);
        FileState& f = state_->fileState(normalFile(databaseFile));
        ++f.releaseEpoch;
        state_->takeIdleOfFile(f, idle);
        lent = state_->lentOfFile(f);
    }
    return lent;
}

struct ConnectionPool::DatabaseHold::Impl {
    std::shared_ptr<ConnectionPool::State> state;
    FileState* file;
};

ConnectionPool::DatabaseHold::DatabaseHold(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnectionPool::DatabaseHold::DatabaseHold(DatabaseHold&& other) noexcept = default;

ConnectionPool::DatabaseHold::~DatabaseHold() {
    if (!impl_)
        return;
    std::lock_guard lock(impl_->state->mutex);
    --impl_->file->holds;
    impl_->state->wakeBorrowers(impl_->file);
}

ConnectionPool::DatabaseHold ConnectionPool::holdDatabase(const std::string& databaseFile,
                                                          std::chrono::milliseconds wait) {
    const std::string file = normalFile(databaseFile);
    State& s = *state_;
    Closing idle;
    std::unique_lock lock(s.mutex);
    FileState& f = s.fileState(file);
    ++f.holds;
    ++f.releaseEpoch;
    s.takeIdleOfFile(f, idle);
    lock.unlock();
    idle.clear();
    lock.lock();
    if (!s.changed.wait_for(lock, wait, [&] { return s.lentOfFile(f) == 0; })) {
        std::size_t lent = s.lentOfFile(f);
        --f.holds;
        s.wakeBorrowers(&f);
        lock.unlock();
        throw DbError("The database " + file + " is still in use by " + std::to_string(lent) +
                      " connection(s)");
    }
    return DatabaseHold(std::make_unique<DatabaseHold::Impl>(DatabaseHold::Impl{state_, &f}));
}

ConnectionPool::Counts ConnectionPool::counts() const {
    std::lock_guard lock(state_->mutex);
    Counts c;
    for (const auto& [key, e] : state_->entries) {
        c.idle += e->idle.size();
        c.lent += e->lent;
        c.waiting += e->queue.size();
    }
    c.attached = state_->attached.load();
    return c;
}

ConnectionPool::Counts ConnectionPool::counts(const std::string& databaseFile) const {
    std::lock_guard lock(state_->mutex);
    Counts c;
    const std::string file = normalFile(databaseFile);
    for (const auto& [key, e] : state_->entries) {
        if (e->file != file)
            continue;
        c.idle += e->idle.size();
        c.lent += e->lent;
        c.waiting += e->queue.size();
    }
    c.attached = state_->attached.load();
    return c;
}

}  // namespace tarvento::db
