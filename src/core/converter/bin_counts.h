// The counts of a run: two tables over the bins of a 16384-point spectrum,
// and the totals that summarise them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/converter/extended.h"

// Bins 0 to 8191; bin b is centred on b * bin_width.  Bin 8192 would be the
// Nyquist frequency, the first past the end.
constexpr int bin_count = 8192;

enum ComponentKind { harmonic_component = 1, im_component = 2 };

// Over bins 1 to 8191 (bin 0 never counts): the occupied bins and the
// components in them, of each kind.  A bin that holds both kinds counts in
// both.
struct BinTotals {
    int64_t harmonic_bins = 0;
    int64_t harmonic_components = 0;
    int64_t im_bins = 0;
    int64_t im_components = 0;
};

// How the IM products were positioned: by the quick estimate, of which a
// few were settled by the exact steps, or, for whole pairs the estimate
// does not cover and for every traced run, by the exact steps alone.
struct RunStatistics {
    int64_t estimated = 0;
    int64_t settled_exactly = 0;
    int64_t pairs_exact = 0;
};

// What a run gives.  Counts are 64-bit: even 50 tones at the highest orders
// cannot wrap one, so an occupied bin always shows as occupied.
struct BinResult {
    long double bin_width = 0;             // Hz, sample_rate / 16384
    std::vector<int64_t> harmonic_counts;  // bin_count entries: fundamentals and harmonics
    std::vector<int64_t> im_counts;        // bin_count entries: IM products
    BinTotals totals;
    RunStatistics statistics;
};

// The totals of two tables of bin_count entries.
BinTotals count_totals(const int64_t* harmonic_counts, const int64_t* im_counts);
