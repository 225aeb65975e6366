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
// path otherwise. The turns are kept inside this process. Taking the same turn from another
// process (a command-line tool beside the server, several servers against one Firebird server)
// belongs behind this same interface: the constructor waits for the turn, the destructor gives
// it back.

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

    struct Turn;  // one database's turns, shared by its holder and its waiters

  private:
    std::string key_;
    std::shared_ptr<Turn> turn_;
};

}  // namespace tarvento::db
