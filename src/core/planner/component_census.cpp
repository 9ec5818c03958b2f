#include "core/planner/component_census.h"

#include <algorithm>
#include <cmath>

#include "core/planner/fft_bins.h"

namespace {

// Counts per order, in a table for the low orders that nearly every
// component has, a map for the rest: one count each, a map lookup only
// for the rare high orders.
class OrderCounts {
public:
    void add(uint32_t order) {
        if (order < low_.size())
            ++low_[order];
        else
            ++high_[order];
    }
    void into(std::map<uint32_t, int64_t>& counts) const {
        for (uint32_t o = 0; o < low_.size(); ++o)
            if (low_[o] != 0) counts[o] += low_[o];
        for (const auto& [order, n] : high_) counts[order] += n;
    }

private:
    std::vector<int64_t> low_ = std::vector<int64_t>(64, 0);
    std::map<uint32_t, int64_t> high_;
};

struct Counting {
    Census& census;
    OrderCounts harmonics;
    OrderCounts products;

    void count(int64_t at, uint32_t order, ComponentForm form) {
        BinCount& bin = census.bins[static_cast<size_t>(at)];
        if (form == ComponentForm::product) {
            ++bin.products;
            products.add(order);
        } else {
            ++bin.harmonics;
            if (form == ComponentForm::tone) ++bin.tones;
            harmonics.add(order);
        }
        if (bin.lowest_order == 0 || order < bin.lowest_order) bin.lowest_order = order;
    }

    void finish() {
        harmonics.into(census.harmonics_by_order);
        products.into(census.products_by_order);
    }
};

// The tones' bins when every tone sits on a bin centre, else nothing.
std::vector<int64_t> centre_bins(const Spectrum& spectrum, const std::vector<long double>& tones) {
    std::vector<int64_t> bins;
    for (long double tone : tones) {
        const int64_t bin = spectrum.centre_bin(tone);
        if (bin == no_bin) return {};
        bins.push_back(bin);
    }
    return bins;
}

// What counting needs of a component, held back for a batch.
struct Counted {
    int64_t bin;
    uint32_t order;
    ComponentForm form;
};

// Visits every component, counting each and listing the wanted ones.
//
// The components come in no order of bin, so each count is a cache miss
// in a table of up to a few megabytes.  Counted one by one between the
// steps of the walk, the misses wait in line; held back and counted in
// batches, with the table's lines fetched ahead, they overlap, which
// takes the census of 40 million products from 1.7 s to ...
Census by_visiting(const PlanSettings& plan, const std::vector<long double>& tones, WantedBins* wanted,
                   const std::function<bool(const PlanComponent&)>& listed) {
    Census census;
    census.bins.resize(static_cast<size_t>(Spectrum(plan).bins()));
    bool listing = wanted != nullptr;
    Counting counting{census, {}, {}};
    constexpr size_t batch = 256;
    Counted held[batch];
    size_t waiting = 0;
    const auto count_held = [&] {
        for (size_t i = 0; i < waiting; ++i) __builtin_prefetch(&census.bins[static_cast<size_t>(held[i].bin)], 1);
        for (size_t i = 0; i < waiting; ++i) counting.count(held[i].bin, held[i].order, held[i].form);
        waiting = 0;
    };
    census.problem = for_each_component(plan, tones, [&](const PlanComponent& c) {
        held[waiting++] = {c.bin, c.order, c.form};
        if (waiting == batch) count_held();
        if (listing && wanted->wants(c.bin) && !listed(c)) listing = false;
    });
    count_held();
    counting.finish();
    if (census.problem != ComponentProblem::none) census = Census{census.problem, false, {}, {}, {}, nullptr};
    return census;
}

// Visits the tones and harmonics, and counts and walks the products in
// whole bins.
Census in_whole_bins(const PlanSettings& plan, const std::vector<long double>& tones,
                     const std::vector<int64_t>& bins, WantedBins* wanted,
                     const std::function<bool(const PlanComponent&)>& listed) {
    const Spectrum spectrum(plan);
    if (WholeBinProducts::memory_needed(bins, plan.run.im_order) > whole_bins_memory_max)
        return Census{ComponentProblem::too_large, false, {}, {}, {}, nullptr};
    PlanSettings without_products = plan;
    without_products.run.im_order = 0;
    Census census = by_visiting(without_products, tones, wanted, listed);
    census.whole_bins = true;
    const auto counted = std::make_shared<const WholeBinProducts>(bins, plan.run.im_order, spectrum);
    const WholeBinProducts& products = *counted;
    census.whole_bin_counts = counted;
    for (uint32_t o = 2; o <= plan.run.im_order; ++o) {
        for (int64_t j = 0; j < spectrum.bins(); ++j) {
            const int64_t n = products.count(o, j);
            if (n == 0) continue;
            BinCount& bin = census.bins[static_cast<size_t>(j)];
            bin.products += n;
            census.products_by_order[o] += n;
            if (bin.lowest_order == 0 || o < bin.lowest_order) bin.lowest_order = o;
        }
    }
    if (wanted == nullptr) return census;
    // Walked a few hundred wanted bins at a time, lowest first, so that the
    // walk stays pruned; within a bin the order is the same.
    std::vector<int64_t> all = wanted->list();
    std::sort(all.begin(), all.end());
    bool listing = true;
    for (size_t start = 0; listing && start < all.size(); start += walked_bins_max) {
        WantedBins part(spectrum.bins());
        for (size_t i = start; i < std::min(all.size(), start + walked_bins_max); ++i)
            if (wanted->wants(all[i])) part.add(all[i]);
        for (uint32_t o = 2; listing && o <= plan.run.im_order; ++o)
            products.walk(o, tones, part, [&](const PlanComponent& c) {
                listing = listed(c);
                // What the caller takes out of its wanted bins leaves the walk too.
                if (!wanted->wants(c.bin)) part.remove(c.bin);
                return listing;
            });
    }
    return census;
}

}  // namespace

bool counts_in_whole_bins(const PlanSettings& plan, const std::vector<long double>& tones, CensusWay way) {
    const bool all = plan.mixing == Mixing::all && plan.run.im_order >= 2;
    if (way == CensusWay::visiting || !all || centre_bins(Spectrum(plan), tones).empty()) return false;
    return way == CensusWay::whole_bins || product_count(plan, tones.size()) > whole_bins_from;
}

Census take_census(const PlanSettings& plan, const std::vector<long double>& tones,
                   WantedBins* wanted, const std::function<bool(const PlanComponent&)>& listed,
                   CensusWay way) {
    const bool all = plan.mixing == Mixing::all && plan.run.im_order >= 2;
    if (way == CensusWay::whole_bins && (!all || centre_bins(Spectrum(plan), tones).empty()))
        return Census{ComponentProblem::off_centre, false, {}, {}, {}, nullptr};
    if (counts_in_whole_bins(plan, tones, way))
        return in_whole_bins(plan, tones, centre_bins(Spectrum(plan), tones), wanted, listed);
    Census census = by_visiting(plan, tones, wanted, listed);
    // Too many to visit, and whole bins would have done but for a tone off
    // its centre: say so.
    if (census.problem == ComponentProblem::too_many && all) census.problem = ComponentProblem::off_centre;
    return census;
}
