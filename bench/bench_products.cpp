// tonebins-plan products against a program that writes the same bytes, as
// whole processes side by side in one run: the listing that held 14.6 GB
// to write its JSON (50 log-spaced tones, all mixing to order 5, 1048576
// points, --max-rows 3000000) in text, CSV and JSON, each to /dev/null,
// and `cat` of the listing's own bytes from a file just written, so from
// the page cache.  Prints the medians of a few rounds, the rates in MB/s
// (10^6 bytes a second), the ratio to cat, the peak memory of each child
// (its ru_maxrss), and whether the goals are met: text and CSV at 200
// MB/s or more, JSON at 100 MB/s, and under 256 MiB.  Figures only;
// nothing here is a test.
//
//   tonebins_bench_products [--rounds N] [--threads N] [--all] [--quick]
//
// --threads sets TONEBINS_THREADS for the listing (unset: every
// processor).  --all adds the whole listing (--max-rows 100000000, every
// one of its 40.7 million rows, 4.4 GB of text, 3 GB of CSV; the file cat
// reads is written to /tmp): the memory bound holds for any --max-rows.
// --quick takes text alone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "child_process.h"

namespace {

struct Measure {
    double seconds;
    long peak_kb;
};

std::string folder;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tonebins_bench_products: %s\n", message.c_str());
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    std::exit(1);
}

// Runs words[0] with the rest of words, its output into output, and gives
// its wall time and peak memory.  A run that fails ends the bench.
Measure run(const std::vector<std::string>& words, const std::string& output, const char* threads) {
    ChildProcess process;
    process.words = words;
    process.output = output;
    process.threads = threads;
    const ChildRun child = run_child(process);
    if (!child.ran) fail(words[0] + " failed");
    return {child.seconds, child.peak_kb};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long largest(const std::vector<long>& values) { return *std::max_element(values.begin(), values.end()); }

struct Case {
    const char* format;
    const char* rows;  // --max-rows
    double goal;       // MB/s
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    const char* threads = nullptr;
    bool all = false, quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (word == "--threads" && i + 1 < argc)
            threads = argv[++i];
        else if (word == "--all")
            all = true;
        else if (word == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: tonebins_bench_products [--rounds N] [--threads N] [--all] [--quick]\n");
            return 2;
        }
    }
    char scratch[] = "/tmp/tonebins_bench_products.XXXXXX";
    if (mkdtemp(scratch) == nullptr) fail("cannot make a scratch folder");
    folder = scratch;

    std::vector<Case> cases{{"text", "3000000", 200}, {"csv", "3000000", 200}, {"json", "3000000", 100}};
    if (quick) cases.resize(1);
    // Every row in JSON would be 30 GB, which the file for cat would take
    // on disk: text and CSV show the bound well enough.
    if (all)
        for (const char* format : {"text", "csv"}) cases.push_back({format, "100000000", 200.0});
    const std::string set = std::string(TONEBINS_EXAMPLES) + "/multitone.daf";
    std::printf("tonebins-plan products %s --points 1048576 --im 5 --max-rows N --format F, to /dev/null, "
                "against cat of the same bytes; TONEBINS_THREADS %s; medians of %d rounds\n\n",
                set.c_str(), threads != nullptr ? threads : "unset (every processor)", rounds);
    std::printf("| format | max rows | bytes | products | MB/s | cat | MB/s | products / cat | peak | goal met |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const double mebibyte = 1024.0 * 1024.0;
    for (const Case& c : cases) {
        const std::vector<std::string> listing{TONEBINS_PLAN_BUILT, "products", set,           "--points",
                                               "1048576",           "--im",     "5",           "--max-rows",
                                               c.rows,              "--format", c.format};
        const std::string file = folder + "/listing." + c.format;
        run(listing, file, threads);  // the bytes cat writes, now in the page cache
        struct stat about {};
        if (stat(file.c_str(), &about) != 0) fail("cannot read " + file);
        const double bytes = static_cast<double>(about.st_size);
        std::vector<double> ours, cats;
        std::vector<long> our_peaks, cat_peaks;
        for (int r = 0; r < rounds; ++r) {
            const Measure listed = run(listing, "/dev/null", threads);
            const Measure catted = run({"cat", file}, "/dev/null", nullptr);
            ours.push_back(listed.seconds);
            our_peaks.push_back(listed.peak_kb);
            cats.push_back(catted.seconds);
            cat_peaks.push_back(catted.peak_kb);
        }
        const double our_time = median(ours), cat_time = median(cats);
        const double our_rate = bytes / our_time / 1e6, cat_rate = bytes / cat_time / 1e6;
        const double peak = static_cast<double>(largest(our_peaks)) * 1024 / mebibyte;
        const bool met = our_rate >= c.goal && peak < 256;
        std::printf("| %s | %s | %.0f | %.3f s | %.0f | %.3f s | %.0f | %.2f | %.0f MiB | %s (%.0f MB/s, 256 MiB) |\n",
                    c.format, c.rows, bytes, our_time, our_rate, cat_time, cat_rate, our_time / cat_time, peak,
                    met ? "yes" : "no", c.goal);
        std::fflush(stdout);
        std::remove(file.c_str());
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
