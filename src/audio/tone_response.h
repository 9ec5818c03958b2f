// The device's response at each tone: the output's spectrum over the
// stimulus's at the tone's bin, as gain and phase; the delay that the
// phases' straight line gives, and the polarity.
//
// For the tones' bins b_k of an N-point FFT, H_k = Y_k / X_k.  A delay of
// d samples (y[n] = x[n - d], d any real number) makes arg H_k =
// -2 pi b_k d / N; a device's own phase adds to it.  The delay reported is
// that of the least-squares line through the phases against frequency,
// each tone counting once:
//     arg H_k = phi_0 - 2 pi f_k tau,   tau = d / rate,
// the phases unwrapped along it.  It is found in two steps.  First the
// whole number of samples d_0 that best lines the tones up: the peak of
// |sum over k of e^(i (arg H_k + 2 pi b_k d_0 / N))| over d_0 from 0 to
// N - 1, two inverse FFTs of the unit phasors placed on their bins (no
// unwrapping can be fooled by tones far apart, as it can be by phases
// alone).  Then, with that whole delay taken out, the phases that remain
// (within a quarter turn across the band for a pure delay) are unwrapped
// from the lowest tone up, each within half a turn of the one below, and
// the line through them gives the fraction; the step is made twice.  A
// periodic test knows its delay only modulo N samples, and the report
// gives it within half a period either side of 0.  With two tones the
// line passes through both phases and the delay is known only modulo
// N / (b_2 - b_1) samples: the nearest to 0 is given; one tone gives no
// delay.
//
// The polarity is that of the line's phase at 0 Hz, phi_0: positive
// within a quarter turn of 0, inverted within a quarter turn of a half.
// Each tone's phase with the delay removed is arg H_k + 2 pi f_k tau,
// taken into -180 .. 180 degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/bin_levels.h"

struct ToneResponse {
    int tone = 0;  // 0-based, in the plan's order
    int64_t bin = 0;
    double frequency_hz = 0;
    double gain_db = 0;
    double phase_degrees = 0;  // -180 .. 180
    double phase_less_delay_degrees = 0;
};

struct DeviceResponse {
    std::vector<ToneResponse> tones;  // in the plan's order
    bool delay_known = false;         // two tones or more, each heard
    double delay_samples = 0;         // within -N/2 .. N/2
    double delay_s = 0;
    int polarity = 0;                 // 1, -1 inverted; 0 unknown
    double phase_at_zero_degrees = 0;  // phi_0
};

// The response of output against stimulus, spectra of the same N, at the
// tones' bins (each from 1 to N/2 - 1), in the plan's order.  The output's
// period begins shift samples after a period of the stimulus begins (the
// frames skipped, modulo N), which is taken out of its phases.  A tone
// the stimulus does not hold has no response: minus infinity dB and
// phase 0, left out of the delay.
DeviceResponse measure_response(const MeasuredSpectrum& output, const MeasuredSpectrum& stimulus,
                                const std::vector<int64_t>& tone_bins, double rate, int64_t shift);

// x taken into (-pi, pi].
double wrap_phase(double x);
