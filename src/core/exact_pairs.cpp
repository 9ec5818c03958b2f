#include "core/exact_pairs.h"

#include <algorithm>
#include <cmath>

#include "core/bin_rule.h"
#include "core/im_window.h"

namespace {

// Up to this IM order a pair has at most 56 products, fewer than it takes
// to work out its windows, so all of them are formed.
constexpr uint32_t windowless_order = 8;

bool holds(const MultiplierRange& range, uint32_t m) { return range.first <= m && m <= range.last; }

bool is_empty(const MultiplierRange& range) { return range.first > range.last; }

// The first start of a range above m, or UINT32_MAX when there is none.
uint32_t next_start(const MultiplierRange& sums, const MultiplierRange& differences, uint32_t m) {
    uint32_t next = UINT32_MAX;
    if (sums.first > m && !is_empty(sums)) next = sums.first;
    if (differences.first > m && !is_empty(differences)) next = std::min(next, differences.first);
    return next;
}

}  // namespace

ExactPairs::ExactPairs(Accumulator& accumulator)
    : accumulator_(accumulator),
      reciprocal_(1 / accumulator.bin_width),
      pending_(new PendingProduct[pending_max]) {}

// The exact steps for a product whose estimate could not decide its bin.
void ExactPairs::count_exactly(const PendingProduct& product) {
    const long double ma = static_cast<long double>(product.m) * pair_.a;
    const long double nb = static_cast<long double>(product.n) * pair_.b;
    accumulator_.count_position(bin_position(product.sum ? ma + nb : ma - nb, accumulator_.bin_width),
                                im_component, product_label(product));
}

void ExactPairs::count_pending() {
    const size_t count = pending_count_;
    pending_count_ = 0;
    const PendingProduct* pending = pending_.get();
    if (!pair_.estimated) {
        for (size_t i = 0; i < count; ++i)
            accumulator_.count_position(pending[i].position, im_component, product_label(pending[i]));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const int bin = estimated_bin(pending[i].position);
        if (bin == dropped_bin) continue;
        if (bin == undecided_bin)
            count_exactly(pending[i]);
        else
            accumulator_.count_bin(bin, im_component, product_label(pending[i]));
    }
}

// The first counting step of a product: its estimate, or its exact
// position.  Always inlined, as are its callers' uses: an extended
// argument passed through memory would cost more than the product itself.
[[gnu::always_inline]] inline double ExactPairs::queued_position(long double frequency,
                                                                bool estimated,
                                                                long double reciprocal) const {
    return estimated ? estimated_position(frequency, reciprocal)
                     : bin_position(frequency, accumulator_.bin_width);
}

[[gnu::always_inline]] inline void ExactPairs::push_product(double position, uint32_t m,
                                                           uint32_t n, bool sum) {
    pending_[pending_count_] = {position, m, n, sum};
    if (++pending_count_ == pending_max) count_pending();
}

[[gnu::always_inline]] inline void ExactPairs::queue_product(long double frequency, uint32_t m,
                                                            uint32_t n, bool sum) {
    push_product(queued_position(frequency, pair_.estimated, pair_.reciprocal), m, n, sum);
}

// The sums (or the differences) of one order k over one window, when the
// other family has none.  n * -b is exactly -(n * b).  This is the loop
// that most products go through, so it keeps everything in registers: the
// multipliers also count as extended values, which hold whole numbers this
// small exactly.  Kept out of line: inlined into its callers, its counters
// no longer fit in registers.
[[gnu::noinline]] void ExactPairs::queue_family(long double a, long double b, uint32_t k,
                                                uint32_t first, uint32_t last, bool sum) {
    const long double signed_b = sum ? b : -b;
    const long double reciprocal = pair_.reciprocal;
    const bool estimated = pair_.estimated;
    long double m_value = first;
    long double n_value = k - first;
    for (uint32_t m = first; m <= last; ++m, m_value += 1, n_value -= 1)
        push_product(queued_position(m_value * a + n_value * signed_b, estimated, reciprocal), m,
                     k - m, sum);
}

// The products of one order k, m ascending and the sum before the
// difference, for just the m that the windows hold.
void ExactPairs::queue_products_of_order(long double a, long double b, uint32_t k,
                                         uint32_t sums_first, uint32_t sums_last,
                                         uint32_t differences_first, uint32_t differences_last) {
    const MultiplierRange sums{sums_first, sums_last};
    const MultiplierRange differences{differences_first, differences_last};
    // Mostly one family is empty: it then needs no merging.
    if (is_empty(sums)) return queue_family(a, b, k, differences_first, differences_last, false);
    if (is_empty(differences)) return queue_family(a, b, k, sums_first, sums_last, true);
    uint32_t m = next_start(sums, differences, 0);
    while (m != UINT32_MAX) {
        const bool sum = holds(sums, m);
        const bool difference = holds(differences, m);
        if (!sum && !difference) {
            m = next_start(sums, differences, m);
            continue;
        }
        const uint32_t n = k - m;
        const long double ma = static_cast<long double>(m) * a;
        const long double nb = static_cast<long double>(n) * b;
        if (sum) queue_product(ma + nb, m, n, true);
        if (difference) queue_product(ma - nb, m, n, false);
        ++m;
    }
}

void ExactPairs::count(long double a, long double b, uint32_t order) {
    const long double width = accumulator_.bin_width;
    pair_ = {a, b, reciprocal_, width > 0 && std::isnormal(width) && std::isnormal(reciprocal_)};
    if (order <= windowless_order) {
        for (uint32_t k = 2; k <= order; ++k) queue_products_of_order(a, b, k, 1, k - 1, 1, k - 1);
    } else {
        const PairWindows pair = pair_windows(width, a, b);
        if (!pair.can_pass) return;
        for (uint32_t k = 2; k <= order; ++k) {
            const MultiplierRange sums = multiplier_window(pair, pair.sums, k);
            const MultiplierRange differences = multiplier_window(pair, pair.differences, k);
            queue_products_of_order(a, b, k, sums.first, sums.last, differences.first,
                                    differences.last);
        }
    }
    // Every product of the pair is counted before the next pair is told.
    count_pending();
}
