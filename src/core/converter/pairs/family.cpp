#include "core/converter/pairs/family.h"

#include <algorithm>
#include <cmath>

#include "core/converter/bin_rule.h"

// The stop rule.  When every term of a family has one sign (a and b' both
// at least 0, or both at most 0), the exact value S = m*a + n*b' has
// |S| = m*|a| + n*|b'| >= k * s, with s = min(|a|, |b|) and M = max(|a|,
// |b|); formed exactly, as V = fl(fl(m*a) + fl(n*b')), it is off by at
// most 2.01 u k M (u = 2^-64), so |V| >= k * (s - 2.01 u M).  The rule
// works out, in extended precision,
//     limit * (1 + 2^-56)^2 / (s - 2 M 2^-56)
// and gives its integer part plus one.  For every order k above that,
// k * (s - 2 M 2^-56) exceeds limit * (1 + 2^-56)^2 once the few
// roundings of u are taken off, so |V| > limit * (1 + 2^-56).  A bound
// that is not finite, or not below 65536, stops nothing.
//
// Why the exact windows hold every m that can pass.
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
// in m (c = k*b', d = a - b', with b' = b for the sums and -b for the
// differences), so |S(m)| < T holds on the open interval of m between
// (-T - c)/d and (T - c)/d.  Those ends are computed, through the rounded
// reciprocal of the rounded d, with an error of a few u' times
// (T + |c|) / |d|; the window is widened by 2^-40 times that and its ends
// are rounded outward to whole multipliers.
//
// Past the stop rule's order for the limit L the family has no window at
// all.
//
// Every m outside a window thus gives a product that fails the range test,
// and skipping it changes neither a count nor a trace line.

namespace {

constexpr double margin = 0x1p-40;
constexpr long double extended_margin = 0x1p-56L;
// The largest scaled value: k * 2^512 stays far inside the double range.
constexpr int scaled_exponent = 512;

constexpr uint32_t no_last_order = UINT32_MAX;

Window whole(uint32_t k) { return {1, static_cast<int64_t>(k) - 1}; }

Window none() { return {1, 0}; }

}  // namespace

uint32_t last_order_below(const Family& family, long double limit) {
    const long double a = family.a, b = family.b;
    const bool one_sign = (a >= 0 && b >= 0) || (a <= 0 && b <= 0);
    if (!one_sign) return no_last_order;
    const long double smaller = std::min(std::fabs(a), std::fabs(b));
    const long double larger = std::max(std::fabs(a), std::fabs(b));
    const long double growth = smaller - 2 * larger * extended_margin;
    if (!(growth > 0)) return no_last_order;
    const long double bound =
        limit * (1 + extended_margin) * (1 + extended_margin) / growth;
    if (!(bound < 65536)) return no_last_order;
    return static_cast<uint32_t>(bound) + 1;
}

ExactWindows exact_windows(const Family& family, long double bin_width) {
    const long double a = family.a, b = family.b;
    ExactWindows windows{};
    const long double limit = 8192.5L * bin_width;
    // An infinite or NaN product is dropped, unless a width of negative
    // sign (-0 included) turns an infinite quotient into -inf, which
    // rounds to bin 0.
    windows.can_land = (std::isfinite(a) && std::isfinite(b)) || std::signbit(bin_width);
    windows.trusted = std::isfinite(a) && std::isfinite(b) && bin_width > 0 &&
                      std::isnormal(bin_width) && std::isfinite(limit);
    if (!windows.trusted) return windows;

    const long double larger = std::max(std::fabs(a), std::fabs(b));
    const long double largest = std::max(larger, limit);
    // Values of ordinary size need no scaling.
    const bool ordinary = largest > 0x1p-500L && largest < 0x1p500L;
    const int scale = ordinary ? 0 : scaled_exponent - std::ilogb(largest);
    const auto scaled = [scale](long double x) { return scale == 0 ? x : std::ldexp(x, scale); };
    windows.bound_base = static_cast<double>(scaled(limit)) * (1 + margin);
    windows.bound_slope = static_cast<double>(scaled(larger)) * margin;
    windows.offset = static_cast<double>(scaled(b));
    const double slope = static_cast<double>(scaled(a - b));
    windows.flat = slope == 0;
    windows.inverse = slope == 0 ? 0 : 1 / slope;
    windows.last_order = last_order_below(family, limit);
    // A slope too small for its reciprocal leaves no bound to trust.
    if (!std::isfinite(windows.inverse)) windows.trusted = false;
    return windows;
}

