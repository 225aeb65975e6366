#pragma once
// `tarvento-db calc`: the whole cost calculation of one customer database, step after step in
// the order of cost::fullCalculation(), for the people who run the server. It holds the
// database's db::DatabaseLock for the whole run, so it takes turns with the cost events of the
// servers on this machine instead of rewriting the rows they are rewriting.
//
// While a step runs, a second attachment reads the rows the working attachment has written so
// far from the engine's monitoring tables (they see every insert, update and delete, triggers'
// included, without a hook in the cost engine) and draws a progress bar on a terminal, or
// writes a plain line now and then otherwise. The total of a step is what it wrote in the
// previous run, kept in the table CALC_STEP_HISTORY of the customer database (created by the
// first run); a first run shows the rows and the rate only. The closing summary gives the rows
// each table had inserted, updated and deleted by the run, from the same monitoring tables.
// Every complete run also keeps each product's unit cost in CALC_PRODUCT_HISTORY, which the
// next run's report compares against.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace tarvento::tools {

struct CalcOptions {
    std::filesystem::path folder;  // the databases' folder, as the Firebird server sees it
                                   // when `server` is set
    std::string name;              // NAME of NAME.FDB
    std::string server;            // empty: embedded engine
    std::string port;              // empty: the engine's default
    std::optional<int> diasUteis;  // absent: DIASUTEIS_CUSTOCOMPLEMENTOS
    bool terminal = false;         // draw bars that redraw themselves
    std::optional<std::filesystem::path> report;  // write the HTML page here (tools/calc_report.h)
};

// Runs every step and writes the step lines and the summary to `out`. Throws ToolError when the
// database cannot be reached, when no working days are known, or at the first failing step
// (naming it, with its message); the steps before it stay written. A report that cannot be
// written is an error too, after the calculation, and the histories then keep the previous run.
void calc(const CalcOptions& options, std::ostream& out);

}  // namespace tarvento::tools
