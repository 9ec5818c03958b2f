// The IM products of one pair, formed and counted in the run's order:
// the exact steps, the way of every traced run, of orders below
// windows_from_order, and of the pairs that the quick kernel (kernel.h)
// does not cover.
#pragma once

#include <cstdint>
#include <memory>

#include "core/converter/accumulator.h"
#include "core/converter/extended.h"
#include "core/converter/pairs/family.h"

class ExactPairs {
public:
    explicit ExactPairs(Accumulator& accumulator);

    // Counts every product m*a + n*b and m*a - n*b with m, n >= 1 and
    // m + n from 2 to order, by order, then m ascending, the sum before the
    // difference, exactly as handing each to add_component counts it;
    // products outside their family's exact window are skipped unformed.
    // Allocates nothing.
    void count(long double a, long double b, uint32_t order);

private:
    // IM products wait here, in call order, between their two counting
    // steps.
    struct PendingProduct {
        double position;  // the estimate, or the exact position
        uint32_t m;
        uint32_t n;
        uint32_t sum;  // 1 for a sum, 0 for a difference (not a bool, whose
                       // stores could alias the count and slow the queue)
    };

    // How the products of the current pair are positioned.
    struct PairState {
        long double a;
        long double b;
        long double reciprocal;  // 1 / bin_width, when estimates are used
        bool estimated;          // bin_width is positive and normal, with a normal reciprocal
    };

    static constexpr size_t pending_max = 4096;

    Accumulator& accumulator_;
    long double reciprocal_;
    std::unique_ptr<PendingProduct[]> pending_;
    size_t pending_count_ = 0;
    PairState pair_{};

    static ComponentLabel product_label(const PendingProduct& product) {
        return {product.m, product.n, product.sum == 0};
    }

    void count_exactly(const PendingProduct& product);
    void count_pending();
    double queued_position(long double frequency, bool estimated, long double reciprocal) const;
    void push_product(double position, uint32_t m, uint32_t n, bool sum);
    void queue_product(long double frequency, uint32_t m, uint32_t n, bool sum);
    void queue_family(const Family& family, uint32_t k, Window window);
    void queue_products_of_order(long double a, long double b, uint32_t k, Window sums,
                                 Window differences);
};