Window exact_window(const ExactWindows& windows, uint32_t k) {
    if (!windows.can_land) return none();
    if (!windows.trusted) return whole(k);
    if (k > windows.last_order) return none();
    const double order = static_cast<double>(k);
    const double c = order * windows.offset;
    const double t = windows.bound_base + order * windows.bound_slope;
    if (windows.flat) return std::fabs(c) < t ? whole(k) : none();
    double low = (-t - c) * windows.inverse;
    double high = (t - c) * windows.inverse;
    if (low > high) std::swap(low, high);
    const double error = (t + std::fabs(c)) * std::fabs(windows.inverse) * margin;
    low -= error;
    high += error;
    // Ends beyond the double range: no bound to trust.
    if (!std::isfinite(low) || !std::isfinite(high)) return whole(k);
    const double last_m = order - 1;
    if (high < 1 || low > last_m) return none();
    // Rounded outward to whole multipliers; inside 1..k-1 truncation is the
    // floor, and the conversions back and forth are exact.
    Window window = whole(k);
    if (low > 1) {
        window.first = static_cast<int64_t>(low);
        if (static_cast<double>(window.first) < low) ++window.first;
    }
    if (high < last_m) window.last = static_cast<int64_t>(high);
    return window;
}

// Why the estimate windows hold every m that can count.
//
// With D = (a - b') / w and C = b' / w the exact position of a product is
// T = m*D + k*C, and the estimates' bound B (kernel.cpp) covers how far
// the exact steps' position P lies from |T|.  A product can count only
// when P < 8191.5, so only when |m*D + k*C| < L = 8191.5 + B.  For D != 0
// that is the open interval of m around the centre -k*C/D of half-width
// L/|D|.  The windows work the centre out as k * fl(-C^/D^) and the
// half-width as fl(L/|D^|), with D^ and C^ the doubles nearest D and C
// (to within u + 2v: kernel.cpp), within 2^-48 (order |C/D| + L/|D|) of
// the true ones, and widen the window by 2^-44 of that and by 2^-20 more
// before rounding it outward; so every m that can count is in it, and the
// few extra ones are dropped by the decision on their estimates.  For
// D = 0 every m of an order gives the same estimate, and the windows are
// left to the caller.
//
// Past the stop rule's order for the limit L * w no product is below it:
// then |V| / w >= 8191.5 + B, and P, its quotient rounded twice (within
// 2^-40 of it below 2^14, B being at least 2^-38), is 8191.5 or more and
// dropped.

bool estimate_windows(const Family& family, long double bin_width, uint32_t order, double bound,
                      EstimateWindows& windows) {
    const long double difference = family.a - family.b;
    windows.slope = static_cast<double>(difference / bin_width);
    windows.offset = static_cast<double>(family.b / bin_width);
    // No underflow: each is 0 only when its exact value is.
    const auto representable = [](double x, long double exact) {
        return std::isfinite(x) && (exact == 0 ? x == 0 : std::fabs(x) >= 0x1p-1000);
    };
    if (!representable(windows.slope, difference) || !representable(windows.offset, family.b))
        return false;
    windows.bound = bound;
    windows.first_order = 2;
    windows.last_order = std::min(
        order, last_order_below(family, (first_missing_position + static_cast<long double>(bound)) *
                                            bin_width));
    windows.centre = 0;
    windows.reach = 0;
    if (windows.slope != 0) {
        windows.centre = -windows.offset / windows.slope;
        const double half_width = decision_limit(bound) / std::fabs(windows.slope);
        windows.reach =
            half_width +
            0x1p-44 * (static_cast<double>(order) * std::fabs(windows.centre) + half_width) + 0x1p-20;
        if (!std::isfinite(windows.reach) || !std::isfinite(windows.centre)) return false;
    }
    return true;
}
