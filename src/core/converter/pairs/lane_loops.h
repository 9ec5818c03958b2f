// The loops of every way in lanes, written once over a traits type L of
// L::width lanes (1, 4 or 8): short windows several orders at a time, long
// ones an order at a time, and the decision alone for the tests.
//
// Each way's file includes this once, after lanes.h, inside the region
// that compiles its code for that way's instructions (simd.h): templates
// take their target from where they are defined, so every way's loops are
// its own, and they have internal linkage, so no copy compiled for one way
// can stand in for another's.  Hence no include guard and no includes.
//
// L provides, for Doubles of width doubles, a Mask of as many lanes and
// Bins of as many 32-bit bins:
//   splat(x), steps() (0, 1, ...), load(p), add, sub, mul, min, max, ceil,
//   floor, estimate(m, slope, ck) (m * slope + ck, fused or not),
//   at_most(x, y) (a Mask of x <= y), all() (every lane), keep(x, mask)
//   (x where mask, else 0), lane(x, i), total(x) (the sum of the lanes),
//   scratch(first) (first + lane), count(counts, where) (one count in the
//   bin of each lane), store(where, bins);
//   decide(estimate, mask, limit, bound, upper, scratch) -> {where, open}:
//   for each lane of mask, decide_estimate(|estimate|, {bound, limit,
//   upper}) of a decision_bound, as where (the bin when it counts, else the
//   lane's slot of scratch) and open (a bit for each undecided lane).

namespace {

// Short windows, width orders at a time: each lane an order, each slot an
// m from the window's first on, through the family's slots whatever each
// window's length.  The windows are worked out in the lanes as
// estimate_window does, rounding by the processor's own ceiling and floor,
// which are exact.  Kept out of line: inlined beside the long windows'
// loop, its inner loop compiles to more instructions.
template <class L>
[[gnu::noinline]] int64_t count_short_windows(const EstimateWindows& f, int64_t* counts,
                                              UndecidedSink& sink) {
    using Doubles = typename L::Doubles;
    constexpr int width = L::width;
    const int slots = slots_of(f);
    const Doubles one = L::splat(1);
    const Doubles zero = L::splat(0);
    const DecisionBound decision = decision_bound(f.bound);
    const Doubles limit = L::splat(decision.limit);
    const Doubles bound = L::splat(decision.bound);
    const Doubles upper = L::splat(decision.upper);
    const Doubles slope = L::splat(f.slope);
    const Doubles reach = L::splat(f.reach);
    const Doubles last_order = L::splat(static_cast<double>(f.last_order));
    HeldUndecided held;
    Doubles estimated = zero;
    uint32_t k0 = f.first_order;
    while (k0 <= f.last_order) {
        for (; k0 <= f.last_order && held.has_room(width * short_slots_max); k0 += width) {
            const Doubles k = L::add(L::splat(static_cast<double>(k0)), L::steps());
            const Doubles centre = L::mul(k, L::splat(f.centre));
            const Doubles low = L::min(L::max(L::sub(centre, reach), zero), k);
            const Doubles high = L::min(L::max(L::add(centre, reach), zero), k);
            const Doubles first = L::max(L::ceil(low), one);
            // Orders past the last have no window.
            const Doubles last = L::keep(L::min(L::floor(high), L::sub(k, one)),
                                         L::at_most(k, last_order));
            estimated = L::add(estimated, L::max(L::add(L::sub(last, first), one), zero));
            const Doubles ck = L::mul(k, L::splat(f.offset));
            for (int slot = 0; slot < slots; ++slot) {
                // A scratch slot of its own for each lane and each of
                // scratch_slots / width slots in turn, so that no increment
                // waits on another.
                const int scratch = bin_count + width * (slot & (scratch_slots / width - 1));
                const Doubles m = L::add(first, L::splat(slot));
                const auto decided = L::decide(L::estimate(m, slope, ck), L::at_most(m, last), limit,
                                               bound, upper, L::scratch(scratch));
                L::count(counts, decided.where);
                for (unsigned open = decided.open; open != 0; open &= open - 1) {
                    const int lane = __builtin_ctz(open);
                    held.add(static_cast<uint32_t>(L::lane(first, lane)) + static_cast<uint32_t>(slot),
                             k0 + static_cast<uint32_t>(lane));
                }
            }
        }
        held.hand_to(sink);
    }
    return static_cast<int64_t>(L::total(estimated));
}

// A long window of order k, width m at a time.
template <class L>
void count_long_window(const EstimateWindows& f, uint32_t k, Window window, int64_t* counts,
                       HeldUndecided& held, UndecidedSink& sink) {
    using Doubles = typename L::Doubles;
    constexpr int width = L::width;
    const Doubles slope = L::splat(f.slope);
    const Doubles ck = L::splat(static_cast<double>(k) * f.offset);
    const DecisionBound decision = decision_bound(f.bound);
    const Doubles limit = L::splat(decision.limit);
    const Doubles bound = L::splat(decision.bound);
    const Doubles upper = L::splat(decision.upper);
    const Doubles end = L::splat(static_cast<double>(window.last));
    const auto scratch = L::scratch(bin_count);
    int64_t base = window.first;
    while (base <= window.last) {
        for (; base <= window.last && held.has_room(width); base += width) {
            const Doubles m = L::add(L::splat(static_cast<double>(base)), L::steps());
            const auto decided =
                L::decide(L::estimate(m, slope, ck), L::at_most(m, end), limit, bound, upper, scratch);
            L::count(counts, decided.where);
            for (unsigned open = decided.open; open != 0; open &= open - 1)
                held.add(static_cast<uint32_t>(base + __builtin_ctz(open)), k);
        }
        if (!held.has_room(width)) held.hand_to(sink);
    }
}

// The family, by its short windows or order by order.
template <class L>
int64_t count_family(const EstimateWindows& f, int64_t* counts, UndecidedSink& sink) {
    if (short_windows(f)) return count_short_windows<L>(f, counts, sink);
    HeldUndecided held;
    int64_t estimated = 0;
    for (uint32_t k = f.first_order; k <= f.last_order; ++k) {
        const Window window = estimate_window(f, k);
        if (window.last >= window.first) estimated += window.last - window.first + 1;
        count_long_window<L>(f, k, window, counts, held, sink);
    }
    held.hand_to(sink);
    return estimated;
}

// The decision alone, width estimates at a time, in bins.
template <class L>
void decide_estimates(const double* estimates, int count, double bound, int* bins) {
    constexpr int width = L::width;
    constexpr size_t size = static_cast<size_t>(width);
    const DecisionBound decision = decision_bound(bound);
    for (int i = 0; i < count; i += width) {
        double lanes[size] = {};
        for (int j = 0; j < width && i + j < count; ++j) lanes[j] = estimates[i + j];
        const auto decided = L::decide(L::load(lanes), L::all(), L::splat(decision.limit),
                                       L::splat(decision.bound), L::splat(decision.upper),
                                       L::scratch(bin_count));
        int where[size];
        L::store(decided.where, where);
        for (int j = 0; j < width && i + j < count; ++j)
            bins[i + j] = (decided.open >> j) & 1 ? undecided_bin
                          : where[j] < bin_count  ? where[j]
                                                  : dropped_bin;
    }
}

}  // namespace
