// Which bin a component falls into: the rule, and a quicker estimate that
// knows when it cannot decide.
//
// The rule runs in two steps: bin_position divides in extended precision
// and rounds to the double bin position; position_bin turns the position
// into a bin.  A caller may run many first steps before their second steps,
// so that the extended divisions of a batch overlap.
#pragma once

#include <cmath>

#include "core/bin_counts.h"
#include "core/extended.h"

// The first position that would round to bin 8192, which does not exist.
constexpr double first_missing_position = 8191.5;

// The bin position: |frequency| / bin_width in extended precision, rounded
// to a double.  A quotient just below a half can round up to it, and so go
// to the bin above.  Monotone in |frequency|; NaN for NaN.
inline double bin_position(long double frequency, long double bin_width) {
    return static_cast<double>(std::fabs(frequency) / bin_width);
}

// What position_bin and estimated_bin give for a component that is dropped.
constexpr int dropped_bin = bin_count;

// The bin of a position: the integer part of position + 0.5, or dropped_bin.
//
// A component is counted exactly when its quotient passes the range test
// (below 8192.5) and its bin exists, and that is when position < 8191.5: a
// position below 8191.5 comes from a quotient below it (rounding is monotone
// and 8191.5 is a double), so the quotient passes; a position of 8191.5 or
// more is bin 8192 or 8193, or its quotient failed the range test.  NaN is
// dropped too.
inline int position_bin(double position) {
    if (!(position < first_missing_position)) return dropped_bin;
    // In double arithmetic position + 0.5 is exact, or rounds without
    // crossing an integer, for every position of 0.5 or more; below 0.5 it
    // can round up to 1 (for 0.5 - 2^-54), so those positions are bin 0.
    return position < 0.5 ? 0 : static_cast<int>(position + 0.5);
}

// A quicker estimate of bin_position for a positive normal bin_width, with
// a multiplication by reciprocal = 1 / bin_width (rounded) in place of the
// division.
inline double estimated_position(long double frequency, long double reciprocal) {
    return static_cast<double>(std::fabs(frequency) * reciprocal);
}

// What estimated_bin gives when the estimate cannot decide the bin.
constexpr int undecided_bin = -1;

// The bin of a component from its estimated position: dropped_bin when it
// is dropped, undecided_bin when the estimate lies within 2^-37 of a half,
// so that only bin_position can tell.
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
    if (!(estimate < first_missing_position + tolerance)) return dropped_bin;
    // For estimates of 0.5 or more the sum is exact or rounds harmlessly;
    // below, a sum rounded up to 1 shows as a fraction of 0 and is left to
    // the exact steps.
    const double shifted = estimate + 0.5;
    const int bin = static_cast<int>(shifted);
    const double fraction = shifted - bin;
    if (fraction < tolerance || fraction > 1 - tolerance) return undecided_bin;
    return bin;
}
