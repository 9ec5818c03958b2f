// The orders in each bin against a reference made in whole numbers: tones
// on bin centres make every component a whole number of bins, so the
// reference forms every sum of k_i * b_i (up to sign) and notes its order
// in its bin, for all mixing (whole-bin counting) and for pairs (visiting);
// and the doubled plan's orders, capped by the mixing's limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/planner/bin_orders.h"
#include "core/planner/fft_bins.h"
#include "whole_number_bins.h"

namespace {

struct Reference {
    std::vector<OrderMask> harmonics, products;
    std::vector<int64_t> components;
};

Reference reference(const PlanSettings& plan, const std::vector<int64_t>& bins) {
    const Spectrum spectrum(plan);
    Reference r;
    const size_t bins_count = static_cast<size_t>(spectrum.bins());
    r.harmonics.assign(bins_count, 0);
    r.products.assign(bins_count, 0);
    r.components.assign(bins_count, 0);
    const auto add = [&](int64_t x, uint32_t order, std::vector<OrderMask>& masks) {
        const int64_t bin = integer_bin(x, spectrum);
        if (bin == no_bin) return;
        masks[static_cast<size_t>(bin)] |= OrderMask{1} << order;
        ++r.components[static_cast<size_t>(bin)];
    };
    const HarmonicSeries series = harmonic_series(plan.run);
    for (int64_t b : bins) {
        add(b, 1, r.harmonics);
        for (uint32_t h = series.first; series.holds(h); h += series.step) add(b * h, h, r.harmonics);
    }
    const int order = plan.run.im_order;
    const size_t n = bins.size();
    std::vector<int> k(n, -order);
    while (order >= 2) {
        int size = 0, used = 0, first = 0;
        int64_t x = 0;
        for (size_t i = 0; i < n; ++i) {
            size += std::abs(k[i]);
            used += k[i] != 0;
            if (first == 0) first = k[i];
            x += k[i] * bins[i];
        }
        // Pairs: two tones and no more.
        const bool counted = plan.mixing == Mixing::all ? used >= 2 : used == 2;
        if (counted && size <= order && first > 0) add(x, static_cast<uint32_t>(size), r.products);
        size_t i = 0;
        while (i < n && k[i] == order) k[i++] = -order;
        if (i == n) break;
        ++k[i];
    }
    return r;
}

TEST(BinOrders, EachBinHoldsTheOrdersOfItsSums) {
    struct Case {
        Mixing mixing;
        uint32_t points;
        uint16_t harmonics, odd_harmonics, im;
        bool fold;
        std::vector<int64_t> bins;
    };
    const Case cases[] = {
        {Mixing::all, 1024, 5, 0, 3, true, {7, 30, 101, 400}},
        {Mixing::all, 1024, 3, 0, 6, false, {3, 8, 21}},      // orders doubled from 3
        {Mixing::all, 512, 0, 9, 5, true, {5, 17, 60, 61, 200}},
        {Mixing::pairs, 1024, 4, 0, 6, true, {9, 40, 233}},
        {Mixing::pairs, 512, 2, 0, 10, false, {2, 5, 11, 31}},
    };
    for (const Case& c : cases) {
        PlanSettings plan;
        plan.mixing = c.mixing;
        plan.points = c.points;
        plan.fold = c.fold;
        plan.run.sample_rate = 48000;
        plan.run.harmonic_order = c.harmonics;
        plan.run.odd_harmonic_order = c.odd_harmonics;
        plan.run.im_order = c.im;
        const Spectrum spectrum(plan);
        std::vector<long double> tones;
        for (int64_t b : c.bins) tones.push_back(spectrum.centre(b));
        const BinOrders orders = take_bin_orders(plan, tones);
        ASSERT_EQ(orders.problem, ComponentProblem::none);
        const Reference expected = reference(plan, c.bins);
        const std::string name = std::string(mixing_name(c.mixing)) + " im " + std::to_string(c.im);
        EXPECT_EQ(orders.harmonics, expected.harmonics) << name;
        EXPECT_EQ(orders.products, expected.products) << name;
        EXPECT_EQ(orders.components, expected.components) << name;
    }
}

TEST(BinOrders, DoublingStopsAtTheMixingsLimit) {
    PlanSettings plan;
    plan.mixing = Mixing::all;
    plan.run.harmonic_order = 5;
    plan.run.im_order = 3;
    EXPECT_EQ(doubled_orders(plan).run.im_order, 6);
    EXPECT_EQ(doubled_orders(plan).run.harmonic_order, 10);
    plan.run.im_order = 5;
    EXPECT_EQ(doubled_orders(plan).run.im_order, all_im_order_max);
    plan.mixing = Mixing::pairs;
    EXPECT_EQ(doubled_orders(plan).run.im_order, 10);
    plan.run.harmonic_order = 0;
    plan.run.odd_harmonic_order = 7;
    EXPECT_EQ(doubled_orders(plan).run.odd_harmonic_order, 14);
    EXPECT_EQ(plan_harmonic_orders(plan), order_bit(1) | order_bit(3) | order_bit(5) | order_bit(7));
    EXPECT_EQ(plan_product_orders(plan), order_bit(2) | order_bit(3) | order_bit(4) | order_bit(5));
}

}  // namespace
