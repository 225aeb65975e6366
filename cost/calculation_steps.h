#pragma once
// The steps of a full cost calculation, in the order in which each reads what the earlier ones
// store: the fixed costs shared over the plants, the composed raw materials, the component and
// piece values, the volume costs (which start the calculation by marking every cost row stale),
// the volumes inside volumes, the compositions, the product costs (which end it by zeroing the
// stale rows) and the spare parts. The cost table is emptied first, so every row is inserted
// afresh and numbered from 1.
//
// The costing app runs the same steps one event at a time; this table serves callers that run
// them all (the command line, the benchmarks), each step still a call of its own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cost/calcula_custo.h"

namespace tarvento::cost {

struct CalculationStep {
    std::string_view event;  // the cost event that runs this step alone
    std::string_view title;  // what it calculates, for people watching a run
    // Runs the step with the period's working days: empty on success, else why it failed (the
    // piece batch names the piece whose formula failed; the steps that report only success or
    // failure say that the step failed). The product costs throw their errors, as their event
    // does.
    std::function<std::string(db::Connection&, int diasUteis, CommitMode)> run;
};

const std::vector<CalculationStep>& fullCalculation();

}  // namespace tarvento::cost
