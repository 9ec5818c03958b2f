// Every component of a tone set as a table: where each lands, how near a
// tone it comes, and what shares its bin.
#pragma once

#include <cstdint>
#include <map>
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

struct ProductListing {
    ComponentProblem problem = ComponentProblem::none;
    bool whole_bins = false;
    // The components that pass the filter, by frequency (as formed, its
    // magnitude), then in the census's order; at most max_rows of them.
    std::vector<ProductRow> rows;
    int64_t matching = 0;  // every component that passes the filter
    // Of every component in the spectrum, whatever the filter:
    std::map<uint32_t, OrderCount> by_order;
    int64_t components = 0;
    int64_t bins_occupied = 0;
    int64_t collision_bins = 0;        // bins holding two components or more
    int64_t components_colliding = 0;  // the components in them
    std::vector<OccupiedBin> occupied;  // every bin holding a component, ascending
};

// The listing of the plan's components.  Tones without a bin are not
// listed (nor are their components, which land nowhere).  Pure.
ProductListing list_products(const PlanSettings& plan, const std::vector<long double>& tones,
                             const ProductFilter& filter);
