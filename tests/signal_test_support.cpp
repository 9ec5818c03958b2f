/*
 * Runs the signal command inside the test process, builds tone sets for it and reads sound files
 * back. A test can pick bins with log_bins, turn them into text with daf_of_bins, call signal_run
 * and check the result through read_sound and period_of. Failed checks in these helpers do not end
 * the test, so the caller goes on with what they return.
 */
#include "signal_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "plan/arguments.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/tone_files.h"
#include "platform/console.h"

// The working folder belongs to the whole process, so it is switched for the run and put back
// afterwards; relative paths in words resolve against folder.
RunResult signal_run(const std::string& folder, const std::vector<std::string>& words) {
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(chdir(folder.c_str()), 0);
    RunResult result{"", "", 0};
    const Captured captured = capture([&] {
        std::vector<std::string> all{"tonebins-plan", "signal"};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<const char*> argv;
        // The pointers lead into the strings of all, which must be complete before the first is
        // taken.
        for (const std::string& word : all) argv.push_back(word.c_str());
        ParsedArguments parsed = parse_arguments(static_cast<int>(argv.size()), argv.data());
        if (!parsed.arguments) {
            if (parsed.status != 0) {
                result.status = report_usage_error(parsed.error);
            } else {
                print_out(parsed.help);
            }
            return;
        }
        result.status = run_signal(*parsed.arguments);
    });
    EXPECT_EQ(chdir(here.c_str()), 0);
    result.out = captured.out;
    result.err = captured.err;
    return result;
}

std::string daf_of_bins(const std::vector<uint32_t>& bins, uint64_t points) {
    std::string text = "Test tones\n";
    for (uint32_t bin : bins)
        text += exact_decimal(static_cast<double>(static_cast<long double>(bin) * 48000.0L /
                                                  static_cast<long double>(points))) +
                "\n";
    return text;
}

// count must be at least 2, as the exponent divides by count - 1. Four tones at 16384 points aim
// at 20, 200, 2000 and 20000 Hz and give bins 7, 68, 683 and 6827.
std::vector<uint32_t> log_bins(int count, uint64_t points) {
    std::vector<uint32_t> bins;
    const double width = 48000.0 / static_cast<double>(points);
    for (int i = 0; i < count; ++i) {
        const double target = 20 * std::pow(1000.0, i / (count - 1.0));
        auto bin = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(target / width)));
        // At 256 points the same four targets round to 0, 1, 11 and 107; the floor lifts the first
        // to 1, and this step moves the second to 2.
        if (!bins.empty() && bin <= bins.back()) bin = bins.back() + 1;
        bins.push_back(bin);
    }
    return bins;
}

Sound read_sound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    const auto count = static_cast<size_t>(sound.info.frames * sound.info.channels);
    sound.samples.resize(count);
    EXPECT_EQ(sf_readf_double(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    // The first read left the position at the end, so the integer pass must rewind.
    sf_seek(file, 0, SEEK_SET);
    sound.codes.resize(count);
    EXPECT_EQ(sf_readf_int(file, sound.codes.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

std::vector<double> period_of(const Sound& sound, size_t points, size_t p, int channel) {
    std::vector<double> period(points);
    const auto channels = static_cast<size_t>(sound.info.channels);
    // With 2 channels and 4 points, period 1 of channel 1 starts at index (1 * 4 + 0) * 2 + 1 = 9.
    for (size_t n = 0; n < points; ++n)
        period[n] = sound.samples[(p * points + n) * channels + static_cast<size_t>(channel)];
    return period;
}

size_t files_in(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

double db(double ratio) { return 20 * std::log10(ratio); }
