// Which components of a tone set land on its own tones.
//
// A component hits a tone when its bin lies within the guard of the tone's
// bin.  A tone within the guard of another tone hits it too, as the
// component Fj of order 1: two tones that close cannot be told apart.
#pragma once

#include <cstdint>
#include <vector>

#include "core/components.h"
#include "core/extended.h"
#include "core/plan_settings.h"

struct Hit {
    PlanComponent component;
    int distance;  // |component bin - tone bin|
};

struct ToneReport {
    long double frequency;
    int bin;  // dropped_bin when the tone has no bin (not finite, beyond the spectrum)
    std::vector<Hit> hits;
};

struct CheckReport {
    std::vector<ToneReport> tones;
    int clean_tones = 0;
    int hit_tones = 0;
    int64_t components_hitting = 0;  // distinct components that hit any tone
};

// Every hit on every tone: tones first, then harmonics, IM products and
// three-tone products, each in the order a run forms them.  A tone without
// a bin is neither hit nor hits anything.  Pure; any number of tones.
CheckReport check_tones(const PlanSettings& plan, const std::vector<long double>& tones);
