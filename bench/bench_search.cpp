// The search against the obvious greedy, on targets log-spaced from 20 Hz
// to 20 kHz at 48 kHz, harmonics 2 to 5, IM order 3: the largest deviation
// and the time of each, for 31 tones with guards 1 and 3 and 50 tones with
// guard 1, at 16384, 65536, 262144 and 1048576 points, with all-tone and
// with pairs mixing.  Each row searches on one thread and on every thread,
// side by side, in turn for each run: the median time, nodes and
// deviation of the runs, and how many of them proved their set the best
// there is.  A row meets its target when the search on every thread finds
// a clean set at most half the greedy's deviation, or proves its set the
// best there is, in the median run.  A search that finishes gives the same
// set on any number of threads, which the bench checks (the status is 1
// when one did not).  Prints figures only; nothing here is a test.
//
//   tonebins_bench_search                 every row, the search with its 10 s
//   tonebins_bench_search --quick         a 1 s limit
//   tonebins_bench_search --runs 3        each search three times (else once)
//   tonebins_bench_search --mixing all    one mixing (all or pairs)
//   tonebins_bench_search --points 65536  one FFT length
//   tonebins_bench_search --tones 31 --guard 3  one row
//   tonebins_bench_search --threads 8     "every thread" is 8 (else one a processor)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/planner/tone_search.h"

namespace {

template <class Run>
double timed(Run run, SearchResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string shown(bool clean, double deviation) {
    if (!clean) return "none clean";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g %%", deviation);
    return text;
}

// Whether two searches that both finished gave different sets.
bool differ(const SearchResult& a, const SearchResult& b) {
    if (!a.exhausted || !b.exhausted) return false;
    if (a.tones.size() != b.tones.size() || a.found != b.found) return true;
    for (size_t t = 0; t < a.tones.size(); ++t)
        if (a.tones[t].bin != b.tones[t].bin) return true;
    return false;
}

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs of one search: median time, nodes and deviation (none clean
// counting as the worst), and how many proved their set.
struct Runs {
    std::vector<double> seconds, deviations;
    std::vector<long long> nodes;
    int proven = 0;

    void add(double time, const SearchResult& result) {
        seconds.push_back(time);
        deviations.push_back(result.clean ? result.largest_deviation : INFINITY);
        nodes.push_back(static_cast<long long>(result.nodes));
        if (result.exhausted) ++proven;
    }
    double deviation() const { return median(deviations); }
    std::string cells() const {
        char text[128];
        const std::string proofs = proven == static_cast<int>(seconds.size()) ? "yes"
                                   : proven == 0                              ? "no"
                                   : std::to_string(proven) + " of " + std::to_string(seconds.size());
        std::snprintf(text, sizeof text, "%s | %.3f s | %lld | %s", shown(std::isfinite(deviation()), deviation()).c_str(),
                      median(seconds), median(nodes), proofs.c_str());
        return text;
    }
};

const char* verdict(const SearchResult& greedy, const Runs& search) {
    if (!std::isfinite(search.deviation())) return "no";
    if (2 * search.proven > static_cast<int>(search.seconds.size())) return "yes, best";
    if (greedy.clean && search.deviation() <= greedy.largest_deviation / 2) return "yes, half";
    return "no";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int runs = 1;
    std::vector<Mixing> mixings{Mixing::all, Mixing::pairs};
    std::vector<uint32_t> lengths{16384, 65536, 262144, 1048576};
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int tones = 0;
    long guard = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, static_cast<int>(std::strtol(argv[++i], nullptr, 10)));
        } else if (std::strcmp(argv[i], "--mixing") == 0 && i + 1 < argc) {
            mixings = {std::strcmp(argv[++i], "pairs") == 0 ? Mixing::pairs : Mixing::all};
        } else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
            lengths = {static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10))};
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[++i], nullptr, 10)));
        } else if (std::strcmp(argv[i], "--tones") == 0 && i + 1 < argc) {
            tones = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--guard") == 0 && i + 1 < argc) {
            guard = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: tonebins_bench_search [--quick] [--runs N] [--mixing all|pairs] [--points N]"
                         " [--tones N] [--guard G] [--threads N]\n");
            return 2;
        }
    }
    const struct {
        int tones;
        uint32_t guard;
    } rows[] = {{31, 1}, {31, 3}, {50, 1}};
    std::printf("| mixing | points | tones | guard | greedy | time "
                "| 1 thread | time | nodes | proven best "
                "| %u threads | time | nodes | proven best | target met |\n",
                threads);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool agree = true;
    for (Mixing mixing : mixings) {
        for (uint32_t points : lengths) {
            for (const auto& row : rows) {
                if ((tones != 0 && row.tones != tones) || (guard >= 0 && row.guard != guard)) continue;
                SearchRequest request;
                request.plan.mixing = mixing;
                request.plan.points = points;
                request.plan.guard = row.guard;
                request.plan.run.im_order = 3;
                request.targets = log_spaced_targets(row.tones, 20, 20000);
                request.time_limit = quick ? 1 : 10;
                SearchResult greedy;
                const double greedy_time = timed([&] { return greedy_tones(request); }, greedy);
                Runs alone, shared;
                for (int run = 0; run < runs; ++run) {
                    SearchResult one, every;
                    request.threads = 1;
                    alone.add(timed([&] { return search_tones(request); }, one), one);
                    request.threads = threads;
                    shared.add(timed([&] { return search_tones(request); }, every), every);
                    if (differ(one, every)) agree = false;
                }
                std::printf("| %s | %u | %d | %u | %s | %.3f s | %s | %s | %s |\n",
                            mixing_name(mixing), points, row.tones, row.guard,
                            shown(greedy.clean, greedy.largest_deviation).c_str(), greedy_time,
                            alone.cells().c_str(), shared.cells().c_str(), verdict(greedy, shared));
                std::fflush(stdout);
            }
        }
    }
    if (!agree) std::printf("\nA search that finished gave a different set on one thread and on %u.\n", threads);
    return agree ? 0 : 1;
}
