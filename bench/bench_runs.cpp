// The built tonebins against an earlier build, as whole processes side by
// side: each case runs the earlier build on every thread and on one
// (TONEBINS_THREADS=1, which a build from before the threads ignores),
// then this one on one thread and on every thread, in turn, a few rounds,
// and prints the median wall times, their ratios (one thread against one
// thread, every thread against every thread), the peak memory and, for the
// runs that count billions, the time per counted component; then the same
// ratios of the processor time that the runs took.  On a machine that
// others share, the processor time of one thread wanders least.  The .dad files
// of the builds must be identical; the bench says so.  TONEBINS_LANES, when
// set, reaches both builds (a build from before it ignores it).  Figures
// only; nothing here is a test.
//
//   tonebins_bench_runs --baseline OLD/tonebins [--rounds N] [--quick]
//   tonebins_bench_runs --scaling [--rounds N] [--threads 1,2,4,...]
//
// --quick leaves out the case of 5.5 billion components, which takes the
// earlier build half a minute a run, and the scaling below.
//
// The scaling: this build's case (c) on one thread and on every thread (or
// on the counts --threads names), side by side with the machine's own
// parallel loop (tonebins_parallel_loop: the same compute-bound work shared
// among as many threads, in integer steps, in AVX2 and in AVX-512 fused
// multiply-adds) on the same counts, in turn, in the same rounds: each
// one's speed-up over its own one thread, and tonebins' speed-up as a share
// of each loop's.  The loops' work is set so that one thread of each takes
// about as long as tonebins on one.  The speed-ups and shares of single
// rounds (the median, least and most) give the spread, the load average
// before and after says how busy the machine was.  --scaling runs this part alone, with no earlier build.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "child_process.h"

