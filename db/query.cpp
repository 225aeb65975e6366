/*
 * Runs SQL through a Connection and exposes the result as a row cursor, with typed field reads and
 * a write-back path. open and exec translate named parameters, prepare the statement through the
 * connection's implementation, and fill the input message, writing blob parameters in the same
 * transaction. A buffered query fetches every row, with blob contents, and commits at once. A
 * unidirectional query keeps its cursor and transaction open and reuses one row for each fetch.
 * Field reads decode the current row, which holds at the last row after the end. edit, append and
 * post move the state between Browse, Edit and Insert; post builds an UPDATE or INSERT ...
 * RETURNING for the chosen table and key columns.
 */
#include "db/query.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "common/text.h"
#include "db/internal.h"

namespace tarvento::db {

using namespace Firebird;

namespace {

// One result row. buf is laid out as the statement's output message. Blob contents are read while
// the row's transaction is still open and kept here, so Field reads of them need no transaction
// later.
struct Row {
    Buffer buf;
    std::vector<std::string> blobs;  // contents of the blob columns, by blob slot
};

// Upper-cases byte by byte. The cast to unsigned char keeps bytes above 127 valid for toupper.
// Used for parameter names and for boolean strings.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return r;
}

// Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b". Quoted
// names are matched case-sensitively, so names must be passed as the database stores them.
std::string quoteIdent(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    return out + "\"";
}

// Number of columns that have a blob slot; this sizes Row::blobs.
int blobCount(const std::vector<ColumnDesc>& cols) {
    int n = 0;
    for (const auto& c : cols)
        if (c.blobSlot >= 0)
            ++n;
    return n;
}

// A row of the given length with every column encoded as NULL and every blob slot empty. It serves
// as the row read when there are no rows, and as the fresh row for append.
Row nullRow(const std::vector<ColumnDesc>& cols, unsigned length) {
    Row r{makeBuffer(length), std::vector<std::string>(static_cast<std::size_t>(blobCount(cols)))};
    for (const auto& c : cols)
        encode(c, bytes(r.buf), Null{}, nullptr);
    return r;
}

// Fills a statement's input message from positional values.
Buffer buildInput(const Prepared& p, IAttachment* att, ITransaction* tx,
                  const std::vector<const Value*>& values) {
    // values must hold one entry per input column, in the order of the statement's parameters. For
    // a blob column, encode sets the null flag and yields the content. A non-NULL content is then
    // written as a blob in tx, and its id is copied into the column's slot. The blob therefore
    // exists in the same transaction that runs the statement. Sub-type 1 marks a text blob.
    Buffer in = makeBuffer(p.inLength);
    for (std::size_t i = 0; i < p.inCols.size(); ++i) {
        const ColumnDesc& c = p.inCols[i];
        const Value& v = *values[i];
        if (c.sqlType == SQL_BLOB) {
            std::string content;
            encode(c, bytes(in), v, &content);
            if (!isNull(v)) {
                ISC_QUAD id = writeBlob(att, tx, content, c.subType == 1);
                std::memcpy(bytes(in) + c.offset, &id, sizeof id);
            }
        } else {
            encode(c, bytes(in), v, nullptr);
        }
    }
    return in;
}

// A NULL blob clears its slot, so the reused single row of a unidirectional query never keeps the
// previous row's content. Other blob columns are read by the id stored in the buffer, within tx.
void fetchBlobs(const std::vector<ColumnDesc>& cols, Row& row, IAttachment* att, ITransaction* tx) {
    for (const auto& c : cols) {
        if (c.blobSlot < 0)
            continue;
        if (isNullIn(c, bytes(row.buf))) {
            row.blobs[static_cast<std::size_t>(c.blobSlot)].clear();
            continue;
        }
        ISC_QUAD id;
        std::memcpy(&id, bytes(row.buf) + c.offset, sizeof id);
        row.blobs[static_cast<std::size_t>(c.blobSlot)] = readBlob(att, tx, id);
    }
}

// A later column whose name repeats an earlier one becomes NAME_1, NAME_2, ... so that every
// column can be found by a name of its own.
void giveUniqueNames(std::vector<ColumnDesc>& cols) {
    // The first column with a name keeps it, and only later repeats are renamed. taken ignores
    // column i itself and checks every other column, including later ones. Example A, A, A_1:
    // column 1 would take A_1, but column 2 holds it, so it becomes A_2. Column 2 then finds no
    // other A_1 and stays. The result is A, A_2, A_1.
    for (std::size_t i = 1; i < cols.size(); ++i) {
        auto taken = [&](const std::string& name) {
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (k != i && cols[k].name == name)
                    return true;
            return false;
        };
        if (!taken(cols[i].name))
            continue;
        bool earlier = false;
        for (std::size_t k = 0; k < i; ++k)
            earlier = earlier || cols[k].name == cols[i].name;
        if (!earlier)
            continue;
        std::string base = cols[i].name;
        for (int n = 1;; ++n) {
            std::string candidate = base + "_" + std::to_string(n);
            if (!taken(candidate)) {
                cols[i].name = candidate;
                break;
            }
        }
    }
}

// True for both kinds of statement that open a cursor: a plain SELECT and a SELECT that locks its
// rows.
bool isSelect(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// Runs one write in `h` and commits it when `h` owns its transaction. A write that failed on an
// update conflict with a transaction that has since ended is run again (the engine undid that
// statement alone, so the transaction goes on), at most kConflictRetries times; any other
// failure ends `h`, calls `failed` and is thrown as DbError.
template <class Write, class Failed = void (*)()>
void runWrite(
    Connection::Impl& conn, TxHandle& h, Write&& write, Failed&& failed = [] {}) {
    // A retry happens only while attempt < kConflictRetries, so write runs at most
    // kConflictRetries + 1 times. finish sits inside the try, so a failed commit takes the same
    // path as a failed write.
    for (int attempt = 0;; ++attempt) {
        try {
            write();
            conn.finish(h);
            return;
        } catch (...) {
            if (attempt < kConflictRetries && conn.conflictWithEndedTransaction())
                continue;
            conn.abandon(h);
            failed();
            conn.fail();
        }
    }
}

}  // namespace

// State behind one Query: parameters, the opened result, the streaming cursor and the write-back
// marks.
struct Query::Impl {
    // setParam stores each value under its upper-cased name. namedValues finds values by the
    // prepared statement's parameter names.
    std::map<std::string, Value> params;  // upper-case names
    bool unidirectional = false;

