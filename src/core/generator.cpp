#include "core/generator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/accumulator.h"
#include "core/bin_rule.h"
#include "core/im_window.h"

namespace {

// IM products wait here, in call order, between their two counting steps.
struct PendingProduct {
    double position;  // the estimate, or the exact position
    uint32_t m;
    uint32_t n;
    uint32_t sum;  // 1 for a sum, 0 for a difference (not a bool, whose
                   // stores could alias the count and slow the queue)
};

constexpr size_t pending_max = 4096;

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

// One run: its settings, its tables and its working storage.  Nothing of it
// outlives generate_components.
class Generator {
public:
    Generator(const Settings& settings, const std::vector<long double>& frequencies,
              TraceSink* trace, BinResult& result)
        : settings_(settings),
          frequencies_(frequencies),
          trace_(trace),
          verbose_(settings.verbose && trace != nullptr),
          accumulator_{result.bin_width, result.harmonic_counts.data(), result.im_counts.data(),
                       verbose_ ? trace : nullptr},
          pending_(new PendingProduct[pending_max]) {}

    void run() {
        if (settings_.do_fundamentals) run_fundamentals();
        const uint32_t start = settings_.start_harmonic;
        if (settings_.odd_harmonic_order != 0)
            run_harmonics(Section::odd_harmonics, std::max(start, 3u), 2,
                          settings_.odd_harmonic_order);
        else if (settings_.harmonic_order != 0)
            run_harmonics(Section::harmonics, std::max(start, 2u), 1, settings_.harmonic_order);
        if (settings_.im_order != 0) run_im_products(settings_.im_order);
    }

private:
    // How the products of the current pair are positioned.
    struct PairState {
        long double a;
        long double b;
        long double reciprocal;  // 1 / bin_width, when estimates are used
        bool estimated;          // bin_width is positive and normal, with a normal reciprocal
    };

    const Settings& settings_;
    const std::vector<long double>& frequencies_;
    TraceSink* trace_;
    const bool verbose_;
    Accumulator accumulator_;
    std::unique_ptr<PendingProduct[]> pending_;
    size_t pending_count_ = 0;
    PairState pair_{};

    void tell_section(Section section) {
        if (trace_ != nullptr) trace_->section(section);
    }

    void tell_input(long double frequency) {
        if (verbose_) trace_->input_frequency(frequency);
    }

    static ComponentLabel product_label(const PendingProduct& product) {
        return {product.m, product.n, product.sum == 0};
    }

    void run_fundamentals() {
        tell_section(Section::fundamentals);
        for (long double frequency : frequencies_) {
            tell_input(frequency);
            accumulator_.add_component({1, 0, false}, frequency, harmonic_component);
        }
    }

    // Counters are 32-bit, so h + step never wraps, even past an order of
    // 65535.
    void run_harmonics(Section section, uint32_t first, uint32_t step, uint32_t order) {
        tell_section(section);
        for (long double frequency : frequencies_) {
            tell_input(frequency);
            for (uint32_t h = first; h <= order; h += step) {
                const double position =
                    bin_position(frequency * static_cast<long double>(h), accumulator_.bin_width);
                // |h * f| only grows with h and rounding is monotone, so once
                // one harmonic's position is past the last bin every later
                // one is.
                if (!(position < first_missing_position)) break;
                accumulator_.count_position(position, harmonic_component, {h, 0, false});
            }
        }
    }

    // The exact steps for a product whose estimate could not decide its bin.
    void count_exactly(const PendingProduct& product) {
        const long double ma = static_cast<long double>(product.m) * pair_.a;
        const long double nb = static_cast<long double>(product.n) * pair_.b;
        accumulator_.count_position(bin_position(product.sum ? ma + nb : ma - nb,
                                                 accumulator_.bin_width),
                                    im_component, product_label(product));
    }

    void count_pending() {
        const size_t count = pending_count_;
        pending_count_ = 0;
        const PendingProduct* pending = pending_.get();
        if (!pair_.estimated) {
            for (size_t i = 0; i < count; ++i)
                accumulator_.count_position(pending[i].position, im_component,
                                            product_label(pending[i]));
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
    // argument passed through memory would cost more than the product
    // itself.
    [[gnu::always_inline]] double queued_position(long double frequency, bool estimated,
                                                  long double reciprocal) const {
        return estimated ? estimated_position(frequency, reciprocal)
                         : bin_position(frequency, accumulator_.bin_width);
    }

    [[gnu::always_inline]] void push_product(double position, uint32_t m, uint32_t n, bool sum) {
        pending_[pending_count_] = {position, m, n, sum};
        if (++pending_count_ == pending_max) count_pending();
    }

    [[gnu::always_inline]] void queue_product(long double frequency, uint32_t m, uint32_t n,
                                              bool sum) {
        push_product(queued_position(frequency, pair_.estimated, pair_.reciprocal), m, n, sum);
    }

    // The sums (or the differences) of one order k over one window, when
    // the other family has none.  n * -b is exactly -(n * b).  This is the
    // loop that most products go through, so it keeps everything in
    // registers: the multipliers also count as extended values, which hold
    // whole numbers this small exactly.  Kept out of line: inlined into its
    // callers, its counters no longer fit in registers.
    [[gnu::noinline]] void queue_family(long double a, long double b, uint32_t k, const MultiplierRange& range,
                      bool sum) {
        const long double signed_b = sum ? b : -b;
        const long double reciprocal = pair_.reciprocal;
        const bool estimated = pair_.estimated;
        long double m_value = range.first;
        long double n_value = k - range.first;
        for (uint32_t m = range.first; m <= range.last; ++m, m_value += 1, n_value -= 1) {
            push_product(queued_position(m_value * a + n_value * signed_b, estimated, reciprocal),
                         m, k - m, sum);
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

    void add_pair_products(long double a, long double b, uint32_t order, long double reciprocal) {
        const long double width = accumulator_.bin_width;
        pair_ = {a, b, reciprocal, width > 0 && std::isnormal(width) && std::isnormal(reciprocal)};
        if (order <= windowless_order) {
            for (uint32_t k = 2; k <= order; ++k)
                queue_products_of_order(a, b, k, {1, k - 1}, {1, k - 1});
        } else {
            const PairWindows pair = pair_windows(width, a, b);
            if (!pair.can_pass) return;
            for (uint32_t k = 2; k <= order; ++k)
                queue_products_of_order(a, b, k, multiplier_window(pair, pair.sums, k),
                                        multiplier_window(pair, pair.differences, k));
        }
        // Every product of the pair is counted before the next pair is told.
        count_pending();
    }

    void run_im_products(uint32_t order) {
        tell_section(Section::im_products);
        const long double reciprocal = 1 / accumulator_.bin_width;
        const size_t count = frequencies_.size();
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                const long double a = frequencies_[i];
                const long double b = frequencies_[j];
                if (verbose_) trace_->input_pair(a, b);
                add_pair_products(a, b, order, reciprocal);
            }
        }
    }
};

}  // namespace

BinResult generate_components(const Settings& settings, const std::vector<long double>& frequencies,
                              TraceSink* trace) {
    BinResult result;
    result.bin_width = bin_width_of(settings);
    result.harmonic_counts.assign(bin_count, 0);
    result.im_counts.assign(bin_count, 0);
    Generator(settings, frequencies, trace, result).run();
    result.totals = count_totals(result.harmonic_counts.data(), result.im_counts.data());
    return result;
}