namespace {

struct Measure {
    double seconds;
    double processor_seconds;  // user and system, of every thread
    long peak_kb;
};

bool remove_folder(const std::string& folder) {
    const std::string command = "rm -rf '" + folder + "'";
    return std::system(command.c_str()) == 0;
}

// Runs program with words in folder, its output thrown away, and gives its
// wall time, its processor time and peak memory.  A run that fails ends the bench: its time
// would be no figure.
Measure run(const std::string& program, const std::vector<std::string>& words,
            const std::string& folder, const char* threads) {
    ChildProcess process;
    process.words = {program};
    process.words.insert(process.words.end(), words.begin(), words.end());
    process.threads = threads;
    process.folder = folder;
    const ChildRun child = run_child(process);
    if (!child.ran) {
        std::fprintf(stderr, "tonebins_bench_runs: %s failed\n", program.c_str());
        remove_folder(folder);
        std::exit(1);
    }
    return {child.seconds, child.cpu_seconds, child.peak_kb};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The components a .dad table holds: the sum of its two count columns.
double counted(const std::string& path) {
    std::istringstream table(read(path));
    std::string line;
    std::getline(table, line);
    double total = 0;
    while (std::getline(table, line)) {
        double centre = 0, harmonics = 0, products = 0;
        if (std::sscanf(line.c_str(), "%lf, %lf, %lf", &centre, &harmonics, &products) == 3)
            total += harmonics + products;
    }
    return total;
}

struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> options;
    bool slow;
};

// Whether program runs with words to a zero status, its output thrown
// away.
bool runs(const std::string& program, const std::vector<std::string>& words) {
    ChildProcess process;
    process.words = {program};
    process.words.insert(process.words.end(), words.begin(), words.end());
    // TONEBINS_THREADS as this process has it.
    process.threads = std::getenv("TONEBINS_THREADS");
    return run_child(process).ran;
}

std::string load_average() {
    std::string text = read("/proc/loadavg");
    return text.substr(0, text.find(' '));
}

std::vector<unsigned> thread_counts(const std::string& list) {
    std::vector<unsigned> counts;
    std::stringstream words(list);
    for (std::string word; std::getline(words, word, ',');)
        if (std::atoi(word.c_str()) > 0) counts.push_back(static_cast<unsigned>(std::atoi(word.c_str())));
    return counts;
}

// The scaling part: see the top of the file.
void scaling(const std::string& built, const std::string& loop, const std::string& folder,
             int rounds, std::vector<unsigned> counts) {
    if (counts.empty()) counts = {1, std::max(1u, std::thread::hardware_concurrency())};
    if (counts.front() != 1) counts.insert(counts.begin(), 1);
    const std::vector<std::string> case_c{"/I65535", "log", "scaling"};
    std::vector<std::string> kinds;
    for (const char* kind : {"spin", "fma256", "fma512"})
        if (runs(loop, {kind, "1", "1000"})) kinds.push_back(kind);
    std::printf("\nscaling of (c) against the machine's own loop, %d rounds, load average %s before\n",
                rounds, load_average().c_str());
    // Each loop's work for about the time of tonebins on one thread.
    const double alone = run(built, case_c, folder, "1").seconds;
    std::vector<long> work;
    for (const std::string& kind : kinds) {
        const long trial = 200000000;
        const double seconds = run(loop, {kind, "1", std::to_string(trial)}, folder, nullptr).seconds;
        work.push_back(static_cast<long>(static_cast<double>(trial) * alone / seconds));
    }
    // [program][count][round]: program 0 is tonebins, then the loops.
    const size_t programs = kinds.size() + 1;
    std::vector<std::vector<std::vector<double>>> wall(
        programs, std::vector<std::vector<double>>(counts.size())),
        processor = wall;
    for (int round = 0; round < rounds; ++round)
        for (size_t c = 0; c < counts.size(); ++c) {
            const std::string threads = std::to_string(counts[c]);
            Measure m = run(built, case_c, folder, threads.c_str());
            wall[0][c].push_back(m.seconds);
            processor[0][c].push_back(m.processor_seconds);
            for (size_t k = 0; k < kinds.size(); ++k) {
                m = run(loop, {kinds[k], threads, std::to_string(work[k])}, folder, nullptr);
                wall[k + 1][c].push_back(m.seconds);
                processor[k + 1][c].push_back(m.processor_seconds);
            }
        }
    std::printf("%7s %10s %8s", "threads", "tonebins", "x");
    for (const std::string& kind : kinds) std::printf(" %10s %8s", kind.c_str(), "x");
    for (const std::string& kind : kinds) std::printf(" %13s", ("share of " + kind).c_str());
    std::printf("\n");
    for (size_t c = 0; c < counts.size(); ++c) {
        std::printf("%7u", counts[c]);
        std::vector<double> speed(programs);
        for (size_t p = 0; p < programs; ++p) {
            speed[p] = median(wall[p][0]) / median(wall[p][c]);
            std::printf(" %9.3fs %7.2fx", median(wall[p][c]), speed[p]);
        }
        for (size_t k = 0; k < kinds.size(); ++k) std::printf(" %13.3f", speed[0] / speed[k + 1]);
        std::printf("\n");
    }
    // The spread, on the most threads: each round's speed-ups and shares,
    // their median, least and most.
    const size_t last = counts.size() - 1;
    const auto spread = [](std::vector<double> values, const char* format) {
        std::sort(values.begin(), values.end());
        std::printf(format, median(values), values.front(), values.back());
    };
    std::printf("%7s", "rounds");
    for (size_t p = 0; p < programs; ++p) {
        std::vector<double> speeds;
        for (int round = 0; round < rounds; ++round) speeds.push_back(wall[p][0][round] / wall[p][last][round]);
        spread(speeds, " %5.2f %5.2f-%-5.2f");
    }
    for (size_t k = 0; k < kinds.size(); ++k) {
        std::vector<double> shares;
        for (int round = 0; round < rounds; ++round)
            shares.push_back((wall[0][0][round] / wall[0][last][round]) /
                             (wall[k + 1][0][round] / wall[k + 1][last][round]));
        spread(shares, " %5.3f %5.3f-%-5.3f");
    }
    std::printf("\n%7s", "cpu");
    // The processor time of all threads against one thread's.
    for (size_t p = 0; p < programs; ++p)
        std::printf(" %9.3fs %7.2fx", median(processor[p][last]),
                    median(processor[p][last]) / median(processor[p][0]));
    std::printf("\nload average %s after\n", load_average().c_str());
    if (read(folder + "/scaling.dad").empty()) std::printf("(c) wrote no table\n");
}

void write_tones(const std::string& path, const char* header, const std::vector<double>& tones) {
    std::ofstream out(path);
    out << header << "\n";
    char line[64];
    for (double tone : tones) {
        std::snprintf(line, sizeof line, "%.17g\n", tone);
        out << line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string baseline;
    std::string built = TONEBINS_BUILT;
    std::string nothing = TONEBINS_DO_NOTHING;
    std::string loop = TONEBINS_PARALLEL_LOOP;
    int rounds = 5;
    bool quick = false;
    bool scaling_alone = false;
    std::string counts;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--baseline" && i + 1 < argc) baseline = argv[++i];
        else if (word == "--built" && i + 1 < argc) built = argv[++i];
        else if (word == "--do-nothing" && i + 1 < argc) nothing = argv[++i];
        else if (word == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (word == "--quick") quick = true;
        else if (word == "--scaling") scaling_alone = true;
        else if (word == "--threads" && i + 1 < argc) counts = argv[++i];
    }
    if (baseline.empty() && !scaling_alone) {
        std::fprintf(stderr, "usage: tonebins_bench_runs --baseline OLD/tonebins [--built NEW] "
                             "[--rounds N] [--quick]\n"
                             "       tonebins_bench_runs --scaling [--built NEW] [--rounds N] "
                             "[--threads 1,2,4,...]\n");
        return 2;
    }
    char folder_pattern[] = "/tmp/tonebins-bench.XXXXXX";
    const std::string folder = mkdtemp(folder_pattern);
    std::vector<double> spaced, logarithmic;
    for (int i = 0; i < 50; ++i) spaced.push_back(1000 + 397 * i);
    for (int i = 0; i < 50; ++i) logarithmic.push_back(20 * std::pow(1000.0, i / 49.0));
    write_tones(folder + "/spaced.daf", "50 tones 1000 + 397 i Hz", spaced);
    write_tones(folder + "/log.daf", "50 tones 20 Hz to 20 kHz, log-spaced", logarithmic);
    const std::string examples = std::string(TONEBINS_EXAMPLES) + "/multitone.daf";
    std::ofstream(folder + "/multitone.daf") << read(examples);

    const auto absolute = [](std::string path) {
        char resolved[4096];
        return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    };
    built = absolute(built);
    nothing = absolute(nothing);
    loop = absolute(loop);
    if (scaling_alone) {
        scaling(built, loop, folder, rounds, thread_counts(counts));
        return remove_folder(folder) ? 0 : 1;
    }
    baseline = absolute(baseline);

    const Case cases[] = {
        {"(a) 50 tones 1000 + 397 i, /I2000", "spaced", {"/I2000"}, false},
        {"(b) the same, /D65535 /I65535", "spaced", {"/D65535", "/I65535"}, false},
        {"(c) 50 log-spaced tones, /I65535", "log", {"/I65535"}, true},
        {"(d) examples/multitone, defaults", "multitone", {}, false},
    };
    std::printf("%-36s %10s %10s %10s %10s %8s %8s %9s %9s  %s\n", "case", "earlier",
                "earlier 1", "1 thread", "threads", "x 1", "x all", "peak KB", "ns each",
                "tables");
    for (const Case& c : cases) {
        if (c.slow && quick) continue;
        const int n = c.slow ? std::min(rounds, 3) : rounds;
        // Wall and processor times of the four runs of each round.
        std::vector<double> earlier, earlier_one, one, all;
        std::vector<double> earlier_cpu, earlier_one_cpu, one_cpu, all_cpu;
        long peak = 0;
        for (int round = 0; round < n; ++round) {
            std::vector<std::string> words = c.options;
            words.push_back(c.file);
            const auto time = [&](const std::string& program, const char* output, const char* threads,
                                  std::vector<double>& wall, std::vector<double>& processor) {
                words.back() = output;
                const Measure measure = run(program, words, folder, threads);
                wall.push_back(measure.seconds);
                processor.push_back(measure.processor_seconds);
                return measure.peak_kb;
            };
            words.push_back("");
            time(baseline, "old", nullptr, earlier, earlier_cpu);
            time(baseline, "old_one", "1", earlier_one, earlier_one_cpu);
            peak = std::max(peak, time(built, "one", "1", one, one_cpu));
            peak = std::max(peak, time(built, "all", nullptr, all, all_cpu));
        }
        const std::string old_table = read(folder + "/old.dad");
        const bool same = old_table == read(folder + "/old_one.dad") &&
                          old_table == read(folder + "/one.dad") &&
                          old_table == read(folder + "/all.dad");
        const double components = counted(folder + "/one.dad");
        std::printf("%-36s %9.4fs %9.4fs %9.4fs %9.4fs %7.3fx %7.3fx %9ld %9.2f  %s\n", c.name,
                    median(earlier), median(earlier_one), median(one), median(all),
                    median(earlier_one) / median(one), median(earlier) / median(all), peak,
                    median(one) / components * 1e9, same ? "identical" : "DIFFER");
        std::printf("%-36s %9.4fs %9.4fs %9.4fs %9.4fs %7.3fx %7.3fx\n", "    processor time",
                    median(earlier_cpu), median(earlier_one_cpu), median(one_cpu), median(all_cpu),
                    median(earlier_one_cpu) / median(one_cpu), median(earlier_cpu) / median(all_cpu));
    }
    std::vector<double> idle, defaults;
    for (int round = 0; round < 21; ++round) {
        idle.push_back(run(nothing, {}, folder, nullptr).seconds);
        defaults.push_back(run(built, {"multitone", "d"}, folder, nullptr).seconds);
    }
    std::printf("(d) against a static program that does nothing: %.4fs and %.4fs, %.2fx\n",
                median(defaults), median(idle), median(defaults) / median(idle));
    if (!quick) scaling(built, loop, folder, rounds, thread_counts(counts));
    return remove_folder(folder) ? 0 : 1;
}
