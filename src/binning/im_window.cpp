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
//
// S(m) = c + m*d is a line in m (c = k*b, d = a - b for the sums; c = -k*b,
// d = a + b for the differences), so |S(m)| < T holds on the open interval
// of m between (-T - c)/d and (T - c)/d.  Those ends are computed, through
// the rounded reciprocal of the rounded d, with an error of a few u times
// (T + |c|) / |d|; the window is widened by 2^-56 times that and its ends
// are rounded outward to whole multipliers.
//
// When every term of S has the same sign (a and b of one sign for the sums,
// of opposite signs for the differences), |S(m)| = m*|a| + n*|b| is at least
// k * min(|a|, |b|), which outgrows T once k passes
// limit * (1 + 2^-56) / (min(|a|, |b|) - M*2^-56); from that order on the
// family has no window at all.
//
// Every m outside a window thus gives a product that fails the range test,
// and skipping it changes neither a count nor a trace line.

namespace {

constexpr long double margin = 0x1p-56L;

MultiplierRange whole(uint32_t k) { return {1, k - 1}; }

MultiplierRange none() { return {UINT32_MAX, 0}; }

constexpr uint32_t no_last_order = UINT32_MAX;

// The last order with a product that can pass, for a family whose terms all
// have one sign; no_last_order when the bound would not be finite or small.
uint32_t last_order(long double limit, long double a, long double b) {
    const long double smaller = std::min(std::fabs(a), std::fabs(b));
    const long double larger = std::max(std::fabs(a), std::fabs(b));
    const long double growth = smaller - 2 * larger * margin;
    if (!(growth > 0)) return no_last_order;
    const long double bound = limit * (1 + margin) * (1 + margin) / growth;
    if (!(bound < 65536)) return no_last_order;
    return static_cast<uint32_t>(bound) + 1;
}

ProductLine product_line(long double offset, long double slope, bool one_sign, long double limit,
                         long double a, long double b) {
    return {offset, slope == 0 ? 0 : 1 / slope, slope == 0,
            one_sign ? last_order(limit, a, b) : no_last_order};
}

}  // namespace

PairWindows pair_windows(long double bin_width, long double a, long double b) {
    PairWindows pair{};
    pair.limit = 8192.5L * bin_width;
    pair.trusted = std::isnormal(bin_width) && std::isfinite(pair.limit);
    pair.can_pass = std::isfinite(a) && std::isfinite(b);
    pair.scale = std::max(std::fabs(a), std::fabs(b));
    const bool same_signs = (a >= 0 && b >= 0) || (a <= 0 && b <= 0);
    const bool opposite_signs = (a >= 0 && b <= 0) || (a <= 0 && b >= 0);
    pair.sums = product_line(b, a - b, same_signs, pair.limit, a, b);
    pair.differences = product_line(-b, a + b, opposite_signs, pair.limit, a, b);
    // A slope too small for its reciprocal leaves no bound to trust.
    if (!std::isfinite(pair.sums.inverse) || !std::isfinite(pair.differences.inverse))
        pair.trusted = false;
    return pair;
}

MultiplierRange multiplier_window(const PairWindows& pair, const ProductLine& line, uint32_t k) {
    if (!pair.trusted) return whole(k);
    if (k > line.last_order) return none();
    const long double order = static_cast<long double>(k);
    const long double c = order * line.offset;
    const long double t = pair.limit * (1 + margin) + order * pair.scale * margin;
    if (line.flat) return std::fabs(c) < t ? whole(k) : none();
    long double low = (-t - c) * line.inverse;
    long double high = (t - c) * line.inverse;
    if (low > high) std::swap(low, high);
    const long double error = (t + std::fabs(c)) * std::fabs(line.inverse) * margin;
    low -= error;
    high += error;
    // Ends beyond the extended range: no bound to trust.
    if (!std::isfinite(low) || !std::isfinite(high)) return whole(k);
    const long double last_m = order - 1;
    if (high < 1 || low > last_m) return none();
    // Rounded outward to whole multipliers through doubles, whose truncation
    // is quick: rounding to a double is monotone and keeps every integer, so
    // the floor of the rounded low end is at most the least m above low, and
    // the floor of the rounded high end at least the greatest m below high.
    // Both values lie inside 1..k-1, where truncation is the floor.
    const uint32_t first = low <= 1 ? 1 : static_cast<uint32_t>(static_cast<double>(low));
    const uint32_t last = high >= last_m ? k - 1 : static_cast<uint32_t>(static_cast<double>(high));
    if (first > last) return none();
    return {first, last};
}
