// One family of a pair's IM products, and which of its multipliers can
// land in the spectrum.
//
// For a pair (a, b) and an order k = m + n with m, n >= 1, the sums
// m*a + n*b and the differences m*a - n*b are the pair's two families.
// Each is a straight line in m: m*a + n*b' = k*b' + m*(a - b'), with
// b' = b for the sums and -b for the differences.  So of each order only a
// short window of m can land, and when every term has one sign no order
// past some point can land at all (the stop rule).  Two windows stand on
// that line, each for its own role and with its own proof (family.cpp):
//   - the exact window: every m whose product, formed exactly, can pass
//     the range test; the exact steps (exact_pairs.h) form only those;
//   - the estimate window: every m whose estimate can count; the quick
//     kernel (kernel.h) estimates only those.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/converter/extended.h"

// Below this order a pair has at most 56 products, fewer than it takes to
// work out its windows: every one is formed, by the exact steps.
constexpr uint32_t windows_from_order = 9;

// One family: its products are im_product(m, a, n, b) for n = k - m.
struct Family {
    long double a;
    long double b;  // b', carrying the family's sign: b or -b
    bool sum;       // m*a + n*b; else m*a - n*b
};

inline Family sums_of(long double a, long double b) { return {a, b, true}; }
inline Family differences_of(long double a, long double b) { return {a, -b, false}; }

// Multipliers m from first to last of one order; empty when first > last.
struct Window {
    int64_t first;
    int64_t last;
};

// The stop rule, for a family whose terms all have one sign: an order past
// which every product, formed exactly, lies farther than
// limit * (1 + 2^-56) from 0 (limit in Hz).  UINT32_MAX for any other
// family, or when that order would not be below 65536.
uint32_t last_order_below(const Family& family, long double limit);

// The exact windows of a family, worked out once for every order.
struct ExactWindows {
    bool can_land;        // false: no product of the family can pass
    bool trusted;         // false: every m of every order must be formed
    double bound_base;    // the bound on |product| is bound_base + k * bound_slope,
    double bound_slope;   //   in the scaled units of family.cpp
    double offset;        // b', scaled
    double inverse;       // 1 / (a - b'), scaled, or 0 for a slope of 0
    bool flat;            // the slope is 0: every m of an order has one value
    uint32_t last_order;  // from the stop rule
};

// The exact windows of family at bin_width.  No product can land when a or
// b is infinite or NaN, since every product is then infinite or NaN and is
// dropped, unless bin_width has a negative sign.  Not trusted when
// bin_width is not positive, is subnormal or so large that the limit
// overflows, or when the scaled line does not fit a double.
ExactWindows exact_windows(const Family& family, long double bin_width);

// The m in 1..k-1 of order k that can pass the range test: 1..k-1 when the
// windows are not trusted, and empty when none can land or k is past the
// last order.
Window exact_window(const ExactWindows& windows, uint32_t k);

// The estimate windows of a family, in bins: the product of multipliers m
// and n = k - m is estimated at |m * slope + k * offset|, and for order k
// only the m of the window around k * centre, reach either way, within
// 1 .. k - 1, can count.
struct EstimateWindows {
    double slope;   // (a - b') / bin_width
    double offset;  // b' / bin_width
    double centre;  // -offset / slope; 0 for a slope of 0
    double reach;   // 0 for a slope of 0
    double bound;   // decided_bin's bound for the estimates (kernel.cpp)
    uint32_t first_order;
    uint32_t last_order;  // the run's order, or the stop rule's when lower
};

// The estimate windows of family, for orders 2 to order, at a positive
// normal bin_width, with the bound of the estimates (kernel.cpp), which is
// below 2^-12.  Gives false when the family does not fit: a slope or offset
// that would overflow, or underflow to 0 when it is not 0, or a window
// whose centre or reach is not finite.
bool estimate_windows(const Family& family, long double bin_width, uint32_t order, double bound,
                      EstimateWindows& windows);

// The estimate window of order k: the whole m from the ceiling of its low
// end to the floor of its high end, within 1 .. k - 1.  The ends are
// clamped to 0 .. k first, where truncation is the floor and a step up for
// a fraction the ceiling, and every conversion is defined.  The lanes work
// it out as this does, order by order in their own arithmetic.
inline Window estimate_window(const EstimateWindows& windows, uint32_t k) {
    const double centre = static_cast<double>(k) * windows.centre;
    const double top = static_cast<double>(k);
    const double low = std::min(std::max(centre - windows.reach, 0.0), top);
    const double high = std::min(std::max(centre + windows.reach, 0.0), top);
    int64_t first = static_cast<int64_t>(low);
    first += static_cast<double>(first) < low;
    const int64_t last = static_cast<int64_t>(high);
    return {std::max<int64_t>(first, 1), std::min<int64_t>(last, static_cast<int64_t>(k) - 1)};
}
