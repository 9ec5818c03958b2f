// How a component's frequency is formed from its tones: every product of
// the library, harmonic or IM, is formed here, in extended precision, so
// that the ways of counting it agree to the bit.
#pragma once

#include <cstdint>

#include "core/converter/extended.h"

// The harmonic h*f: one rounding.
inline long double harmonic_product(uint32_t h, long double f) {
    return f * static_cast<long double>(h);
}

// The IM product m*a + n*b: each term rounded, then their sum.  A
// difference m*a - n*b is the product with -b: negation is exact and
// rounding symmetric, so fl(n*(-b)) = -fl(n*b) and the two agree to the
// bit.  The multipliers are whole numbers below 2^16, which extended
// values hold exactly; a loop may keep them as extended counters.
inline long double im_product(long double m, long double a, long double n, long double b) {
    return m * a + n * b;
}

inline long double im_product(uint32_t m, long double a, uint32_t n, long double b) {
    return im_product(static_cast<long double>(m), a, static_cast<long double>(n), b);
}

// A product of any number of terms, k1*F1 + k2*F2 + k3*F3 + ..., goes on
// the same way from the left: the sum so far plus the next term, rounded
// on its own.  Its first two terms are im_product(k1, F1, k2, F2) to the
// bit, and a term of a negative multiplier is the difference.
inline long double next_term_sum(long double sum, long double k, long double f) { return sum + k * f; }
