/*
 * Measures a whole recording in one pass over ranges that threads read independently.
 * survey_recording cuts the frames into ranges of whole blocks, survey_range fills one RangePart
 * for each and adds the energy of its blocks to the shared block_power, and the parts are then
 * merged in order of position. Because a block belongs to exactly one range, the threads need no
 * lock and the sums do not depend on which thread ran what. The merge stops at the first range
 * that came short, so nothing beyond a gap in the data counts.
 */
#include "audio/recording_survey.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "audio/work_threads.h"

namespace {

// Beyond this a sample is no recording's (full scale is 1.0): the
// spectra's powers of anything below it stay far from overflow.
constexpr double sample_magnitude_max = 1e30;

// Frames read at a time, every channel counted: 64 KB of floats.
constexpr int64_t read_samples = 16384;

// Blocks in a range that one thread reads at a time: enough that a
// range's open of the file costs nothing beside its reading.
constexpr int64_t range_frames_min = int64_t{1} << 18;

// What one range found in one channel. The merge takes the maximum of the peaks, adds the clipped
// counts and joins the flags with or.
struct ChannelPart {
    double peak = 0;
    int64_t clipped = 0;
    bool unsound = false;  // a sample not finite or beyond the bound
    bool beyond_floats = false;  // a sample that a float does not hold exactly
};

// One range's share of the work and its results. got below wanted marks a range that came short;
// failure may still be empty then, as when the survey was stopped before the range began, which
// also leaves channels empty.
struct RangePart {
    int64_t first = 0, wanted = 0, got = 0;
    std::string failure;
    std::vector<ChannelPart> channels;
    std::vector<double> channel_sums;  // per block, per channel: blocks x channels
};

// Sample must follow source.floats(), as the caller's choice does. The part belongs to this call
// alone, while block_power is shared and already has its full size.
template <typename Sample>
void survey_range(const FrameSource& source, const std::vector<int>& channels, int64_t block_frames,
                  RangePart& part, std::vector<double>& block_power) {
    // A stopped survey sets up no more ranges: thousands of them, each
    // with its buffers, would take long for nothing.
    if (source.stopped()) return;
    FrameReader reader = source.reader();
    const size_t width = static_cast<size_t>(source.info().channels);
    const size_t count = channels.size();
    part.channels.assign(count, {});
    const int64_t blocks = (part.wanted + block_frames - 1) / block_frames;
    part.channel_sums.assign(static_cast<size_t>(blocks) * count, 0.0);
    if (!reader.ok()) {
        part.failure = reader.error();
        return;
    }
    const double full_scale = source.info().full_scale;
    // Frames for each read: 8192 for two channels, and still 1 when there are more channels than
    // read_samples, so that the loop can advance.
    const int64_t step = std::max<int64_t>(1, read_samples / static_cast<int64_t>(width));
    std::vector<Sample> samples(static_cast<size_t>(step) * width);
    // Exact, since a range starts on a block boundary.
    const int64_t first_block = part.first / block_frames;
    while (part.got < part.wanted) {
        const int64_t want = std::min(step, part.wanted - part.got);
        const int64_t got = reader.read(part.first + part.got, want, samples.data());
        // Splits what was read at block boundaries. With blocks of 1000 frames and reads of 8192,
        // the first read gives eight runs of 1000 and one of 192; the next read starts at frame
        // 8192, inside block 8, and its first run is the 808 frames that complete that block.
        for (int64_t i = 0; i < got;) {
            // A run of frames inside one block.
            const int64_t frame = part.first + part.got + i;
            const int64_t block = frame / block_frames;
            const int64_t run = std::min(got - i, (block + 1) * block_frames - frame);
            double power = 0;
            for (size_t c = 0; c < count; ++c) {
                // Channels are numbered from 1 and interleaved, so channel 2 of a stereo source
                // starts one sample in and moves on by width.
                const Sample* in = samples.data() + static_cast<size_t>(i) * width + static_cast<size_t>(channels[c] - 1);
                ChannelPart& channel = part.channels[c];
                // The peak carries on from the earlier runs; the other tallies start at zero and
                // are added to the channel's after the run.
                double sum = 0, squares = 0, peak = channel.peak;
                int64_t clipped = 0, unsound = 0, wide = 0;
                for (int64_t n = 0; n < run; ++n) {
                    const double x = static_cast<double>(in[static_cast<size_t>(n) * width]);
                    // A double that changes on its way through float, as 0.1 does and 0.5 does
                    // not, needs doubles. A NaN differs from itself and so counts here as well.
                    if constexpr (!std::is_same_v<Sample, float>) wide += static_cast<double>(static_cast<float>(x)) != x;
                    const double magnitude = std::fabs(x);
                    sum += x;
                    squares += x * x;
                    // A NaN fails the comparison and leaves the peak as it was; the unsound count
                    // is what reports it.
                    peak = magnitude > peak ? magnitude : peak;
                    clipped += magnitude >= full_scale;
                    unsound += !(magnitude <= sample_magnitude_max);  // NaN too
                }
                channel.peak = peak;
                channel.clipped += clipped;
                channel.unsound = channel.unsound || unsound > 0;
                channel.beyond_floats = channel.beyond_floats || wide > 0;
                // Indexed from the range's own first block, whereas block_power below is indexed
                // from the start of the recording.
                part.channel_sums[static_cast<size_t>(block - first_block) * count + c] += sum;
                power += squares;
            }
            block_power[static_cast<size_t>(block)] += power;
            i += run;
        }
        part.got += got;
        // A short read ends the range, after the frames it did give have been counted. This also
        // keeps a read of 0 frames from looping for ever.
        if (got < want) {
            part.failure = reader.error();
            break;
        }
    }
}

}  // namespace

