// The search against the obvious greedy, on targets log-spaced from 20 Hz
// to 20 kHz at 48 kHz with harmonics to the 5th: the largest deviation and
// the time of each, for 31 and 50 tones, guards 0, 1 and 3 and IM orders 3
// and 5.  Prints figures only; nothing here is a test.
//
//   tonebins_bench_search             every row, the search with its 10 s
//   tonebins_bench_search --quick     a 1 s limit
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/tone_search.h"

namespace {

template <class Run>
double timed(Run run, SearchResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* shown(const SearchResult& result, char* text, size_t size) {
    if (!result.found) return "none clean";
    std::snprintf(text, size, "%.3f %%", result.largest_deviation);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("%5s %5s %3s   %12s %9s   %12s %9s %10s  %s\n", "tones", "guard", "IM", "greedy",
                "time", "search", "time", "nodes", "");
    for (int tones : {31, 50}) {
        for (uint32_t guard : {0u, 1u, 3u}) {
            for (uint16_t im : {3, 5}) {
                SearchRequest request;
                request.plan.guard = guard;
                request.plan.run.im_order = im;
                request.targets = log_spaced_targets(tones, 20, 20000);
                request.time_limit = quick ? 1 : 10;
                SearchResult greedy, search;
                const double greedy_time = timed([&] { return greedy_tones(request); }, greedy);
                const double search_time = timed([&] { return search_tones(request); }, search);
                char a[32], b[32];
                std::printf("%5d %5u %3u   %12s %8.3fs   %12s %8.3fs %10lld  %s\n", tones, guard, im,
                            shown(greedy, a, sizeof a), greedy_time, shown(search, b, sizeof b),
                            search_time, static_cast<long long>(search.nodes),
                            search.exhausted ? "best possible" : "time limit");
            }
        }
    }
    return 0;
}
