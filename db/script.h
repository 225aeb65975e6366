#pragma once
// Runs SQL scripts (schema, demo data) through a Connection.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tarvento::db {

// Splits a script into statements. Statements end with the current terminator (";" at first);
// "SET TERM <new> <old>" changes it, as isql does, for procedure and trigger bodies. Text in
// quotes and comments (-- line, /* block */) never ends a statement; comments are dropped.
std::vector<std::string> splitScript(std::string_view script);

// Runs every statement of the script in order, each committed on its own (DDL must be committed
// before the next statement uses it). Stops at the first failure with a DbError that names the
// failing statement's position (1-based) and its first line.
void runScript(Connection& connection, std::string_view script);
void runScriptFile(Connection& connection, const std::filesystem::path& file);

}  // namespace tarvento::db
