// The IM products of all mixing for tones on bin centres, counted and
// found in whole bins: far quicker than forming billions of them.
//
// Why whole bins are exact: whole_bins.h shows that a product of up to 7
// terms of tones on bin centres, of an order up to 20, formed as
// components.h forms it, lies within 2^-25 bins of the whole number
// x = sum(k_i * b_i), so the bin rule gives exactly WholeBins::bin_of(x).
//
// So the products of order o landing in bin j are counted by the number
// of integer vectors k with sum |k_i| = o over two or more tones and
// sum(k_i * b_i) = +-x, for each x that bins to j.  The counts come from
// sumsets built tone by tone (a dynamic programme over signed sums), and
// the products themselves are found by walking their terms with every
// branch pruned that cannot reach a wanted bin.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/planner/components.h"
#include "core/planner/fft_bins.h"
#include "core/planner/whole_bins.h"

// The bins a listing wants; the caller may take bins out as it goes, and
// the walk then prunes what can only reach them.
class WantedBins {
public:
    explicit WantedBins(int64_t bins)
        : position_(static_cast<size_t>(bins), absent), bits_(static_cast<size_t>(bins) / 64 + 1, 0) {}
    void add(int64_t bin);
    // In constant time: the last wanted bin takes the removed one's place.
    void remove(int64_t bin);
    // From a bit a bin, which stays in cache where the places, 32 bits a
    // bin, do not: the census asks for every component.
    bool wants(int64_t bin) const {
        return bin >= 0 && bin < size() && (bits_[static_cast<size_t>(bin) / 64] >> (bin % 64) & 1) != 0;
    }
    bool empty() const { return list_.empty(); }
    int64_t size() const { return static_cast<int64_t>(position_.size()); }
    // The wanted bins, in no particular order.
    const std::vector<int64_t>& list() const { return list_; }
    // The runs of consecutive wanted bins, first and last, ascending.
    std::vector<std::pair<int64_t, int64_t>> runs() const;
    // Raised by every change, so that what is worked out from the bins can
    // tell when to work it out again.
    uint64_t version() const { return version_; }

private:
    uint64_t version_ = 0;
    static constexpr uint32_t absent = UINT32_MAX;
    std::vector<uint32_t> position_;  // each bin's place in list_, or absent
    std::vector<uint64_t> bits_;      // whether each bin is wanted
    std::vector<int64_t> list_;
};

class WholeBinProducts {
public:
    // What the counts and the walk's pruning take, in bytes, for tones in
    // these bins and IM orders up to order.
    static double memory_needed(const std::vector<int64_t>& bins, uint32_t order);

    // bins: each tone's bin, all 0 or more; order from 2 to terms_max.
    WholeBinProducts(const std::vector<int64_t>& bins, uint32_t order, const Spectrum& spectrum);

    // The products of order o (2 .. order) in bin j of the spectrum.
    int64_t count(uint32_t o, int64_t j) const;

    // The products of order o whose sum (in bins, before any fold) is x
    // or -x, x from 0 to largest_sum(o).
    int64_t at_sum(uint32_t o, int64_t x) const;
    int64_t largest_sum(uint32_t o) const { return static_cast<int64_t>(o) * largest_; }

    // Calls visit, in the order for_each_component visits them, for each
    // product of order o whose bin is wanted at the moment it is found
    // and whose sum's magnitude lies from low_sum to high_sum (before any
    // fold); the component's value is formed from tones as components.h
    // forms it.  Stops when visit gives false or no bin is wanted.
    void walk(uint32_t o, const std::vector<long double>& tones, const WantedBins& wanted,
              const std::function<bool(const PlanComponent&)>& visit, int64_t low_sum = 0,
              int64_t high_sum = INT64_MAX) const;

private:
    std::vector<int64_t> bins_;
    uint32_t order_;
    Spectrum spectrum_;
    int64_t largest_ = 0;  // the largest tone bin
    // counts_[o][x]: signed vectors of order o over two or more tones with
    // sum x (= those with sum -x), x from 0 to o * largest_.
    std::vector<std::vector<int64_t>> counts_;
    // reach_[t][r]: the sums of tones t.. with multipliers of sizes adding
    // up to exactly r, as bits over blocks of 2^shift_ sums, the block of
    // y at (y + r * largest_) >> shift_.
    int shift_ = 0;
    std::vector<std::vector<std::vector<uint64_t>>> reach_;

    void count_all();
    void build_reach();
    // Runs of consecutive wanted bins, first and last.
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    // folded: the runs are of bins, which sums reach folded; else of the
    // sums' magnitudes.
    bool reaches(size_t t, int64_t r, int64_t from_sum, const Runs& runs, bool folded) const;
    bool any_block_set(size_t t, int64_t r, int64_t low_y, int64_t high_y) const;
};
