#include "audio/signal_span.h"

#include <algorithm>
#include <cmath>
#include <vector>

SignalSpan find_signal_span(const RecordingSurvey& survey) {
    SignalSpan span;
    const std::vector<double>& power = survey.block_power;
    span.end = survey.frames;
    const double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end());
    if (!(loudest > 0)) {
        span.silent = true;
        return span;
    }
    // The test's level: robust against a click or two louder than it.
    std::vector<double> loud;
    const double near = loudest * std::pow(10.0, -span_depth_db / 10);
    for (double p : power)
        if (p >= near) loud.push_back(p);
    std::nth_element(loud.begin(), loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2), loud.end());
    const double level = loud[loud.size() / 2];
    const double threshold = level * std::pow(10.0, -span_depth_db / 10);
    size_t first = 0;
    while (first < power.size() && power[first] < threshold) ++first;
    size_t last = power.size();
    while (last > first && power[last - 1] < threshold) --last;
    span.begin = static_cast<int64_t>(first) * survey.block_frames;
    span.end = std::min(static_cast<int64_t>(last) * survey.block_frames, survey.frames);
    return span;
}
