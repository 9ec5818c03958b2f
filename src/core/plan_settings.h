// What planning a tone set takes beyond the settings of a run: how close
// a component may come to a tone, and whether three-tone products count.
#pragma once

#include <cstdint>

#include "core/settings.h"

struct PlanSettings {
    // The rate, the harmonics (or odd harmonics) from their start, and the
    // IM order, as for a run; the fundamentals and the trace are not used.
    Settings run;
    // A component hits a tone when its bin lies within guard bins of the
    // tone's bin.
    uint32_t guard = 0;
    // Also the third-order products Fi + Fj + Fk and Fi + Fj - Fk of three
    // distinct tones.
    bool three_tone = false;
};
