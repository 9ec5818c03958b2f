// How many components of a tone set land in each bin, and a listing of
// those in chosen bins: what check, chart and products are made of.
//
// The census is exact whichever way it is taken: by visiting every
// component (for_each_component), or, for all mixing with every tone on
// a bin centre and too many products to visit, by counting them in whole
// bins (whole_bin_products.h).  Both list the same components in the same
// order, and a test holds each way against the other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/planner/components.h"
#include "core/planner/plan_settings.h"
#include "core/planner/whole_bin_products.h"

struct BinCount {
    int64_t harmonics = 0;       // the tones and their harmonics
    int64_t products = 0;        // IM products
    uint32_t tones = 0;          // the tones alone, of harmonics
    uint32_t lowest_order = 0;   // of every component in the bin; 0 when empty
};

struct Census {
    ComponentProblem problem = ComponentProblem::none;
    bool whole_bins = false;      // the products were counted in whole bins
    std::vector<BinCount> bins;   // bins 0 .. N/2 - 1
    std::map<uint32_t, int64_t> harmonics_by_order;  // tones are order 1
    std::map<uint32_t, int64_t> products_by_order;
    // Counted in whole bins: the counts of each order in each bin.
    std::shared_ptr<const WholeBinProducts> whole_bin_counts;
};

// How the census is taken; tests force each way.
enum class CensusWay { automatic, visiting, whole_bins };

// Above this many products, all mixing on bin centres counts in whole bins.
constexpr long double whole_bins_from = 2e7L;

// The most memory whole-bin counting may take: past it the census declines
// with too_large.
constexpr double whole_bins_memory_max = 1024.0 * 1024 * 1024;

// Whether take_census with this way counts the products in whole bins:
// all mixing, every tone on a bin centre, and, automatically, more than
// whole_bins_from products.
bool counts_in_whole_bins(const PlanSettings& plan, const std::vector<long double>& tones,
                          CensusWay way = CensusWay::automatic);

// Whole-bin listing walks this many wanted bins at a time.
constexpr size_t walked_bins_max = 256;

// Takes the census of the plan's components, and calls listed, in the
// order for_each_component visits them, for each component whose bin
// wanted holds at that moment (none when wanted is null).  Counting in
// whole bins, more than walked_bins_max wanted bins are listed that many
// at a time, lowest first, each group in that order: a bin's own
// components always come in it.  listed may
// take bins out of wanted; when it gives false the listing stops (the
// counts are still complete).  On a problem the census is empty and
// nothing is listed.  With nothing to list (wanted null), the products of
// all tones are visited on up to threads threads (0: one a processor),
// which changes no count.
Census take_census(const PlanSettings& plan, const std::vector<long double>& tones,
                   WantedBins* wanted, const std::function<bool(const PlanComponent&)>& listed,
                   CensusWay way = CensusWay::automatic, unsigned threads = 1);
