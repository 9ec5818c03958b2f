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

long double device_output(const TestDevice& device, long double u, size_t points) {
    long double x = 0;
    for (const TestTone& tone : device.tones) {
        const long double turns = static_cast<long double>(tone.bin) * u / static_cast<long double>(points);
        x += tone.amplitude * std::cos(two_pi * (turns - std::floor(turns)) + tone.phase);
    }
    long double y = x + device.a2 * x * x + device.a3 * x * x * x;
    for (const TestTone& spur : device.spurs) {
        const long double turns = static_cast<long double>(spur.bin) * u / static_cast<long double>(points);
        y += spur.amplitude * std::cos(two_pi * (turns - std::floor(turns)) + spur.phase);
    }
    if (device.clip > 0) y = std::clamp(y, -device.clip, device.clip);
    return y;
}

std::vector<long double> take_samples(const TestDevice& device, size_t points, double plan_rate, const Take& take) {
    const long double n_points = static_cast<long double>(points);
    const long double lead = static_cast<long double>(take.lead_s) * take.rate;
    // Plan samples a recording sample, before and after a change.
    const long double early = plan_rate / (take.rate * (1 + take.clock_ppm * 1e-6L));
    const long double late = plan_rate / (take.rate * (1 + take.late_ppm * 1e-6L));
    const long double test_end = static_cast<long double>(take.periods) * n_points;
    const long double change = take.change_at ? static_cast<long double>(*take.change_at) * n_points : test_end;
    // The recording's time at which the test reaches the change.
    const long double change_frame = lead + (change - take.start) / early;
    const long double end_frame =
        change >= test_end ? lead + (test_end - take.start) / early : change_frame + (test_end - change) / late;
    const size_t frames = static_cast<size_t>(std::ceil(end_frame + static_cast<long double>(take.tail_s) * take.rate));
    const auto plan_time = [&](size_t n) {
        const long double f = static_cast<long double>(n);
        return f < change_frame ? take.start + (f - lead) * early : change + (f - change_frame) * late;
    };
    const size_t tones = device.tones.size() + device.spurs.size();
    std::vector<TestTone> all = device.tones;
    all.insert(all.end(), device.spurs.begin(), device.spurs.end());
    std::vector<std::complex<long double>> phasor(tones), turn(tones);
    long double step_used = -1;
    Gaussian noise(device.seed);
    const long double sigma =
        device.noise * (take.noise_scales ? std::sqrt(static_cast<long double>(take.rate) / 48000) : 1.0L);
    std::vector<long double> samples(frames);
    bool inside_before = false;
    for (size_t n = 0; n < frames; ++n) {
        const long double u = plan_time(n);
        long double y = 0;
        const bool inside = u >= take.start && u < test_end;
        if (inside) {
            const long double step = u < change ? early : late;
            if (n % 1024 == 0 || step != step_used || !inside_before) {
                for (size_t t = 0; t < tones; ++t) {
                    const long double turns = static_cast<long double>(all[t].bin) * u / n_points;
                    phasor[t] = std::polar(1.0L, two_pi * (turns - std::floor(turns)) + all[t].phase);
                    const long double per = static_cast<long double>(all[t].bin) * step / n_points;
                    turn[t] = std::polar(1.0L, two_pi * (per - std::floor(per)));
                }
                step_used = step;
            }
            long double x = 0;
            for (size_t t = 0; t < device.tones.size(); ++t) x += all[t].amplitude * phasor[t].real();
            y = x + device.a2 * x * x + device.a3 * x * x * x;
            for (size_t t = device.tones.size(); t < tones; ++t) y += all[t].amplitude * phasor[t].real();
            if (device.clip > 0) y = std::clamp(y, -device.clip, device.clip);
            for (size_t t = 0; t < tones; ++t) phasor[t] *= turn[t];
        }
        inside_before = inside;
        samples[n] = take.gain * y + sigma * noise.next();
        for (size_t d : take.dropouts) {
            const long double from = (static_cast<long double>(d) + static_cast<long double>(take.dropout_at)) * n_points;
            if (u >= from && u < from + static_cast<long double>(take.dropout_s) * plan_rate) samples[n] = 0;
        }
    }
    return samples;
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

AnalyzeRequest order_three_request(const std::vector<TestTone>& tones, size_t points, int rate) {
    AnalyzeRequest request;
    request.plan.points = static_cast<uint32_t>(points);
    request.plan.run.sample_rate = rate;
    request.plan.run.harmonic_order = 3;
    request.plan.run.im_order = 3;
    request.plan.mixing = Mixing::all;
    request.plan.fold = true;
    for (const TestTone& tone : tones)
        request.tones.push_back(static_cast<long double>(tone.bin) * rate / static_cast<long double>(points));
    return request;
}