    // Set once a query is open. While a unidirectional cursor streams from it, it is marked busy
    // until endStream.
    std::shared_ptr<Prepared> prepared;
    std::vector<ColumnDesc> cols;
    unsigned rowLength = 0;
    // Buffered: every fetched row. Unidirectional: exactly one row, rows.front(), overwritten by
    // each fetch.
    std::vector<Row> rows;
    // Index into rows. After moving past the end it stays on the last row.
    std::size_t cur = 0;
    bool active = false;
    bool atEof = true;
    Row empty;  // all NULL, read when there is no row

    // Streaming state (unidirectional queries).
    TxHandle streamTx;
    fb::ResultSetPtr cursor;
    // Set by the first next() after open, so first() re-runs the query only when the first row has
    // been left.
    bool movedPastFirst = false;

    // Write-back.
    State state = State::Inactive;
    // A copy of the row taken by edit, or of the single streamed row taken by append. cancel
    // restores it, and post reads the UPDATE's key values from it.
    Row saved;
    // One flag per column, set by Field::set since edit or append. Only assigned columns are
    // written.
    std::vector<bool> assigned;
    // Set by markForTable or setUsage, which then decide the table and the columns. When it is
    // false, post takes the first table of the SQL and its primary key.
    bool marked = false;
    std::string updateTable;
    std::vector<bool> written;
    std::vector<bool> key;
    // Columns the database fills itself. post leaves them out of an INSERT.
    std::vector<bool> generated;

    // With no rows this answers the all-NULL row. cur is clamped to the last index, so reads after
    // the end see the last row.
    const Row& current() const {
        if (rows.empty())
            return empty;
        return rows[std::min(cur, rows.size() - 1)];
    }
    // Needs a non-empty rows. Callers reach it only in Edit or Insert state; edit refuses an empty
    // dataset and append adds a row.
    Row& currentMutable() { return rows[std::min(cur, rows.size() - 1)]; }

