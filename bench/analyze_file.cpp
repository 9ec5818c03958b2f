// The analysis of one recording as a whole process, for the bench to time:
//
//   tonebins_analyze_file FILE POINTS [BIN...]
//
// averages every channel of FILE after a skip of one period, at POINTS
// points, with BIN... (at POINTS) as the plan's bins, and prints one line
// for the recording and one for each channel.  Status 0, or 1 with the
// error on standard error, or 3 when the file was damaged.  Bench only.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/recording_analysis.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tonebins_analyze_file FILE POINTS [BIN...]\n");
        return 2;
    }
    AnalysisSettings settings;
    settings.average.points = std::strtoull(argv[2], nullptr, 10);
    settings.average.skip_frames = static_cast<int64_t>(settings.average.points);
    for (int i = 3; i < argc; ++i) settings.occupied.push_back(std::strtoll(argv[i], nullptr, 10));
    const RecordingAnalysis analysis = analyze_recording(argv[1], settings);
    if (!analysis.error.empty()) {
        std::fprintf(stderr, "%s\n", analysis.error.c_str());
        return 1;
    }
    const CoherentAverage& average = analysis.average;
    std::printf("%s: %s, %d Hz, %lld frames; %lld periods of %zu averaged, %lld frames of tail\n",
                average.recording.path.c_str(), average.recording.format.c_str(), average.recording.rate,
                static_cast<long long>(average.recording.frames),
                static_cast<long long>(average.periods_averaged), average.points,
                static_cast<long long>(average.tail_frames));
    for (const ChannelAnalysis& channel : analysis.channels) {
        const double tones = channel.spectrum.power_sum(settings.occupied);
        std::printf(
            "  channel %d: tones %.2f dBFS in all, floor %.2f dBFS a bin (95 %%: %.2f), band %.2f dBFS "
            "over %zu bins, %zu unexpected spurs\n",
            channel.channel, power_dbfs(tones), channel.noise.noise_floor_dbfs, channel.noise.noise_p95_dbfs,
            channel.noise.noise_band_dbfs, channel.noise.noise_bins, channel.spurs.spurs.size());
    }
    if (average.damage.found) {
        std::fprintf(stderr, "%s\n", damage_message(average).c_str());
        return 3;
    }
    return 0;
}
