#include "db/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace tarvento::db {

namespace fs = std::filesystem;

struct DatabaseLock::Turn {
    std::mutex mutex;
    int users = 0;  // holders and waiters, counted under the registry's mutex
};

namespace {

// The turns of every database that has a holder or a waiter. A turn is created by its first
// user and removed with its last, so the map holds only databases in use.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<DatabaseLock::Turn>> turns;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string lowerCopy(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isLoopback(const std::string& server) {
    const std::string s = lowerCopy(server);
    return s == "localhost" || s == "127.0.0.1" || s == "::1";
}

fs::path lockFolder() {
    if (const char* dir = std::getenv("TARVENTO_LOCK_DIR"); dir && *dir)
        return dir;
    if (access("/run/lock", W_OK | X_OK) == 0)
        return "/run/lock";
    std::error_code ec;
    return fs::temp_directory_path(ec);
}

// Waits for the flock of `file`; -1 when the file cannot be opened. Read-only is enough for
// flock, so a lock file created by one user serves processes of the others.
int lockFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

fs::path DatabaseLock::lockFileOf(const std::string& key) {
    // FNV-1a: two keys that share a hash only make their databases take turns together.
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "tarvento-%016llx.lock",
                  static_cast<unsigned long long>(hash));
    return lockFolder() / name;
}

std::string DatabaseLock::keyOf(const ConnectionParams& params) {
    const std::string server = params.get("Server");
    const std::string database = params.get("Database");
    if (!server.empty() && !isLoopback(server))
        return lowerCopy(server) + "/" + params.get("Port") + ":" + database;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::absolute(database, ec), ec);
    if (ec)
        file = fs::absolute(database, ec).lexically_normal();
    return file.string();
}

DatabaseLock::DatabaseLock(const ConnectionParams& params) : key_(keyOf(params)) {
    {
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        auto& turn = r.turns[key_];
        if (!turn)
            turn = std::make_shared<Turn>();
        ++turn->users;
        turn_ = turn;
    }
    turn_->mutex.lock();
    fileLock_ = lockFile(lockFileOf(key_));
}

DatabaseLock::~DatabaseLock() {
    if (fileLock_ >= 0)
        ::close(fileLock_);  // gives the turn to the other processes
    turn_->mutex.unlock();
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (--turn_->users == 0)
        r.turns.erase(key_);
}

}  // namespace tarvento::db
