// Counting a family of IM products run by run: many products that provably
// share a bin are counted with one addition.
#pragma once

#include <cstdint>
#include <vector>

#include "core/window_counter.h"

// Counts the family as count_windows does, and gives the number of
// estimates it stands for, or -1 when runs would not pay for this family
// (then nothing is counted, and the lanes should count it).
int64_t count_by_runs(const FamilyWindows& family, int64_t* counts,
                      std::vector<Undecided>& undecided);

// The same whether runs pay or not, -1 only for a family whose windows'
// centre is not between 0 and 1: for tests.
int64_t count_by_runs_always(const FamilyWindows& family, int64_t* counts,
                             std::vector<Undecided>& undecided);
