/*
 * Reaches the Firebird object API through one master interface fetched on first use, and turns the
 * engine's status vectors into DbError: its message text, its first error code, an update conflict
 * with the transaction it met, or a lost attachment. Callers run a call sequence with a Status and
 * call rethrow from the catch block. The deleters try the orderly end of each interface and
 * release it when that reports errors, disposing their own status each time.
 */
#include "db/fb.h"

#include <iberror.h>

#include <cstdlib>
#include <exception>
#include <optional>

namespace tarvento::db::fb {

using namespace Firebird;

IMaster* master() {
    // A function-local static is initialised once, even with several threads, so every later call
    // returns the same pointer.
    static IMaster* const m = fb_get_master_interface();
    return m;
}

IUtil* util() {
    static IUtil* const u = master()->getUtilInterface();
    return u;
}

IProvider* provider() {
    // The dispatcher routes a path without a host to the embedded engine and "host:path" or
    // "host/port:path" to the remote provider.
    static IProvider* const p = master()->getDispatcher();
    return p;
}

std::string formatStatus(IStatus* status) {
    char buffer[4096];
    util()->formatStatus(buffer, sizeof buffer, status);
    std::string text(buffer);
    // Firebird separates the lines of a message with "\n"; keep them, drop a trailing one.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // An empty status still yields text, so a DbError made from it never carries an empty message.
    if (text.empty())
        text = "Unknown Firebird error";
    return text;
}

bool isConnectionLost(IStatus* status) {
    const intptr_t* v = status->getErrors();
    // Reads the vector two slots at a time, up to 40 slots, and looks only at error codes; any one
    // of those listed marks the attachment as lost.
    for (int i = 0; v && v[i] != isc_arg_end && i < 40; i += 2) {
        if (v[i] != isc_arg_gds)
            continue;
        switch (v[i + 1]) {
            case isc_network_error:
            case isc_net_read_err:
            case isc_net_write_err:
            case isc_lost_db_connection:
            case isc_conn_lost:
            case isc_shutdown:
            case isc_att_shutdown:
            case isc_bad_db_handle:
                return true;
            default:
                break;
        }
    }
    return false;
}

std::optional<DbError::Conflict> updateConflict(IStatus* status) {
    // The vector is a list of (kind, value) pairs; a counted string takes three slots.
    const intptr_t* v = status->getErrors();
    std::optional<DbError::Conflict> conflict;
    intptr_t code = 0;  // the error code the following arguments belong to
    // `code` is the latest error code seen, so a value counts only when it follows
    // isc_concurrent_transaction after isc_update_conflict. Example: gds update_conflict, gds
    // concurrent_transaction, number 1234 gives Conflict{1234}.
    for (int i = 0; v && v[i] != isc_arg_end && i < 64;) {
        const intptr_t kind = v[i];
        std::string text;
        if (kind == isc_arg_cstring) {
            text.assign(reinterpret_cast<const char*>(v[i + 2]),
                        static_cast<std::size_t>(v[i + 1]));
            i += 3;
        } else {
            if (kind == isc_arg_string || kind == isc_arg_interpreted)
                text = reinterpret_cast<const char*>(v[i + 1]);
            if (kind == isc_arg_gds) {
                code = v[i + 1];
                if (code == isc_update_conflict)
                    conflict = DbError::Conflict{};
            }
            if (kind == isc_arg_number && code == isc_concurrent_transaction && conflict)
                conflict->concurrentTransaction = v[i + 1];
            i += 2;
        }
        // Numbers beyond 32 bits come as text.
        if (!text.empty() && code == isc_concurrent_transaction && conflict)
            conflict->concurrentTransaction = std::strtoll(text.c_str(), nullptr, 10);
    }
    return conflict;
}

void rethrow(const Charset* transport) {
    try {
        throw;
    } catch (const FbException& e) {
        IStatus* st = e.getStatus();
        const intptr_t* v = st->getErrors();
        // The code is taken only when the vector starts with an error code; otherwise it is 0.
        intptr_t code = (v && v[0] == isc_arg_gds) ? v[1] : 0;
        const std::string message =
            transport ? transport->toUtf8(formatStatus(st)) : formatStatus(st);
        // The conflict is tested first, so a conflict's DbError never reports a lost connection.
        if (auto conflict = updateConflict(st))
            throw DbError(message, code, *conflict);
        throw DbError(message, code, isConnectionLost(st));
    } catch (const DbError&) {
        throw;
    } catch (const std::exception& e) {
        throw DbError(e.what());
    }
}

void AttachmentDeleter::operator()(IAttachment* p) const noexcept {
    if (!p)
        return;
    CheckStatusWrapper st(master()->getStatus());
    // CheckStatusWrapper records errors instead of throwing, which keeps the deleter noexcept; on
    // failure, release drops the reference instead.
    p->detach(&st);
    if (st.getState() & IStatus::STATE_ERRORS)
        p->release();
    st.dispose();
}

void TransactionDeleter::operator()(ITransaction* p) const noexcept {
    if (!p)
        return;
    CheckStatusWrapper st(master()->getStatus());
    p->rollback(&st);
    if (st.getState() & IStatus::STATE_ERRORS)
        p->release();
    st.dispose();
}

void StatementDeleter::operator()(IStatement* p) const noexcept {
    if (!p)
        return;
    CheckStatusWrapper st(master()->getStatus());
    p->free(&st);
    if (st.getState() & IStatus::STATE_ERRORS)
        p->release();
    st.dispose();
}

void ResultSetDeleter::operator()(IResultSet* p) const noexcept {
    if (!p)
        return;
    CheckStatusWrapper st(master()->getStatus());
    p->close(&st);
    if (st.getState() & IStatus::STATE_ERRORS)
        p->release();
    st.dispose();
}

void BlobDeleter::operator()(IBlob* p) const noexcept {
    if (!p)
        return;
    CheckStatusWrapper st(master()->getStatus());
    p->cancel(&st);
    if (st.getState() & IStatus::STATE_ERRORS)
        p->release();
    st.dispose();
}

void commit(TransactionPtr& tx) {
    if (!tx)
        return;
    try {
        Status st;
        tx->commit(&st);
        (void)tx.release();  // a successful commit ends and releases the interface
    } catch (...) {
        rethrow();
    }
}

void commitRetaining(Firebird::ITransaction* tx) {
    try {
        Status st;
        tx->commitRetaining(&st);
    } catch (...) {
        rethrow();
    }
}

void rollback(TransactionPtr& tx) noexcept {
    // The reset runs TransactionDeleter, which rolls back; an empty pointer does nothing.
    tx.reset();
}

}  // namespace tarvento::db::fb
