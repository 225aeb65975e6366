#pragma once
// The production capacity of a customer, recomputed in one pass from its workstations,
// employees, fixed costs and piece processes: the hourly labour and fixed cost of every
// workstation, the standard time, pieces per hour and pieces per day of every process, and the
// capacity matrix CAPACPRODUTIVA, one row per piece with one time and one figure per
// workstation order number (1 to 50). The costing app runs it after changing any of those and
// reads the tables back.
//
// Numbers: sums and quotients are worked out in extended precision and rounded where they are
// stored. Times are TIME columns, read both as "hh:nn:ss" text and as a fraction of a day; sums
// of times are exact (whole ten-thousandths of a second) and a sum of 24 hours or more, which a
// time column cannot hold, is an error. Stand-ins keep every division defined: a labour or
// fixed sum, a productivity or a working time that is not positive counts as 0.000001 (the last
// two are stored back), fewer than one working day counts as one.
//
// Writing: the matrix is emptied and its identity restarted, each committed at once, so that
// every run numbers its rows from the identity's first value in piece order; the rest runs, by
// default, in one transaction committed when the operation ends, on success and on error alike,
// leaving exactly the rows a run with every statement committed on its own would leave.

#include "db/connection.h"

namespace tarvento::formulas {

// How the capacity calculation commits what it writes. Both modes leave the same rows, also
// when the calculation stops on an error.
enum class CommitMode {
    EachStatement,      // every post and statement commits on its own
    SharedTransaction,  // one transaction for the whole calculation, committed at its end
};

class ProductionCapacity {
  public:
    ProductionCapacity() = delete;

    // Recomputes the workstations' hourly costs, the processes' standard times and capacities,
    // and rebuilds the capacity matrix. False on any error (a database error, a time text that
    // does not convert, a workstation order number outside 1..50, a time of 24 hours or more
    // where a time column must hold it); the matrix stays emptied and everything written before
    // the error stays written, later rows are not processed.
    static bool calculate(db::Connection& pConnection,
                          CommitMode pCommit = CommitMode::SharedTransaction);
};

}  // namespace tarvento::formulas