    // The cursor is dropped before the transaction ends. A commit that throws is abandoned
    // instead, and the error is not passed on. The busy mark is cleared last, so the statement can
    // be used again.
    void endStream(Connection::Impl& conn) {
        cursor.reset();
        if (streamTx.owned) {
            try {
                conn.finish(streamTx);
            } catch (...) {
                conn.abandon(streamTx);
            }
        }
        streamTx = TxHandle{};
        if (prepared)
            prepared->busy = false;
    }
};

// ---------------------------------------------------------------- Field

const std::string& Field::name() const {
    return query_->impl_->cols[index_].name;
}
const std::string& Field::relation() const {
    return query_->impl_->cols[index_].relation;
}
const std::string& Field::origin() const {
    return query_->impl_->cols[index_].origin;
}
FieldType Field::type() const {
    return query_->impl_->cols[index_].kind;
}
// Answers the stored scale negated, so a stored -2 reads as 2 decimals.
int Field::scale() const {
    return -query_->impl_->cols[index_].scale;
}
int Field::size() const {
    return query_->impl_->cols[index_].size;
}

// With no rows this reads the all-NULL row, so the answer is true.
bool Field::isNull() const {
    const auto& impl = *query_->impl_;
    return isNullIn(impl.cols[index_], bytes(impl.current().buf));
}

// Blob columns decode from the content kept in the row, not from the id in the buffer.
Value Field::value() const {
    const auto& impl = *query_->impl_;
    const ColumnDesc& c = impl.cols[index_];
    const Row& row = impl.current();
    const std::string* blob =
        c.blobSlot >= 0 ? &row.blobs[static_cast<std::size_t>(c.blobSlot)] : nullptr;
    return decode(c, bytes(row.buf), blob);
}

namespace {

// Exact integer power of ten by repeated multiplication; pow10(3) is 1000.
std::int64_t pow10(int n) {
    std::int64_t r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Turns the parse and range errors of the text and number conversions into DbError, so callers
// catch one error type. Other exceptions pass through unchanged.
template <class F>
auto converting(F&& f) {
    try {
        return f();
    } catch (const std::invalid_argument& e) {
        throw DbError(e.what());
    } catch (const std::overflow_error& e) {
        throw DbError(e.what());
    }
}

}  // namespace

// NULL reads as 0. Floating values round to the nearest integer with nearbyintl, which under the
// default rounding mode sends 2.5 to 2. A Decimal is divided by 10^scale first: value 12345 with
// scale 2 is 123.45, which gives 123. Strings are parsed, and any other type throws.
std::int64_t Field::asInteger() const {
    Value v = value();
    return std::visit(
        [&](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>)
                return 0;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return x;
            else if constexpr (std::is_same_v<T, long double>)
                return static_cast<std::int64_t>(std::nearbyintl(x));
            else if constexpr (std::is_same_v<T, Decimal>)
                return static_cast<std::int64_t>(
                    std::nearbyintl(static_cast<long double>(x.value) / pow10(x.scale)));
            else if constexpr (std::is_same_v<T, bool>)
                return x ? 1 : 0;
            else if constexpr (std::is_same_v<T, std::string>)
                return converting([&] { return parseInteger(x); });
            else
                throw DbError("Column " + name() + " of type " + fieldTypeName(type()) +
                              " cannot be read as an integer");
        },
        v);
}

// Same choices as asInteger without rounding. A Decimal divides exactly in long double, so 12345
// with scale 2 gives 123.45.
long double Field::asFloat() const {
    Value v = value();
    return std::visit(
        [&](const auto& x) -> long double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>)
                return 0;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return static_cast<long double>(x);
            else if constexpr (std::is_same_v<T, long double>)
                return x;
            else if constexpr (std::is_same_v<T, Decimal>)
                return static_cast<long double>(x.value) / static_cast<long double>(pow10(x.scale));
            else if constexpr (std::is_same_v<T, bool>)
                return x ? 1 : 0;
            else if constexpr (std::is_same_v<T, std::string>)
                return converting([&] { return parseFloat(x); });
            else
                throw DbError("Column " + name() + " of type " + fieldTypeName(type()) +
                              " cannot be read as a number");
        },
        v);
}

// Raw currency values count 1/10000 units. A Decimal with 4 or fewer decimals is scaled up
// exactly: 12345 with scale 2 gives raw 1234500. Integers multiply by kScale. Anything else goes
// through asFloat.
Currency Field::asCurrency() const {
    Value v = value();
    if (auto* d = std::get_if<Decimal>(&v)) {
        if (d->scale <= 4)
            return Currency::fromRaw(d->value * pow10(4 - d->scale));
        // More than four decimals: round half to even on the exact digits.
        __int128 div = pow10(d->scale - 4);
        __int128 q = d->value / div, r = d->value % div;
        __int128 twice = (r < 0 ? -r : r) * 2;
        if (twice > div || (twice == div && q % 2 != 0))
            q += d->value < 0 ? -1 : 1;
        return Currency::fromRaw(static_cast<std::int64_t>(q));
    }
    if (auto* i = std::get_if<std::int64_t>(&v))
        return Currency::fromRaw(*i * Currency::kScale);
    return converting([&] { return Currency::fromLongDouble(asFloat()); });
}

// A NULL is false. Strings are compared upper-cased against two fixed word lists, where an empty
// string is false and any other string throws. Numbers are true when nonzero.
bool Field::asBoolean() const {
    Value v = value();
    if (auto* b = std::get_if<bool>(&v))
        return *b;
    if (db::isNull(v))
        return false;
    if (auto* s = std::get_if<std::string>(&v)) {
        std::string t = upper(*s);
        if (t == "TRUE" || t == "T" || t == "1" || t == "S")
            return true;
        if (t == "FALSE" || t == "F" || t == "0" || t == "N" || t.empty())
            return false;
        throw DbError("'" + *s + "' is not a valid boolean value");
    }
    return asFloat() != 0;
}

// NULL gives an empty string, a bool gives True or False, and binary data is returned as its raw
// bytes.
std::string Field::asString() const {
    Value v = value();
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>)
                return {};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, long double>)
                return formatFloat(x);
            else if constexpr (std::is_same_v<T, Decimal>)
                return formatScaled(x.value, x.scale);
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, Bytes>)
                return x.data;
            else if constexpr (std::is_same_v<T, Date>)
                return formatDate(x);
            else if constexpr (std::is_same_v<T, Time>)
                return formatTime(x);
            else
                return formatDateTime(x);
        },
        v);
}

