#include "binning/im_window.h"

#include <algorithm>
#include <cmath>

// Why the windows are exact.
//
// Let u = 2^-64, the unit roundoff of the extended format, and let S(m) be
// the exact value m*a + n*b (n = k - m, b negated for the differences).  The
// generator computes V = fl(fl(m*a) + fl(n*b)), so
//     |V - S| <= u*(|m*a| + |n*b|) + u*|fl(m*a) + fl(n*b)| <= 2.01*u*k*M,
// with M = max(|a|, |b|).  The product passes only when fl(|V| / w) < 8192.5,
// and rounding is monotone, so only when |V| < 8192.5 * w, which is at most
// limit * (1 + u) for limit = fl(8192.5 * w) and a normal w.  A product can
// therefore pass only when
//     |S(m)| < limit * (1 + u) + 2.01*u*k*M < T = limit*(1 + 2^-56) + k*M*2^-56.
// The margin 2^-56 is 256 u, far more than the few roundings of T itself.
// S(m) = c + m*d is a line in m (c = k*b, d = a - b for the sums; c = -k*b,
// d = a + b for the differences), so |S(m)| < T holds on an open interval of
// m whose ends (-T - c)/d and (T - c)/d are computed with an error of a few
// u times (T + |c|) / |d|; the window is widened by 2^-56 times that, and by
// one more for the rounding to whole multipliers.  Every m outside the window
// thus gives a product that fails the range test, and skipping it changes
// neither a count nor a trace line.

namespace {

constexpr long double margin = 0x1p-56L;

MultiplierRange whole(uint32_t k) { return {1, k - 1}; }

MultiplierRange none() { return {UINT32_MAX, 0}; }

MultiplierRange line_window(const WindowLimits& limits, long double c, long double d,
                            long double scale, uint32_t k) {
    if (!limits.trusted) return whole(k);
    const long double last_m = static_cast<long double>(k - 1);
    const long double t = limits.limit * (1 + margin) + static_cast<long double>(k) * scale * margin;
    if (d == 0) return std::fabs(c) < t ? whole(k) : none();
    long double low = (-t - c) / d;
    long double high = (t - c) / d;
    if (low > high) std::swap(low, high);
    const long double slack = 1 + (t + std::fabs(c)) / std::fabs(d) * margin;
    low -= slack;
    high += slack;
    // Ends beyond the extended range: no bound to trust.
    if (!std::isfinite(low) || !std::isfinite(high)) return whole(k);
    if (high < 1 || low > last_m) return none();
    // Both conversions see values inside 1..k-1, so they are defined.
    const uint32_t first = low <= 1 ? 1 : static_cast<uint32_t>(low);
    const uint32_t last = high >= last_m ? k - 1 : static_cast<uint32_t>(high) + 1;
    return {first, std::min(last, k - 1)};
}

}  // namespace

WindowLimits window_limits(long double bin_width) {
    const long double limit = 8192.5L * bin_width;
    return {std::isnormal(bin_width) && std::isfinite(limit), limit};
}

bool pair_can_pass(long double a, long double b) { return std::isfinite(a) && std::isfinite(b); }

MultiplierRange sum_window(const WindowLimits& limits, long double a, long double b, uint32_t k) {
    const long double scale = std::max(std::fabs(a), std::fabs(b));
    return line_window(limits, static_cast<long double>(k) * b, a - b, scale, k);
}

MultiplierRange difference_window(const WindowLimits& limits, long double a, long double b,
                                  uint32_t k) {
    const long double scale = std::max(std::fabs(a), std::fabs(b));
    return line_window(limits, -static_cast<long double>(k) * b, a + b, scale, k);
}
