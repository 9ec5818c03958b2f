// Which bin a component falls into: the rule; the one decision on an
// estimate of the position, which knows when it cannot decide; and the bin
// of a tone.
//
// The rule runs in two steps: bin_position divides in extended precision
// and rounds to the double bin position; position_bin turns the position
// into a bin.  A caller may run many first steps before their second steps,
// so that the extended divisions of a batch overlap.
#pragma once

#include <cmath>

#include "core/converter/bin_counts.h"
#include "core/converter/extended.h"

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
//
// The same rule holds for a spectrum of any number of bins, the first
// missing position half a bin below their count (the planner's FFT
// lengths, fft_bins.h): position_bin_of gives the bin, or -1 past the end.
inline int64_t position_bin_of(double position, double first_missing) {
    if (!(position < first_missing)) return -1;
    // In double arithmetic position + 0.5 is exact, or rounds without
    // crossing an integer, for every position from 0.5 to 2^52; below 0.5
    // it can round up to 1 (for 0.5 - 2^-54), so those positions are bin 0.
    return position < 0.5 ? 0 : static_cast<int64_t>(position + 0.5);
}

inline int position_bin(double position) {
    const int64_t bin = position_bin_of(position, first_missing_position);
    return bin < 0 ? dropped_bin : static_cast<int>(bin);
}

// The bin of a tone, as a run bins the tone itself: dropped_bin when it is
// not finite (whatever the sign of bin_width) or lies beyond the spectrum.
inline int tone_bin(long double frequency, long double bin_width) {
    return std::isfinite(frequency) ? position_bin(bin_position(frequency, bin_width)) : dropped_bin;
}

// What decided_bin gives when the estimate cannot decide the bin.
constexpr int undecided_bin = -1;

// The first estimated position that decided_bin drops, for a bound.
inline double decision_limit(double bound) { return first_missing_position + bound; }

// The bin of a component from an estimate of its position, the one rule of
// every quick way (decide_estimate, and decided_bin below): dropped_bin
// when it is dropped, undecided_bin when only the exact steps can tell,
// else its bin.
//
// position is the estimate |E|, not negative, or NaN; bound is at least
// 2^-40 and below 2^-12.  The estimate must be such that, with P the
// position of the exact steps (bin_position, which position_bin bins):
//   (i)  below decision_limit(bound), |position - P| <= bound - 2^-40;
//   (ii) from there on, and for NaN, the exact steps drop the component
//        (P >= 8191.5, or NaN).
//
// Why the rule is exact.  From decision_limit(bound) on, and for NaN, the
// component is dropped by (ii).  Below it, let r = fl(position + 0.5),
// j = trunc(r) and f = r - j, which is exact.  Below 2^14, r lies within
// 2^-40 (half an ulp) of position + 0.5, so by (i) P + 0.5 lies within
// bound of r.  If bound < f < 1 - bound, P + 0.5 thus lies strictly
// between j and j + 1.  For j up to 8191, P is then below 8191.5 and
// position_bin(P) is j: the integer part of P + 0.5 for P of 0.5 or more
// (position_bin's sum never rounds across an integer), and 0 = j below.
// Since position + 0.5 < 8192 + bound + 2^-41, j is at most 8192, which
// is dropped_bin: P then lies above 8191.5 and the component is dropped,
// so j is the right answer there too.  A fraction within bound of 0 or 1
// is left to the exact steps.
//
// The decision comes with the fraction it tested, for a caller that walks
// on from one estimate to the next (lattice_runs.cpp), and takes the values
// it compares with, worked out once for the bound; decided_bin gives the
// bin alone.
struct EstimateDecision {
    int bin;          // dropped_bin, undecided_bin, or the bin
    double fraction;  // of position + 0.5, when bin is a bin
};

struct DecisionBound {
    double bound;
    double limit;  // decision_limit(bound)
    double upper;  // 1 - bound
};

inline DecisionBound decision_bound(double bound) {
    return {bound, decision_limit(bound), 1 - bound};
}

inline EstimateDecision decide_estimate(double position, const DecisionBound& bound) {
    if (!(position < bound.limit)) return {dropped_bin, 0};
    const double shifted = position + 0.5;
    const int bin = static_cast<int>(shifted);
    const double fraction = shifted - bin;
    if (fraction > bound.bound && fraction < bound.upper) return {bin, fraction};
    return {undecided_bin, 0};
}

inline int decided_bin(double position, double bound) {
    return decide_estimate(position, decision_bound(bound)).bin;
}

// A quicker estimate of bin_position for a positive normal bin_width, with
// a multiplication by reciprocal = 1 / bin_width (rounded) in place of the
// division.
inline double estimated_position(long double frequency, long double reciprocal) {
    return static_cast<double>(std::fabs(frequency) * reciprocal);
}

// The bin of a component from its estimated_position: decided_bin with a
// bound of 2^-37.
//
// Why the estimate meets decided_bin's conditions.  The estimate is
// fl(|f| * fl(1/w)) = (|f|/w)(1 + e) with |e| <= 2.01 u (u = 2^-64), and
// the quotient fl(|f|/w) is within u of |f|/w, so below 2^14 they differ
// by less than 2^-48.  Rounded to doubles (half an ulp is at most 2^-40
// below 2^14) the estimate and the true position differ by less than
// 2^-38, which is 2^-37 - 2^-38 <= bound - 2^-40: condition (i).  Above
// 8191.5 + 2^-37 the true position is above 8191.5 as well (beyond 2^14
// the two differ by less than 2^-50 of their size), and a NaN estimate
// comes from a NaN component: condition (ii).
inline int estimated_bin(double estimate) { return decided_bin(estimate, 0x1p-37); }
