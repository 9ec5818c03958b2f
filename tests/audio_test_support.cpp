#include "audio_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "audio/bin_levels.h"

namespace {

const long double two_pi = 6.283185307179586476925286766559L;

// cos and sin of 2 pi m / N for m = 0 .. N - 1.
struct Twiddles {
    std::vector<long double> cosine, sine;
    explicit Twiddles(size_t points) : cosine(points), sine(points) {
        for (size_t m = 0; m < points; ++m) {
            const long double angle = two_pi * static_cast<long double>(m) / static_cast<long double>(points);
            cosine[m] = std::cos(angle);
            sine[m] = std::sin(angle);
        }
    }
};

long double cosine_at(const TestTone& tone, size_t n, size_t points) {
    const size_t m = static_cast<size_t>(tone.bin) * n % points;
    return std::cos(two_pi * static_cast<long double>(m) / static_cast<long double>(points) + tone.phase);
}

}  // namespace

std::vector<long double> device_period(const TestDevice& device, size_t points) {
    std::vector<long double> period(points);
    for (size_t n = 0; n < points; ++n) {
        long double x = 0;
        for (const TestTone& tone : device.tones) x += tone.amplitude * cosine_at(tone, n, points);
        long double y = x + device.a2 * x * x + device.a3 * x * x * x;
        for (const TestTone& spur : device.spurs) y += spur.amplitude * cosine_at(spur, n, points);
        period[n] = y;
    }
    return period;
}

std::vector<long double> device_samples(const TestDevice& device, size_t points, size_t frames) {
    const std::vector<long double> period = device_period(device, points);
    Gaussian noise(device.seed);
    std::vector<long double> samples(frames);
    for (size_t n = 0; n < frames; ++n) samples[n] = period[n % points] + device.noise * noise.next();
    return samples;
}

long double Gaussian::uniform() {
    // 64 random bits, shifted into (0, 1) by half a step.
    return (static_cast<long double>(engine_()) + 0.5L) * 0x1p-64L;
}

long double Gaussian::next() {
    if (spare_ready_) {
        spare_ready_ = false;
        return spare_;
    }
    const long double radius = std::sqrt(-2 * std::log(uniform()));
    const long double angle = two_pi * uniform();
    spare_ = radius * std::sin(angle);
    spare_ready_ = true;
    return radius * std::cos(angle);
}

std::complex<long double> direct_dft(const std::vector<double>& period, int64_t bin) {
    const size_t points = period.size();
    static thread_local size_t cached_points = 0;
    static thread_local std::vector<long double> cosine, sine;
    if (cached_points != points) {
        const Twiddles table(points);
        cosine = table.cosine;
        sine = table.sine;
        cached_points = points;
    }
    const size_t k = fold_bin(bin, points);
    long double re = 0, im = 0;
    for (size_t n = 0; n < points; ++n) {
        const size_t m = k * n % points;
        re += period[n] * cosine[m];
        im -= period[n] * sine[m];
    }
    return {re, im};
}

long double direct_level_dbfs(const std::vector<double>& period, int64_t bin) {
    const long double amplitude =
        2 * std::abs(direct_dft(period, bin)) / static_cast<long double>(period.size());
    return 20 * std::log10(amplitude);
}

std::vector<std::vector<double>> write_sound(const std::string& path, int format, int rate,
                                             const std::vector<std::vector<long double>>& channels) {
    const size_t width = channels.size();
    const size_t frames = channels.front().size();
    const int encoding = format & SF_FORMAT_SUBMASK;
    std::vector<std::vector<double>> stored(width, std::vector<double>(frames));
    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<short> shorts;
    for (size_t n = 0; n < frames; ++n) {
        for (size_t c = 0; c < width; ++c) {
            const long double x = channels[c][n];
            if (encoding == SF_FORMAT_PCM_16) {
                const long double step = std::clamp(std::nearbyint(x * 32768), -32768.0L, 32767.0L);
                shorts.push_back(static_cast<short>(step));
                stored[c][n] = static_cast<double>(step / 32768);
            } else if (encoding == SF_FORMAT_PCM_24) {
                const long double step = std::clamp(std::nearbyint(x * 8388608), -8388608.0L, 8388607.0L);
                // libsndfile's ints are left-justified: 24 bits in the top of 32.
                ints.push_back(static_cast<int>(step) * 256);
                stored[c][n] = static_cast<double>(step / 8388608);
            } else {
                floats.push_back(static_cast<float>(x));
                stored[c][n] = static_cast<double>(floats.back());
            }
        }
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(width);
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return stored;
    }
    const sf_count_t count = static_cast<sf_count_t>(frames);
    sf_count_t written = 0;
    if (encoding == SF_FORMAT_PCM_16)
        written = sf_writef_short(file, shorts.data(), count);
    else if (encoding == SF_FORMAT_PCM_24)
        written = sf_writef_int(file, ints.data(), count);
    else
        written = sf_writef_float(file, floats.data(), count);
    EXPECT_EQ(written, count) << path << ": " << sf_strerror(file);
    sf_write_sync(file);
    EXPECT_EQ(sf_error(file), SF_ERR_NO_ERROR) << path << ": " << sf_strerror(file);
    EXPECT_EQ(sf_close(file), 0) << path;
    return stored;
}

std::vector<int64_t> product_bins(const std::vector<TestTone>& tones, int order, size_t points) {
    std::vector<int64_t> bins;
    // Every signed choice of order tones, repeats allowed, as an odometer.
    const int64_t choices = static_cast<int64_t>(2 * tones.size());
    std::vector<int64_t> digit(static_cast<size_t>(order), 0);
    for (;;) {
        int64_t sum = 0;
        for (int64_t d : digit) {
            const TestTone& tone = tones[static_cast<size_t>(d / 2)];
            sum += d % 2 == 0 ? tone.bin : -tone.bin;
        }
        bins.push_back(static_cast<int64_t>(fold_bin(sum, points)));
        size_t place = 0;
        while (place < digit.size() && ++digit[place] == choices) digit[place++] = 0;
        if (place == digit.size()) break;
    }
    std::sort(bins.begin(), bins.end());
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
    return bins;
}

std::vector<int64_t> plan_bins(const TestDevice& device, size_t points) {
    std::vector<int64_t> bins;
    for (const TestTone& tone : device.tones) bins.push_back(tone.bin);
    for (int order = 2; order <= 3; ++order)
        for (int64_t bin : product_bins(device.tones, order, points)) bins.push_back(bin);
    return bins;
}
