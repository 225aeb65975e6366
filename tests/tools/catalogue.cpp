/*
 * Reads the Firebird system tables through db::Query to list user tables, render column types as
 * DDL text, list identity columns and fetch single integer values for the tests. The column
 * lookups share one SELECT from RDB$RELATION_FIELDS joined to RDB$FIELDS. Each caller finishes
 * that statement with its own clause and binds the table name to :t, and typeText turns one row of
 * the result into text. Each function opens its own query on the given connection and reads it to
 * eof.
 */
#include "tests/tools/catalogue.h"

#include <stdexcept>

#include "db/query.h"

namespace tarvento::tools::test {

namespace {

// Firebird's codes in RDB$FIELDS.RDB$FIELD_TYPE.
enum : int {
    kSmallInt = 7,
    kInteger = 8,
    kFloat = 10,
    kDate = 12,
    kTime = 13,
    kChar = 14,
    kBigInt = 16,
    kBoolean = 23,
    kDouble = 27,
    kTimestamp = 35,
    kVarChar = 37,
    kBlob = 261,
};

std::string typeText(db::Query& q) {
    int type = static_cast<int>(q.field("COL_TYPE").asInteger());
    int subType = static_cast<int>(q.field("COL_SUB_TYPE").asInteger());
    int scale = static_cast<int>(q.field("COL_SCALE").asInteger());
    int precision = static_cast<int>(q.field("COL_PRECISION").asInteger());
    // The character length is read for every column but only used by CHAR and VARCHAR. It counts
    // characters, not bytes.
    std::string length = std::to_string(q.field("COL_LENGTH").asInteger());
    // Scaled integers are caught before the switch, from type, scale and precision alone: a BIGINT
    // with scale -4 and precision 18 gives NUMERIC(18,4). The sub-type is not consulted here, so
    // DECIMAL columns render the same way.
    if ((type == kSmallInt || type == kInteger || type == kBigInt) && scale < 0)
        return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-scale) + ")";
    switch (type) {
        case kSmallInt:
            return "SMALLINT";
        case kInteger:
            return "INTEGER";
        case kBigInt:
            return "BIGINT";
        case kFloat:
            return "FLOAT";
        case kDouble:
            return "DOUBLE PRECISION";
        case kBoolean:
            return "BOOLEAN";
        case kDate:
            return "DATE";
        case kTime:
            return "TIME";
        case kTimestamp:
            return "TIMESTAMP";
        case kChar:
            return "CHAR(" + length + ")";
        case kVarChar:
            return "VARCHAR(" + length + ")";
        case kBlob:
            // Sub-type 1 is text; any other blob sub-type is reported as binary.
            return subType == 1 ? "BLOB TEXT" : "BLOB BINARY";
        default:
            // An unlisted code still yields a distinct string that tests can compare, instead of
            // throwing.
            return "TYPE " + std::to_string(type);
    }
}

// The statement ends after the table condition with a trailing space, so callers append "and ..."
// or "order by ...". COL_REQUIRED takes the column's own NOT NULL flag, then the domain's, then 0.
// COL_IDENTITY is null for a column that is not an identity.
constexpr const char* kColumnSql =
    "select trim(rf.rdb$field_name) as COL_NAME, f.rdb$field_type as COL_TYPE, "
    "f.rdb$field_sub_type as COL_SUB_TYPE, f.rdb$field_scale as COL_SCALE, "
    "f.rdb$field_precision as COL_PRECISION, f.rdb$character_length as COL_LENGTH, "
    "rf.rdb$identity_type as COL_IDENTITY, "
    "coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0) as COL_REQUIRED "
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where rf.rdb$relation_name = :t ";

}  // namespace

// Only base tables are kept: system relations have a non-zero flag and views carry view BLR. Names
// are trimmed because catalogue names are blank-padded.
std::vector<std::string> userTables(db::Connection& connection) {
    db::Query q(connection,
                "select trim(rdb$relation_name) from rdb$relations "
                "where rdb$system_flag = 0 and rdb$view_blr is null order by 1");
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next())
        out.push_back(q.field(0).asString());
    return out;
}

std::string columnType(db::Connection& connection, std::string_view table,
                       std::string_view column) {
    // The column name is bound as a second parameter, so at most one row comes back.
    db::Query q(connection, std::string(kColumnSql) + "and rf.rdb$field_name = :c");
    q.setParam("t", std::string(table));
    q.setParam("c", std::string(column));
    q.open();
    // No row means there is no such table or column, which is reported as an empty string.
    return q.eof() ? std::string() : typeText(q);
}

std::vector<std::string> columnDefinitions(db::Connection& connection, std::string_view table) {
    // Rows come in declared position order, so two tables compare equal only when their columns
    // are in the same order.
    db::Query q(connection, std::string(kColumnSql) + "order by rf.rdb$field_position");
    q.setParam("t", std::string(table));
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next()) {
        std::string d = q.field("COL_NAME").asString() + " " + typeText(q);
        if (!q.field("COL_IDENTITY").isNull())
            d += " IDENTITY";
        if (q.field("COL_REQUIRED").asInteger() != 0)
            d += " NOT NULL";
        out.push_back(std::move(d));
    }
    return out;
}

// Identity columns of all tables, sorted by table name, each with the generator that feeds it.
std::vector<IdentityColumn> identityColumns(db::Connection& connection) {
    db::Query q(connection,
                "select trim(rdb$relation_name), trim(rdb$field_name), trim(rdb$generator_name) "
                "from rdb$relation_fields where rdb$identity_type is not null order by 1");
    q.open();
    std::vector<IdentityColumn> out;
    for (; !q.eof(); q.next())
        out.push_back({q.field(0).asString(), q.field(1).asString(), q.field(2).asString()});
    return out;
}

std::int64_t scalar(db::Connection& connection, const std::string& sql) {
    db::Query q(connection, sql);
    q.open();
    // An empty result throws with the statement text instead of returning a default, so a missing
    // row fails the test at once.
    if (q.eof())
        throw std::runtime_error("no row from: " + sql);
    return q.field(0).asInteger();
}

}  // namespace tarvento::tools::test
