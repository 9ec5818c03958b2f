// Which periods of a recorded test agree, judged by robust statistics
// over the periods, and what the periods say of the clock once it has
// been followed.
//
// Each period is read for a few figures, per channel: its spectrum at
// the tones' bins, the power of the bins the plan leaves free, and the
// burst of its difference from the period before (spectrum_moments.h).  A
// reference is made of a sample of up to reference_periods periods spread
// over the test (all of them in a short test): the component-wise median
// of each tone's value, the spread of each tone around it (the median of
// the squared distances over ln 2, the mean of an exponential whose median
// that is; never below the noise that the free bins near the tone hold
// from period to period), the median free power and its spread (1.4826
// times the median absolute deviation; never below the free power over
// the square root of the free bins, the spread of a sum of that many
// exponentials).  Against it, a period disagrees when
//
// - its tones: the sum over the tones of the squared distance over the
//   spread, Gamma(T, 1)-distributed for T tones on noise alone, passes
//   the quantile that noise alone passes once in 10^6 periods, and the
//   distance is above 10^-6 of the tones' magnitude (below, it changes
//   no figure: the rounding of a float file or of the resampler);
// - its free power stands eight spreads above the median: a click, a
//   dropout, what spreads energy over the band;
// - or both pairs it belongs to burst (the largest part of the
//   difference holds over twenty times the median part's energy): a
//   glitch too short to show in the power (a period at the test's first or
//   last place, with one pair, by that one).
//
// A test whose periods all carry a glitch has no agreeing ones, however
// alike the glitches leave their powers: the bursts show each.  A clock
// that changes during the test shows in the tones' phases: the rates
// measured between the first and the middle third of the periods and
// between the middle and the last differ (clock_drift).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t reference_periods = 15;

// One period's figures, every channel read.
struct PeriodFigures {
    // tone values: channel major, X_k scaled to the sine's amplitude
    // (2 X_k / N), put back on the grid (period_stream.h's delay).
    std::vector<std::complex<double>> tones;
    std::vector<double> free_power;  // per channel, sine-peak powers summed
    double burst = -1;               // with the period before, the largest over the channels; -1 for none
};

struct AgreementReference {
    size_t channels = 0, tones = 0;
    std::vector<std::complex<double>> centre;  // per channel x tone
    std::vector<double> spread;                // the squared distance's mean on noise alone
    std::vector<double> free_power, free_spread;  // per channel
    double threshold = 0;                      // of the tones' sum, Gamma(tones, 1) at 1 - 10^-6
};

// The reference of a sample of periods (at least one); near_noise holds,
// per channel x tone, the per-period variance of the free bins near each
// tone; free_bins is how many bins are free.
AgreementReference make_reference(const std::vector<PeriodFigures>& sample, const std::vector<double>& near_noise,
                                  size_t channels, size_t tones, size_t free_bins);

enum class PeriodFault { none, tones, power, burst };

// The period's own disagreement (tones or power); the bursts are judged by
// the caller, who knows the pairs.
PeriodFault judge_period(const AgreementReference& reference, const PeriodFigures& period);

// Whether a pair's burst marks a glitch.
bool bursts(double burst);

// The x at which P(Gamma(shape, 1) > x) is alpha (shape from 1).
double gamma_quantile(size_t shape, double alpha);

// What the agreeing periods' tones say of the clock that read them: their
// phases advance 2 pi k eta a period for the tone at bin k when the grid's
// ratio is (1 + eta) times the recording's true one.
struct ClockDrift {
    bool measured = false;
    double eta = 0, eta_error = 0;     // over all the periods given
    // Between the first and the middle third, and the middle and the
    // last, from each third's median phase: a clock that changes shows in
    // their difference.
    bool thirds = false;
    double early = 0, late = 0, change_error = 0;
};

// Of the periods whose flag in use is set; tone_bins as the figures'
// tones, weights per channel x tone (the inverse of a phase's variance in
// one period, 2 |centre|^2 / spread).
ClockDrift clock_drift(const std::vector<PeriodFigures>& periods, const std::vector<char>& use,
                       const AgreementReference& reference, const std::vector<int64_t>& tone_bins);
