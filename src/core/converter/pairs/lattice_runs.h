// Counting a family of IM products run by run: many products that provably
// share a bin are counted with one addition.
#pragma once

#include <cstdint>

#include "core/converter/pairs/family.h"
#include "core/converter/pairs/undecided.h"

// How to walk a family: the direction of its lines, and whether walking
// them pays against counting every estimate in lanes.
struct RunPlan {
    int64_t p = 0;
    int64_t q = 0;     // 0: no direction, for windows whose centre is not between 0 and 1
    double step = 0;   // the change of the estimate along a line
    double cost = 0;   // runs expected
    bool pays = false;
};

RunPlan plan_runs(const EstimateWindows& family);

// Counts the family along plan's lines (plan.q at least 1), as a way in
// lanes counts it: the same counts, the same undecided products, handed to
// undecided.  Gives the number of estimates it stands for.  Allocates
// nothing.
int64_t count_by_runs(const EstimateWindows& family, const RunPlan& plan, int64_t* counts,
                      UndecidedSink& undecided);
