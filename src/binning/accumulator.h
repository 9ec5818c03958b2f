// Counting one spectral component in its bin.
//
// A component is counted in two steps, which add_component runs together:
// bin_position divides in extended precision and rounds to the double bin
// position; count_position turns the position into a bin and counts it.
// The generator may run many first steps before their second steps, so that
// the extended divisions of a batch overlap; the counts, the order of the
// trace and every result are the same.
#pragma once

#include <cmath>

#include "binning/bin_tables.h"
#include "cli/settings.h"

// The first position that would round to bin 8192, which does not exist.
constexpr double first_missing_position = 8191.5;

// The bin position: |frequency| / bin_width in extended precision, rounded
// to a double.  A quotient just below a half can round up to it, and so go
// to the bin above.  Monotone in |frequency|; NaN for NaN.
inline double bin_position(long double frequency) {
    return static_cast<double>(std::fabs(frequency) / bin_width);
}

// Prints the trace line of a component just counted in bin.
void print_trace(const char* label, int bin);

// Counts a component in bin, which exists, in harmonic_counts (kind 1) or
// im_counts (kind 2); in verbose mode prints its trace line with label.
inline void count_bin(int bin, ComponentKind kind, const char* label) {
    if (kind == harmonic_component)
        ++bin_tables.harmonic_counts[bin];
    else
        ++bin_tables.im_counts[bin];
    if (settings.verbose) print_trace(label, bin);
}

// Counts a component at position, in the bin of the integer part of
// position + 0.5.
//
// A component is counted exactly when its quotient passes the range test
// (below 8192.5) and its bin exists, and that is when position < 8191.5: a
// position below 8191.5 comes from a quotient below it (rounding is monotone
// and 8191.5 is a double), so the quotient passes; a position of 8191.5 or
// more is bin 8192 or 8193, or its quotient failed the range test.  NaN is
// dropped too.
inline void count_position(double position, ComponentKind kind, const char* label) {
    if (!(position < first_missing_position)) return;
    // In double arithmetic position + 0.5 is exact, or rounds without
    // crossing an integer, for every position of 0.5 or more; below 0.5 it
    // can round up to 1 (for 0.5 - 2^-54), so those positions are bin 0.
    count_bin(position < 0.5 ? 0 : static_cast<int>(position + 0.5), kind, label);
}

// A quicker estimate of bin_position for a normal bin_width, with a
// multiplication by reciprocal = 1 / bin_width (rounded) in place of the
// division.
inline double estimated_position(long double frequency, long double reciprocal) {
    return static_cast<double>(std::fabs(frequency) * reciprocal);
}

// What estimated_bin gives when the estimate cannot decide the bin.
constexpr int undecided_bin = -1;

// The bin of a component from its estimated position: bin_count when it is
// dropped, undecided_bin when the estimate lies within 2^-37 of a half, so
// that only bin_position can tell.
//
// Why this is exact.  The estimate is fl(|f| * fl(1/w)) = (|f|/w)(1 + e)
// with |e| <= 2.01 u (u = 2^-64), and the quotient fl(|f|/w) is within u of
// |f|/w, so below 2^14 they differ by less than 2^-48.  Rounded to doubles
// (half an ulp is at most 2^-40 below 2^14) the estimate and the true
// position differ by less than 2^-38.  An estimate more than 2^-37 from
// every half thus lies between the same two halves as the position, and
// gives the same bin; that also settles the test against 8191.5.  Above
// 8191.5 + 2^-37 the true position is above 8191.5 as well (beyond 2^14
// the two differ by less than 2^-50 of their size), so the component is
// dropped.
inline int estimated_bin(double estimate) {
    constexpr double tolerance = 0x1p-37;
    if (!(estimate < first_missing_position + tolerance)) return bin_count;
    // For estimates of 0.5 or more the sum is exact or rounds harmlessly;
    // below, a sum rounded up to 1 shows as a fraction of 0 and is left to
    // the exact steps.
    const double shifted = estimate + 0.5;
    const int bin = static_cast<int>(shifted);
    const double fraction = shifted - bin;
    if (fraction < tolerance || fraction > 1 - tolerance) return undecided_bin;
    return bin;
}

// Counts the component in its bin: the nearest to |frequency| / bin_width
// rounded to a double, halves going up.  A component that fails the range
// test, or whose position rounds to bin 8192 or 8193, is dropped: no count
// and no trace.  In verbose mode prints the trace line with label, the bin's
// centre frequency, the bin number and the bin's count of both kinds.
//
// Defined here so that the generator's loops inline it: passed through
// memory, an extended argument costs more than the whole count.
inline void add_component(const char* label, long double frequency, ComponentKind kind) {
    count_position(bin_position(frequency), kind, label);
}
