#include "core/converter/pairs/kernel.h"

#include <cmath>

#include "core/converter/bin_counts.h"
#include "core/converter/bin_rule.h"
#include "core/converter/pairs/family.h"
#include "core/converter/pairs/lattice_runs.h"
#include "core/converter/product.h"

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
// So |E| and P differ by less than 2^-49 k H + 2^-39 + 2^-62 k H.  The
// kernel takes for the bound B = 2^-47 order H + 2^-38, with H rounded up:
// twice as much, which leaves more than 2^-40 over, and also covers the
// roundings in working B out.  So its estimates meet decided_bin's
// conditions (bin_rule.h): (i) below 8191.5 + B, |E| lies within B - 2^-40
// of P; (ii) from there on, P >= 8191.5 and the product is dropped.  Each
// product is then counted in the bin that decided_bin gives |E|, and the
// undecided ones, within B of a half-bin boundary, a few in a million at
// the highest orders, go through the exact steps.
//
// Which m are looked at: the estimate windows (family.cpp), with this B.
// For a slope of 0 every m of an order gives the same estimate, |k * C|,
// decided once for all of them.
//
// What the bound needs: a positive normal w, finite tones, D^ and C^ finite
// and each 0 only when D or C is (no underflow), and B below 2^-12, so that
// the tests above make sense.  Anything else goes to ExactPairs.

namespace {

class PairKernel : UndecidedSink {
public:
    PairKernel(long double a, long double b, uint32_t order, long double width, int64_t* counts,
               RunStatistics& statistics, const LaneWay& way)
        : a_(a), b_(b), order_(order), width_(width), counts_(counts), statistics_(statistics),
          way_(way) {}

    bool run() {
        if (!(width_ > 0 && std::isnormal(width_) && std::isfinite(a_) && std::isfinite(b_)))
            return false;
        const long double spread = (std::fabs(a_) + std::fabs(b_)) / width_;
        const double h = static_cast<double>(spread) * (1 + 0x1p-40);
        const double bound = static_cast<double>(order_) * h * 0x1p-47 + 0x1p-38;
        if (!std::isfinite(h) || !(bound < 0x1p-12)) return false;
        const Family families[2] = {sums_of(a_, b_), differences_of(a_, b_)};
        EstimateWindows windows[2];
        for (int f = 0; f < 2; ++f)
            if (!estimate_windows(families[f], width_, order_, bound, windows[f])) return false;
        for (int f = 0; f < 2; ++f) count_family(families[f], windows[f]);
        return true;
    }

private:
    const long double a_, b_;
    const uint32_t order_;
    const long double width_;
    int64_t* const counts_;
    RunStatistics& statistics_;
    const LaneWay& way_;
    const Family* family_ = nullptr;  // whose undecided products settle takes

    // Long windows of a slowly turning line go run by run where that pays;
    // the rest in lanes.
    void count_family(const Family& family, const EstimateWindows& windows) {
        family_ = &family;
        if (windows.slope == 0) {
            for (uint32_t k = windows.first_order; k <= windows.last_order; ++k)
                count_flat(windows, k);
            return;
        }
        if (!short_windows(windows)) {
            const RunPlan plan = plan_runs(windows);
            if (plan.pays) {
                statistics_.estimated += count_by_runs(windows, plan, counts_, *this);
                return;
            }
        }
        statistics_.estimated += way_.count(windows, counts_, *this);
    }

    void settle(const Undecided* products, int count) override {
        for (int i = 0; i < count; ++i) count_exactly(products[i].m, products[i].k - products[i].m);
    }

    // A flat line: every m of an order has the one estimate, |k * offset|.
    void count_flat(const EstimateWindows& windows, uint32_t k) {
        statistics_.estimated += k - 1;
        const int bin =
            decided_bin(std::fabs(static_cast<double>(k) * windows.offset), windows.bound);
        if (bin == dropped_bin) return;
        if (bin != undecided_bin) {
            counts_[bin] += k - 1;
            return;
        }
        for (uint32_t m = 1; m < k; ++m) count_exactly(m, k - m);
    }

    // The exact steps, as ExactPairs forms the product.
    void count_exactly(uint32_t m, uint32_t n) {
        ++statistics_.settled_exactly;
        const int bin = position_bin(bin_position(im_product(m, a_, n, family_->b), width_));
        if (bin != dropped_bin) ++counts_[bin];
    }
};

}  // namespace

bool count_pair_quickly(long double a, long double b, uint32_t order, long double bin_width,
                        int64_t* im_counts, RunStatistics& statistics, const LaneWay& way) {
    if (order < 2) return true;
    return PairKernel(a, b, order, bin_width, im_counts, statistics, way).run();
}
