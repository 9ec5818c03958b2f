// The quick IM kernel against the exact steps, pair by pair, and its ways
// (portable, four lanes, eight lanes) against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/accumulator.h"
#include "core/exact_pairs.h"
#include "core/im_kernel.h"
#include "core/lattice_runs.h"
#include "core/window_counter.h"

namespace {

const long double width = 48000.0L / 16384;

std::vector<int64_t> exact_counts(long double a, long double b, uint32_t order) {
    std::vector<int64_t> counts(bin_count, 0);
    Accumulator accumulator{width, nullptr, counts.data(), nullptr};
    ExactPairs(accumulator).count(a, b, order);
    return counts;
}

std::vector<int64_t> quick_counts(long double a, long double b, uint32_t order,
                                  RunStatistics& statistics) {
    std::vector<int64_t> counts(bin_count + scratch_slots, 0);
    EXPECT_TRUE(count_pair_quickly(a, b, order, width, counts.data(), statistics));
    counts.resize(bin_count);
    return counts;
}

// Pairs of every kind: ordinary tones, tones on half-bin boundaries and on
// bin centres, equal tones, tones of either sign, one of 0 Hz.
TEST(ImKernel, CountsAsTheExactStepsDo) {
    std::mt19937_64 random(20261223);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    int64_t settled = 0;
    for (int i = 0; i < 300; ++i) {
        long double a = 0, b = 0;
        switch (i % 6) {
            case 0: a = uniform(1, 24000); b = uniform(1, 24000); break;
            case 1: a = width / 2 * (random() % 16000 + 1); b = width / 2 * (random() % 16000 + 1); break;
            case 2: a = width * (random() % 8000 + 1); b = width * (random() % 8000 + 1); break;
            case 3: a = uniform(10, 500); b = a; break;
            case 4: a = -uniform(1, 3000); b = uniform(1, 3000); break;
            default: a = 0; b = uniform(1, 24000); break;
        }
        const uint32_t order = static_cast<uint32_t>(i % 3 == 0 ? 2 + random() % 30 : 2 + random() % 700);
        RunStatistics statistics;
        EXPECT_EQ(quick_counts(a, b, order, statistics), exact_counts(a, b, order))
            << "a " << static_cast<double>(a) << " b " << static_cast<double>(b) << " order " << order;
        settled += statistics.settled_exactly;
    }
    // The half-bin pairs keep the exact steps busy.
    EXPECT_GT(settled, 0);
}

// What the bound does not cover is left to ExactPairs, untouched.
TEST(ImKernel, LeavesWhatTheBoundDoesNotCover) {
    std::vector<int64_t> counts(bin_count + scratch_slots, 0);
    RunStatistics statistics;
    const long double inf = INFINITY;
    EXPECT_FALSE(count_pair_quickly(1000, inf, 50, width, counts.data(), statistics));
    EXPECT_FALSE(count_pair_quickly(1000, 1100, 50, 0, counts.data(), statistics));
    EXPECT_FALSE(count_pair_quickly(1000, 1100, 50, -width, counts.data(), statistics));
    EXPECT_FALSE(count_pair_quickly(1e300L, 1100, 50, width, counts.data(), statistics));
    EXPECT_EQ(counts, std::vector<int64_t>(bin_count + scratch_slots, 0));
}

// A family of long-reaching windows, as im_kernel builds them.
FamilyWindows family_of(double slope, double offset, uint32_t last_order) {
    FamilyWindows f{};
    f.slope = slope;
    f.offset = offset;
    f.bound = 0x1p-30;
    f.limit = 8191.5 + f.bound;
    f.centre = -f.offset / f.slope;
    f.reach = f.limit / std::fabs(f.slope) + 0x1p-20;
    f.first_order = 2;
    f.last_order = last_order;
    return f;
}

// The undecided products, in one order whatever order they came in.
std::vector<uint64_t> sorted_keys(const std::vector<Undecided>& undecided) {
    std::vector<uint64_t> keys;
    for (const Undecided& u : undecided) keys.push_back((static_cast<uint64_t>(u.k) << 32) | u.m);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every way of counting windows this processor has gives the same counts
// and the same undecided products, in any order, on families of short and
// long windows, and on one whose every estimate is undecided.
TEST(ImKernel, EveryWayCountsTheSame) {
    std::mt19937_64 random(20261224);
    std::vector<FamilyWindows> families;
    for (int i = 0; i < 40; ++i) {
        const double slope =
            std::uniform_real_distribution<double>(0.3, 9000)(random) * (random() % 2 ? 1 : -1);
        const double offset = std::uniform_real_distribution<double>(-8000, 8000)(random);
        families.push_back(family_of(slope, offset, static_cast<uint32_t>(2 + random() % 3000)));
    }
    // Every estimate a half: all undecided.
    families.push_back({1, 0.5, -0.5, 8191.5, 8191.5, 0x1p-30, 2, 200});
    const std::vector<WindowCounter> ways = window_counters();
    for (const FamilyWindows& f : families) {
        std::vector<int64_t> expected(bin_count + scratch_slots, 0);
        std::vector<Undecided> expected_undecided;
        const int64_t expected_estimated = ways[0].count(f, expected.data(), expected_undecided);
        expected.resize(bin_count);
        const std::vector<uint64_t> expected_keys = sorted_keys(expected_undecided);
        for (const WindowCounter& way : ways) {
            std::vector<int64_t> counts(bin_count + scratch_slots, 0);
            std::vector<Undecided> undecided;
            EXPECT_EQ(way.count(f, counts.data(), undecided), expected_estimated) << way.name;
            counts.resize(bin_count);
            EXPECT_EQ(counts, expected) << way.name << " slope " << f.slope << " offset " << f.offset;
            EXPECT_EQ(sorted_keys(undecided), expected_keys) << way.name;
        }
    }
}

// Run by run, against the lanes, on families of long windows whose lines
// turn slowly, and on one whose points are half undecided.
TEST(ImKernel, RunsCountAsTheLanesDo) {
    std::mt19937_64 random(20261225);
    std::vector<FamilyWindows> families;
    for (int i = 0; i < 30; ++i) {
        const double slope =
            std::uniform_real_distribution<double>(0.2, 30)(random) * (random() % 2 ? 1 : -1);
        const double centre = std::uniform_real_distribution<double>(0.02, 0.98)(random);
        const uint32_t last_order = static_cast<uint32_t>(50 + random() % 4000);
        families.push_back(family_of(slope, -centre * slope, last_order));
    }
    families.push_back({1, -0.5, 0.5, 8191.5, 8191.5, 0x1p-30, 2, 3000});
    for (const FamilyWindows& f : families) {
        std::vector<int64_t> lanes(bin_count + scratch_slots, 0), runs(bin_count + scratch_slots, 0);
        std::vector<Undecided> lanes_undecided, runs_undecided;
        const int64_t estimated = count_windows_in_lanes(f, lanes.data(), lanes_undecided);
        ASSERT_EQ(count_by_runs_always(f, runs.data(), runs_undecided), estimated)
            << "slope " << f.slope << " offset " << f.offset;
        lanes.resize(bin_count);
        runs.resize(bin_count);
        EXPECT_EQ(runs, lanes) << "slope " << f.slope << " offset " << f.offset;
        EXPECT_EQ(sorted_keys(runs_undecided), sorted_keys(lanes_undecided))
            << "slope " << f.slope << " offset " << f.offset;
    }
}

}  // namespace
