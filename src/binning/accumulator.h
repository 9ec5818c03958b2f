// Counting one spectral component in its bin.
#pragma once

#include <cmath>

#include "binning/bin_tables.h"
#include "cli/settings.h"

// Half a bin above the Nyquist bin; exact in both precisions.
constexpr long double range_limit = 8192.5L;

// The range test: true when |frequency| / bin_width, in extended precision,
// is below 8192.5.  False for NaN.  Monotone in |frequency|.
inline bool passes_range_test(long double frequency) {
    return std::fabs(frequency) / bin_width < range_limit;
}

// Prints the trace line of a component just counted in bin.
void print_trace(const char* label, int bin);

// Counts the component in harmonic_counts (kind 1) or im_counts (kind 2) at
// the bin nearest to |frequency| / bin_width rounded to a double, halves
// going up.  A component that fails the range test, or whose position
// rounds to bin 8192 or 8193, is dropped: no count and no trace.  In verbose
// mode prints the trace line with label, the bin's centre frequency, the bin
// number and the bin's count of both kinds.
//
// Defined here so that the generator's loops inline it: passed through
// memory, an extended argument costs more than the whole count.
inline void add_component(const char* label, long double frequency, ComponentKind kind) {
    const long double quotient = std::fabs(frequency) / bin_width;
    if (!(quotient < range_limit)) return;
    // The bin position is the quotient rounded to a double; a quotient just
    // below a half can round up to it and so go to the bin above.
    const double position = static_cast<double>(quotient);
    // The bin is the integer part of the exact sum position + 0.5.  In double
    // arithmetic that sum is exact, or rounds without crossing an integer,
    // for every position of 0.5 or more; below 0.5 it can round up to 1 (for
    // 0.5 - 2^-54), so those positions are bin 0 outright.
    const int bin = position < 0.5 ? 0 : static_cast<int>(position + 0.5);
    // Positions from 8191.5 on would go to bins 8192 and 8193, which do not
    // exist.
    if (bin >= bin_count) return;
    if (kind == harmonic_component)
        ++bin_tables.harmonic_counts[bin];
    else
        ++bin_tables.im_counts[bin];
    if (settings.verbose) print_trace(label, bin);
}

