#pragma once
// The database tool: creates the master database, the empty template and customer databases
// from the SQL scripts of the schema folder, with the embedded Firebird engine.
//
//   tarvento-db init FOLDER          HALVORO.FDB (master) and ZERADO.FDB (template)
//   tarvento-db create FOLDER NAME   NAME.FDB with the customer schema
//   tarvento-db demo FOLDER NAME     NAME.FDB with the customer schema and the demo data set
//   tarvento-db calc FOLDER NAME     the whole cost calculation of NAME.FDB (tools/calc.h)

#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvento::tools {

// A failure the user can act on; the tool prints its message on one line and exits with 1.
class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True for a customer database name the tool accepts: one or more ASCII letters, digits, "_"
// and "-". Such a name can never hold a path separator or "..".
bool validDatabaseName(std::string_view name);

// Folder of customer.sql, master.sql and demo.sql: TARVENTO_SCHEMA_DIR from the environment
// when set and not empty; otherwise, for an installed tool, ../share/tarvento/schema from the
// folder of the executable when it holds customer.sql; otherwise the schema folder of the source
// tree the tool was built from.
std::filesystem::path schemaDir();

// Creates the database file `file` (which must not exist) with the embedded engine, character
// set WIN1252, runs the scripts on it in order and leaves it with forced writes on. When a script
// fails the half-built file is removed, so that the same command can be run again once the cause is
// fixed.
void createDatabase(const std::filesystem::path& file,
                    const std::vector<std::filesystem::path>& scripts);

// Runs the tool with the arguments after the program name. Returns the exit code: 0 on
// success, 1 on any failure (its message is written to `err` as one line).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tarvento::tools
