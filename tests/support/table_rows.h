#pragma once
// Every row of a table as text, so that two databases (an operation run in two commit modes,
// say) can be compared row by row.

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tarvento::test {

// The rows of `table` ordered by `orderBy`, each as "COLUMN=value|..." with every column in
// its regional text form and NULL written as NULL.
std::vector<std::string> tableRows(db::Connection& connection, std::string_view table,
                                   std::string_view orderBy);

}  // namespace tarvento::test