// Writes the value into the current row's buffer in place. The copy in saved keeps the old values
// for cancel and for the UPDATE key.
void Field::set(const Value& v) const {
    auto& impl = *query_->impl_;
    if (impl.state != Query::State::Edit && impl.state != Query::State::Insert)
        throw DbError("Dataset not in edit or insert mode");
    const ColumnDesc& c = impl.cols[index_];
    Row& row = impl.currentMutable();
    std::string* blob =
        c.blobSlot >= 0 ? &row.blobs[static_cast<std::size_t>(c.blobSlot)] : nullptr;
    encode(c, bytes(row.buf), v, blob);
    impl.assigned[static_cast<std::size_t>(index_)] = true;
}

// Does nothing on a closed query. close clears these flags, so they must be set again after each
// open.
void Field::setGenerated(bool generated) const {
    auto& impl = *query_->impl_;
    if (!impl.active)
        return;
    impl.generated[static_cast<std::size_t>(index_)] = generated;
}

// The first call marks the query for write-back and takes the table from the SQL. It also clears
// the flags of every column not named since. A key column is always written.
void Field::setUsage(bool written, bool key) const {
    auto& impl = *query_->impl_;
    if (!impl.active)
        return;
    if (!impl.marked) {
        impl.marked = true;
        impl.updateTable = firstFromTable(query_->sql());
        impl.written.assign(impl.cols.size(), false);
        impl.key.assign(impl.cols.size(), false);
    }
    impl.written[static_cast<std::size_t>(index_)] = written || key;
    impl.key[static_cast<std::size_t>(index_)] = key;
}

// ---------------------------------------------------------------- Query

Query::Query(Connection& connection, std::string sql)
    : connection_(&connection), sql_(std::move(sql)), impl_(std::make_unique<Impl>()) {}

// Closing ends a streaming transaction that would otherwise stay open.
Query::~Query() {
    close();
}

// Parameters are cleared along with the SQL, since their names belong to the old statement.
void Query::setSql(std::string sql) {
    close();
    sql_ = std::move(sql);
    impl_->params.clear();
}

void Query::setParam(std::string_view name, Value value) {
    impl_->params[upper(name)] = std::move(value);
}

void Query::clearParams() {
    impl_->params.clear();
}

// The mode decides how rows are stored, so an open result is closed first.
void Query::setUnidirectional(bool on) {
    close();
    impl_->unidirectional = on;
}

bool Query::active() const {
    return impl_->active;
}

// Also drops an unposted edit or insert without writing it, and the write-back marks as well.
void Query::close() {
    auto& impl = *impl_;
    if (impl.cursor || impl.streamTx.owned)
        impl.endStream(connection_->impl());
    impl.prepared.reset();
    impl.rows.clear();
    impl.cols.clear();
    impl.cur = 0;
    impl.active = false;
    impl.atEof = true;
    impl.movedPastFirst = false;
    impl.state = State::Inactive;
    impl.marked = false;
    impl.updateTable.clear();
    impl.written.clear();
    impl.key.clear();
    impl.generated.clear();
    impl.assigned.clear();
}

namespace {

// One value pointer per input column, in order. A positional ? gives more input columns than names
// and is refused, and so is a name without a value. The pointers point into params, so they stay
// valid only while params is unchanged.
std::vector<const Value*> namedValues(const Prepared& p,
                                      const std::map<std::string, Value>& params) {
    static const Value kNull{};
    std::vector<const Value*> values;
    values.reserve(p.inCols.size());
    for (std::size_t i = 0; i < p.inCols.size(); ++i) {
        if (i >= p.paramNames.size())
            throw DbError("The statement has a parameter without a name (use :name)");
        auto found = params.find(p.paramNames[i]);
        if (found == params.end())
            throw DbError("Parameter '" + p.paramNames[i] + "' has no value");
        values.push_back(&found->second);
    }
    return values;
}

}  // namespace

void Query::open() {
    // openOnce closes first, so each run of it starts from a closed query.
    connection_->impl().run([this] { openOnce(); });
}

