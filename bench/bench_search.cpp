// The search against the obvious greedy, on targets log-spaced from 20 Hz
// to 20 kHz at 48 kHz, harmonics 2 to 5, IM order 3: the largest deviation
// and the time of each, for 31 tones with guards 1 and 3 and 50 tones with
// guard 1, at 16384, 65536, 262144 and 1048576 points, with all-tone and
// with pairs mixing.  A row meets its target when the search's set is
// clean and at most half the greedy's deviation, or proven the best there
// is.  Prints figures only; nothing here is a test.  Run it on one core
// (taskset -c N).
//
//   tonebins_bench_search                 every row, the search with its 10 s
//   tonebins_bench_search --quick         a 1 s limit
//   tonebins_bench_search --mixing all    one mixing (all or pairs)
//   tonebins_bench_search --points 65536  one FFT length
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/planner/tone_search.h"

namespace {

template <class Run>
double timed(Run run, SearchResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string shown(const SearchResult& result) {
    if (!result.clean) return "none clean";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g %%", result.largest_deviation);
    return text;
}

const char* verdict(const SearchResult& greedy, const SearchResult& search) {
    if (!search.clean) return "no";
    if (search.exhausted) return "yes, best";
    if (greedy.clean && search.largest_deviation <= greedy.largest_deviation / 2) return "yes, half";
    return "no";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<Mixing> mixings{Mixing::all, Mixing::pairs};
    std::vector<uint32_t> lengths{16384, 65536, 262144, 1048576};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--mixing") == 0 && i + 1 < argc) {
            mixings = {std::strcmp(argv[++i], "pairs") == 0 ? Mixing::pairs : Mixing::all};
        } else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
            lengths = {static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10))};
        } else {
            std::fprintf(stderr, "usage: tonebins_bench_search [--quick] [--mixing all|pairs] [--points N]\n");
            return 2;
        }
    }
    const struct {
        int tones;
        uint32_t guard;
    } rows[] = {{31, 1}, {31, 3}, {50, 1}};
    std::printf("| mixing | points | tones | guard | greedy | time | search | time | nodes | proven best | target met |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (Mixing mixing : mixings) {
        for (uint32_t points : lengths) {
            for (const auto& row : rows) {
                SearchRequest request;
                request.plan.mixing = mixing;
                request.plan.points = points;
                request.plan.guard = row.guard;
                request.plan.run.im_order = 3;
                request.targets = log_spaced_targets(row.tones, 20, 20000);
                request.time_limit = quick ? 1 : 10;
                SearchResult greedy, search;
                const double greedy_time = timed([&] { return greedy_tones(request); }, greedy);
                const double search_time = timed([&] { return search_tones(request); }, search);
                std::printf("| %s | %u | %d | %u | %s | %.3f s | %s | %.3f s | %lld | %s | %s |\n",
                            mixing_name(mixing), points, row.tones, row.guard,
                            shown(greedy).c_str(), greedy_time, shown(search).c_str(), search_time,
                            static_cast<long long>(search.nodes), search.exhausted ? "yes" : "no",
                            verdict(greedy, search));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
