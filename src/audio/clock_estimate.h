// The recording's clock against the plan's, and whether the recording
// holds the plan's signal at all, from a few windows of it.
//
// The plan's tone at bin k of N points repeats every N samples of the
// plan's clock; a recording whose clock runs at rho times its nominal rate
// (rho - 1 is the clock error, in ppm the figure reported) holds it at
// k / (N R0 rho) cycles a frame, R0 being the nominal ratio of the
// recording's rate to the plan's.  Both steps work on Hann-windowed FFTs
// of L frames (a power of two up to 131072, at most half the span):
//
// - the coarse step reads one window in the middle of the span and finds
//   the rho, within +-1 %, at which the most tones stand in their bins
//   (each tone adding its height above the spectrum's median, in dB, so
//   that no single tone decides), then places each tone's peak between
//   bins by the ratio of its two highest bins (Grandke's estimator for
//   the Hann window), giving rho to a few hundredths of a bin of the
//   highest tones: the tones' phases then advance less than a radian more
//   than predicted over half a window;
// - the fine step follows each tone's phase from window to window, the
//   windows at the span's start and then half a window, one, two, four
//   ... windows later and at its end: each span at most doubles the last,
//   so the phase predicted from the spans before is never a turn out, and
//   the unwrapped phases against time, fitted by least squares with a
//   phase of their own for each tone and one rate for all (each tone
//   weighted by the inverse of its phase's variance, 2 |X|^2 / noise),
//   give rho to the precision of the whole span.  A window whose fit is
//   far worse than the others' (a glitch in it) is left out and the fit
//   made again.
//
// A window that is no period of the plan leaks every tone into its
// neighbours; the Hann window's sidelobes fall as the cube of the
// distance, so another tone a few bins away moves a tone's phase by
// 10^-3 radian at most, which the fit across windows averages.  The
// average that follows checks what is left (period_agreement.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/frame_source.h"

struct ClockSettings {
    size_t points = 0;            // N
    double plan_rate = 0;         // Hz
    double recording_rate = 0;    // Hz, nominal
    std::vector<int64_t> tones;   // the tones' bins at N
    std::vector<int> channels;    // 1-based, read together
    int64_t begin = 0, end = 0;   // the span of the recording to read, in its frames
    unsigned threads = 0;
};

// The largest clock error the search looks for (+-1 %); those beyond
// clock_error_max are found but not followed.
constexpr double clock_search = 0.01;
constexpr double clock_error_max = 1e-3;

struct ClockEstimate {
    std::string error;          // a read that failed, naming the file
    size_t window = 0;          // L
    bool signal = false;        // some tone of some channel stands above the noise
    // Per channel read: how many of the plan's tones stand above their
    // neighbourhood in the middle window (a hundred times its median bin), and
    // the share of the window's power (DC and the bins beside it aside)
    // in the tones' bins.
    std::vector<size_t> tones_standing;
    std::vector<double> tone_share;
    double rho = 1;             // the recording's clock over its nominal rate
    double rho_error = 0;       // the standard error of rho; 0 when it could not be had
    bool fine = false;          // whether the fine step ran (else rho is the coarse one)
    // Per channel read: the white noise's variance per sample, from the
    // median bin of the middle window away from the tones; and per tone
    // its amplitude there (scalloping aside).
    std::vector<double> noise_variance;
    std::vector<std::vector<double>> tone_amplitude;
    // When the peaks of the middle window lie on the bins of another FFT
    // length, of which the plan's tones are not: that length and the
    // peaks' bins there, strongest first (at most 8); 0 when they do not.
    size_t peaks_points = 0;
    std::vector<int64_t> peaks_bins;
};

ClockEstimate estimate_clock(const FrameSource& source, const ClockSettings& settings);

// Where Grandke's estimator places a sine between bins m and m + 1 of a
// Hann-windowed FFT, from the magnitudes of bin m and of its larger
// neighbour: the offset from m, from -0.5 to 0.5 (exact for a lone sine,
// its negative frequency aside).
double hann_peak_offset(double left, double centre, double right);
