#include "audio/period_parts.h"

#include <algorithm>

#include "audio/portable_math.h"

namespace {

// Parts of at least this many points, and at most this many parts: enough
// parts for a team to share out evenly, each FFT still long enough that
// the calls cost little beside the transforms.
constexpr size_t part_points_min = 256;
constexpr size_t parts_max = 64;

}  // namespace

size_t PeriodParts::parts_of(size_t points) {
    return std::clamp<size_t>(points / part_points_min, 1, parts_max);
}

PeriodParts::PeriodParts(const Multitone& tones, unsigned threads)
    : tones_(tones), parts_(parts_of(tones.points)), part_points_(tones.points / parts_) {
    const size_t count = tones.bins.size();
    const size_t points = tones.points;
    folded_.resize(count);
    for (size_t k = 0; k < count; ++k) folded_[k] = tones.bins[k] % part_points_;
    turns_.resize(parts_ * count);
    for (size_t r = 0; r < parts_; ++r)
        for (size_t k = 0; k < count; ++k) {
            // (b r mod N) / N is exact: N is a power of two.
            const size_t turn = size_t{tones.bins[k]} * r % points;
            const SinCos at = sin_cos(two_pi * (static_cast<double>(turn) / static_cast<double>(points)));
            turns_[r * count + k] = std::complex<double>(at.cos, at.sin);
        }
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
        ffts_.push_back(std::make_unique<RealFft>(part_points_));
        spectra_.emplace_back(ffts_.back()->bins());
        samples_.emplace_back(part_points_);
        weights_.emplace_back(part_points_);
    }
}

void PeriodParts::coefficients(const std::vector<double>& phases,
                               std::complex<double>* halves) const {
    for (size_t k = 0; k < tones_.bins.size(); ++k) {
        const SinCos turn = sin_cos(phases[k]);
        const double half = 0.5 * tones_.amplitudes[k];
        halves[k] = std::complex<double>(half * turn.cos, half * turn.sin);
    }
}

void PeriodParts::synthesize(size_t r, const std::complex<double>* halves, double* part,
                             unsigned thread) {
    std::vector<std::complex<double>>& spectrum = spectra_[thread];
    std::fill(spectrum.begin(), spectrum.end(), std::complex<double>(0, 0));
    const size_t count = tones_.bins.size();
    const size_t half_points = part_points_ / 2;
    const std::complex<double>* turns = turns_.data() + r * count;
    // RealFft's inverse gives X[0] + 2 Re(sum of X[j] e^(2 pi i j q / Q))
    // + X[Q/2] (-1)^q; a cos(2 pi m q / Q + psi) is 2 Re(d e^(2 pi i m q /
    // Q)) with d = (a / 2) e^(i psi), so d goes to bin m, or its conjugate
    // to Q - m above Q / 2, and 2 Re d to bins 0 and Q / 2.
    for (size_t k = 0; k < count; ++k) {
        const std::complex<double> d = halves[k] * turns[k];
        const size_t m = folded_[k];
        if (m == 0 || m == half_points)
            spectrum[m] += 2 * d.real();
        else if (m < half_points)
            spectrum[m] += d;
        else
            spectrum[part_points_ - m] += std::conj(d);
    }
    ffts_[thread]->inverse(spectrum.data(), part);
}

void PeriodParts::spectrum_share(size_t r, const double* part, std::complex<double>* share,
                                 unsigned thread) {
    std::vector<std::complex<double>>& spectrum = spectra_[thread];
    ffts_[thread]->forward(part, spectrum.data());
    const size_t count = tones_.bins.size();
    const size_t half_points = part_points_ / 2;
    const std::complex<double>* turns = turns_.data() + r * count;
    for (size_t k = 0; k < count; ++k) {
        const size_t m = folded_[k];
        // A real sequence's spectrum above Q / 2 mirrors the one below.
        const std::complex<double> at =
            m <= half_points ? spectrum[m] : std::conj(spectrum[part_points_ - m]);
        share[k] = std::conj(turns[k]) * at;
    }
}
