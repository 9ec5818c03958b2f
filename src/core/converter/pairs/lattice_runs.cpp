#include "core/converter/pairs/lattice_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/converter/bin_counts.h"
#include "core/converter/bin_rule.h"

// Why a run counts exactly.
//
// A family's product of multipliers m and k - m has the exact position
// T(m, k) = m*D + k*C, and its estimate E(m, k) = fl(fl(m*D^) + fl(k*C^))
// the decision of decided_bin (bin_rule.h): an estimate whose |E| + 0.5
// lies farther than the bound B from a whole number (and |E| below the
// limit) is in the bin of |E|, because the exact steps' position P is
// within B of it.  In that argument B covers both |E - T| and |P - T|
// (kernel.cpp).
//
// Take whole p, q with gcd(p, q) = 1, q >= 1.  The lattice points
// (m, k) + t(p, q), t = 0, 1, ..., lie on one line, along which T changes by
// d = p*D + q*C each step, exactly: T is affine in t.  Let two points t0 <
// t1 of the line both be decided into bin j, by their own estimates, with
// E of one sign (for j >= 1).  Their T then lie in the open interval of
// positions of bin j shrunk by B - |E - T| >= |P - T| on each side, on the
// side of 0 of their E; T being affine, every T(t) between lies in that
// interval too, and its P, within |P - T| of it, in bin j.  (For j = 0 the
// interval is (-0.5, 0.5) and the sign does not matter.)  So every point
// from t0 to t1 counts in bin j: one addition for all of them.  Likewise two
// dropped points of one sign drop every point between them: a point is
// dropped when |E| is beyond the limit, or when it is decided into bin 8192,
// which needs |E| + 0.5 above 8192 + B; either way |T| lies beyond
// 8191.5 + |P - T|, and so does every T between.
//
// The domain of the family (2 <= k <= order, 1 <= m <= k - 1, and |T| below
// the limit) is convex, so each line meets it in one stretch of t, found
// with whole-number arithmetic for the triangle and by the decisions for the
// limit.  Every line that can hold a point of a window is walked: the lines
// are numbered by I = m*q - k*p, and the windows give the least and the most
// I.  A run's end is first guessed from d and then checked by its own
// estimate; a guess that fails is halved until one holds, down to a single
// point, which is decided on its own (or left to the exact steps).  The
// guesses need no care: only the checks count.
//
// Which (p, q): a convergent of the continued fraction of the windows'
// centre -C/D, which makes d small, with q small enough that the lines
// stay long.  Runs pay where the windows are long and d small: the low
// tones at high orders.
//
// Undecided points wait in a buffer of fixed size and go to the sink in
// batches, as the lanes hand theirs over.

namespace {

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// u*q - v*p = 1, for coprime p and q.
void inverse_pair(int64_t p, int64_t q, int64_t& u, int64_t& v) {
    // Extended Euclid on q and -p: x*q + y*(-p) = 1.
    int64_t old_r = q, r = -p, old_x = 1, x = 0, old_y = 0, y = 1;
    while (r != 0) {
        const int64_t quotient = old_r / r;
        int64_t t = old_r - quotient * r;
        old_r = r;
        r = t;
        t = old_x - quotient * x;
        old_x = x;
        x = t;
        t = old_y - quotient * y;
        old_y = y;
        y = t;
    }
    // old_r is +-1.
    u = old_x * old_r;
    v = old_y * old_r;
}

// What a point of the family is: its estimate, and decide_estimate's bin
// for it (dropped_bin, undecided_bin or the bin) with the fraction tested.
struct Decision {
    EstimateDecision decided;
    double estimate;
};

class Runs {
public:
    Runs(const EstimateWindows& family, int64_t* counts, UndecidedSink& undecided)
        : f_(family), decision_(decision_bound(family.bound)), counts_(counts),
          undecided_(undecided) {}

    // The lines' numbers, from the windows; false when there are none.
    bool find_lines(const RunPlan& direction) {
        direction_ = direction;
        bool any = false;
        for (uint32_t k = f_.first_order; k <= f_.last_order; ++k) {
            const Window window = estimate_window(f_, k);
            const int64_t first = window.first, last = window.last;
            if (first > last) continue;
            const int64_t low = std::min(first * direction.q, last * direction.q) - int64_t{k} * direction.p;
            const int64_t high = std::max(first * direction.q, last * direction.q) - int64_t{k} * direction.p;
            if (!any || low < lowest_) lowest_ = low;
            if (!any || high > highest_) highest_ = high;
            points_ += last - first + 1;
            any = true;
        }
        return any;
    }

    int64_t points() const { return points_; }

    void count_all() {
        int64_t u = 0, v = 0;
        inverse_pair(direction_.p, direction_.q, u, v);
        for (int64_t line = lowest_; line <= highest_; ++line) walk(line, u, v);
        held_.hand_to(undecided_);
    }

private:
    const EstimateWindows& f_;
    const DecisionBound decision_;
    int64_t* counts_;
    UndecidedSink& undecided_;
    HeldUndecided held_;
    RunPlan direction_;
    int64_t lowest_ = 0, highest_ = 0, points_ = 0;

    Decision decide(int64_t m, int64_t k) const {
        // The portable estimate, not fused: the bound covers it.
        const double estimate = static_cast<double>(m) * f_.slope + static_cast<double>(k) * f_.offset;
        return {decide_estimate(std::fabs(estimate), decision_), estimate};
    }

