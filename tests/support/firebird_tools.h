#pragma once
// Firebird's own command-line tools, run on a test's database files as a separate process.

#include <string>

#include "db/connection.h"

namespace tarvento::test {

// Runs a full validation ("gfix -v -full") of the database `params` names and returns what
// it reported: empty when the database is sound, else the tool's messages (and its exit
// status). With the embedded engine the file must not be open in this process: the tool opens
// it with an engine of its own.
std::string validateDatabase(const db::ConnectionParams& params);

}  // namespace tarvento::test
