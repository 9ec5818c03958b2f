#include "audio/multitone.h"

#include <algorithm>
#include <cmath>

#include "audio/portable_math.h"

void synthesize_period(const Multitone& tones, const std::vector<double>& phases, RealFft& fft,
                       std::complex<double>* spectrum, double* period) {
    std::fill(spectrum, spectrum + fft.bins(), std::complex<double>(0, 0));
    // RealFft's inverse doubles every bin but 0 and N/2: a/2 in bin b
    // gives a cos(2 pi b n / N + phi).
    for (size_t k = 0; k < tones.bins.size(); ++k) {
        const SinCos turn = sin_cos(phases[k]);
        const double half = 0.5 * tones.amplitudes[k];
        spectrum[tones.bins[k]] = std::complex<double>(half * turn.cos, half * turn.sin);
    }
    fft.inverse(spectrum, period);
}

std::vector<double> synthesize_period(const Multitone& tones, const std::vector<double>& phases,
                                      RealFft& fft) {
    std::vector<std::complex<double>> spectrum(fft.bins());
    std::vector<double> period(fft.points());
    synthesize_period(tones, phases, fft, spectrum.data(), period.data());
    return period;
}

double normal_phase(double phase) {
    double r = std::fmod(phase, two_pi);
    if (r < 0) r += two_pi;
    // A remainder just below 0 can round up to two_pi itself.
    return r < two_pi ? r : 0.0;
}
