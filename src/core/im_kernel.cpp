#include "core/im_kernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bin_counts.h"
#include "core/bin_rule.h"
#include "core/window_counter.h"

// Why the quick position gives the exact bin.
//
// Let u = 2^-53 and v = 2^-64 be the unit roundoffs of double and extended
// precision, w the bin width, b' = b for the sums and -b for the
// differences, and for m, n >= 1, k = m + n, the exact value
// S = m*a + n*b' = m*(a - b') + k*b' and its position T = S / w =
// m*D + k*C with D = (a - b') / w and C = b' / w.
//
// The estimate.  D^ = fl_d(fl_e(fl_e(a - b') / w)) = D(1 + d1) and
// C^ = fl_d(fl_e(b' / w)) = C(1 + d2) with |d1|, |d2| <= u + 2v, since each
// extended step and the rounding to double is correct to its own unit.
// Ck = fl_d(k * C^) = k*C^(1 + d3), and the estimate is
// E = fl_d(m*D^ + Ck) = (m*D^ + Ck)(1 + d4), fused, or with
// fl_d(m*D^) = m*D^(1 + d5) first where the machine has no fused
// multiply-add; |d3|, |d4|, |d5| <= u.  So
//     |E - T| <= (u + 2v)|m*D| + (2u + 2v + u^2)|k*C| + u(|m*D^| + |Ck|) [+ u|m*D^|]
//             <= 4.1 u (|m*D| + |k*C|),
// and |m*D| + |k*C| <= (m|a| + m|b| + k|b|) / w <= 2k*H with
// H = (|a| + |b|) / w.  Hence |E - T| <= 8.2 u k H < 2^-49 k H.
//
// The exact steps.  They form V = fl_e(fl_e(m*a) + fl_e(n*b')), so
// |V - S| <= 2.01 v (m|a| + n|b|) <= 2.01 v k H w; then the quotient
// Q = fl_e(|V| / w) within v Q of |V| / w, and the position
// P = fl_d(Q) within u Q of it.  Where Q < 2^14 (else both are far beyond
// the spectrum), |P - |T|| <= 2^-39 + 2^-62 k H.
//
// So |E| and P differ by less than B = 2^-49 k H + 2^-39 + 2^-62 k H.  The
// kernel uses B = 2^-47 order H + 2^-38, twice as much, with H rounded up,
// which also covers the roundings in working B out and in |E| + 0.5 below
// (half an ulp of a number below 2^14, 2^-40).  Then:
//   - if |E| >= 8191.5 + B, P >= 8191.5: the product is dropped, as
//     position_bin drops it;
//   - otherwise let r = fl_d(|E| + 0.5), j = trunc(r) and f = r - j (exact).
//     If B < f < 1 - B, then P + 0.5 lies strictly between j and j + 1, so
//     the bin of P is j (0 below a half, as position_bin has it), and
//     j <= 8191 since |E| < 8191.5 + B;
//   - otherwise the product goes through the exact steps.
// Only products within B of a half-bin boundary, a few in a million at the
// highest orders, take the slow way.
//
// The windows.  A product can count only when P < 8191.5, so only when
// |m*D + k*C| < L = 8191.5 + B.  For D != 0 that is the open interval of m
// around the centre -k*C/D of half-width L/|D|.  The kernel works the
// centre out as k * fl(-C^/D^) and the half-width as fl(L/|D^|), within
// 2^-48 (order |C/D| + L/|D|) of the true ones, and widens the window by
// 2^-44 of that and by 2^-20 more before rounding it outward; so every m
// that can count is in it, and the few extra ones are dropped by the test
// above.
// For D = 0 every m of an order gives the same estimate.  A family whose
// terms all have one sign has |T| >= k min(|a|, |b|) / w, which passes L
// for good once k does; its orders stop there.
//
// What the bound needs: a positive normal w, finite tones, D^ and C^ finite
// and each 0 only when D or C is (no underflow), and B below 2^-12, so that
// the tests above make sense.  Anything else goes to ExactPairs.

namespace {

constexpr double first_dropped = first_missing_position;  // 8191.5

struct Family {
    FamilyWindows windows;  // slope, offset, centre, reach, limit, bound, orders
    bool sum;
};

class PairKernel {
public:
    PairKernel(long double a, long double b, uint32_t order, long double width, int64_t* counts,
               RunStatistics& statistics)
        : a_(a), b_(b), order_(order), width_(width), counts_(counts), statistics_(statistics) {}

