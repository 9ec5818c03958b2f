// Which components of a tone set land on its own tones.
//
// The components are those of a run (the harmonics or odd harmonics of
// each tone, the IM products m*Fi + n*Fj and m*Fi - n*Fj of every pair),
// binned by the same rule and counted exactly as a run counts them; with
// three_tone, also Fi + Fj + Fk and Fi + Fj - Fk of three distinct tones,
// formed in extended precision as (Fi + Fj) + Fk and (Fi + Fj) - Fk and
// binned by the same rule.  A tone within the guard of another tone hits it
// too, as the component Fj of order 1: two tones that close cannot be told
// apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/extended.h"
#include "core/plan_settings.h"

enum class ComponentForm {
    tone,              // Fi itself
    harmonic,          // m*Fi
    sum,               // m*Fi + n*Fj
    difference,        // m*Fi - n*Fj
    three_sum,         // Fi + Fj + Fk
    three_difference,  // Fi + Fj - Fk
};

// One component of a tone set.  Tones are indices into the tone list, the
// first tone being 0 (F1 in an expression); i < j for the IM products and
// i < j < k for the three-tone sum.
struct PlanComponent {
    ComponentForm form;
    int i = 0;
    int j = 0;
    int k = 0;
    uint32_t m = 1;
    uint32_t n = 1;
    long double value = 0;  // as formed, with its sign
    int bin = 0;
    uint32_t order = 1;     // m for a harmonic, m + n for an IM product, 3 for three tones
};

// The component as a sum of tones, its positive side first, with the
// multiplier before a middle dot: "3·F12", "2·F3 − F7", "F2 + F5 − F9".
std::string expression(const PlanComponent& component);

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
