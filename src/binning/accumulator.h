// Counting one spectral component in its bin.
#pragma once

#include "binning/bin_tables.h"

// The range test: true when |frequency| / bin_width, in extended precision,
// is below 8192.5.  False for NaN.  Monotone in |frequency|.
bool passes_range_test(long double frequency);

// Counts the component in harmonic_counts (kind 1) or im_counts (kind 2) at
// the bin nearest to |frequency| / bin_width rounded to a double, halves
// going up.  A component that fails the range test, or whose position
// rounds to bin 8192 or 8193, is dropped: no count and no trace.  In verbose
// mode prints the trace line with label, the bin's centre frequency, the bin
// number and the bin's count of both kinds.
void add_component(const char* label, long double frequency, ComponentKind kind);
