#include "audio/coherent_average.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Samples read at a time, all channels counted: 64 KB stays in the first
// caches with the stretch of the sums it adds into, and libsndfile's call
// costs nothing beside it (4096 stereo frames).
constexpr int64_t block_samples = 8192;

// Full scale is 1.0; an average beyond this is no recording of a test (a
// floating-point file holding infinities, NaNs or garbage), and the
// spectrum's powers of anything below it stay far from overflow.
constexpr double sample_magnitude_max = 1e30;

bool power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// "3000 frames (0.0625 s)"
std::string length_text(int64_t frames, int rate) {
    char text[96];
    if (rate > 0)
        std::snprintf(text, sizeof text, "%lld frames (%.6g s)", static_cast<long long>(frames),
                      static_cast<double>(frames) / rate);
    else
        std::snprintf(text, sizeof text, "%lld frames", static_cast<long long>(frames));
    return text;
}

// Adds count frames into sums, each at its place in the period, the first
// at place; gives the place after the last.  The sample of channel c
// (1-based) of frame i is frames[i * width + c - 1].  The one summing loop
// of a recording and of samples in memory, so that both add the same
// values in the same order.  A float sample is widened to a double
// exactly, as libsndfile hands a float file's samples over.
template <typename Sample>
size_t add_frames(const Sample* frames, size_t count, size_t width, const std::vector<int>& channels,
                  size_t points, size_t place, std::vector<std::vector<double>>& sums) {
    size_t i = 0;
    while (i < count) {
        const size_t run = std::min(count - i, points - place);
        for (size_t s = 0; s < channels.size(); ++s) {
            double* sum = sums[s].data() + place;
            const Sample* in = frames + i * width + static_cast<size_t>(channels[s] - 1);
            // One channel side by side: the same additions, in vectors.
            if (width == 1) {
                for (size_t t = 0; t < run; ++t) sum[t] += static_cast<double>(in[t]);
            } else {
                for (size_t t = 0; t < run; ++t) sum[t] += static_cast<double>(in[t * width]);
            }
        }
        place += run;
        if (place == points) place = 0;
        i += run;
    }
    return place;
}

struct Pass {
    int64_t frames = 0;  // read, the skip included
    std::string error;   // libsndfile's text when a read failed
    bool stopped = false;
};

// Reads up to limit frames of recording from its start, adding every frame
// after the skip into sums at its place in the period; asks stop before
// each block.
Pass accumulate(Recording& recording, int64_t skip, size_t points, const std::vector<int>& channels,
                int64_t limit, std::vector<std::vector<double>>& sums, const std::function<bool()>& stop) {
    const size_t width = static_cast<size_t>(recording.info().channels);
    const int64_t block_frames = std::max<int64_t>(1, block_samples / recording.info().channels);
    std::vector<double> block(static_cast<size_t>(block_frames) * width);
    Pass pass;
    size_t place = 0;  // of the next frame after the skip, in its period
    while (pass.frames < limit) {
        if (stop && stop()) {
            pass.stopped = true;
            break;
        }
        const int64_t wanted = std::min(block_frames, limit - pass.frames);
        const int64_t got = recording.read(block.data(), wanted);
        const int64_t skipped = pass.frames < skip ? std::min(got, skip - pass.frames) : 0;
        place = add_frames(block.data() + static_cast<size_t>(skipped) * width, static_cast<size_t>(got - skipped),
                           width, channels, points, place, sums);
        pass.frames += got;
        if (got < wanted) {
            pass.error = recording.read_error();
            break;
        }
    }
    return pass;
}

// Why settings cannot average anything, naming path; "" when they can.
std::string settings_problem(const std::string& path, const AverageSettings& settings) {
    const size_t points = settings.points;
    if (!power_of_two(points) || points < average_points_min || points > average_points_max)
        return path + ": the FFT length must be a power of two from " + std::to_string(average_points_min) +
               " to " + std::to_string(average_points_max) + ", not " + std::to_string(points);
    if (settings.skip_frames < 0 || settings.skip_frames > skip_frames_max)
        return path + ": the frames to skip must lie from 0 to " + std::to_string(skip_frames_max) + ", not " +
               std::to_string(settings.skip_frames);
    return "";
}

