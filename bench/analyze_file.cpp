// The analysis of one recording as a whole process, for the bench to time:
//
//   tonebins_analyze_file FILE POINTS RATE [--as-recorded] BIN...
//
// analyses every channel of FILE against a plan of tones on BIN... of
// POINTS points at RATE Hz (their harmonics to 3 and products to order 2
// as its components), through the library's one call, as tonebins-plan
// analyze does, on TONEBINS_THREADS threads; --as-recorded leaves the
// clock as recorded.  Prints one line for the test and the clock and one
// for each channel.  Status 0, 1 with the error on standard error, or 3
// for a refusal or a damaged file.  Bench only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/plan_analysis.h"
#include "core/converter/run_options.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
    keep_large_blocks_mapped();
    if (argc < 5) {
        std::fprintf(stderr, "usage: tonebins_analyze_file FILE POINTS RATE [--as-recorded] BIN...\n");
        return 2;
    }
    AnalyzeRequest request;
    request.recording = argv[1];
    request.plan.points = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    request.plan.run.sample_rate = std::strtold(argv[3], nullptr);
    request.plan.run.harmonic_order = 3;
    request.plan.run.im_order = 2;
    request.plan.mixing = Mixing::all;
    request.plan.fold = true;
    request.channel = 0;
    request.max_rows = 1;
    request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--as-recorded") == 0) {
            request.clock = ClockMode::as_recorded;
            continue;
        }
        request.tones.push_back(std::strtold(argv[i], nullptr) * request.plan.run.sample_rate / request.plan.points);
    }
    const AnalysisReport report = analyze_recorded_test(request);
    if (report.fault == AnalysisFault::bad_input) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 1;
    }
    if (report.fault == AnalysisFault::refused) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 3;
    }
    std::printf("%s: %s, %d Hz, %lld frames; %lld periods of %u from %.3f s to %.3f s; clock %+.4f ppm, %s\n",
                report.recording.path.c_str(), report.recording.format.c_str(), report.recording.rate,
                static_cast<long long>(report.recording.frames), static_cast<long long>(report.periods),
                request.plan.points, report.test.start_s, report.test.end_s, report.clock.ratio_ppm,
                report.clock.corrected ? "followed" : "as recorded");
    for (const ChannelReport& channel : report.channels)
        std::printf("  channel %d: tones %.2f dBFS on average, noise %.2f dBFS a bin (one period %.2f), residual in "
                    "%zu bins, %zu unexpected spurs\n",
                    channel.channel, channel.mean_tone_dbfs, channel.noise_left.floor_dbfs,
                    channel.noise_left.per_period_floor_dbfs, channel.residual.significant_bins,
                    channel.spurs.spurs.size());
    if (!report.damage.empty()) {
        std::fprintf(stderr, "%s\n", report.damage.c_str());
        return 3;
    }
    return 0;
}
