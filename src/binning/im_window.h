// Which multipliers of one IM order can give a product inside the spectrum.
//
// For a pair (a, b) and an order k, the sums m*a + (k-m)*b and the
// differences m*a - (k-m)*b are straight lines in m, so only a short run of
// m can pass the range test.  These functions give a run of m that holds
// every m that can pass; the generator evaluates exactly only those.
#pragma once

#include <cstdint>

#include "platform/extended.h"

// Multipliers first..last; empty when first > last.
struct MultiplierRange {
    uint32_t first;
    uint32_t last;
};

// What the windows need to know of the run, fixed once bin_width is set.
struct WindowLimits {
    bool trusted;       // false: bin_width is zero, subnormal or infinite
    long double limit;  // 8192.5 * bin_width, the bound on |product|
};

WindowLimits window_limits(long double bin_width);

// True when some product of a and b can pass the range test at all: false
// when either is infinite or NaN, since every product is then infinite or
// NaN and is dropped.
bool pair_can_pass(long double a, long double b);

// The run of m in 1..k-1 that holds every m whose sum (or difference)
// m*a +- (k-m)*b can pass the range test.  With untrusted limits, 1..k-1.
MultiplierRange sum_window(const WindowLimits& limits, long double a, long double b, uint32_t k);
MultiplierRange difference_window(const WindowLimits& limits, long double a, long double b,
                                  uint32_t k);
