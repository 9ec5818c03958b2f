#include "core/planner/bin_orders.h"

#include <algorithm>

#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/whole_bin_products.h"

namespace {

// Every bin of the spectrum, wanted: the census then lists each component
// it visits.
WantedBins every_bin(const Spectrum& spectrum) {
    WantedBins wanted(spectrum.bins());
    for (int64_t b = 0; b < spectrum.bins(); ++b) wanted.add(b);
    return wanted;
}

void note(BinOrders& orders, const PlanComponent& c) {
    const size_t bin = static_cast<size_t>(c.bin);
    (c.form == ComponentForm::product ? orders.products : orders.harmonics)[bin] |= order_bit(c.order);
    ++orders.components[bin];
}

}  // namespace

BinOrders take_bin_orders(const PlanSettings& plan, const std::vector<long double>& tones) {
    const Spectrum spectrum(plan);
    BinOrders orders;
    const size_t bins = static_cast<size_t>(spectrum.bins());
    orders.harmonics.assign(bins, 0);
    orders.products.assign(bins, 0);
    orders.components.assign(bins, 0);
    const auto listed = [&](const PlanComponent& c) {
        note(orders, c);
        return true;
    };
    // Whole bins whenever they apply, however few the products: their
    // counts come by order, and cost little beside visiting.
    const bool whole = counts_in_whole_bins(plan, tones, CensusWay::whole_bins);
    PlanSettings visited = plan;
    if (whole) visited.run.im_order = 0;
    WantedBins wanted = every_bin(spectrum);
    const Census census = take_census(visited, tones, &wanted, listed, CensusWay::visiting);
    ComponentProblem problem = census.problem;
    if (problem == ComponentProblem::none && whole) {
        std::vector<int64_t> tone_bins;
        for (long double tone : tones) tone_bins.push_back(spectrum.centre_bin(tone));
        if (WholeBinProducts::memory_needed(tone_bins, plan.run.im_order) > whole_bins_memory_max) {
            problem = ComponentProblem::too_large;
        } else {
            const WholeBinProducts products(tone_bins, plan.run.im_order, spectrum);
            for (uint32_t o = 2; o <= plan.run.im_order; ++o)
                for (size_t j = 0; j < bins; ++j) {
                    const int64_t n = products.count(o, static_cast<int64_t>(j));
                    if (n == 0) continue;
                    orders.products[j] |= order_bit(o);
                    orders.components[j] += n;
                }
        }
    }
    // Too many to visit, where whole bins would have done but for a tone
    // off its centre: the census's own word for it.
    if (problem == ComponentProblem::too_many && plan.mixing == Mixing::all && plan.run.im_order >= 2)
        problem = ComponentProblem::off_centre;
    if (problem != ComponentProblem::none) {
        BinOrders none;
        none.problem = problem;
        return none;
    }
    return orders;
}

PlanSettings doubled_orders(const PlanSettings& plan) {
    PlanSettings doubled = plan;
    const auto twice = [](uint32_t order, uint32_t most) {
        return static_cast<uint16_t>(std::min<uint32_t>(2 * order, most));
    };
    Settings& run = doubled.run;
    run.harmonic_order = twice(run.harmonic_order, settings_order_max);
    run.odd_harmonic_order = twice(run.odd_harmonic_order, settings_order_max);
    run.im_order = twice(run.im_order, im_order_max(plan.mixing));
    return doubled;
}

OrderMask plan_harmonic_orders(const PlanSettings& plan) {
    OrderMask mask = order_bit(1);
    const HarmonicSeries series = harmonic_series(plan.run);
    for (uint32_t h = series.first; series.holds(h) && h < order_mask_top; h += series.step) mask |= order_bit(h);
    if (series.holds(order_mask_top)) mask |= order_bit(order_mask_top);
    return mask;
}

OrderMask plan_product_orders(const PlanSettings& plan) {
    OrderMask mask = 0;
    for (uint32_t o = 2; o <= plan.run.im_order && o <= order_mask_top; ++o) mask |= order_bit(o);
    return mask;
}
