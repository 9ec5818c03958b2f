// What planning a tone set takes beyond the settings of a run: the FFT
// length, which products count, whether they fold back from beyond the
// Nyquist frequency, and how close a component may come to a tone.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/converter/settings.h"

// Which IM products a plan counts.
enum class Mixing {
    // Every sum k1*F1 + k2*F2 + ... over two or more distinct tones, the
    // order being the sum of |ki|: what a device does to a multitone.
    all,
    // Only m*Fi + n*Fj and m*Fi - n*Fj of every pair, as tonebins counts
    // them (with three_tone, also Fi + Fj + Fk and Fi + Fj - Fk).
    pairs,
};

// The names the commands, the JSON and the settings record give the
// mixing.
inline const char* mixing_name(Mixing mixing) { return mixing == Mixing::all ? "all" : "pairs"; }
// The mixing of a name; false, with mixing as it was, for a name of none.
inline bool mixing_of(std::string_view name, Mixing& mixing) {
    if (name != mixing_name(Mixing::all) && name != mixing_name(Mixing::pairs)) return false;
    mixing = name == mixing_name(Mixing::all) ? Mixing::all : Mixing::pairs;
    return true;
}

// The FFT length of a plan that gives none: tonebins' own spectrum.  The
// lengths a plan takes are in plan_limits.h.
constexpr uint32_t default_points = 16384;

struct PlanSettings {
    // The rate, the harmonics (or odd harmonics) from their start, and the
    // IM order, as for a run; the fundamentals and the trace are not used.
    Settings run;
    // The FFT length N: bins 0 to N/2 - 1, each rate / N wide.
    uint32_t points = default_points;
    Mixing mixing = Mixing::pairs;
    // With pairs: also the third-order products Fi + Fj + Fk and
    // Fi + Fj - Fk of three distinct tones.  With all they are counted
    // already.
    bool three_tone = false;
    // Components beyond the Nyquist frequency fold back into the spectrum
    // (|f - j*rate| taken into 0 .. rate/2), as a sampled test sees them.
    bool fold = false;
    // A component hits a tone when its bin lies within guard bins of the
    // tone's bin.
    uint32_t guard = 0;
};
