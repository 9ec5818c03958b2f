#include "audio/stimulus_period.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/recording.h"

namespace {

std::string length_problem(const std::string& name, int64_t frames, size_t points) {
    if (frames >= static_cast<int64_t>(points) && frames % static_cast<int64_t>(points) == 0) return "";
    return name + ": " + std::to_string(frames) + " frames are not a whole number of periods of " +
           std::to_string(points) + ": the signal of another plan?";
}

template <typename Sample>
StimulusPeriod from_memory(const Sample* samples, size_t frames, size_t stride, size_t points,
                           const std::string& name) {
    StimulusPeriod period;
    period.error = length_problem(name, static_cast<int64_t>(frames), points);
    if (!period.error.empty()) return period;
    period.periods = static_cast<int64_t>(frames / points);
    const size_t first = static_cast<size_t>(period.periods / 2) * points;
    period.samples.resize(points);
    for (size_t n = 0; n < points; ++n) {
        period.samples[n] = static_cast<double>(samples[(first + n) * stride]);
        if (!std::isfinite(period.samples[n])) {
            period.error = name + ": holds samples that are not finite numbers";
            period.samples.clear();
            return period;
        }
    }
    return period;
}

}  // namespace

StimulusPeriod read_stimulus_period(const std::string& path, size_t points, long double rate) {
    StimulusPeriod period;
    Recording recording = Recording::open(path);
    if (!recording.ok()) {
        period.error = recording.error();
        return period;
    }
    const RecordingInfo& info = recording.info();
    if (static_cast<long double>(info.rate) != rate) {
        char text[160];
        std::snprintf(text, sizeof text, ": the stimulus's rate is %d Hz, the plan's is %.10Lg Hz", info.rate, rate);
        period.error = path + text;
        return period;
    }
    if (info.frames == std::numeric_limits<int64_t>::max() || info.frames_promised > info.frames) {
        period.error = path + ": damaged or of unknown length: a stimulus must be read whole";
        return period;
    }
    period.error = length_problem(path, info.frames, points);
    if (!period.error.empty()) return period;
    period.periods = info.frames / static_cast<int64_t>(points);
    const int64_t first = period.periods / 2 * static_cast<int64_t>(points);
    const size_t width = static_cast<size_t>(info.channels);
    std::vector<double> block(4096 * width);
    period.samples.reserve(points);
    int64_t frame = 0;
    while (period.samples.size() < points) {
        const int64_t wanted = std::min<int64_t>(4096, first + static_cast<int64_t>(points) - frame);
        const int64_t got = recording.read(block.data(), wanted);
        for (int64_t i = 0; i < got; ++i, ++frame)
            if (frame >= first) period.samples.push_back(block[static_cast<size_t>(i) * width]);
        if (got < wanted) {
            period.error = path + ": ends early" +
                           (recording.read_error().empty() ? "" : " (" + recording.read_error() + ")");
            period.samples.clear();
            return period;
        }
    }
    for (double x : period.samples)
        if (!std::isfinite(x)) {
            period.error = path + ": holds samples that are not finite numbers";
            period.samples.clear();
            break;
        }
    return period;
}

StimulusPeriod stimulus_period_of(const double* samples, size_t frames, size_t stride, size_t points,
                                  const std::string& name) {
    return from_memory(samples, frames, stride, points, name);
}

StimulusPeriod stimulus_period_of(const float* samples, size_t frames, size_t stride, size_t points,
                                  const std::string& name) {
    return from_memory(samples, frames, stride, points, name);
}

std::string stimulus_problem(const MeasuredSpectrum& spectrum, const std::vector<int64_t>& tone_bins,
                             double share_min) {
    double total = 0;
    const int64_t last = static_cast<int64_t>(spectrum.points() / 2);
    for (int64_t b = 1; b <= last; ++b) total += spectrum.power(b);
    double tones = 0;
    for (size_t t = 0; t < tone_bins.size(); ++t) {
        const double power = spectrum.power(tone_bins[t]);
        if (!(power > 0)) return "does not hold the plan's tone F" + std::to_string(t + 1) + ": a silent channel?";
        tones += power;
    }
    const double share = total > 0 ? tones / total : 0;
    if (share >= share_min) return "";
    char text[160];
    std::snprintf(text, sizeof text, "holds %.1f %% of its power in the plan's tones, not %.0f %%", 100 * share,
                  100 * share_min);
    return std::string(text) + (share_min == stimulus_tone_share_min ? ": the signal of another plan?"
                                                                     : ": a silent channel, or not the stimulus?");
}
