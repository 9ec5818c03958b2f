#include "binning/generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "binning/accumulator.h"
#include "binning/im_window.h"
#include "binning/reader.h"
#include "cli/settings.h"
#include "platform/console.h"
#include "platform/general_format.h"

namespace {

// Room for the longest label, "65534F1 + 65534F2 ".
char label[32];

// Labels are read only by the verbose trace, so a quiet run skips them.
const char* harmonic_label(uint32_t h) {
    if (!settings.verbose) return "";
    std::snprintf(label, sizeof label, "%2uH", static_cast<unsigned>(h));
    return label;
}

const char* im_label(const char* format, uint32_t m, uint32_t n) {
    if (!settings.verbose) return "";
    std::snprintf(label, sizeof label, format, static_cast<unsigned>(m), static_cast<unsigned>(n));
    return label;
}

void print_input_frequency(long double frequency) {
    if (settings.verbose) print_out("\nInput freq = " + format_general(frequency, 17, 9));
}

void run_fundamentals() {
    print_out("\n\nFundamentals:");
    for (int i = 0; i < frequency_table.frequency_count; ++i) {
        print_input_frequency(frequency_table.frequencies[i]);
        add_component("", frequency_table.frequencies[i], harmonic_component);
    }
}

// Counters are 32-bit, so h + step never wraps, even past an order of 65535.
void run_harmonics(const char* heading, uint32_t first, uint32_t step, uint32_t order) {
    print_out(heading);
    for (int i = 0; i < frequency_table.frequency_count; ++i) {
        const long double frequency = frequency_table.frequencies[i];
        print_input_frequency(frequency);
        for (uint32_t h = first; h <= order; h += step) {
            const double position = bin_position(frequency * static_cast<long double>(h));
            // |h * f| only grows with h and rounding is monotone, so once one
            // harmonic's position is past the last bin every later one is.
            if (!(position < first_missing_position)) break;
            count_position(position, harmonic_component, harmonic_label(h));
        }
    }
}

// IM products wait here, in call order, between their two counting steps.
struct PendingProduct {
    double position;  // the estimate, or the exact position
    uint32_t m;
    uint32_t n;
    uint32_t sum;  // 1 for a sum, 0 for a difference (not a bool, whose
                   // stores could alias the count and slow the queue)
};

constexpr size_t pending_max = 4096;
PendingProduct pending[pending_max];
size_t pending_count = 0;

// How the products of the current pair are positioned.
struct PairState {
    long double a;
    long double b;
    long double reciprocal;  // 1 / bin_width, when estimates are used
    bool estimated;          // bin_width is normal with a normal reciprocal
};
PairState pair_state;

const char* product_label(const PendingProduct& product) {
    return im_label(product.sum ? "%uF1 + %uF2 " : "%uF1 - %uF2 ", product.m, product.n);
}

// The exact steps for a product whose estimate could not decide its bin.
void count_exactly(const PendingProduct& product) {
    const long double ma = static_cast<long double>(product.m) * pair_state.a;
    const long double nb = static_cast<long double>(product.n) * pair_state.b;
    count_position(bin_position(product.sum ? ma + nb : ma - nb), im_component,
                   product_label(product));
}

void count_pending() {
    const size_t count = pending_count;
    pending_count = 0;
    if (!pair_state.estimated) {
        for (size_t i = 0; i < count; ++i)
            count_position(pending[i].position, im_component, product_label(pending[i]));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const int bin = estimated_bin(pending[i].position);
        if (bin == bin_count) continue;
        if (bin == undecided_bin)
            count_exactly(pending[i]);
        else
            count_bin(bin, im_component, product_label(pending[i]));
    }
}

// The first counting step of a product: its estimate, or its exact position.
// Always inlined, as are its callers' uses: an extended argument passed
// through memory would cost more than the product itself.
[[gnu::always_inline]] inline double queued_position(long double frequency, bool estimated,
                                                    long double reciprocal) {
    return estimated ? estimated_position(frequency, reciprocal) : bin_position(frequency);
}

[[gnu::always_inline]] inline void push_product(double position, uint32_t m, uint32_t n,
                                               bool sum) {
    pending[pending_count] = {position, m, n, sum};
    if (++pending_count == pending_max) count_pending();
}

[[gnu::always_inline]] inline void queue_product(long double frequency, uint32_t m, uint32_t n,
                                                bool sum) {
    push_product(queued_position(frequency, pair_state.estimated, pair_state.reciprocal), m, n,
                 sum);
}

bool holds(const MultiplierRange& range, uint32_t m) { return range.first <= m && m <= range.last; }

bool is_empty(const MultiplierRange& range) { return range.first > range.last; }

// The first start of a range above m, or UINT32_MAX when there is none.
uint32_t next_start(const MultiplierRange& sums, const MultiplierRange& differences, uint32_t m) {
    uint32_t next = UINT32_MAX;
    if (sums.first > m && !is_empty(sums)) next = sums.first;
    if (differences.first > m && !is_empty(differences)) next = std::min(next, differences.first);
    return next;
}

// The sums (or the differences) of one order k over one window, when the
// other family has none.  n * -b is exactly -(n * b).  This is the loop that
// most products go through, so it keeps everything in registers: the
// multipliers also count as extended values, which hold whole numbers this
// small exactly.
void queue_family(long double a, long double b, uint32_t k, const MultiplierRange& range,
                  bool sum) {
    const long double signed_b = sum ? b : -b;
    const long double reciprocal = pair_state.reciprocal;
    const bool estimated = pair_state.estimated;
    long double m_value = range.first;
    long double n_value = k - range.first;
    for (uint32_t m = range.first; m <= range.last; ++m, m_value += 1, n_value -= 1) {
        push_product(queued_position(m_value * a + n_value * signed_b, estimated, reciprocal), m,
                     k - m, sum);
    }
}

// The products of one order k, m ascending and the sum before the
// difference, for just the m that the windows hold.
void queue_products_of_order(long double a, long double b, uint32_t k,
                             const MultiplierRange& sums, const MultiplierRange& differences) {
    // Mostly one family is empty: it then needs no merging.
    if (is_empty(sums)) return queue_family(a, b, k, differences, false);
    if (is_empty(differences)) return queue_family(a, b, k, sums, true);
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

// Up to this IM order a pair has at most 56 products, fewer than it takes
// to work out its windows, so all of them are formed.
constexpr uint32_t windowless_order = 8;

void add_pair_products(long double a, long double b, uint32_t order, long double reciprocal) {
    pair_state = {a, b, reciprocal, std::isnormal(bin_width) && std::isnormal(reciprocal)};
    if (order <= windowless_order) {
        for (uint32_t k = 2; k <= order; ++k)
            queue_products_of_order(a, b, k, {1, k - 1}, {1, k - 1});
    } else {
        const PairWindows pair = pair_windows(bin_width, a, b);
        if (!pair.can_pass) return;
        for (uint32_t k = 2; k <= order; ++k)
            queue_products_of_order(a, b, k, multiplier_window(pair, pair.sums, k),
                                    multiplier_window(pair, pair.differences, k));
    }
    // Every product of the pair is counted before the next pair's line.
    count_pending();
}

void run_im_products(uint32_t order) {
    print_out("\n\nIM Products:");
    const long double reciprocal = 1 / bin_width;
    const int count = frequency_table.frequency_count;
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const long double a = frequency_table.frequencies[i];
            const long double b = frequency_table.frequencies[j];
            if (settings.verbose)
                print_out("\nInput freqs = " + format_general(a, 17, 9) + " + " +
                          format_general(b, 17, 9));
            add_pair_products(a, b, order, reciprocal);
        }
    }
}

}  // namespace

void generate_components() {
    // Exact: the factor is a power of two.
    bin_width = settings.sample_rate * 0x1p-14L;
    if (settings.do_fundamentals) run_fundamentals();
    const uint32_t start = settings.start_harmonic;
    if (settings.odd_harmonic_order != 0)
        run_harmonics("\n\nOdd Harmonics:", std::max(start, 3u), 2, settings.odd_harmonic_order);
    else if (settings.harmonic_order != 0)
        run_harmonics("\n\nHarmonics:", std::max(start, 2u), 1, settings.harmonic_order);
    if (settings.im_order != 0) run_im_products(settings.im_order);
}
