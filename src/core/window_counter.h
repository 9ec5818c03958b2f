// Counting the estimates of one family of IM products over its windows,
// in as many lanes as the processor offers: the inner loop of im_kernel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// One family of one pair, in bins: the product of multipliers m and n =
// k - m is estimated at |m * slope + k * offset|, and for order k only the
// m of the window around k * centre, reach either way, within 1 .. k - 1,
// can count (im_kernel.cpp says why).
struct FamilyWindows {
    double slope;   // not 0
    double offset;
    double centre;
    double reach;
    double limit;   // 8191.5 + bound: an estimate from here on is dropped
    double bound;   // an estimate this near a half-bin boundary is undecided
    uint32_t first_order;
    uint32_t last_order;
};

// The window of order k of a family: the whole m from the ceiling of its
// low end to the floor of its high end, within 1 .. k - 1; empty when
// first > last.  The ends are clamped to 0 .. k first, where truncation is
// the floor and a step up for a fraction the ceiling, and every conversion
// is defined.
inline void window_of(const FamilyWindows& family, uint32_t k, int64_t& first, int64_t& last) {
    const double centre = static_cast<double>(k) * family.centre;
    const double top = static_cast<double>(k);
    const double low = std::min(std::max(centre - family.reach, 0.0), top);
    const double high = std::min(std::max(centre + family.reach, 0.0), top);
    first = static_cast<int64_t>(low);
    first += static_cast<double>(first) < low;
    last = static_cast<int64_t>(high);
    first = std::max<int64_t>(first, 1);
    last = std::min<int64_t>(last, static_cast<int64_t>(k) - 1);
}

// A product that only the exact steps can place.
struct Undecided {
    uint32_t m;
    uint32_t k;
};

// The slots past bin 8191 of a table that count_windows writes: the lanes'
// products that do not count go there, a slot for each lane and slot of
// the widest way, so that no increment waits on another.
constexpr int scratch_slots = 32;

// For every order and every m of its window: an estimate below limit and
// farther than bound from every half-bin boundary is counted in its bin,
// one within bound is appended to undecided, the rest are dropped.  Long
// windows of a line that turns slowly go run by run (lattice_runs.h).  counts
// holds bin_count + scratch_slots entries.  Gives how many estimates were
// made.  The lanes, fused or not, are the processor's best, picked once;
// every way counts the same.
int64_t count_windows(const FamilyWindows& family, int64_t* counts,
                      std::vector<Undecided>& undecided);

// The same, in lanes alone, never run by run.
int64_t count_windows_in_lanes(const FamilyWindows& family, int64_t* counts,
                               std::vector<Undecided>& undecided);

// Which way count_windows takes here: "avx512", "avx2" or "portable".
const char* window_counter_name();

// Every way this processor can run, the portable one first, so that tests
// can hold them against each other.
struct WindowCounter {
    int64_t (*count)(const FamilyWindows&, int64_t*, std::vector<Undecided>&);
    const char* name;
};
std::vector<WindowCounter> window_counters();