void Query::openOnce() {
    close();
    auto& impl = *impl_;
    auto& conn = connection_->impl();
    TranslatedSql tr = translateNamedParams(sql_);
    auto p = conn.prepare(connection_->params(), tr);
    if (p->outCols.empty())
        throw DbError("The statement returns no rows; run it with exec()");

    // A SELECT starts in a read-only transaction, which ends without a disk flush. A SELECT that
    // writes after all (a selectable procedure that changes rows) is refused there before
    // anything was changed, and runs again in a read-write transaction, as every other statement
    // does; so does a SELECT that locks its rows (WITH LOCK, FOR UPDATE) from the start.
    bool readOnly = p->type == isc_info_sql_stmt_select;
    // At most two passes. The loop continues only from a read-only pass, which it turns into a
    // read-write one.
    for (;;) {
        TxHandle h = conn.begin(readOnly);
        Buffer out = makeBuffer(p->outLength);
        try {
            Buffer in = buildInput(*p, conn.attachment.get(), h.tx, namedValues(*p, impl.params));
            fb::Status st;
            // Columns, NULL row and generated flags are rebuilt on each pass from the prepared
            // statement's output description.
            impl.cols = p->outCols;
            giveUniqueNames(impl.cols);
            impl.generated.assign(impl.cols.size(), false);
            impl.rowLength = p->outLength;
            impl.empty = nullRow(impl.cols, p->outLength);
            int nblobs = blobCount(impl.cols);
            if (!isSelect(p->type)) {
                // EXECUTE PROCEDURE or INSERT ... RETURNING: one row of results.
                p->stmt->execute(&st, h.tx, p->inMeta.get(), bytes(in), p->outMeta.get(),
                                 bytes(out));
                Row row{std::move(out), std::vector<std::string>(static_cast<std::size_t>(nblobs))};
                fetchBlobs(impl.cols, row, conn.attachment.get(), h.tx);
                impl.rows.push_back(std::move(row));
                // A one-row result is complete, so its transaction ends at once.
                conn.finish(h);
            } else {
                fb::ResultSetPtr rs(p->stmt->openCursor(&st, h.tx, p->inMeta.get(), bytes(in),
                                                        p->outMeta.get(), 0));
                // Streaming keeps the cursor and its transaction open and fetches into one reused
                // row. next() reads the first row, and movedPastFirst is reset afterwards, so
                // first() does not re-run the query right away.
                if (impl.unidirectional) {
                    // Marked before next(), because an empty result makes next() end the stream,
                    // which clears the mark again.
                    p->busy = true;
                    impl.cursor = std::move(rs);
                    impl.streamTx = std::move(h);
                    impl.prepared = p;
                    impl.active = true;
                    impl.rows.push_back(nullRow(impl.cols, p->outLength));
                    impl.atEof = false;
                    impl.cur = 0;
                    next();
                    impl.movedPastFirst = false;
                    impl.state = State::Browse;
                    return;
                }
                // Each row gets its own buffer, and fetching stops at the first answer other than
                // RESULT_OK.
                for (;;) {
                    Row row{makeBuffer(p->outLength),
                            std::vector<std::string>(static_cast<std::size_t>(nblobs))};
                    if (rs->fetchNext(&st, bytes(row.buf)) != IStatus::RESULT_OK)
                        break;
                    if (nblobs)
                        fetchBlobs(impl.cols, row, conn.attachment.get(), h.tx);
                    impl.rows.push_back(std::move(row));
                }
                // close ends the cursor. The pointer is then released from rs, not reset, so rs's
                // destructor does nothing more with it.
                rs->close(&st);
                (void)rs.release();
                conn.finish(h);
            }
            break;
        } catch (...) {
            // Partial results are dropped and the transaction abandoned. Only a read-only pass
            // refused for writing is tried again; everything else goes to fail.
            impl.rows.clear();
            impl.cols.clear();
            impl.active = false;
            if (impl.cursor)
                impl.cursor.reset();
            conn.abandon(h);
            if (readOnly && conn.refusedAsReadOnly()) {
                readOnly = false;
                continue;
            }
            conn.fail();
        }
    }
    impl.prepared = p;
    impl.active = true;
    impl.cur = 0;
    // An empty result is at its end from the start.
    impl.atEof = impl.rows.empty();
    impl.state = State::Browse;
}

std::int64_t Query::exec() {
    std::int64_t affected = 0;
    connection_->impl().run([&] { affected = execOnce(); });
    return affected;
}

std::int64_t Query::execOnce() {
    close();
    auto& impl = *impl_;
    auto& conn = connection_->impl();
    TranslatedSql tr = translateNamedParams(sql_);
    auto p = conn.prepare(connection_->params(), tr);
    const bool ddl = p->type == isc_info_sql_stmt_ddl;
    if (ddl) {
        // Changing metadata while other statements on the table stay prepared fails with
        // "object in use"; prepared statements and cached key information are also stale after
        // it. Forget them all (this statement stays alive through `p`), here and on the other
        // attachments a pool keeps of this database.
        conn.statements.clear();
        conn.tables.clear();
        pool::metadataChanging(conn);
    }
    // Every exec runs read-write, whatever the statement.
    TxHandle h = conn.begin(false);
    std::int64_t affected = 0;
    runWrite(
        conn, h,
        [&] {
            Buffer in = buildInput(*p, conn.attachment.get(), h.tx, namedValues(*p, impl.params));
            fb::Status st;
            // A SELECT run through exec only opens its cursor, which closes at the end of this
            // block without fetching. The count stays 0.
            if (isSelect(p->type)) {
                fb::ResultSetPtr rs(p->stmt->openCursor(&st, h.tx, p->inMeta.get(), bytes(in),
                                                        p->outMeta.get(), 0));
            } else {
                Buffer out = makeBuffer(p->outLength);
                p->stmt->execute(&st, h.tx, p->inMeta.get(), bytes(in),
                                 p->outCols.empty() ? nullptr : p->outMeta.get(),
                                 p->outCols.empty() ? nullptr : bytes(out));
                // Rows changed by an INSERT, UPDATE or DELETE. This becomes exec's result.
                affected = static_cast<std::int64_t>(p->stmt->getAffectedRecords(&st));
            }
        },
        [&] {
            // A failed DDL still tells the pool, so attachments that saw the change before the
            // failure are renewed too.
            if (ddl)
                pool::metadataChanging(conn);
        });
    if (ddl)
        pool::metadataChanging(conn);  // what others prepared meanwhile saw the old metadata
    return affected;
}

