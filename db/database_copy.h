#pragma once
// Whole-database copies made by the engine while the database stays in use. A byte copy of a
// live database file can catch pages half written and mix pages from before and after a
// commit; the engine's backup lock instead freezes the main file at one point in time (writes
// go on, into a side file the engine merges back afterwards), so the copy is the database as
// it was when the copy began. Both steps run through the engine's services, so they work the
// same with the embedded engine and with a Firebird server on this machine.

#include <string>

#include "db/connection.h"

namespace tarvento::db {

// Copies the database `source` names (its Database, Server, Port, User_Name and Password) to
// the new file `destination`, by way of the page image `imageFile`: the engine writes the image
// under its backup lock and then builds the destination from it. Both paths are seen by the
// engine (the server's machine, for a server) and must not exist; the image is removed
// afterwards, whether the copy succeeded or not. Throws DbError with the engine's message; a
// destination left behind by a failed copy is the caller's to remove.
void copyDatabase(const ConnectionParams& source, const std::string& destination,
                  const std::string& imageFile);

}  // namespace tarvento::db
