#include "core/converter/pairs/exact_pairs.h"

#include <algorithm>
#include <cmath>

#include "core/converter/bin_rule.h"
#include "core/converter/product.h"

namespace {

bool holds(const Window& window, int64_t m) { return window.first <= m && m <= window.last; }

bool is_empty(const Window& window) { return window.first > window.last; }

// The first start of a window above m, or INT64_MAX when there is none.
int64_t next_start(const Window& sums, const Window& differences, int64_t m) {
    int64_t next = INT64_MAX;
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
    const long double b = product.sum ? pair_.b : -pair_.b;
    accumulator_.count_position(
        bin_position(im_product(product.m, pair_.a, product.n, b), accumulator_.bin_width),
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
// other family has none.  This is the loop that most products go through,
// so it keeps everything in registers: the multipliers also count as
// extended values, which hold whole numbers this small exactly.  Kept out
// of line: inlined into its callers, its counters no longer fit in
// registers.
[[gnu::noinline]] void ExactPairs::queue_family(const Family& family, uint32_t k,
                                                Window window) {
    const uint32_t first = static_cast<uint32_t>(window.first);
    const uint32_t last = static_cast<uint32_t>(window.last);
    const long double a = family.a, b = family.b;
    const bool sum = family.sum;
    const long double reciprocal = pair_.reciprocal;
    const bool estimated = pair_.estimated;
    long double m_value = first;
    long double n_value = k - first;
    for (uint32_t m = first; m <= last; ++m, m_value += 1, n_value -= 1)
        push_product(queued_position(im_product(m_value, a, n_value, b), estimated, reciprocal), m,
                     k - m, sum);
}

// The products of one order k, m ascending and the sum before the
// difference, for just the m that the windows hold.
void ExactPairs::queue_products_of_order(long double a, long double b, uint32_t k, Window sums,
                                         Window differences) {
    // Mostly one family is empty: it then needs no merging.
    if (is_empty(sums)) {
        if (!is_empty(differences)) queue_family(differences_of(a, b), k, differences);
        return;
    }
    if (is_empty(differences)) return queue_family(sums_of(a, b), k, sums);
    int64_t m = next_start(sums, differences, 0);
    while (m != INT64_MAX) {
        const bool sum = holds(sums, m);
        const bool difference = holds(differences, m);
        if (!sum && !difference) {
            m = next_start(sums, differences, m);
            continue;
        }
        const uint32_t mu = static_cast<uint32_t>(m), n = k - mu;
        if (sum) queue_product(im_product(mu, a, n, b), mu, n, true);
        if (difference) queue_product(im_product(mu, a, n, -b), mu, n, false);
        ++m;
    }
}

void ExactPairs::count(long double a, long double b, uint32_t order) {
    const long double width = accumulator_.bin_width;
    pair_ = {a, b, reciprocal_, width > 0 && std::isnormal(width) && std::isnormal(reciprocal_)};
    if (order < windows_from_order) {
        for (uint32_t k = 2; k <= order; ++k) {
            const Window whole{1, static_cast<int64_t>(k) - 1};
            queue_products_of_order(a, b, k, whole, whole);
        }
    } else {
        const ExactWindows sums = exact_windows(sums_of(a, b), width);
        const ExactWindows differences = exact_windows(differences_of(a, b), width);
        if (!sums.can_land && !differences.can_land) return;
        for (uint32_t k = 2; k <= order; ++k)
            queue_products_of_order(a, b, k, exact_window(sums, k), exact_window(differences, k));
    }
    // Every product of the pair is counted before the next pair is told.
    count_pending();
}
