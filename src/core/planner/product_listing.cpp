#include "core/planner/product_listing.h"

#include <algorithm>
#include <cmath>

#include "core/planner/fft_bins.h"

namespace {

bool passes_order(const ProductFilter& filter, uint32_t order) {
    if (filter.order && order != *filter.order) return false;
    return !filter.max_order || order <= *filter.max_order;
}

// A row kept for the table, with what orders it: its frequency, then its
// place in the census's order.
struct Waiting {
    long double frequency;
    int64_t sequence;
    PlanComponent component;
    bool operator<(const Waiting& other) const {
        return frequency != other.frequency ? frequency < other.frequency : sequence < other.sequence;
    }
};

// The lowest max_rows rows of those offered, kept in a buffer of at most
// twice as many that is cut back to the lowest max_rows whenever it
// fills: each row costs a constant on average, where a heap would cost a
// logarithm.
class LowestRows {
public:
    explicit LowestRows(size_t max_rows) : max_rows_(max_rows) {}

    // Whether a row of this frequency and sequence could still be kept.
    bool may_keep(long double frequency, int64_t sequence) const {
        return rows_.size() < max_rows_ || !cut_ || Waiting{frequency, sequence, {}} < highest_;
    }
    bool full() const { return cut_; }
    int64_t highest_bin() const { return highest_.component.bin; }

    void offer(long double frequency, int64_t sequence, const PlanComponent& c) {
        if (max_rows_ == 0 || !may_keep(frequency, sequence)) return;
        rows_.push_back({frequency, sequence, c});
        if (rows_.size() >= 2 * max_rows_) cut();
    }

    std::vector<Waiting> take() {
        if (rows_.size() > max_rows_) cut();
        std::sort(rows_.begin(), rows_.end());
        return std::move(rows_);
    }

private:
    size_t max_rows_;
    std::vector<Waiting> rows_;
    bool cut_ = false;
    Waiting highest_{0, 0, {}};

    void cut() {
        std::nth_element(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(max_rows_ - 1), rows_.end());
        rows_.resize(max_rows_);
        highest_ = *std::max_element(rows_.begin(), rows_.end());
        cut_ = true;
    }
};

struct ToneBin {
    int64_t bin;
    int index;
};

}  // namespace

ProductListing list_products(const PlanSettings& plan, const std::vector<long double>& tones,
                             const ProductFilter& filter) {
    const Spectrum spectrum(plan);
    ProductListing listing;
    std::vector<ToneBin> tone_bins;
    for (size_t t = 0; t < tones.size(); ++t) {
        const int64_t bin = std::isfinite(tones[t]) ? spectrum.bin_of(tones[t]) : no_bin;
        if (bin != no_bin) tone_bins.push_back({bin, static_cast<int>(t)});
    }
    std::stable_sort(tone_bins.begin(), tone_bins.end(),
                     [](const ToneBin& a, const ToneBin& b) { return a.bin < b.bin; });

    // The bins the filter keeps, lowest first.
    const long double width = spectrum.bin_width();
    int64_t low = 0, high = spectrum.last_bin();
    if (filter.from_hz) low = std::max<int64_t>(low, static_cast<int64_t>(std::ceil(*filter.from_hz / width)));
    if (filter.to_hz) high = std::min<int64_t>(high, static_cast<int64_t>(std::floor(*filter.to_hz / width)));
    if (filter.near_tone) {
        const size_t t = static_cast<size_t>(*filter.near_tone);
        const int64_t bin = t < tones.size() && std::isfinite(tones[t]) ? spectrum.bin_of(tones[t]) : no_bin;
        if (bin == no_bin) {
            low = 1;
            high = 0;
        } else {
            low = std::max<int64_t>(low, bin - static_cast<int64_t>(plan.guard));
            high = std::min<int64_t>(high, bin + static_cast<int64_t>(plan.guard));
        }
    }
    WantedBins wanted(spectrum.bins());
    for (int64_t b = low; b <= high; ++b) wanted.add(b);

    LowestRows kept(filter.max_rows);
    listing.whole_bins = counts_in_whole_bins(plan, tones);
    int64_t sequence = 0;
    bool stopped = false;
    const Census census = take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
        if (!passes_order(filter, c.order)) return true;
        // Counted in whole bins the products are counted below; in groups
        // of bins, lowest first, so that once the table is full a later
        // group has nothing lower to give.
        if (c.form != ComponentForm::product || !listing.whole_bins) ++listing.matching;
        const long double frequency = std::fabs(c.value);
        if (kept.full() && !kept.may_keep(frequency, sequence) && c.form == ComponentForm::product &&
            listing.whole_bins) {
            const int64_t group = (c.bin - low) / static_cast<int64_t>(walked_bins_max);
            const int64_t top_group = (kept.highest_bin() - low) / static_cast<int64_t>(walked_bins_max);
            if (group > top_group) stopped = true;
        }
        kept.offer(frequency, sequence++, c);
        return !stopped;
    }, CensusWay::automatic);
    listing.problem = census.problem;
    listing.whole_bins = census.whole_bins;
    if (census.problem != ComponentProblem::none) {
        ProductListing none;
        none.problem = census.problem;
        return none;
    }
    if (census.whole_bin_counts) {
        for (uint32_t o = 2; o <= plan.run.im_order; ++o) {
            if (!passes_order(filter, o)) continue;
            for (int64_t b = low; b <= high; ++b) listing.matching += census.whole_bin_counts->count(o, b);
        }
    }

    for (const Waiting& row : kept.take()) listing.rows.push_back({row.component, -1, 0, 0});
    for (ProductRow& row : listing.rows) {
        const BinCount& count = census.bins[static_cast<size_t>(row.component.bin)];
        row.sharing = count.harmonics + count.products - 1;
        // The nearest tone's bin, below or above.
        const auto above = std::lower_bound(tone_bins.begin(), tone_bins.end(), row.component.bin,
                                            [](const ToneBin& tone, int64_t bin) { return tone.bin < bin; });
        int64_t best = -1;
        for (auto it : {above, above == tone_bins.begin() ? tone_bins.end() : above - 1}) {
            if (it == tone_bins.end()) continue;
            const int64_t distance = std::llabs(it->bin - row.component.bin);
            if (best < 0 || distance < best || (distance == best && it->index < row.nearest_tone)) {
                best = distance;
                row.nearest_tone = it->index;
            }
        }
        row.distance = best < 0 ? 0 : best;
    }

    for (const auto& [order, n] : census.harmonics_by_order) listing.by_order[order].harmonics += n;
    for (const auto& [order, n] : census.products_by_order) listing.by_order[order].products += n;
    for (size_t b = 0; b < census.bins.size(); ++b) {
        const BinCount& bin = census.bins[b];
        const int64_t total = bin.harmonics + bin.products;
        listing.components += total;
        if (total > 0) {
            ++listing.bins_occupied;
            listing.occupied.push_back({static_cast<int64_t>(b), bin.lowest_order, total});
        }
        if (total > 1) {
            ++listing.collision_bins;
            listing.components_colliding += total;
        }
    }
    return listing;
}
