// Every component of a tone set as a table: where each lands, how near a
// tone it comes, and what shares its bin.
//
// A listing may run to 10^8 rows, far more than memory should hold, so
// select_products holds none of them: it takes the census, which gives
// the summary and how many rows match, and the selection then hands the
// rows over in their order, a piece at a time, from walks over bands of
// the spectrum (product_listing.cpp tells how, and what a piece takes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/planner/component_census.h"
#include "core/planner/components.h"
#include "core/planner/plan_limits.h"
#include "core/planner/plan_settings.h"

struct ProductFilter {
    std::optional<uint32_t> order;      // only this order
    std::optional<uint32_t> max_order;  // only up to this order
    std::optional<double> from_hz;      // only bins whose centres lie from here
    std::optional<double> to_hz;        // ... up to here
    std::optional<int> near_tone;       // only within the guard of this tone (0-based)
    size_t max_rows = default_max_rows;  // at most rows_max (plan_limits.h)
};

struct ProductRow {
    PlanComponent component;
    int nearest_tone;       // the tone whose bin is nearest the component's
    int64_t distance;       // bins from it
    int64_t sharing;        // the other components in the component's bin
};

struct OccupiedBin {
    int64_t bin;
    uint32_t lowest_order;  // of its components; tones are order 1
    int64_t components;
};

struct OrderCount {
    int64_t harmonics = 0;  // tones (order 1) and harmonics
    int64_t products = 0;
};

// Of every component in the spectrum, whatever the filter.
struct ProductSummary {
    std::map<uint32_t, OrderCount> by_order;
    int64_t components = 0;
    int64_t bins_occupied = 0;
    int64_t collision_bins = 0;        // bins holding two components or more
    int64_t components_colliding = 0;  // the components in them
};

struct SelectionWay;

// The rows of a listing, to be handed over in order.  The rows are the
// components that pass the filter, by frequency (as formed, its
// magnitude), then in the census's order; the lowest max_rows of them.
class ProductSelection {
public:
    ProductSelection();
    ProductSelection(ProductSelection&&) noexcept;
    ProductSelection& operator=(ProductSelection&&) noexcept;
    ~ProductSelection();

    ComponentProblem problem() const;
    bool whole_bins() const;   // the products were counted in whole bins
    int64_t matching() const;  // every component that passes the filter
    int64_t rows() const;      // those listed: at most max_rows
    const ProductSummary& summary() const;
    const Census& census() const;

    // Calls take with the rows in order, a piece of at most piece_rows_max
    // at a time, until every row is handed over or take gives false.
    // Each call walks the components again, unless every row fitted in
    // one band of the walk, which is then kept: a second call (text
    // measures its columns first) costs only the handing over.  Not for
    // two threads at once.
    void each_piece(const std::function<bool(const std::vector<ProductRow>&)>& take) const;

    // The same with the pieces' work shared out: work(rows, slot) on up to
    // threads threads at once (0: one a processor), then done(slot) on
    // the calling thread for each piece in order, once its work is over.
    // A slot, from 0 to slots - 1, is where a piece's work may leave its
    // result for done: at most slots pieces wait at a time.  Stops when
    // done gives false.
    void each_piece_shared(unsigned threads, size_t slots,
                           const std::function<void(const std::vector<ProductRow>&, size_t)>& work,
                           const std::function<bool(size_t)>& done) const;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend ProductSelection select_products(const PlanSettings&, const std::vector<long double>&,
                                            const ProductFilter&, const SelectionWay&);
};

constexpr size_t piece_rows_max = 4096;

// How a selection is made; tests force each way.
struct SelectionWay {
    CensusWay census = CensusWay::automatic;
    // The rows a band's piece of memory holds; 0 for what the memory
    // bound leaves (product_listing.cpp).  A few make many bands.
    size_t piece_rows = 0;
    // How many threads the census and the walks of the bands may take (0:
    // one a processor); the rows are the same on any number.
    unsigned threads = 1;
};

// The census of the plan's components and the selection of its rows.
// Tones without a bin are not listed (nor are their components, which
// land nowhere).  Pure, but for the walks that each_piece makes.
ProductSelection select_products(const PlanSettings& plan, const std::vector<long double>& tones,
                                 const ProductFilter& filter, const SelectionWay& way = {});

// A listing held whole: what analyze and the Python module take, whose
// rows are fewer or wanted as one list.
struct ProductListing {
    ComponentProblem problem = ComponentProblem::none;
    bool whole_bins = false;
    std::vector<ProductRow> rows;  // as ProductSelection hands them over
    int64_t matching = 0;          // every component that passes the filter
    // Of every component in the spectrum, whatever the filter:
    std::map<uint32_t, OrderCount> by_order;
    int64_t components = 0;
    int64_t bins_occupied = 0;
    int64_t collision_bins = 0;         // bins holding two components or more
    int64_t components_colliding = 0;   // the components in them
    std::vector<OccupiedBin> occupied;  // every bin holding a component, ascending
};

// The selection's rows gathered, with its summary and occupied bins.
ProductListing list_products(const PlanSettings& plan, const std::vector<long double>& tones,
                             const ProductFilter& filter, const SelectionWay& way = {});
