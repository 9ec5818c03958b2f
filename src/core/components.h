// The components of a tone set, each with the tones it comes from.
//
// The components are those of a run (the harmonics or odd harmonics of
// each tone, the IM products m*Fi + n*Fj and m*Fi - n*Fj of every pair),
// binned by the same rule and counted exactly as a run counts them; with
// three_tone, also Fi + Fj + Fk and Fi + Fj - Fk of three distinct tones,
// formed in extended precision as (Fi + Fj) + Fk and (Fi + Fj) - Fk and
// binned by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// "F1" for tone 0, as expressions name the tones.
std::string tone_name(size_t index);

// The component as a sum of tones, its positive side first, with the
// multiplier before a middle dot: "3·F12", "2·F3 − F7", "F2 + F5 − F9".
std::string expression(const PlanComponent& component);

// Calls visit for every tone (form tone, in its own bin) and then every
// component of the set that lands in the spectrum: harmonics, IM products
// and three-tone products, each in the order a run forms them.  A tone
// without a bin (not finite, or beyond the spectrum) is not visited as a
// tone, and its components are dropped as a run drops them.
void for_each_component(const PlanSettings& plan, const std::vector<long double>& tones,
                        const std::function<void(const PlanComponent&)>& visit);