    // Whether the point at the end of a run is decided as its start.
    // Of two dropped points, or two in one bin but 0, the estimates must
    // have one sign.  A start is never undecided.
    static bool same(const Decision& start, const Decision& end) {
        const int bin = start.decided.bin;
        if (bin != end.decided.bin) return false;
        return bin == 0 || std::signbit(start.estimate) == std::signbit(end.estimate);
    }

    // How many more steps a run may take by the guess: until |E| would
    // cross into another bin, or back under the limit.
    int64_t guess(const Decision& start, int64_t room) const {
        const double step = direction_.step;
        if (step == 0) return room;
        // |E| grows along the line when E and the step have one sign.
        const bool growing = std::signbit(start.estimate) == std::signbit(step);
        double gap;
        if (start.decided.bin == dropped_bin) {
            if (growing) return room;
            // A point dropped for its bin 8192 may lie just below the limit.
            gap = std::max(std::fabs(start.estimate) - decision_.limit, 0.0);
        } else {
            const double fraction = start.decided.fraction;
            gap = growing ? decision_.upper - fraction : fraction - decision_.bound;
        }
        const double steps = gap / std::fabs(step);
        return steps >= static_cast<double>(room) ? room : static_cast<int64_t>(steps);
    }

    // The points of one line inside the triangle, run by run.
    void walk(int64_t line, int64_t u, int64_t v) {
        const int64_t p = direction_.p, q = direction_.q;
        // A point of the line, moved to the first orders.
        int64_t m0 = line * u, k0 = line * v;
        const int64_t shift = ceil_div(static_cast<int64_t>(f_.first_order) - k0, q);
        m0 += shift * p;
        k0 += shift * q;
        // t from 0 while k <= last order, with 1 <= m <= k - 1.
        int64_t first = 0;
        int64_t last = floor_div(static_cast<int64_t>(f_.last_order) - k0, q);
        if (p > 0) first = std::max(first, ceil_div(1 - m0, p));
        else if (p < 0) last = std::min(last, floor_div(m0 - 1, -p));
        else if (m0 < 1) return;
        const int64_t gap = q - p;  // m <= k - 1: gap * t >= m0 - k0 + 1
        if (gap > 0) first = std::max(first, ceil_div(m0 - k0 + 1, gap));
        else if (gap < 0) last = std::min(last, floor_div(m0 - k0 + 1, gap));
        else if (m0 > k0 - 1) return;
        for (int64_t t = first; t <= last;) {
            const int64_t m = m0 + t * p, k = k0 + t * q;
            const Decision start = decide(m, k);
            if (start.decided.bin == undecided_bin) {
                held_.add(static_cast<uint32_t>(m), static_cast<uint32_t>(k));
                if (!held_.has_room(1)) held_.hand_to(undecided_);
                ++t;
                continue;
            }
            int64_t steps = guess(start, last - t);
            while (steps > 0 && !same(start, decide(m + steps * p, k + steps * q))) steps /= 2;
            if (start.decided.bin != dropped_bin) counts_[start.decided.bin] += steps + 1;
            t += steps + 1;
        }
    }
};

}  // namespace

// The convergents of the windows' centre, each with its cost in runs; the
// cheapest, and whether it pays.
RunPlan plan_runs(const EstimateWindows& f) {
    RunPlan best;
    best.cost = std::numeric_limits<double>::infinity();
    const double x = f.centre;
    if (!(x > 0 && x < 1) || !std::isfinite(x)) return best;
    const double orders = static_cast<double>(f.last_order - f.first_order + 1);
    // p/q convergents of x: p(n) = a(n) p(n-1) + p(n-2), likewise q.
    int64_t p_before = 1, q_before = 0, p_now = 0, q_now = 1;
    double rest = x;
    constexpr int64_t q_max = 1 << 20;
    for (int n = 0; n < 40; ++n) {
        if (!(rest > 0) || !std::isfinite(1 / rest)) break;
        const double inverse = 1 / rest;
        const double a = std::floor(inverse);
        if (a > static_cast<double>(q_max)) break;
        rest = inverse - a;
        const int64_t whole = static_cast<int64_t>(a);
        const int64_t p_next = whole * p_now + p_before, q_next = whole * q_now + q_before;
        if (q_next > q_max) break;
        p_before = p_now;
        q_before = q_now;
        p_now = p_next;
        q_now = q_next;
        RunPlan candidate;
        candidate.p = p_now;
        candidate.q = q_now;
        candidate.step = static_cast<double>(p_now) * f.slope + static_cast<double>(q_now) * f.offset;
        // Runs: one a line, and one more each time the line crosses a bin.
        const double lines = 2 * f.reach * static_cast<double>(q_now) +
                             orders * std::fabs(candidate.step / f.slope) + 1;
        const double crossings = 2 * f.reach * orders * std::fabs(candidate.step);
        candidate.cost = lines + crossings;
        if (candidate.cost < best.cost) best = candidate;
    }
    if (best.q == 0) return best;
    // A run costs about as much as a dozen estimates in lanes: decided from
    // the windows' size before any is worked out.
    constexpr double run_cost = 12;
    const double points_expected = std::min(2 * f.reach + 1, orders) * orders;
    best.pays = best.cost * run_cost <= points_expected;
    return best;
}

int64_t count_by_runs(const EstimateWindows& family, const RunPlan& plan, int64_t* counts,
                      UndecidedSink& undecided) {
    Runs runs(family, counts, undecided);
    if (!runs.find_lines(plan)) return 0;
    runs.count_all();
    return runs.points();
}
