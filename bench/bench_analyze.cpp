// The analysis of a long recording against sox reading the same file, as
// whole processes side by side in one run.  Figures only; nothing here is
// a test.
//
//   tonebins_bench_analyze [--rounds N] [--analyze PROGRAM] [--quick]
//
// Writes, once, into a temporary folder removed at the end, 1-, 5- and
// 10-minute stereo 32-bit float WAV files at 96 kHz of a multitone (31
// tones on the left, a twin tone on the right, every tone on a bin of a
// 16384-point FFT, so periodic at every length timed) plus white noise at
// -80 dBFS.  Then, in turn, N rounds each: the analysis of both channels
// at 65536 points (tonebins_analyze_file, this build's) against
// `sox FILE -n stat`, which reads every sample and keeps a few running
// statistics; the medians, their ratio and the peak memory of each child
// (its ru_maxrss).  Then how the analysis grows with the length (1, 5, 10
// minutes) and with the FFT (16384, 65536, 1048576 points on 10 minutes).
// sox is looked for on PATH; without it the bench says so and times the
// analysis alone.  --quick writes and times the 1-minute file only.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = 96000;
constexpr size_t base_points = 16384;  // every tone sits on a bin of it

struct Measure {
    double seconds;
    long peak_kb;
};

std::string folder;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tonebins_bench_analyze: %s\n", message.c_str());
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    std::exit(1);
}

// Runs program with its words, output thrown away, and gives its wall time
// and peak memory.  A run that fails ends the bench.
Measure run(const std::vector<std::string>& words) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
            _exit(121);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(122);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        fail(words[0] + " " + words[1] + " failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        const std::string candidate = (end > begin ? list.substr(begin, end - begin) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return "";
}

// The tones' bins at base_points: 31 log-spaced from 20 Hz to 20 kHz on
// the left, 19 and 20 kHz on the right.
std::vector<int64_t> tone_bins(int channel) {
    std::vector<int64_t> bins;
    const double width = static_cast<double>(rate) / base_points;
    if (channel == 0) {
        for (int i = 0; i < 31; ++i) {
            const int64_t bin = std::llround(20 * std::pow(1000.0, i / 30.0) / width);
            if (bins.empty() || bin > bins.back()) bins.push_back(bin);
        }
    } else {
        bins = {std::llround(19000 / width), std::llround(20000 / width)};
    }
    return bins;
}

std::vector<double> period_of(const std::vector<int64_t>& bins, double amplitude) {
    std::vector<double> period(base_points, 0.0);
    const double two_pi = 6.283185307179586;
    for (size_t b = 0; b < bins.size(); ++b)
        for (size_t n = 0; n < base_points; ++n) {
            const size_t m = static_cast<size_t>(bins[b]) * n % base_points;
            period[n] += amplitude * std::cos(two_pi * static_cast<double>(m) / base_points +
                                              0.7 * static_cast<double>(b));
        }
    return period;
}

void write_recording(const std::string& path, double minutes) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) fail(path + ": " + sf_strerror(nullptr));
    const std::vector<double> left = period_of(tone_bins(0), 0.03);
    const std::vector<double> right = period_of(tone_bins(1), 0.4);
    std::mt19937_64 engine(1);
    std::normal_distribution<double> noise(0.0, 1e-4);
    const int64_t frames = static_cast<int64_t>(minutes * 60 * rate);
    std::vector<float> block(2 * 8192);
    for (int64_t done = 0; done < frames;) {
        const int64_t count = std::min<int64_t>(8192, frames - done);
        for (int64_t i = 0; i < count; ++i) {
            const size_t n = static_cast<size_t>(done + i) % base_points;
            block[2 * static_cast<size_t>(i)] = static_cast<float>(left[n] + noise(engine));
            block[2 * static_cast<size_t>(i) + 1] = static_cast<float>(right[n] + noise(engine));
        }
        if (sf_writef_float(file, block.data(), count) != count) fail(path + ": " + sf_strerror(file));
        done += count;
    }
    sf_write_sync(file);
    if (sf_error(file) != SF_ERR_NO_ERROR) fail(path + ": " + sf_strerror(file));
    if (sf_close(file) != 0) fail(path + ": cannot be closed");
}

