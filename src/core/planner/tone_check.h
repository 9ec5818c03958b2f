// Which components of a tone set land on its own tones.
//
// A component hits a tone when its bin lies within the guard of the tone's
// bin.  A tone within the guard of another tone hits it too, as the
// component Fj of order 1: two tones that close cannot be told apart.
#pragma once

#include <cstdint>
#include <vector>

#include "core/converter/extended.h"
#include "core/planner/component_census.h"
#include "core/planner/components.h"
#include "core/planner/plan_limits.h"
#include "core/planner/plan_settings.h"

struct Hit {
    PlanComponent component;
    int64_t distance;  // |component bin - tone bin|
};

struct ToneReport {
    long double frequency;
    int64_t bin;             // no_bin when the tone has none (not finite, past the spectrum)
    int64_t centre_bin;      // the bin whose centre it sits on exactly, or no_bin
    double nearest_centre;   // the bin centre nearest to it (its own when on one)
    std::vector<Hit> hits;   // the first hits_shown, in the order of the census
    int64_t hit_count = 0;   // every hit, listed or not
};

struct CheckReport {
    ComponentProblem problem = ComponentProblem::none;  // then nothing was checked
    bool whole_bins = false;
    std::vector<ToneReport> tones;
    int clean_tones = 0;
    int hit_tones = 0;
    int64_t components_hitting = 0;  // distinct components that hit any tone
    size_t hits_shown = 0;           // the most hits listed for each tone
};

// Every hit on every tone, counted, and the first hits_shown of each
// listed: tones first, then harmonics and IM products in the order the
// census lists them.  A tone without a bin is neither hit nor hits
// anything.  Pure; any number of tones.
CheckReport check_tones(const PlanSettings& plan, const std::vector<long double>& tones,
                        size_t hits_shown = default_hits_shown, CensusWay way = CensusWay::automatic);