    bool run() {
        if (!(width_ > 0 && std::isnormal(width_) && std::isfinite(a_) && std::isfinite(b_)))
            return false;
        const long double spread = (std::fabs(a_) + std::fabs(b_)) / width_;
        const double h = static_cast<double>(spread) * (1 + 0x1p-40);
        bound_ = static_cast<double>(order_) * h * 0x1p-47 + 0x1p-38;
        if (!std::isfinite(h) || !(bound_ < 0x1p-12)) return false;
        Family families[2];
        for (int f = 0; f < 2; ++f)
            if (!make_family(f == 0, families[f])) return false;
        for (const Family& family : families) count_family(family);
        return true;
    }

private:
    const long double a_, b_;
    const uint32_t order_;
    const long double width_;
    int64_t* const counts_;
    RunStatistics& statistics_;
    double bound_ = 0;
    std::vector<Undecided> undecided_;

    bool make_family(bool sum, Family& family) const {
        FamilyWindows& w = family.windows;
        family.sum = sum;
        const long double signed_b = sum ? b_ : -b_;
        const long double difference = a_ - signed_b;
        w.slope = static_cast<double>(difference / width_);
        w.offset = static_cast<double>(signed_b / width_);
        // No underflow: each is 0 only when its exact value is.
        const auto representable = [](double x, long double exact) {
            return std::isfinite(x) && (exact == 0 ? x == 0 : std::fabs(x) >= 0x1p-1000);
        };
        if (!representable(w.slope, difference) || !representable(w.offset, signed_b)) return false;
        w.bound = bound_;
        w.limit = first_dropped + bound_;
        w.first_order = 2;
        w.last_order = order_;
        w.centre = 0;
        w.reach = 0;
        if (w.slope != 0) {
            w.centre = -w.offset / w.slope;
            const double half_width = w.limit / std::fabs(w.slope);
            w.reach = half_width +
                      0x1p-44 * (static_cast<double>(order_) * std::fabs(w.centre) + half_width) +
                      0x1p-20;
            if (!std::isfinite(w.reach) || !std::isfinite(w.centre)) return false;
        }
        // Terms of one sign: |T| >= k * min(|a|, |b|) / w grows with k.
        const bool one_sign = sum ? (a_ >= 0) == (b_ >= 0) : (a_ >= 0) != (b_ >= 0);
        if (one_sign && a_ != 0 && b_ != 0) {
            const double least =
                static_cast<double>(std::min(std::fabs(a_), std::fabs(b_)) / width_) * (1 - 0x1p-40);
            const double stop = w.limit / least;  // no product of an order above it can pass
            if (stop < order_) w.last_order = static_cast<uint32_t>(stop) + 1;
        }
        return true;
    }

    void count_family(const Family& family) {
        const FamilyWindows& w = family.windows;
        if (w.slope == 0) {
            for (uint32_t k = w.first_order; k <= w.last_order; ++k) count_flat(family, k);
            return;
        }
        undecided_.clear();
        statistics_.estimated += count_windows(w, counts_, undecided_);
        for (const Undecided& product : undecided_) count_exactly(family.sum, product.m, product.k - product.m);
    }

    // A flat line: every m of an order has the one estimate, |k * offset|.
    void count_flat(const Family& family, uint32_t k) {
        const FamilyWindows& w = family.windows;
        statistics_.estimated += k - 1;
        const double position = std::fabs(static_cast<double>(k) * w.offset);
        if (!(position < w.limit)) return;
        const double shifted = position + 0.5;
        const int bin = static_cast<int>(shifted);
        const double fraction = shifted - bin;
        if (fraction > w.bound && fraction < 1 - w.bound) {
            counts_[bin] += k - 1;
            return;
        }
        for (uint32_t m = 1; m < k; ++m) count_exactly(family.sum, m, k - m);
    }

    // The exact steps, as ExactPairs forms the product.
    void count_exactly(bool sum, uint32_t m, uint32_t n) {
        ++statistics_.settled_exactly;
        const long double ma = static_cast<long double>(m) * a_;
        const long double nb = static_cast<long double>(n) * b_;
        const int bin = position_bin(bin_position(sum ? ma + nb : ma - nb, width_));
        if (bin != dropped_bin) ++counts_[bin];
    }
};

}  // namespace

bool count_pair_quickly(long double a, long double b, uint32_t order, long double bin_width,
                        int64_t* im_counts, RunStatistics& statistics) {
    if (order < 2) return true;
    return PairKernel(a, b, order, bin_width, im_counts, statistics).run();
}
