#pragma once
// Turns for operations that rewrite many rows of one database (the cost calculations). Two of
// them running together on the same file would wait on each other's row locks and rewrite what
// the other is reading; run one after the other, each leaves the rows a lone run leaves. A
// DatabaseLock makes them take turns: the second waits until the first has ended; it is never
// refused.
//
// The lock is keyed by the database file as the connection parameters name it: the file's
// absolute path, with "." and ".." and symbolic links resolved, when the file is opened by the
// embedded engine or through a server on this machine (loopback address); server, port and
// path otherwise. Inside the process the turn is a mutex; between processes on this machine (the
// server and `tarvento-db calc`, or several servers) it is an flock(2) on a file named by a hash
// of the key in the lock folder: TARVENTO_LOCK_DIR when set, else /run/lock when it takes new
// files, else the temporary folder. When no lock file can be opened the turn stays inside the
// process, rather than refusing the calculation. Processes on different machines do not take
// turns.

#include <filesystem>
#include <memory>
#include <string>

#include "db/connection.h"

namespace tarvento::db {

class DatabaseLock {
  public:
    // Waits until no other holder of the lock of the database `params` names remains, then
    // holds it until destroyed.
    explicit DatabaseLock(const ConnectionParams& params);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // The key of the database `params` name (see above).
    static std::string keyOf(const ConnectionParams& params);
    // The file whose flock stands for the turn of `key` between processes.
    static std::filesystem::path lockFileOf(const std::string& key);

    struct Turn;  // one database's turns, shared by its holder and its waiters

  private:
    std::string key_;
    std::shared_ptr<Turn> turn_;
    int fileLock_ = -1;  // descriptor of the locked file, -1 without one
};

}  // namespace tarvento::db
