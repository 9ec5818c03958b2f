// Several realisations of a random-phase multisine: the best linear
// approximation of the device at each tone, told apart from its noise and
// from its stochastic nonlinear distortion (the robust method of
// frequency-domain system identification, Pintelon and Schoukens).
//
// Realisation m (M of them, the same amplitudes, independent random
// phases), each recorded over P_m periods and averaged, gives at tone k
// the response G_m = Y_m / X_m, and the noise variance of that response,
// s2_m = noise_m / |X_m|^2: the noise left in the average of its periods
// (the periods' spread, test_average.h) over the stimulus's power, both
// in the sine-peak convention.  Then
//     G_BLA = (1/M) sum G_m                             the best linear approximation
//     var_noise = (1/M^2) sum s2_m                      its noise variance, from the periods
//     var_total = 1/(M (M-1)) sum |G_m - G_BLA|^2       its total variance, from the realisations
//     var_nonlinear = var_total - var_noise             what the realisations add: the nonlinear part
// each the variance of G_BLA, the mean of the M.  For a linear device the
// two agree, within the spread of var_total, whose 2 (M - 1) degrees of
// freedom give it a relative standard deviation of 1 / sqrt(M - 1).  The
// nonlinear distortion of one realisation at the tone is M var_nonlinear;
// its level against the tone's linear output is
//     10 log10(M var_nonlinear / |G_BLA|^2) dB,
// and over all tones 10 log10(sum M var_nonlinear |X|^2 / sum |G_BLA|^2 |X|^2),
// |X|^2 the stimulus's power at the tone (the mean of the realisations').
// A negative estimate of the nonlinear variance (the noise's own scatter)
// reads minus infinity dB.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

struct RealizationAtTones {
    std::vector<std::complex<double>> response;  // G_m at each tone
    std::vector<double> noise_variance;          // s2_m at each tone; empty when unknown
    std::vector<double> stimulus_power;          // |X_m|^2, sine-peak
};

struct ToneApproximation {
    double gain_db = 0;
    double phase_degrees = 0;
    double noise_variance = 0;      // NaN when unknown
    double total_variance = 0;
    double nonlinear_variance = 0;  // NaN when the noise is unknown
    double nonlinear_db = 0;        // of one realisation, against the tone
    double noise_db = 0;            // the same of the noise
};

struct BestLinearApproximation {
    int realizations = 0;
    std::vector<ToneApproximation> tones;
    double nonlinear_db = 0;  // over all tones
    double noise_db = 0;
};

// Of two realisations or more, each with the same tones.
BestLinearApproximation best_linear_approximation(const std::vector<RealizationAtTones>& realizations);