std::vector<std::string> analysis_words(const std::string& program, const std::string& file, size_t points) {
    std::vector<std::string> words{program, file, std::to_string(points)};
    for (int channel = 0; channel < 2; ++channel)
        for (int64_t bin : tone_bins(channel))
            words.push_back(std::to_string(bin * static_cast<int64_t>(points / base_points)));
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    bool quick = false;
    std::string program = TONEBINS_ANALYZE_FILE;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (word == "--analyze" && i + 1 < argc)
            program = argv[++i];
        else if (word == "--quick")
            quick = true;
        else {
            std::fprintf(stderr,
                         "usage: tonebins_bench_analyze [--rounds N] [--analyze PROGRAM] [--quick]\n");
            return 2;
        }
    }
    const std::string sox = on_path("sox");
    if (sox.empty())
        std::printf("sox is not on PATH: the analysis is timed alone\n");
    else
        std::printf("sox: %s\n", sox.c_str());

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tonebins-bench-analyze.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder from " + pattern);
    folder = pattern;

    const std::vector<double> lengths = quick ? std::vector<double>{1} : std::vector<double>{1, 5, 10};
    std::vector<std::string> files;
    for (double minutes : lengths) {
        const auto start = std::chrono::steady_clock::now();
        files.push_back(folder + "/take-" + std::to_string(static_cast<int>(minutes)) + "min.wav");
        write_recording(files.back(), minutes);
        struct stat status {};
        stat(files.back().c_str(), &status);
        std::printf("wrote %s: %.0f MB in %.1f s\n", files.back().c_str(),
                    static_cast<double>(status.st_size) / 1e6,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const std::string longest = files.back();

    // What the analysis finds, once, shown.
    std::fflush(nullptr);
    const std::vector<std::string> shown = analysis_words(program, longest, 65536);
    std::string command;
    for (size_t i = 0; i < 3; ++i) command += "'" + shown[i] + "' ";
    for (size_t i = 3; i < shown.size(); ++i) command += shown[i] + " ";
    if (std::system(command.c_str()) != 0) fail("the analysis failed");

    // Side by side: a warm-up each, then rounds in turn.
    run(analysis_words(program, longest, 65536));
    if (!sox.empty()) run({sox, longest, "-n", "stat"});
    std::vector<double> ours, theirs;
    long our_peak = 0, their_peak = 0;
    for (int round = 0; round < rounds; ++round) {
        const Measure a = run(analysis_words(program, longest, 65536));
        ours.push_back(a.seconds);
        our_peak = std::max(our_peak, a.peak_kb);
        if (!sox.empty()) {
            const Measure s = run({sox, longest, "-n", "stat"});
            theirs.push_back(s.seconds);
            their_peak = std::max(their_peak, s.peak_kb);
        }
    }
    std::printf("\n%.0f minutes, 96 kHz, stereo float, %d rounds: medians\n", lengths.back(), rounds);
    std::printf("  analysis of both channels at 65536 points  %8.3f s  peak %6.1f MB\n", median(ours),
                static_cast<double>(our_peak) / 1024);
    if (!sox.empty()) {
        std::printf("  sox FILE -n stat                           %8.3f s  peak %6.1f MB\n", median(theirs),
                    static_cast<double>(their_peak) / 1024);
        std::printf("  analysis / sox                             %8.2f\n", median(ours) / median(theirs));
    }

    const int scaling_rounds = std::max(1, std::min(rounds, 3));
    std::printf("\n%-10s %10s %10s %10s %10s %10s\n", "minutes", "points", "analysis", "peak MB", "sox",
                "ratio");
    const auto row = [&](size_t f, size_t points) {
        std::vector<double> a, s;
        long peak = 0;
        for (int round = 0; round < scaling_rounds; ++round) {
            const Measure m = run(analysis_words(program, files[f], points));
            a.push_back(m.seconds);
            peak = std::max(peak, m.peak_kb);
            if (!sox.empty()) s.push_back(run({sox, files[f], "-n", "stat"}).seconds);
        }
        if (sox.empty())
            std::printf("%-10.0f %10zu %9.3fs %10.1f %10s %10s\n", lengths[f], points, median(a),
                        static_cast<double>(peak) / 1024, "-", "-");
        else
            std::printf("%-10.0f %10zu %9.3fs %10.1f %9.3fs %10.2f\n", lengths[f], points, median(a),
                        static_cast<double>(peak) / 1024, median(s), median(a) / median(s));
    };
    for (size_t f = 0; f < files.size(); ++f) row(f, 65536);
    for (size_t points : {size_t{16384}, size_t{1048576}}) row(files.size() - 1, points);

    if (std::system(("rm -rf '" + folder + "'").c_str()) != 0) {
        std::fprintf(stderr, "tonebins_bench_analyze: cannot remove %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
