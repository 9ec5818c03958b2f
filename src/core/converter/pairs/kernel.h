// The IM products of one pair counted quickly, each still in exactly the
// bin that add_component would give it: the quiet runs' way.
#pragma once

#include <cstdint>

#include "core/converter/bin_counts.h"
#include "core/converter/extended.h"
#include "core/converter/pairs/lanes.h"

// Counts into im_counts (bin_count + scratch_slots entries, the last ones
// scratch whose counts mean nothing) every product m*a + n*b and
// m*a - n*b with m, n >= 1 and m + n from 2 to order that lands in the
// spectrum, in the bin the exact steps give it, in no particular order:
// each family's long windows of a slowly turning line run by run
// (lattice_runs.h) where that pays, the rest in way's lanes.  Gives false,
// having counted nothing, for a pair the estimate's bound does not cover:
// a bin width that is not positive and normal, a tone that is not finite,
// or values so large or small that the bound would not hold; ExactPairs
// counts those.  Allocates nothing.
bool count_pair_quickly(long double a, long double b, uint32_t order, long double bin_width,
                        int64_t* im_counts, RunStatistics& statistics,
                        const LaneWay& way = lane_way(Lanes::best));
