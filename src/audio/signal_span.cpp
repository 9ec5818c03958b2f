#include "audio/signal_span.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double median_of(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The frames from..to of the channels, as the largest magnitude over them
// of each frame.
template <typename Sample>
bool magnitudes(const FrameSource& source, const std::vector<int>& channels, int64_t from, int64_t to,
                std::vector<double>& out, std::string& error) {
    FrameReader reader = source.reader();
    const size_t width = static_cast<size_t>(source.info().channels);
    std::vector<Sample> frames(static_cast<size_t>(to - from) * width);
    if (!reader.ok() || reader.read(from, to - from, frames.data()) != to - from) {
        error = source.info().path + ": " + (reader.error().empty() ? "the data ended early" : reader.error());
        return false;
    }
    out.assign(static_cast<size_t>(to - from), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
        for (int c : channels)
            out[i] = std::max(out[i], std::fabs(static_cast<double>(frames[i * width + static_cast<size_t>(c - 1)])));
    return true;
}

bool read_magnitudes(const FrameSource& source, const std::vector<int>& channels, int64_t from, int64_t to,
                     std::vector<double>& out, std::string& error) {
    return source.floats() ? magnitudes<float>(source, channels, from, to, out, error)
                           : magnitudes<double>(source, channels, from, to, out, error);
}

}  // namespace

SignalSpan find_signal_span(const FrameSource& source, const std::vector<int>& channels,
                            const RecordingSurvey& survey) {
    SignalSpan span;
    const std::vector<double>& power = survey.block_power;
    span.end = survey.frames;
    const double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
    if (!(loudest > 0)) {
        span.silent = true;
        return span;
    }
    // The test's level: robust against a click or two louder than it.
    std::vector<double> loud, quiet;
    const double depth = std::pow(10.0, -span_depth_db / 10);
    for (double p : power)
        if (p >= loudest * depth) loud.push_back(p);
    const double level = median_of(loud);
    const double threshold = level * depth;
    for (double p : power)
        if (p < threshold) quiet.push_back(p);
    size_t first = 0;
    while (first < power.size() && power[first] < threshold) ++first;
    size_t last = power.size();
    while (last > first && power[last - 1] < threshold) --last;
    const int64_t block = survey.block_frames;
    span.begin = static_cast<int64_t>(first) * block;
    span.end = std::min(static_cast<int64_t>(last) * block, survey.frames);
    if (quiet.empty()) return span;

    // To the sample, in the blocks at the edges.
    const double noise = std::sqrt(median_of(quiet));
    const double sample_threshold = std::max(std::sqrt(level) * std::pow(10.0, -span_depth_db / 20), 6 * noise);
    std::vector<double> edge;
    if (first > 0) {
        const int64_t from = static_cast<int64_t>(first - 1) * block;
        const int64_t to = std::min(from + 2 * block, survey.frames);
        if (!read_magnitudes(source, channels, from, to, edge, span.error)) return span;
        size_t i = 0;
        while (i < edge.size() && edge[i] < sample_threshold) ++i;
        if (i < edge.size()) span.begin = from + static_cast<int64_t>(i);
    }
    if (last < power.size()) {
        const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(last - 1) * block);
        const int64_t to = std::min(from + 2 * block, survey.frames);
        if (!read_magnitudes(source, channels, from, to, edge, span.error)) return span;
        size_t i = edge.size();
        while (i > 0 && edge[i - 1] < sample_threshold) --i;
        if (i > 0) span.end = std::max(span.begin, from + static_cast<int64_t>(i));
    }
    return span;
}
