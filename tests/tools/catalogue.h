#pragma once
// Reads a database's own catalogue (tables, column types, identities) for the schema tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tarvento::tools::test {

// The user tables, sorted by name.
std::vector<std::string> userTables(db::Connection& connection);

// The declared type of a column as DDL would write it: "FLOAT", "DOUBLE PRECISION",
// "NUMERIC(18,4)" (DECIMAL columns too: both are the same scaled integer), "INTEGER",
// "BOOLEAN", "VARCHAR(30)", "CHAR(1)", "DATE", "TIME", "TIMESTAMP", "BLOB BINARY", "BLOB TEXT".
// Empty when the table has no such column.
std::string columnType(db::Connection& connection, std::string_view table, std::string_view column);

// Every column of a table in position order, as "NAME TYPE", with " IDENTITY" after an
// identity column and " NOT NULL" after a required one.
std::vector<std::string> columnDefinitions(db::Connection& connection, std::string_view table);

struct IdentityColumn {
    std::string table;
    std::string column;
    std::string generator;
};
std::vector<IdentityColumn> identityColumns(db::Connection& connection);

// The first column of the first row of a statement, as an integer.
std::int64_t scalar(db::Connection& connection, const std::string& sql);

}  // namespace tarvento::tools::test
