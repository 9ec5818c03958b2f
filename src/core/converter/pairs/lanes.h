// Counting the estimates of one family over its estimate windows, in as
// many lanes as a way offers: the inner loop of the quick kernel.
//
// The ways stand in one table, widest first: AVX-512 (eight lanes), AVX2
// with fused multiply-add (four) and portable (one, any processor).  Each
// has its own test of the processor; a run takes the way it is asked for
// when the processor runs it, else the first that it runs, and the tests
// walk the same table.  Every way counts the same: the loops are written
// once (lane_loops.h), and each way decides its estimates as decided_bin
// does, which a test holds value by value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/converter/bin_counts.h"
#include "core/converter/pairs/family.h"
#include "core/converter/pairs/undecided.h"
#include "core/converter/run_options.h"

// Windows up to this many whole m are counted through that many slots,
// whatever each window's length, with no branch on it, several orders at
// a time; longer ones an order at a time.
constexpr int short_slots_max = 16;

// How many whole m a window of the family holds at most: those of an
// interval of length 2 * reach.
inline int slots_of(const EstimateWindows& family) {
    return family.reach <= short_slots_max ? static_cast<int>(2 * family.reach) + 1
                                           : short_slots_max + 1;
}

inline bool short_windows(const EstimateWindows& family) {
    return slots_of(family) <= short_slots_max;
}

// The slots past bin 8191 of a table that a way counts into: the lanes'
// products that do not count go there, a slot for each lane and slot of
// the widest way, so that no increment waits on another.  A table holds
// bin_count + scratch_slots entries; the scratch ones mean nothing.
constexpr int scratch_slots = 32;

struct LaneWay {
    Lanes lanes;  // lanes_name gives its name
    // Whether this processor runs the way.  Asks it once, the first time.
    bool (*supported)();
    // For every order and every m of the family's windows: an estimate that
    // decided_bin places is counted in its bin, an undecided one handed to
    // undecided, the rest dropped.  counts holds bin_count + scratch_slots
    // entries.  Gives how many estimates were made.
    int64_t (*count)(const EstimateWindows& family, int64_t* counts, UndecidedSink& undecided);
    // The way's decision alone, on count estimates (any doubles) with
    // bound: in bins, what decided_bin(|estimate|, bound) gives.  For the
    // tests.
    void (*decide)(const double* estimates, int count, double bound, int* bins);
};

// Every way, widest first.
struct LaneWays {
    const LaneWay* first;
    size_t count;
    const LaneWay* begin() const { return first; }
    const LaneWay* end() const { return first + count; }
};
LaneWays lane_ways();

// The way to count with: wanted, when this processor runs it; else, and for
// Lanes::best, the first in the table that it runs.
const LaneWay& lane_way(Lanes wanted);

// Each way's two calls, in a file of its own that is compiled for that
// way's instructions (lanes_portable.cpp, lanes_avx2.cpp,
// lanes_avx512.cpp).  Reached through the table, which asks the processor
// first.
int64_t count_portable(const EstimateWindows&, int64_t*, UndecidedSink&);
void decide_portable(const double*, int, double, int*);
#if defined(__x86_64__)
int64_t count_avx2(const EstimateWindows&, int64_t*, UndecidedSink&);
void decide_avx2(const double*, int, double, int*);
int64_t count_avx512(const EstimateWindows&, int64_t*, UndecidedSink&);
void decide_avx512(const double*, int, double, int*);
#endif
