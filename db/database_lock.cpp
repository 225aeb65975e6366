#include "db/database_lock.h"

#include <algorithm>
#include <cctype>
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

}  // namespace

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
}

DatabaseLock::~DatabaseLock() {
    turn_->mutex.unlock();
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (--turn_->users == 0)
        r.turns.erase(key_);
}

}  // namespace tarvento::db
