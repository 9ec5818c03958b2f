// analyze's report written as text, JSON and CSV, as whole processes side
// by side in one run: the cost of writing the rows beside the analysis
// itself.  Figures only; nothing here is a test.
//
//   tonebins_bench_report [--rounds N] [--plan PROGRAM] [--periods P]
//
// Writes, once, into a temporary folder removed at the end, a plan of 31
// tones log-spaced from 20 Hz to 20 kHz on the bins of a 65536-point FFT
// at 48 kHz (IM products of all tones to order 3, harmonics to 5, folded)
// and its signal, P periods (default 11) of 32-bit float, which stands in
// for the recording.  Then N rounds (default 7) of each run: the summary
// alone (--max-rows 0), the default text (the strongest 50), text with
// every component, JSON (every component) and CSV (every component);
// their medians, the bytes each writes, and JSON against text with every
// component, whose ratio the goal holds below 1.3.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "child_process.h"

namespace {

std::string folder;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tonebins_bench_report: %s\n", message.c_str());
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    std::exit(1);
}

// Runs the words with standard output to out, and gives the wall time.
double run(const std::vector<std::string>& words, const std::string& out) {
    ChildProcess process;
    process.words = words;
    process.output = out;
    process.keep_errors = false;
    // TONEBINS_THREADS as this process has it.
    process.threads = std::getenv("TONEBINS_THREADS");
    const ChildRun child = run_child(process);
    if (!child.ran) fail(words[0] + " failed: " + std::to_string(child.status));
    return child.seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long long size_of(const std::string& path) {
    struct stat about {};
    return stat(path.c_str(), &about) == 0 ? static_cast<long long>(about.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    int periods = 11;
    std::string plan = TONEBINS_PLAN_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (word == "--periods" && i + 1 < argc) {
            periods = std::max(2, std::atoi(argv[++i]));
        } else if (word == "--plan" && i + 1 < argc) {
            plan = argv[++i];
        } else {
            fail("usage: tonebins_bench_report [--rounds N] [--plan PROGRAM] [--periods P]");
        }
    }
    char pattern[] = "/tmp/tonebins-bench-report-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
    folder = pattern;
    const std::string daf = folder + "/t31.daf", wav = folder + "/t31.wav";
    {
        FILE* f = std::fopen(daf.c_str(), "w");
        if (f == nullptr) fail("cannot write " + daf);
        std::fprintf(f, "Thirty-one tones [tonebins-plan: rate=48000 points=65536 harmonics=5 im=3 mixing=all "
                        "fold=yes]\n");
        long previous = 0;
        for (int k = 0; k < 31; ++k) {
            const long bin = std::max(previous + 1, std::lround(28 * std::pow(27300.0 / 28, k / 30.0)));
            previous = bin;
            std::fprintf(f, "%.17g\n", static_cast<double>(bin) * 48000 / 65536);
        }
        std::fclose(f);
    }
    run({plan, "signal", daf, "-o", wav, "--periods", std::to_string(periods), "--phases", "random", "--bits", "32f"},
        "/dev/null");
    struct Row {
        const char* name;
        std::vector<std::string> words;
        double seconds = 0;
        long long bytes = 0;
    };
    std::vector<Row> rows = {
        {"summary alone (--max-rows 0)", {"--max-rows", "0"}},
        {"text, the strongest 50", {}},
        {"text, every component", {"--max-rows", "100000000"}},
        {"JSON, every component", {"--format", "json"}},
        {"CSV, every component", {"--format", "csv"}},
    };
    for (Row& row : rows) {
        std::vector<double> times;
        const std::string out = folder + "/out";
        for (int r = 0; r < rounds; ++r) {
            std::vector<std::string> words{plan, "analyze"};
            words.insert(words.end(), row.words.begin(), row.words.end());
            words.push_back(wav);
            words.push_back(daf);
            times.push_back(run(words, out));
        }
        row.seconds = median(times);
        row.bytes = size_of(out);
    }
    std::printf("analyze of 31 tones on 65536 points, %d periods, median of %d rounds\n", periods, rounds);
    std::printf("%-32s %10s %12s\n", "report", "seconds", "bytes");
    for (const Row& row : rows) std::printf("%-32s %10.3f %12lld\n", row.name, row.seconds, row.bytes);
    std::printf("JSON against text, every component: %.2f (goal: below 1.3)\n", rows[3].seconds / rows[2].seconds);
    std::printf("writing every component as JSON takes %.3f s beyond the summary\n", rows[3].seconds - rows[0].seconds);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
