#include "core/im_window.h"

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
// L * (1 + u) for L = fl(8192.5 * w) and a normal w.  A product can
// therefore pass only when
//     |S(m)| < L * (1 + u) + 2.01*u*k*M.
//
// The windows are worked out in double precision (unit roundoff u' = 2^-53),
// which is quicker and ample for whole multipliers up to 65534.  First a, b
// and L are scaled by one power of two 2^-s, which is exact and changes no
// window, so that the largest of them lies between 2^-500 and 2^512 (values
// already there are left alone) and no product of an order up to 65535
// overflows; a value that underflows in the scaling or the conversion to
// double is off by less than 2^-1000 of the largest, which the margins below
// swallow.  In
// the scaled units, with a margin of 2^-40 (far above the few roundings of
// u' and u),
//     T = L * (1 + 2^-40) + k * M * 2^-40
// exceeds the bound above however its terms round.  S(m) = c + m*d is a line
// in m (c = k*b, d = a - b for the sums; c = -k*b, d = a + b for the
// differences), so |S(m)| < T holds on the open interval of m between
// (-T - c)/d and (T - c)/d.  Those ends are computed, through the rounded
// reciprocal of the rounded d, with an error of a few u' times
// (T + |c|) / |d|; the window is widened by 2^-40 times that and its ends
// are rounded outward to whole multipliers.
//
// When every term of S has the same sign (a and b of one sign for the sums,
// of opposite signs for the differences), |S(m)| = m*|a| + n*|b| is at least
// k * min(|a|, |b|), which outgrows the bound once k passes
// L * (1 + 2^-56) / (min(|a|, |b|) - 2*M*2^-56), worked out in extended
// precision; from that order on the family has no window at all.
//
// Every m outside a window thus gives a product that fails the range test,
// and skipping it changes neither a count nor a trace line.

namespace {

constexpr double margin = 0x1p-40;
constexpr long double extended_margin = 0x1p-56L;
// The largest scaled value: k * 2^512 stays far inside the double range.
constexpr int scaled_exponent = 512;

MultiplierRange whole(uint32_t k) { return {1, k - 1}; }

MultiplierRange none() { return {UINT32_MAX, 0}; }

constexpr uint32_t no_last_order = UINT32_MAX;

// The last order with a product that can pass, for a family whose terms all
// have one sign; no_last_order when the bound would not be finite or small.
uint32_t last_order(long double limit, long double a, long double b) {
    const long double smaller = std::min(std::fabs(a), std::fabs(b));
    const long double larger = std::max(std::fabs(a), std::fabs(b));
    const long double growth = smaller - 2 * larger * extended_margin;
    if (!(growth > 0)) return no_last_order;
    const long double bound =
        limit * (1 + extended_margin) * (1 + extended_margin) / growth;
    if (!(bound < 65536)) return no_last_order;
    return static_cast<uint32_t>(bound) + 1;
}

ProductLine product_line(long double offset, long double slope, int scale, bool one_sign,
                         long double limit, long double a, long double b) {
    const double scaled_slope = static_cast<double>(scale == 0 ? slope : std::ldexp(slope, scale));
    return {static_cast<double>(scale == 0 ? offset : std::ldexp(offset, scale)),
            scaled_slope == 0 ? 0 : 1 / scaled_slope, scaled_slope == 0,
            one_sign ? last_order(limit, a, b) : no_last_order};
}

}  // namespace

PairWindows pair_windows(long double bin_width, long double a, long double b) {
    PairWindows pair{};
    const long double limit = 8192.5L * bin_width;
    // An infinite or NaN product is dropped, unless a width of negative
    // sign (-0 included) turns an infinite quotient into -inf, which
    // rounds to bin 0.
    pair.can_pass = (std::isfinite(a) && std::isfinite(b)) || std::signbit(bin_width);
    pair.trusted = std::isfinite(a) && std::isfinite(b) && bin_width > 0 &&
                   std::isnormal(bin_width) && std::isfinite(limit);
    if (!pair.trusted) return pair;

    const long double largest = std::max({std::fabs(a), std::fabs(b), limit});
    // Values of ordinary size need no scaling.
    const bool ordinary = largest > 0x1p-500L && largest < 0x1p500L;
    const int scale = ordinary ? 0 : scaled_exponent - std::ilogb(largest);
    const long double larger = std::max(std::fabs(a), std::fabs(b));
    const long double scaled_limit = scale == 0 ? limit : std::ldexp(limit, scale);
    const long double scaled_larger = scale == 0 ? larger : std::ldexp(larger, scale);
    pair.bound_base = static_cast<double>(scaled_limit) * (1 + margin);
    pair.bound_slope = static_cast<double>(scaled_larger) * margin;

    const bool same_signs = (a >= 0 && b >= 0) || (a <= 0 && b <= 0);
    const bool opposite_signs = (a >= 0 && b <= 0) || (a <= 0 && b >= 0);
    pair.sums = product_line(b, a - b, scale, same_signs, limit, a, b);
    pair.differences = product_line(-b, a + b, scale, opposite_signs, limit, a, b);
    // A slope too small for its reciprocal leaves no bound to trust.
    if (!std::isfinite(pair.sums.inverse) || !std::isfinite(pair.differences.inverse))
        pair.trusted = false;
    return pair;
}

MultiplierRange multiplier_window(const PairWindows& pair, const ProductLine& line, uint32_t k) {
    if (!pair.trusted) return whole(k);
    if (k > line.last_order) return none();
    const double order = static_cast<double>(k);
    const double c = order * line.offset;
    const double t = pair.bound_base + order * pair.bound_slope;
    if (line.flat) return std::fabs(c) < t ? whole(k) : none();
    double low = (-t - c) * line.inverse;
    double high = (t - c) * line.inverse;
    if (low > high) std::swap(low, high);
    const double error = (t + std::fabs(c)) * std::fabs(line.inverse) * margin;
    low -= error;
    high += error;
    // Ends beyond the double range: no bound to trust.
    if (!std::isfinite(low) || !std::isfinite(high)) return whole(k);
    const double last_m = order - 1;
    if (high < 1 || low > last_m) return none();
    // Rounded outward to whole multipliers; inside 1..k-1 truncation is the
    // floor, and the conversions back and forth are exact.
    uint32_t first = 1;
    if (low > 1) {
        first = static_cast<uint32_t>(low);
        if (static_cast<double>(first) < low) ++first;
    }
    const uint32_t last = high >= last_m ? k - 1 : static_cast<uint32_t>(high);
    if (first > last) return none();
    return {first, last};
}
