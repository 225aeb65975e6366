#pragma once
// Applies a client's batches of row changes to the request's database, with their audit trail.
//
// Everything the database does not need to judge is checked first: every table must exist (a
// user table or view, its name matched as written or in upper case), every key, sequence and
// value column must be one of its columns, and every value must fit its column's type. Any
// failure there answers 400 before a single row is applied.
//
// Commit rules. The rows run in one transaction, committed after every 150 applied rows of a
// batch (the count starts again with each batch) and after the last row of the request. A row
// that fails rolls back everything since the last commit point and ends the request with the
// database's message; the rows before that point stay committed, with their audit rows. An
// update or delete whose key finds no row fails the same way: the client's change did not happen.
//
// Audit. At every commit point each row applied since the previous one is logged in table LOG:
// - deletes before the commit, in the same transaction, so that a failure to log them undoes
//   the deletes; logged are the deleted row's stored values in the table's column order, under
//   the value of the sequence column (kNoKey when the batch names none or it is NULL);
// - inserts and updates after the commit, one LOG row per column of the row's values in the
//   client's order, under the key the insert itself returned (never a later reading of the
//   table, which may see another client's row) or the update's first key value. A failure to log
//   them leaves the committed rows in place and still fails the request.
// Columns whose value is NULL or an empty text are not logged.
//
// Values are stored as their column holds them: text longer than its column is cut to the
// column's length (blanks are kept, an empty text stays empty), numbers are rounded to the
// column's scale or precision. What is logged is that stored form.
//
// Statements are prepared once per shape (action and columns) of a batch and take every value
// as a bound parameter; names reach the SQL text only after they were found in the table.

#include <cstddef>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/value.h"
#include "server/changes/change_request.h"

namespace tarvento::server {

inline constexpr std::size_t kRowsPerCommit = 150;

// Who made the changes: the access tag's user and master key (empty without an access tag).
struct AuditIdentity {
    std::string usuario;
    std::string fkValue;
};

struct ChangeOptions {
    bool audit = true;  // false only where the cost of the trail itself is measured
};

struct ChangeOutcome {
    std::size_t rows = 0;         // rows applied
    std::vector<db::Value> keys;  // the key of each inserted row, in order (NULL without one)
};

// Throws RequestError (400) for what the checks above refuse, DbError (or another exception
// carrying the message) for a row or audit row the database refused.
ChangeOutcome applyChanges(db::Connection& connection, const ChangeRequest& request,
                           const AuditIdentity& who, const ChangeOptions& options = {});

}  // namespace tarvento::server
