// The field's standard figures of distortion, each computed from the
// measured components wherever the plan's tones fit its method, and left
// out where they do not.
//
// Amplitudes A(f) are those of the averaged spectrum at f's bin (a sine's
// peak, bin_levels.h); a figure is a ratio of amplitudes r, given as
// 100 r % and 20 log10 r dB.  The sources, as public material describes
// them (the man page gives each in full):
//
// - One tone, THD (IEC 60268-3's total harmonic distortion, referred to
//   the fundamental): sqrt(sum over the plan's harmonics h of A(h f1)^2)
//   / A(f1).
// - One tone, THD+N (AES17's total harmonic distortion plus noise, here
//   referred to the fundamental): sqrt(P_band / A(f1)^2), P_band the power
//   of every bin of the band but DC and the tone's, each with the noise
//   one period holds (P - 1 times the noise the average keeps is added
//   back, so that the figure is what an analyzer of one period reads).
//   The band is 20 Hz to 20 kHz, up to the last bin below Nyquist.
// - Two tones, a low f1 about four times as strong as a high f2 >= 8 f1
//   (SMPTE RP120's 60 Hz + 7 kHz, DIN's 250 Hz + 8 kHz, 4:1): modulation
//   distortion of order n, from 2 to the plan's IM order, MD_n =
//   (A(f2 - (n-1) f1) + A(f2 + (n-1) f1)) / A(f2), the sidebands' pair
//   added in amplitude, as a demodulated envelope holds them; the total
//   MD = sqrt(sum of MD_n^2).
// - Two tones of equal level close together, f2 - f1 <= f1 / 4 (CCIF's
//   19 + 20 kHz, 13 + 14 kHz): difference-frequency distortion after IEC
//   60268-3, on the reference 2 A(f2): d2 = A(f2 - f1) / (2 A(f2)), d3 =
//   (A(2 f1 - f2) + A(2 f2 - f1)) / (2 A(f2)), each where the plan's IM
//   order reaches it.
// - Three tones or more: total distortion TD = sqrt(P_planned / P_tones),
//   the power of every bin that holds a planned component (DC and the
//   tones' bins aside) against the tones'; and TD+N = sqrt(P_band /
//   P_tones) over the band as for THD+N, every bin but DC and the tones'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/bin_levels.h"
#include "core/planner/bin_orders.h"
#include "core/planner/plan_settings.h"

struct StandardFigure {
    std::string name;           // "thd", "modulation_distortion_2", ...
    double value_percent = 0;   // 100 r
    double value_db = 0;        // 20 log10 r
    std::string definition;     // the formula, the band and reference, and the source
};

// The band of THD+N and TD+N, in Hz.
constexpr double figure_band_low_hz = 20;
constexpr double figure_band_high_hz = 20000;

// When two tones make a modulation test: the low tone's amplitude this
// many times the high one's, within the bounds, and the high at least
// this many times the low in frequency.
constexpr double modulation_ratio_min = 3;
constexpr double modulation_ratio_max = 5;
constexpr double modulation_spread_min = 8;
// When they make a difference-frequency test: levels within this many dB,
// and no further apart than this share of the lower frequency.
constexpr double difference_level_db = 2;
constexpr double difference_spacing_max = 0.25;

struct FigureInputs {
    const PlanSettings* plan = nullptr;
    const std::vector<long double>* tones = nullptr;  // on their bin centres
    const MeasuredSpectrum* spectrum = nullptr;
    const std::vector<double>* noise_power = nullptr;  // bins 0 .. N/2, or empty
    int64_t periods = 1;
    const BinOrders* planned = nullptr;                // the plan's take_bin_orders
};

// The figures the plan's tones fit, in the order above.
std::vector<StandardFigure> standard_figures(const FigureInputs& inputs);