bool Query::isEmpty() const {
    // False for a closed query, which is not counted as empty.
    return impl_->active && impl_->rows.empty();
}

bool Query::eof() const {
    // A closed query always reports its end.
    return !impl_->active || impl_->atEof;
}

void Query::first() {
    auto& impl = *impl_;
    if (!impl.active)
        return;
    // Moving always posts a pending edit or insert first. A failed post throws before the move.
    if (impl.state == State::Edit || impl.state == State::Insert)
        post();
    if (impl.unidirectional) {
        // Going back in a stream means running the query again, with the current parameters.
        if (impl.movedPastFirst)
            open();
        return;
    }
    impl.cur = 0;
    impl.atEof = impl.rows.empty();
}

void Query::next() {
    auto& impl = *impl_;
    if (!impl.active)
        return;
    if (impl.state == State::Edit || impl.state == State::Insert)
        post();
    if (impl.unidirectional) {
        if (!impl.cursor) {
            impl.atEof = true;
            return;
        }
        auto& conn = connection_->impl();
        impl.movedPastFirst = true;
        Row& row = impl.rows.front();
        try {
            fb::Status st;
            // The fetch overwrites the single row in place.
            if (impl.cursor->fetchNext(&st, bytes(row.buf)) == IStatus::RESULT_OK) {
                fetchBlobs(impl.cols, row, conn.attachment.get(), impl.streamTx.tx);
                return;
            }
        } catch (...) {
            // A failed fetch ends the stream before the error is raised, so its transaction does
            // not stay open.
            impl.endStream(conn);
            conn.fail();
        }
        // Past the last row: the current values are the last row's, as after a buffered read.
        impl.atEof = true;
        impl.endStream(conn);
        return;
    }
    // Example with 3 rows and cur at 2: cur becomes 3, atEof is set, and cur is clamped back to 2.
    // recNo then stays on the last row.
    if (impl.cur < impl.rows.size())
        ++impl.cur;
    impl.atEof = impl.cur >= impl.rows.size();
    if (impl.atEof && !impl.rows.empty())
        impl.cur = impl.rows.size() - 1;
}

void Query::moveTo(std::size_t recNo) {
    auto& impl = *impl_;
    // recNo is zero-based and must name an existing row. Moving clears the end flag.
    if (!impl.active)
        throw DbError("Cannot perform this operation on a closed dataset");
    if (impl.unidirectional)
        throw DbError("A unidirectional dataset cannot move to a row");
    if (recNo >= impl.rows.size())
        throw DbError("Row " + std::to_string(recNo) + " is beyond the last row of the dataset");
    if (impl.state == State::Edit || impl.state == State::Insert)
        post();
    impl.cur = recNo;
    impl.atEof = false;
}

std::size_t Query::recordCount() const {
    return impl_->rows.size();
}
std::size_t Query::recNo() const {
    // Zero-based. A streaming query always answers 0, since it holds only one row.
    return impl_->cur;
}

int Query::fieldCount() const {
    return static_cast<int>(impl_->cols.size());
}

Field Query::field(int index) {
    if (index < 0 || index >= fieldCount())
        throw DbError("Field index " + std::to_string(index) + " out of range");
    return Field(this, index);
}

// Compares upper-cased bytes against the unique column names and answers the first match.
std::optional<Field> Query::findField(std::string_view name) {
    const auto& cols = impl_->cols;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::string& n = cols[i].name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return Field(this, static_cast<int>(i));
    }
    return std::nullopt;
}

Field Query::field(std::string_view name) {
    if (auto f = findField(name))
        return *f;
    throw DbError("Field '" + std::string(name) + "' not found");
}

Query::State Query::state() const {
    return impl_->state;
}

