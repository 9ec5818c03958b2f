// How well the search keeps its time limit where one exact check of a set
// takes seconds: 31, 40 and 50 tones log-spaced from 20 Hz to 20 kHz at
// 48 kHz, 16777216 points, IM order 5 of all tones, guards 0 and 2, under
// limits of 5 and 10 s.  Each row gives the wall time of search_tones
// against the limit, and how long one exact check of a set took.  (The
// command's note looks for no longer FFT than this one, the longest.)
// Prints figures only; nothing here is a test.  Run it on one core
// (taskset -c N); it takes a few minutes.
//
//   tonebins_bench_time_limit            every row
//   tonebins_bench_time_limit --quick    50 tones, guard 0, 5 s
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/planner/tone_search.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("| tones | guard | limit s | search s | over the limit | one check s |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const int tones : {31, 40, 50}) {
        for (const uint32_t guard : {0u, 2u}) {
            for (const double limit : {5.0, 10.0}) {
                if (quick && (tones != 50 || guard != 0 || limit != 5.0)) continue;
                SearchRequest request;
                request.plan.points = 1u << 24;
                request.plan.mixing = Mixing::all;
                request.plan.run.im_order = 5;
                request.plan.guard = guard;
                request.targets = log_spaced_targets(tones, 20, 20000);
                request.time_limit = limit;
                const auto start = std::chrono::steady_clock::now();
                const SearchResult result = search_tones(request);
                const double searched = since(start);
                std::printf("| %d | %u | %.0f | %.2f | %+.0f %% | %.2f |\n", tones, guard, limit, searched,
                            (searched / limit - 1) * 100, result.check_seconds);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