// For example 1.0 gives 0 and 0.5 about -6.02. A negative argument is treated as 0.
double magnitude_dbfs(double magnitude) {
    if (magnitude <= 0) return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(magnitude);
}

RecordingSurvey survey_recording(const FrameSource& source, const std::vector<int>& channels, int64_t block_frames,
                                 unsigned threads) {
    RecordingSurvey survey;
    const RecordingInfo& info = source.info();
    // The divisions below need at least 1.
    block_frames = std::max<int64_t>(block_frames, 1);
    survey.block_frames = block_frames;
    // Refused before any arithmetic: rounding this count up to whole blocks would overflow.
    if (info.frames == std::numeric_limits<int64_t>::max()) {
        survey.error = info.path + ": libsndfile cannot tell its length (a stream): the analysis reads a recording "
                                   "more than once, so it must be a file of known length";
        return survey;
    }
    const int64_t frames = std::max<int64_t>(info.frames, 0);
    const int64_t blocks = (frames + block_frames - 1) / block_frames;
    // Ranges of whole blocks.
    const int64_t range_blocks = std::max<int64_t>(1, (range_frames_min + block_frames - 1) / block_frames);
    // With blocks of 1000 frames a range is 263 blocks, the fewest that reach 262144 frames;
    // 1,000,000 frames then make 4 ranges, the last of 211,000. An empty recording still gets one
    // range, which wants 0 frames.
    const int64_t ranges = std::max<int64_t>(1, (blocks + range_blocks - 1) / range_blocks);
    std::vector<RangePart> parts(static_cast<size_t>(ranges));
    for (int64_t r = 0; r < ranges; ++r) {
        parts[static_cast<size_t>(r)].first = r * range_blocks * block_frames;
        parts[static_cast<size_t>(r)].wanted =
            std::max<int64_t>(0, std::min(frames, (r + 1) * range_blocks * block_frames) - r * range_blocks * block_frames);
    }
    // Sized before the threads start, because they write into it and it must not move under them.
    survey.block_power.assign(static_cast<size_t>(blocks), 0.0);
    const unsigned used = work_threads(threads, static_cast<size_t>(ranges));
    run_items(used, static_cast<size_t>(ranges), [&](size_t r, unsigned) {
        if (source.floats())
            survey_range<float>(source, channels, block_frames, parts[r], survey.block_power);
        else
            survey_range<double>(source, channels, block_frames, parts[r], survey.block_power);
    });

    // Where the data ends: the first range that came short.
    survey.frames = frames;
    // Later ranges may have been read in full, but data behind a gap is dropped. If the range
    // starting at 263,000 gave 5400 frames, the survey ends at frame 268,400. A range skipped
    // because the source was stopped counts as short too, so a stopped survey can look like a
    // damaged recording.
    for (const RangePart& part : parts) {
        if (part.got < part.wanted) {
            survey.frames = part.first + part.got;
            survey.read_failure = part.failure;
            break;
        }
    }
    survey.damaged = survey.frames < frames || info.frames_promised > info.frames || !survey.read_failure.empty();
    const int64_t kept_blocks = (survey.frames + block_frames - 1) / block_frames;
    survey.block_power.resize(static_cast<size_t>(kept_blocks));
    const size_t count = channels.size();
    for (size_t b = 0; b < survey.block_power.size(); ++b) {
        // Turns energy into a mean square over the frames really present: with 268,400 frames in
        // blocks of 1000, block 268 is divided by 400 frames, not 1000.
        const int64_t length = std::min<int64_t>(block_frames, survey.frames - static_cast<int64_t>(b) * block_frames);
        survey.block_power[b] /= static_cast<double>(length) * static_cast<double>(count);
    }
    for (size_t c = 0; c < count; ++c) {
        ChannelSurvey channel;
        channel.channel = channels[c];
        double sum = 0;
        bool unsound = false;
        for (const RangePart& part : parts) {
            // Ranges that start at or after the end would bring in samples the survey has dropped.
            // An empty recording stops here at once and keeps the default figures.
            if (part.first >= survey.frames || part.channels.empty()) break;
            channel.peak = std::max(channel.peak, part.channels[c].peak);
            channel.clipped += part.channels[c].clipped;
            unsound = unsound || part.channels[c].unsound;
            channel.exact_in_floats = channel.exact_in_floats && !part.channels[c].beyond_floats;
            // Blocks that a short range never reached hold 0 and do not disturb the sum.
            const size_t part_blocks = part.channel_sums.size() / count;
            for (size_t b = 0; b < part_blocks; ++b) sum += part.channel_sums[b * count + c];
        }
        // The first such channel is the one named; the other figures are still filled in.
        if (unsound && survey.error.empty())
            survey.error = info.path + ": channel " + std::to_string(channels[c]) +
                           " holds samples that are not finite numbers, or average beyond 1e30";
        channel.mean = survey.frames > 0 ? sum / static_cast<double>(survey.frames) : 0;
        survey.channels.push_back(channel);
    }
    return survey;
}