void Query::edit() {
    auto& impl = *impl_;
    if (!impl.active)
        throw DbError("Cannot perform this operation on a closed dataset");
    // Calling edit again while editing or inserting keeps the first snapshot.
    if (impl.state == State::Edit || impl.state == State::Insert)
        return;
    // A stream past its end has no current row, even though rows still holds the last one.
    if (impl.rows.empty() || (impl.atEof && impl.unidirectional))
        throw DbError("Cannot edit: the dataset has no current row");
    impl.saved = impl.current();
    impl.assigned.assign(impl.cols.size(), false);
    impl.state = State::Edit;
}

void Query::append() {
    auto& impl = *impl_;
    if (!impl.active)
        throw DbError("Cannot perform this operation on a closed dataset");
    if (impl.state == State::Edit || impl.state == State::Insert)
        post();
    if (impl.unidirectional) {
        // A stream keeps only one row, so the new row replaces it, and cancel puts the old one
        // back.
        impl.saved = impl.rows.front();
        impl.rows.front() = nullRow(impl.cols, impl.rowLength);
    } else {
        // Buffered: the new all-NULL row is appended and becomes the current row.
        impl.rows.push_back(nullRow(impl.cols, impl.rowLength));
        impl.cur = impl.rows.size() - 1;
    }
    impl.atEof = false;
    impl.assigned.assign(impl.cols.size(), false);
    impl.state = State::Insert;
}

void Query::cancel() {
    auto& impl = *impl_;
    if (impl.state == State::Edit) {
        impl.currentMutable() = impl.saved;
    } else if (impl.state == State::Insert) {
        // For a buffered insert, the appended row is the last one. Removing it leaves the cursor
        // on the new last row.
        if (impl.unidirectional) {
            impl.rows.front() = impl.saved;
        } else {
            impl.rows.pop_back();
            impl.cur = impl.rows.empty() ? 0 : impl.rows.size() - 1;
            impl.atEof = impl.rows.empty();
        }
    } else {
        return;
    }
    impl.state = State::Browse;
}

void Query::markForTable(std::string_view table, std::string_view keyColumn) {
    auto& impl = *impl_;
    if (!impl.active || impl.cols.empty())
        return;
    // With no key column given, the key is ID_ plus the table name; for table CUST that is
    // ID_CUST. Every column whose name contains _CUST anywhere, not only at the end, is written.
    std::string keyName = keyColumn.empty() ? "ID_" + std::string(table) : std::string(keyColumn);
    std::string suffix = "_" + std::string(table);
    impl.marked = true;
    impl.updateTable = std::string(table);
    impl.written.assign(impl.cols.size(), false);
    impl.key.assign(impl.cols.size(), false);
    for (std::size_t i = 0; i < impl.cols.size(); ++i) {
        const std::string& name = impl.cols[i].name;
        if (name == keyName) {
            impl.key[i] = true;
            impl.written[i] = true;
        } else if (name.find(suffix) != std::string::npos) {
            impl.written[i] = true;
        }
    }
}