// Why a channel cannot be averaged, or "": one beyond the recording's.
std::string channel_problem(const RecordingInfo& info, int channel) {
    if (channel >= 0 && channel <= info.channels) return "";
    return info.path + ": channel " + std::to_string(channel) + " does not exist: the recording has " +
           std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
}

// A recording of frames that holds no whole period after the skip: how
// long it is, and how long it must be.
std::string too_short(const RecordingInfo& info, int64_t frames, int64_t skip, int64_t period) {
    std::string text = info.path + ": " + length_text(frames, info.rate) + " long";
    if (frames < info.frames_promised && info.frames_promised != std::numeric_limits<int64_t>::max())
        text += " (damaged: its header promises " + std::to_string(info.frames_promised) + ")";
    return text + "; the analysis needs at least " + length_text(skip + period, info.rate) + ": " +
           std::to_string(skip) + " skipped and one period of " + std::to_string(period);
}

// The sums of periods whole periods divided into the averages of result,
// or the error of a channel whose average is no recording's.
void take_means(CoherentAverage& result, std::vector<std::vector<double>>& sums, int64_t periods) {
    result.periods_averaged = periods;
    const double count = static_cast<double>(periods);
    result.periods.resize(sums.size());
    for (size_t s = 0; s < sums.size(); ++s) {
        std::vector<double>& mean = sums[s];
        bool sound = true;
        for (double& value : mean) {
            value /= count;
            sound = sound && std::fabs(value) <= sample_magnitude_max;  // false for NaN too
        }
        if (!sound) {
            result.error = result.recording.path + ": channel " + std::to_string(result.channels[s]) +
                           " holds samples that are not finite numbers, or average beyond 1e30";
            result.periods.clear();
            return;
        }
        result.periods[s] = std::move(mean);
    }
}

}  // namespace

CoherentAverage average_recording(const std::string& path, const AverageSettings& settings) {
    const std::string problem = settings_problem(path, settings);
    if (!problem.empty()) {
        CoherentAverage result;
        result.points = settings.points;
        result.skip_frames = settings.skip_frames;
        result.recording.path = path;
        result.error = problem;
        return result;
    }
    Recording recording = Recording::open(path);
    return average_recording(recording, settings);
}

CoherentAverage average_recording(Recording& recording, const AverageSettings& settings) {
    CoherentAverage result;
    result.points = settings.points;
    result.skip_frames = settings.skip_frames;
    const std::string path = recording.info().path;
    result.recording.path = path;
    result.error = settings_problem(path, settings);
    if (!result.error.empty()) return result;
    if (!recording.ok()) {
        result.error = recording.error();
        return result;
    }
    const RecordingInfo& info = recording.info();
    result.recording = info;
    result.error = channel_problem(info, settings.channel);
    if (!result.error.empty()) return result;
    if (settings.channel > 0) {
        result.channels.push_back(settings.channel);
    } else {
        for (int c = 1; c <= info.channels; ++c) result.channels.push_back(c);
    }

    const size_t points = settings.points;
    const int64_t skip = settings.skip_frames;
    const int64_t period = static_cast<int64_t>(points);
    const bool length_known = info.frames != std::numeric_limits<int64_t>::max();
    if (length_known && (skip > info.frames - period)) {
        result.error = too_short(info, info.frames, skip, period);
        return result;
    }

    // Read the whole periods the file says it holds, never its tail.
    const int64_t limit =
        length_known ? skip + (info.frames - skip) / period * period : std::numeric_limits<int64_t>::max();
    std::vector<std::vector<double>> sums(result.channels.size(), std::vector<double>(points, 0.0));
    Pass pass = accumulate(recording, skip, points, result.channels, limit, sums, settings.stop);
    if (pass.stopped) {
        result.error = path + ": " + average_stopped_text;
        return result;
    }
    const bool ended_early = pass.frames < limit && (length_known || !pass.error.empty());
    const int64_t after_skip = std::max<int64_t>(pass.frames - skip, 0);
    const int64_t periods = after_skip / period;
    if (periods == 0) {
        result.error = too_short(info, pass.frames, skip, period);
        if (!pass.error.empty()) result.error += " (" + pass.error + ")";
        return result;
    }
    if (after_skip % period != 0) {
        // The data ended inside a period, which is now in the sums: read
        // the file again, from a fresh open, up to the last whole period.
        const int64_t whole = skip + periods * period;
        Recording again = Recording::open(path);
        if (!again.ok()) {
            result.error = again.error();
            return result;
        }
        for (std::vector<double>& sum : sums) std::fill(sum.begin(), sum.end(), 0.0);
        const Pass second = accumulate(again, skip, points, result.channels, whole, sums, settings.stop);
        if (second.stopped) {
            result.error = path + ": " + average_stopped_text;
            return result;
        }
        if (second.frames != whole) {
            result.error = path + ": changed while it was read: " + std::to_string(pass.frames) +
                           " frames the first time, " + std::to_string(second.frames) + " the second";
            return result;
        }
    }

    result.tail_frames = (ended_early || !length_known ? pass.frames : info.frames) - skip - periods * period;
    if (ended_early || info.frames_promised > info.frames) {
        result.damage.found = true;
        result.damage.frames_read = ended_early ? pass.frames : info.frames;
        result.damage.frames_promised = info.frames_promised;
        result.damage.read_failure = pass.error;
    }
    take_means(result, sums, periods);
    return result;
}

