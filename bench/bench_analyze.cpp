// The analysis of a long recording against the floors of reading it, as
// whole processes side by side in one run.  Figures only; nothing here is
// a test.
//
//   tonebins_bench_analyze [--rounds N] [--quick] [--analyze PROGRAM] [--plan PROGRAM]
//
// Writes, once, into a temporary folder removed at the end, two 10-minute
// stereo 32-bit float WAV files at 96 kHz (1 minute with --quick) of a
// 31-tone multitone on both channels, every tone on a bin of a 65536-point
// FFT, with white noise at -80 dBFS: one recorded on the plan's clock, one
// by a recorder whose clock runs 50 ppm fast (its tones' phases taken at
// the drifted instants), which the analysis finds and follows by
// resampling.  Then, N rounds each (5 by default), in turn, from the page
// cache (a first round warms it and is not counted):
//
//   cat FILE > /dev/null                   the reading floor of every thread
//   sox FILE -n stat                       a tool that reads every sample
//   tonebins_analyze_floor FILE 65536      the floor of one thread: floats read,
//                                          the coherent average, one FFT
//   the analysis, every thread             tonebins_analyze_file (the library's one
//                                          call, as tonebins-plan analyze makes it)
//   the analysis, one thread               the same with TONEBINS_THREADS=1
//   tonebins-plan analyze                  the command, every thread, --max-rows 1
//
// and prints the medians, each process's peak memory (its ru_maxrss), and
// the ratios the goals name: every thread against cat, one thread against
// the floor program, the analysis against sox.  sox is looked for on
// PATH; without it its row is left out.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "child_process.h"

