#include "audio/period_spread.h"

#include <algorithm>
#include <complex>
#include <memory>

#include "audio/real_fft.h"
#include "audio/recording.h"

namespace {

// Welford's running mean and sum of squared deviations of each bin.
class BinSpread {
public:
    explicit BinSpread(size_t points) : fft_(std::make_shared<RealFft>(points)), spectrum_(fft_->bins()),
                                        mean_(fft_->bins()), m2_(fft_->bins()) {}

    void add(const double* period) {
        fft_->forward(period, spectrum_.data());
        ++count_;
        const double n = static_cast<double>(count_);
        for (size_t k = 0; k < spectrum_.size(); ++k) {
            const std::complex<double> delta = spectrum_[k] - mean_[k];
            mean_[k] += delta / n;
            m2_[k] += std::real(delta * std::conj(spectrum_[k] - mean_[k]));
        }
    }

    std::vector<double> noise_power() const {
        if (count_ < 2) return {};
        const size_t points = fft_->points();
        const double periods = static_cast<double>(count_);
        std::vector<double> power(m2_.size());
        for (size_t k = 0; k < power.size(); ++k) {
            const double scale = (k == 0 || k == points / 2 ? 1.0 : 2.0) / static_cast<double>(points);
            power[k] = m2_[k] / (periods - 1) / periods * scale * scale;
        }
        return power;
    }

private:
    std::shared_ptr<RealFft> fft_;  // one for each channel: RealFft cannot be copied
    std::vector<std::complex<double>> spectrum_;
    std::vector<std::complex<double>> mean_;
    std::vector<double> m2_;
    int64_t count_ = 0;
};

template <typename Sample>
std::vector<double> in_memory(const Sample* samples, size_t stride, size_t points, int64_t skip, int64_t periods) {
    if (periods < 2) return {};
    BinSpread spread(points);
    std::vector<double> period(points);
    for (int64_t p = 0; p < periods; ++p) {
        const Sample* from = samples + (static_cast<size_t>(skip) + static_cast<size_t>(p) * points) * stride;
        for (size_t n = 0; n < points; ++n) period[n] = static_cast<double>(from[n * stride]);
        spread.add(period.data());
    }
    return spread.noise_power();
}

}  // namespace

std::vector<std::vector<double>> period_noise_power(const std::string& path, size_t points, int64_t skip,
                                                    int64_t periods, const std::vector<int>& channels) {
    std::vector<std::vector<double>> result(channels.size());
    if (periods < 2) return result;
    Recording recording = Recording::open(path);
    if (!recording.ok()) return result;
    const size_t width = static_cast<size_t>(recording.info().channels);
    std::vector<BinSpread> spreads;
    for (size_t c = 0; c < channels.size(); ++c) spreads.emplace_back(points);
    std::vector<std::vector<double>> period(channels.size(), std::vector<double>(points));
    std::vector<double> block(4096 * width);
    int64_t frame = 0;
    const int64_t end = skip + periods * static_cast<int64_t>(points);
    size_t place = 0;
    while (frame < end) {
        const int64_t wanted = std::min<int64_t>(4096, end - frame);
        const int64_t got = recording.read(block.data(), wanted);
        for (int64_t i = 0; i < got; ++i, ++frame) {
            if (frame < skip) continue;
            for (size_t c = 0; c < channels.size(); ++c)
                period[c][place] = block[static_cast<size_t>(i) * width + static_cast<size_t>(channels[c] - 1)];
            if (++place == points) {
                place = 0;
                for (size_t c = 0; c < channels.size(); ++c) spreads[c].add(period[c].data());
            }
        }
        if (got < wanted) return result;
    }
    for (size_t c = 0; c < channels.size(); ++c) result[c] = spreads[c].noise_power();
    return result;
}

std::vector<double> period_noise_power(const double* samples, size_t stride, size_t points, int64_t skip,
                                       int64_t periods) {
    return in_memory(samples, stride, points, skip, periods);
}

std::vector<double> period_noise_power(const float* samples, size_t stride, size_t points, int64_t skip,
                                       int64_t periods) {
    return in_memory(samples, stride, points, skip, periods);
}
