// Which multipliers of one IM order can give a product inside the spectrum.
//
// For a pair (a, b) and an order k, the sums m*a + (k-m)*b and the
// differences m*a - (k-m)*b are straight lines in m, so only a short run of
// m can pass the range test.  These functions give a run of m that holds
// every m that can pass; the generator evaluates exactly only those.
#pragma once

#include <cstdint>

#include "core/extended.h"

// Multipliers first..last; empty when first > last.
struct MultiplierRange {
    uint32_t first;
    uint32_t last;
};

// One family of products of a pair, as a line in m: k * offset + m * slope,
// in double precision and scaled by a power of two (see im_window.cpp).
struct ProductLine {
    double offset;        // b for the sums, -b for the differences
    double inverse;       // 1 / slope, or 0 for a slope of 0
    bool flat;            // the slope is 0: a = b (sums) or a = -b (differences)
    uint32_t last_order;  // no order above it has a product that can pass
};

struct PairWindows {
    bool trusted;         // false: every m must be evaluated
    bool can_pass;        // false: no product of the pair can pass
    double bound_base;    // the bound on |product| is bound_base + k * bound_slope
    double bound_slope;
    ProductLine sums;
    ProductLine differences;
};

// What the windows of the pair (a, b) need, worked out once per pair.  The
// bound is not trusted when bin_width is not positive, is subnormal or is
// so large that the limit overflows, or when the scaled line does not fit a
// double.  For a bin_width of positive sign, no product can pass when a or
// b is infinite or NaN, since every product is then infinite or NaN and is
// dropped.
PairWindows pair_windows(long double bin_width, long double a, long double b);

// The run of m in 1..k-1 that holds every m whose product on line can pass
// the range test; 1..k-1 when the bound is not trusted, and empty for k
// above line.last_order.
MultiplierRange multiplier_window(const PairWindows& pair, const ProductLine& line, uint32_t k);
