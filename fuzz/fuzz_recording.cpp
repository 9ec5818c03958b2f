// Fuzzes analyze's reading of a recording: the bytes are a sound file
// (a WAV, AIFF, FLAC or whatever libsndfile makes of them), written to a
// file of its own and analysed against a small plan, two tones on bins 5
// and 17 of 256 points at 48 kHz, on one thread.  Whatever the bytes, the
// analysis gives a report or one message: a report holds at least two
// periods, a test inside the recording, parts left out in order, and
// figures that are numbers (or NaN where none is defined), never a crash,
// a hang or a read past what the file holds.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/plan_analysis.h"

namespace {

// One file a process, written afresh for every input.
const std::string& scratch_path() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/fuzz_recording_" +
               std::to_string(getpid()) + ".snd";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratch_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;

    AnalyzeRequest request;
    request.plan.points = 256;
    request.plan.run.sample_rate = 48000;
    request.plan.run.harmonic_order = 3;
    request.plan.run.im_order = 3;
    request.plan.mixing = Mixing::all;
    request.plan.fold = true;
    request.tones = {5 * 48000.0L / 256, 17 * 48000.0L / 256};
    request.recording = path;
    request.channel = 0;
    request.threads = 1;
    const AnalysisReport report = analyze_recorded_test(request);
    std::remove(path.c_str());
    if (report.fault == AnalysisFault::bad_input || report.fault == AnalysisFault::refused) {
        if (report.error.empty()) std::abort();
        return 0;
    }
    if (report.periods < 2 || report.channels.empty() || report.test.periods != report.periods) std::abort();
    if (!(report.test.start_s >= 0) || !(report.test.end_s > report.test.start_s)) std::abort();
    double last = 0;
    for (const DroppedPart& part : report.test.dropped) {
        if (!(part.start_s >= last - 1e-9) || !(part.end_s >= part.start_s) || part.reason.empty()) std::abort();
        last = part.end_s;
    }
    for (const ChannelReport& channel : report.channels) {
        if (channel.average.size() != 256 || channel.noise_power.size() != 129) std::abort();
        for (double p : channel.noise_power)
            if (!(p >= 0) || !std::isfinite(p)) std::abort();
        for (const MeasuredTone& tone : channel.tones)
            if (std::isnan(tone.level_dbfs)) std::abort();
        if (channel.checks.clipped_samples < 0 || !(channel.checks.tone_power_share >= 0.5)) std::abort();
    }
    return 0;
}
