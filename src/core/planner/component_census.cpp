#include "core/planner/component_census.h"

#include <algorithm>
#include <cmath>

#include "core/planner/fft_bins.h"
#include "core/planner/shared_work.h"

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

// What one thread counts of the products of all tones: per bin the
// products (fewer than visit_budget, so 32 bits) and their lowest order
// (at most terms_max), and per order.
struct ProductTally {
    std::vector<uint32_t> products;
    std::vector<uint8_t> lowest;
    OrderCounts orders;
};

// The components come in no order of bin, so each count is a cache miss
// in a table of up to a few megabytes.  Counted one by one between the
// steps of the walk, the misses wait in line; held back and counted in
// batches, with the table's lines fetched ahead, they overlap: the census
// of 40 million products takes about half the time.
constexpr size_t counted_batch = 256;

// Below this many products of all tones, threads cost more than they save.
constexpr long double shared_from = 1 << 20;

// The most the threads' own tallies take together.
constexpr double tallies_memory_max = 64.0 * 1024 * 1024;

// The products of all tones, counted by up to threads threads, each part
// (components.h) by one of them into its own tally, the tallies added up
// at the end: the same counts, in the same census, whatever the threads.
// A tally takes 5 bytes a bin where the census takes 24, so that even on
// one thread it stays in cache the better: a third less time.
void count_products_shared(const PlanSettings& plan, const std::vector<long double>& tones, size_t workers,
                           Census& census) {
    const std::vector<ProductPart> parts = all_tones_parts(plan, tones.size());
    const size_t bins = census.bins.size();
    // Everything is taken here, before any thread starts, so that a
    // shortage of memory shows on the calling thread.
    std::vector<ProductTally> tallies(workers);
    for (ProductTally& tally : tallies) {
        tally.products.assign(bins, 0);
        tally.lowest.assign(bins, 0);
    }
    PartCounter counter(parts.size());
    share_work(workers, [&](size_t worker) {
        ProductTally& tally = tallies[worker];
        Counted held[counted_batch];
        size_t waiting = 0;
        const auto count_held = [&] {
            for (size_t i = 0; i < waiting; ++i)
                __builtin_prefetch(&tally.products[static_cast<size_t>(held[i].bin)], 1);
            for (size_t i = 0; i < waiting; ++i) {
                const size_t b = static_cast<size_t>(held[i].bin);
                ++tally.products[b];
                const uint8_t order = static_cast<uint8_t>(held[i].order);
                if (tally.lowest[b] == 0 || order < tally.lowest[b]) tally.lowest[b] = order;
                tally.orders.add(held[i].order);
            }
            waiting = 0;
        };
        const std::function<void(const PlanComponent&)> count = [&](const PlanComponent& c) {
            held[waiting++] = {c.bin, c.order, c.form};
            if (waiting == counted_batch) count_held();
        };
        for (size_t part = 0; counter.next(part);) for_each_product_of_part(plan, tones, parts[part], nullptr, count);
        count_held();
    });
    for (const ProductTally& tally : tallies) {
        for (size_t b = 0; b < bins; ++b) {
            if (tally.products[b] == 0) continue;
            BinCount& bin = census.bins[b];
            bin.products += tally.products[b];
            if (bin.lowest_order == 0 || tally.lowest[b] < bin.lowest_order) bin.lowest_order = tally.lowest[b];
        }
        tally.orders.into(census.products_by_order);
    }
}

// Visits every component, counting each and listing the wanted ones; with
// nothing to list, many products of all tones in tallies, on up to threads
// threads.
Census by_visiting(const PlanSettings& plan, const std::vector<long double>& tones, WantedBins* wanted,
                   const std::function<bool(const PlanComponent&)>& listed, unsigned threads = 1) {
    const size_t bins = static_cast<size_t>(Spectrum(plan).bins());
    const long double products = product_count(plan, tones.size());
    const size_t workers =
        std::min(thread_count(threads),
                 static_cast<size_t>(std::max(1.0, tallies_memory_max / (static_cast<double>(bins) * 5))));
    if (wanted == nullptr && plan.mixing == Mixing::all && products >= shared_from && products <= visit_budget) {
        // The tones and harmonics here, the products on the threads.
        PlanSettings without_products = plan;
        without_products.run.im_order = 0;
        Census census = by_visiting(without_products, tones, nullptr, listed);
        count_products_shared(plan, tones, workers, census);
        return census;
    }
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
                   CensusWay way, unsigned threads) {
    const bool all = plan.mixing == Mixing::all && plan.run.im_order >= 2;
    if (way == CensusWay::whole_bins && (!all || centre_bins(Spectrum(plan), tones).empty()))
        return Census{ComponentProblem::off_centre, false, {}, {}, {}, nullptr};
    if (counts_in_whole_bins(plan, tones, way))
        return in_whole_bins(plan, tones, centre_bins(Spectrum(plan), tones), wanted, listed);
    Census census = by_visiting(plan, tones, wanted, listed, threads);
    // Too many to visit, and whole bins would have done but for a tone off
    // its centre: say so.
    if (census.problem == ComponentProblem::too_many && all) census.problem = ComponentProblem::off_centre;
    return census;
}
