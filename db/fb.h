#pragma once
// Internal to the access layer: the Firebird object API, owning pointers for its interfaces and
// the translation of Firebird status vectors into DbError.

#include <firebird/Interface.h>
#include <ibase.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "db/charset.h"
#include "db/error.h"

namespace tarvento::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// A status wrapper for one call sequence; Firebird errors become FbException, which callers turn
// into DbError through rethrow().
class Status {
  public:
    Status() : wrapper_(master()->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

  private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// Formats a Firebird status vector as the engine's own message text.
std::string formatStatus(Firebird::IStatus* status);
bool isConnectionLost(Firebird::IStatus* status);
// An update conflict ("update conflicts with concurrent update") and the transaction it met.
std::optional<DbError::Conflict> updateConflict(Firebird::IStatus* status);

// Converts the exception being handled (FbException or anything else) into a DbError and
// throws it. Use inside catch blocks only. The engine's message names values (an exception's
// text, a column's value) in the connection's set: `transport` turns it into UTF-8 (null when
// it is UTF-8 already).
[[noreturn]] void rethrow(const Charset* transport = nullptr);

// Owning pointers. Each deleter ends the interface the way Firebird expects (detach, rollback,
// close, free) and, if that fails, releases the reference so nothing leaks.
struct AttachmentDeleter {
    void operator()(Firebird::IAttachment* p) const noexcept;
};
struct TransactionDeleter {  // rolls back a transaction that was neither committed nor rolled back
    void operator()(Firebird::ITransaction* p) const noexcept;
};
struct StatementDeleter {
    void operator()(Firebird::IStatement* p) const noexcept;
};
struct ResultSetDeleter {
    void operator()(Firebird::IResultSet* p) const noexcept;
};
struct BlobDeleter {  // cancels a blob that was not closed
    void operator()(Firebird::IBlob* p) const noexcept;
};
template <class T>
struct ReleaseDeleter {
    void operator()(T* p) const noexcept {
        if (p)
            p->release();
    }
};

using AttachmentPtr = std::unique_ptr<Firebird::IAttachment, AttachmentDeleter>;
using TransactionPtr = std::unique_ptr<Firebird::ITransaction, TransactionDeleter>;
using StatementPtr = std::unique_ptr<Firebird::IStatement, StatementDeleter>;
using ResultSetPtr = std::unique_ptr<Firebird::IResultSet, ResultSetDeleter>;
using BlobPtr = std::unique_ptr<Firebird::IBlob, BlobDeleter>;
using MetadataPtr =
    std::unique_ptr<Firebird::IMessageMetadata, ReleaseDeleter<Firebird::IMessageMetadata>>;
struct XpbDeleter {
    void operator()(Firebird::IXpbBuilder* p) const noexcept {
        if (p)
            p->dispose();
    }
};
using XpbPtr = std::unique_ptr<Firebird::IXpbBuilder, XpbDeleter>;

// Ends a transaction for good; after a successful commit the pointer is empty.
void commit(TransactionPtr& tx);
void rollback(TransactionPtr& tx) noexcept;
// Commits what the transaction wrote and keeps it going in the same context: its cursors stay
// open and it takes a new transaction number.
void commitRetaining(Firebird::ITransaction* tx);

}  // namespace tarvento::db::fb