void Query::post() {
    auto& impl = *impl_;
    if (impl.state != State::Edit && impl.state != State::Insert)
        throw DbError("Dataset not in edit or insert mode");
    auto& conn = connection_->impl();

    // Which result columns are written, and which find the row.
    auto targetName = [&](std::size_t i) -> const std::string& {
        const ColumnDesc& c = impl.cols[i];
        return (!c.relation.empty() && !c.origin.empty()) ? c.origin : c.name;
    };
    std::string table;
    std::vector<std::size_t> keyCols;
    std::vector<std::size_t> writeCols;
    if (impl.marked) {
        for (std::size_t i = 0; i < impl.cols.size(); ++i) {
            if (impl.key[i])
                keyCols.push_back(i);
            if (impl.written[i] && impl.assigned[i])
                writeCols.push_back(i);
        }
        // The table is the one the key column comes from, so that a table marked under a short
        // name (its columns' suffix) is still written under its real name.
        table = !keyCols.empty() && !impl.cols[keyCols.front()].relation.empty()
                    ? impl.cols[keyCols.front()].relation
                    : impl.updateTable;
    } else {
        // Unmarked: only primary-key columns present in the result become keys. Only assigned
        // columns of that table with a base column are written, so expressions are never written.
        table = firstFromTable(sql_);
        if (table.empty())
            throw DbError("Cannot post: the statement names no table to write");
        const TableInfo& info = conn.tableInfo(*connection_, table);
        for (const std::string& pk : info.primaryKey) {
            for (std::size_t i = 0; i < impl.cols.size(); ++i) {
                if (impl.cols[i].relation == table && impl.cols[i].origin == pk) {
                    keyCols.push_back(i);
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < impl.cols.size(); ++i)
            if (impl.assigned[i] && impl.cols[i].relation == table && !impl.cols[i].origin.empty())
                writeCols.push_back(i);
    }
    if (table.empty())
        throw DbError("Cannot post: the statement names no table to write");

    const Row& row = impl.current();
    auto valueAt = [&](const Row& r, std::size_t i) {
        const ColumnDesc& c = impl.cols[i];
        const std::string* blob =
            c.blobSlot >= 0 ? &r.blobs[static_cast<std::size_t>(c.blobSlot)] : nullptr;
        return decode(c, bytes(r.buf), blob);
    };

    if (impl.state == State::Edit) {
        // Nothing to write: the query just leaves edit mode, without running a statement.
        if (writeCols.empty()) {
            impl.state = State::Browse;
            return;
        }
        if (keyCols.empty())
            throw DbError("Cannot post to " + table + ": no key column identifies the row");
        std::string sql = "UPDATE " + quoteIdent(table) + " SET ";
        for (std::size_t n = 0; n < writeCols.size(); ++n)
            sql += (n ? ", " : "") + quoteIdent(targetName(writeCols[n])) + " = ?";
        sql += " WHERE ";
        for (std::size_t n = 0; n < keyCols.size(); ++n)
            sql += (n ? " AND " : "") + quoteIdent(targetName(keyCols[n])) + " = ?";

        // Values follow the placeholders: SET values first, then the keys. Keys come from the
        // snapshot, so an edited key still finds the stored row.
        std::vector<Value> values;
        for (std::size_t i : writeCols)
            values.push_back(valueAt(row, i));
        for (std::size_t i : keyCols) {
            Value k = valueAt(impl.saved, i);
            if (isNull(k))
                throw DbError("Cannot post to " + table + ": the key " + impl.cols[i].name +
                              " is NULL");
            values.push_back(std::move(k));
        }
        std::vector<const Value*> ptrs;
        for (const auto& v : values)
            ptrs.push_back(&v);

        std::int64_t affected = 0;
        conn.run([&] {
            auto p = conn.prepare(connection_->params(), TranslatedSql{sql, {}});
            TxHandle h = conn.begin(false);
            runWrite(conn, h, [&] {
                Buffer in = buildInput(*p, conn.attachment.get(), h.tx, ptrs);
                fb::Status st;
                p->stmt->execute(&st, h.tx, p->inMeta.get(), bytes(in), nullptr, nullptr);
                affected = static_cast<std::int64_t>(p->stmt->getAffectedRecords(&st));
            });
        });
        // The query stays in Edit state, so the caller can cancel or try again.
        if (affected == 0)
            throw DbError("The row to update was not found in " + table +
                          ": it was deleted or its key changed");
        impl.state = State::Browse;
        return;
    }

    // Insert: a column the database fills is never written; the key is read back.
    std::vector<std::size_t> insertCols;
    // Columns with no value to write produce INSERT ... DEFAULT VALUES.
    for (std::size_t i : writeCols)
        if (!impl.generated[i])
            insertCols.push_back(i);
    std::string sql = "INSERT INTO " + quoteIdent(table);
    if (insertCols.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        sql += " (";
        for (std::size_t n = 0; n < insertCols.size(); ++n)
            sql += (n ? ", " : "") + quoteIdent(targetName(insertCols[n]));
        sql += ") VALUES (";
        for (std::size_t n = 0; n < insertCols.size(); ++n)
            sql += n ? ", ?" : "?";
        sql += ")";
    }
    // The key columns are returned in keyCols order. The n-th output column therefore belongs to
    // keyCols[n] below.
    if (!keyCols.empty()) {
        sql += " RETURNING ";
        for (std::size_t n = 0; n < keyCols.size(); ++n)
            sql += (n ? ", " : "") + quoteIdent(targetName(keyCols[n]));
    }
    std::vector<Value> values;
    for (std::size_t i : insertCols)
        values.push_back(valueAt(row, i));
    std::vector<const Value*> ptrs;
    for (const auto& v : values)
        ptrs.push_back(&v);

    std::shared_ptr<Prepared> p;
    Buffer out;
    conn.run([&] {
        p = conn.prepare(connection_->params(), TranslatedSql{sql, {}});
        TxHandle h = conn.begin(false);
        out = makeBuffer(p->outLength);
        runWrite(conn, h, [&] {
            Buffer in = buildInput(*p, conn.attachment.get(), h.tx, ptrs);
            fb::Status st;
            p->stmt->execute(&st, h.tx, p->inMeta.get(), bytes(in),
                             p->outCols.empty() ? nullptr : p->outMeta.get(),
                             p->outCols.empty() ? nullptr : bytes(out));
        });
    });
    // The row now holds the key the database gave it.
    Row& target = impl.currentMutable();
    // The generated keys are written back into the row, so a later edit finds it.
    for (std::size_t n = 0; n < keyCols.size(); ++n) {
        Value k = decode(p->outCols[n], bytes(out), nullptr);
        const ColumnDesc& c = impl.cols[keyCols[n]];
        std::string* blob =
            c.blobSlot >= 0 ? &target.blobs[static_cast<std::size_t>(c.blobSlot)] : nullptr;
        encode(c, bytes(target.buf), k, blob);
    }
    impl.state = State::Browse;
}

}  // namespace tarvento::db