namespace {

// average_samples of either type.
template <typename Sample>
CoherentAverage average_in_memory(const Sample* samples, size_t frames, size_t stride,
                                  const AverageSettings& settings, const RecordingInfo& about) {
    CoherentAverage result;
    result.points = settings.points;
    result.skip_frames = settings.skip_frames;
    result.recording = about;
    result.recording.channels = 1;
    result.recording.frames = static_cast<int64_t>(frames);
    result.recording.frames_promised = result.recording.frames;
    const RecordingInfo& info = result.recording;
    result.error = settings_problem(info.path, settings);
    if (result.error.empty()) result.error = channel_problem(info, settings.channel);
    if (!result.error.empty()) return result;
    result.channels.push_back(1);

    const size_t points = settings.points;
    const int64_t skip = settings.skip_frames;
    const int64_t period = static_cast<int64_t>(points);
    if (skip > info.frames - period) {
        result.error = too_short(info, info.frames, skip, period);
        return result;
    }
    const int64_t periods = (info.frames - skip) / period;
    std::vector<std::vector<double>> sums(1, std::vector<double>(points, 0.0));
    // In pieces, so that stop is asked every few milliseconds; the same
    // additions in the same order as in one piece.
    constexpr size_t piece = size_t{1} << 20;
    const Sample* from = samples + static_cast<size_t>(skip) * stride;
    const size_t total = static_cast<size_t>(periods) * points;
    size_t place = 0;
    for (size_t done = 0; done < total; done += piece) {
        if (settings.stop && settings.stop()) {
            result.error = info.path + ": " + average_stopped_text;
            return result;
        }
        place = add_frames(from + done * stride, std::min(piece, total - done), stride, result.channels, points, place,
                           sums);
    }
    result.tail_frames = info.frames - skip - periods * period;
    take_means(result, sums, periods);
    return result;
}

}  // namespace

CoherentAverage average_samples(const double* samples, size_t frames, size_t stride,
                                const AverageSettings& settings, const RecordingInfo& about) {
    return average_in_memory(samples, frames, stride, settings, about);
}

CoherentAverage average_samples(const float* samples, size_t frames, size_t stride,
                                const AverageSettings& settings, const RecordingInfo& about) {
    return average_in_memory(samples, frames, stride, settings, about);
}

std::string damage_message(const CoherentAverage& average) {
    const RecordingDamage& damage = average.damage;
    if (!damage.found) return "";
    std::string text = average.recording.path + ": damaged: ";
    if (damage.read_failure.empty())
        text += "the data ends after " + std::to_string(damage.frames_read) + " of the " +
                std::to_string(damage.frames_promised) + " frames its header promises";
    else if (damage.frames_promised == std::numeric_limits<int64_t>::max())
        text += "reading failed after " + std::to_string(damage.frames_read) + " frames (" +
                damage.read_failure + ")";
    else
        text += "reading failed after " + std::to_string(damage.frames_read) + " of " +
                std::to_string(damage.frames_promised) + " frames (" + damage.read_failure + ")";
    text += average.periods_averaged == 1 ? "; the 1 whole period before the damage was analysed"
                                          : "; the " + std::to_string(average.periods_averaged) +
                                                " whole periods before the damage were analysed";
    return text;
}
