#pragma once
// A statement on a Connection with named parameters (":name"), and, for a SELECT, its result
// set with row navigation, typed column access and write-back of edited or appended rows.
//
// Reading: open() runs the SELECT and fetches every row (so the query can go back to the first
// row and its transaction ends at once); setUnidirectional(true) streams rows instead, keeping
// only the current one, for large exports.
//
// Write-back: edit() or append(), assign columns through field(...).set(...), post(). A post is
// one UPDATE (found by the key) or one INSERT of the assigned columns. Which table and columns
// are written follows markForTable() when it was called, otherwise the first table of the FROM
// clause, found by its primary key. Only assigned columns are written, so a key left unassigned
// is filled by the database (identity column); after inserting, the row holds the key the
// database gave it.
//
// Columns whose names repeat in a result (a join of tables sharing a column name) are named as
// the first occurrence followed by "_1", "_2" ... for the later ones, so each has a name of its
// own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/currency.h"
#include "db/connection.h"
#include "db/value.h"

namespace tarvento::db {

class Query;

// One column of the current row. A light handle: copy it freely while its query lives.
class Field {
  public:
    const std::string& name() const;      // the column's name in the result (upper case)
    const std::string& relation() const;  // table the column comes from, empty for expressions
    const std::string& origin() const;    // column name in that table
    FieldType type() const;
    int scale() const;  // decimals of an exact numeric, 0 otherwise
    int size() const;   // characters of a text column, bytes of other fixed columns
    int index() const { return index_; }

    bool isNull() const;
    Value value() const;
    // Conversions as the server's code reads columns: NULL gives 0, false or empty text.
    std::int64_t asInteger() const;  // floats and decimals rounded half to even
    long double asFloat() const;     // float columns widened exactly
    Currency asCurrency() const;
    bool asBoolean() const;
    std::string asString() const;  // regional text: "," decimals, dd/mm/yyyy hh:nn:ss

    // Assigns the current row's column (the query must be in edit or insert state). The value is
    // converted to the column's type as the database would store it (a 32-bit float column keeps
    // the rounded float; an exact numeric is rounded half to even to its scale).
    void set(const Value& v) const;
    void setNull() const { set(Null{}); }

    // How a post treats this column (see Query::markForTable).
    void setUsage(bool written, bool key) const;
    // Marks the column as filled by the database (an identity key): a post never writes it, and
    // after an insert the row holds the value the database gave it. An unmarked key is written
    // when it was assigned and left to the database's default otherwise.
    void setGenerated(bool generated = true) const;

  private:
    friend class Query;
    Field(Query* q, int index) : query_(q), index_(index) {}
    Query* query_;
    int index_;
};

class Query {
  public:
    explicit Query(Connection& connection, std::string sql = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() { return *connection_; }

    // Replaces the statement text (closing the query) and forgets parameter values.
    void setSql(std::string sql);
    const std::string& sql() const { return sql_; }

    // Binds a named parameter (":name" in the text; the name ignores case).
    void setParam(std::string_view name, Value value);
    void clearParams();

    void setUnidirectional(bool on);

    void open();          // runs a statement that returns rows
    std::int64_t exec();  // runs a statement; returns the rows it changed
    void close();
    bool active() const;

    bool isEmpty() const;  // an active query without rows
    bool eof() const;      // past the last row (or no rows)
    void first();
    void next();
    std::size_t recordCount() const;  // rows fetched so far
    std::size_t recNo() const;        // 0-based position of the current row
    // Makes the row at 0-based position `recNo` of a buffered query the current one (a pending
    // edit is posted first). Throws when there is no such row or the query streams its rows.
    void moveTo(std::size_t recNo);

    int fieldCount() const;
    Field field(int index);
    Field field(std::string_view name);  // letter case ignored; throws when absent
    std::optional<Field> findField(std::string_view name);

    // Write-back.
    enum class State { Inactive, Browse, Edit, Insert };
    State state() const;
    void edit();
    void append();
    void post();
    void cancel();

    // Marks the target of posts: the column named `keyColumn` (exact, case significant) finds the
    // row, and every column whose name contains "_" + table is written; every other column is
    // left out. An empty keyColumn means "ID_" + table. The row is written in the table the key
    // column comes from, so `table` may be the short name the columns end with (MATMAT for
    // MATPRIMA_MATPRIMA). Has no effect on a query that is not open.
    void markForTable(std::string_view table, std::string_view keyColumn = {});

    struct Impl;

  private:
    friend class Field;
    void openOnce();
    std::int64_t execOnce();
    Connection* connection_;
    std::string sql_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvento::db