namespace {

constexpr int rate = 96000;
constexpr size_t points = 65536;
constexpr double drift_ppm = 50;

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

// Runs the words, output thrown away, with TONEBINS_THREADS set to threads
// (unset for none), and gives its wall time and peak memory.  A run that
// fails ends the bench.
Measure run(const std::vector<std::string>& words, const char* threads = nullptr) {
    ChildProcess process;
    process.words = words;
    process.keep_errors = false;
    process.threads = threads;
    const ChildRun child = run_child(process);
    if (!child.ran) fail(words[0] + " " + words[1] + " failed");
    return {child.seconds, child.peak_kb};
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

// 31 tones at the bins of 65536 points nearest to log-spaced targets from
// 20 Hz to 20 kHz.
std::vector<int64_t> tone_bins() {
    std::vector<int64_t> bins;
    const double width = static_cast<double>(rate) / points;
    for (int i = 0; i < 31; ++i) {
        const int64_t bin = std::llround(20 * std::pow(1000.0, i / 30.0) / width);
        if (bins.empty() || bin > bins.back()) bins.push_back(bin);
    }
    return bins;
}

// Frames first .. first + count - 1 of both channels, interleaved, the
// tones' phases taken at the recorder's instants (drift in ppm): each
// tone by a rotating phasor, set afresh from its angle every 4096 frames.
void synthesize(int64_t first, int64_t count, double drift, std::vector<float>& out) {
    static const std::vector<int64_t> bins = tone_bins();
    const double two_pi = 6.283185307179586;
    const double step = 1 / (1 + drift * 1e-6);  // plan samples a frame
    std::mt19937_64 engine(static_cast<uint64_t>(first) * 2 + 1);
    std::normal_distribution<double> noise(0.0, 1e-4);
    out.assign(static_cast<size_t>(count) * 2, 0.0f);
    std::vector<double> sums(static_cast<size_t>(count) * 2, 0.0);
    for (size_t b = 0; b < bins.size(); ++b) {
        const double turn = static_cast<double>(bins[b]) * step / points;
        const std::complex<double> rotate = std::polar(1.0, two_pi * (turn - std::floor(turn)));
        std::complex<double> left, right;
        for (int64_t i = 0; i < count; ++i) {
            if (i % 4096 == 0) {
                const long double u = static_cast<long double>(first + i) * step;
                const long double turns = static_cast<long double>(bins[b]) * u / points;
                const double angle = static_cast<double>(two_pi * (turns - std::floor(turns)));
                left = std::polar(0.03, angle + 0.7 * static_cast<double>(b));
                right = std::polar(0.03, angle + 1.3 * static_cast<double>(b * b));
            }
            sums[static_cast<size_t>(i) * 2] += left.real();
            sums[static_cast<size_t>(i) * 2 + 1] += right.real();
            left *= rotate;
            right *= rotate;
        }
    }
    for (size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<float>(sums[i] + noise(engine));
}

void write_recording(const std::string& path, double minutes, double drift) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) fail(path + ": " + sf_strerror(nullptr));
    const int64_t frames = static_cast<int64_t>(minutes * 60 * rate);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const int64_t chunk = int64_t{1} << 18;
    std::vector<std::vector<float>> blocks(threads);
    for (int64_t done = 0; done < frames;) {
        std::vector<std::thread> workers;
        std::vector<int64_t> starts;
        for (unsigned t = 0; t < threads && done + static_cast<int64_t>(t) * chunk < frames; ++t) {
            const int64_t start = done + static_cast<int64_t>(t) * chunk;
            starts.push_back(start);
            workers.emplace_back(synthesize, start, std::min(chunk, frames - start), drift, std::ref(blocks[t]));
        }
        for (std::thread& worker : workers) worker.join();
        for (size_t t = 0; t < starts.size(); ++t) {
            const sf_count_t count = static_cast<sf_count_t>(blocks[t].size() / 2);
            if (sf_writef_float(file, blocks[t].data(), count) != count) fail(path + ": " + sf_strerror(file));
            done += count;
        }
    }
    if (sf_close(file) != 0) fail(path + ": cannot be closed");
}

struct Row {
    std::string name;
    std::vector<std::string> words;
    const char* threads;
    std::vector<double> seconds;
    long peak_kb = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // A child's peak memory counts the bench's own until it execs: the
    // bench gives its large blocks back as it frees them.
    keep_large_blocks_mapped();
    int rounds = 5;
    bool quick = false;
    std::string program = TONEBINS_ANALYZE_FILE;
    std::string floor_program = TONEBINS_ANALYZE_FLOOR;
    std::string plan_program = TONEBINS_PLAN_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (word == "--analyze" && i + 1 < argc)
            program = argv[++i];
        else if (word == "--plan" && i + 1 < argc)
            plan_program = argv[++i];
        else if (word == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: tonebins_bench_analyze [--rounds N] [--quick] [--analyze PROGRAM] "
                                 "[--plan PROGRAM]\n");
            return 2;
        }
    }
    const std::string sox = on_path("sox");
    const std::string cat = on_path("cat");
    std::printf("%u processors; sox: %s\n", std::thread::hardware_concurrency(), sox.empty() ? "not on PATH" : sox.c_str());

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tonebins-bench-analyze.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder from " + pattern);
    folder = pattern;
    const double minutes = quick ? 1 : 10;
    const std::string in_step = folder + "/in-step.wav", drifted = folder + "/drifted.wav";
    for (const auto& [path, drift] : {std::pair<std::string, double>{in_step, 0.0}, {drifted, drift_ppm}}) {
        const auto start = std::chrono::steady_clock::now();
        write_recording(path, minutes, drift);
        struct stat status {};
        stat(path.c_str(), &status);
        std::printf("wrote %s: %.0f MB in %.1f s\n", path.c_str(), static_cast<double>(status.st_size) / 1e6,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The plan, for the command.
    const std::string plan = folder + "/plan.daf";
    {
        FILE* out = std::fopen(plan.c_str(), "w");
        if (out == nullptr) fail(plan + ": cannot be written");
        std::fprintf(out, "31 tones [tonebins-plan: rate=96000 points=65536 guard=0 start=2 harmonics=3 "
                          "odd-harmonics=0 im=2 mixing=all three-tone=no fold=yes odd-bins=no]\n");
        for (int64_t bin : tone_bins()) std::fprintf(out, "%.17g\n", static_cast<double>(bin) * rate / points);
        std::fclose(out);
    }
    const auto analysis = [&](const std::string& file) {
        std::vector<std::string> words{program, file, std::to_string(points), std::to_string(rate)};
        for (int64_t bin : tone_bins()) words.push_back(std::to_string(bin));
        return words;
    };
    // What the analysis finds, once, shown.
    for (const std::string& file : {in_step, drifted}) {
        std::string command;
        for (const std::string& word : analysis(file)) command += "'" + word + "' ";
        std::fflush(nullptr);
        if (std::system(command.c_str()) != 0) fail("the analysis failed");
    }

    for (const std::string& file : {in_step, drifted}) {
        std::vector<Row> rows;
        rows.push_back({"cat FILE > /dev/null", {cat, file}, nullptr, {}});
        if (!sox.empty()) rows.push_back({"sox FILE -n stat", {sox, file, "-n", "stat"}, nullptr, {}});
        rows.push_back({"floor program, one thread", {floor_program, file, std::to_string(points)}, nullptr, {}});
        rows.push_back({"analysis, every thread", analysis(file), nullptr, {}});
        rows.push_back({"analysis, one thread", analysis(file), "1", {}});
        rows.push_back({"tonebins-plan analyze, every thread",
                        {plan_program, "analyze", "--channel", "all", "--max-rows", "1", file, plan},
                        nullptr,
                        {}});
        for (Row& row : rows) run(row.words, row.threads);  // the page cache, and the programs, warm
        for (int round = 0; round < rounds; ++round)
            for (Row& row : rows) {
                const Measure m = run(row.words, row.threads);
                row.seconds.push_back(m.seconds);
                row.peak_kb = std::max(row.peak_kb, m.peak_kb);
            }
        std::printf("\n%s: %.0f minutes, 96 kHz, stereo float, 65536 points, %d rounds: medians\n",
                    file == drifted ? "recorded 50 ppm fast (followed)" : "recorded on the plan's clock", minutes,
                    rounds);
        for (const Row& row : rows)
            std::printf("  %-38s %8.3f s  peak %7.1f MB\n", row.name.c_str(), median(row.seconds),
                        static_cast<double>(row.peak_kb) / 1024);
        const auto at = [&](const std::string& name) {
            for (const Row& row : rows)
                if (row.name == name) return median(row.seconds);
            return 0.0;
        };
        std::printf("  every thread / cat %.2f (goal 1.5), one thread / floor %.2f (goal 1.3)",
                    at("analysis, every thread") / at("cat FILE > /dev/null"),
                    at("analysis, one thread") / at("floor program, one thread"));
        if (!sox.empty()) std::printf(", every thread / sox %.2f (goal 1.5)", at("analysis, every thread") / at("sox FILE -n stat"));
        std::printf("\n");
    }

    if (std::system(("rm -rf '" + folder + "'").c_str()) != 0) {
        std::fprintf(stderr, "tonebins_bench_analyze: cannot remove %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
