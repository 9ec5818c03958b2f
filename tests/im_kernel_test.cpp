// The quick IM kernel against the exact steps, pair by pair, and its ways
// in lanes (eight, four, one) against each other and against the one
// decision of bin_rule.h.  The lanes under test are those TONEBINS_LANES
// names, or else every way this processor runs (test_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/converter/accumulator.h"
#include "core/converter/bin_rule.h"
#include "core/converter/pairs/exact_pairs.h"
#include "core/converter/pairs/kernel.h"
#include "core/converter/pairs/lanes.h"
#include "core/converter/pairs/lattice_runs.h"
#include "test_support.h"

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
    EXPECT_TRUE(count_pair_quickly(a, b, order, width, counts.data(), statistics,
                                   lane_way(lanes_under_test())));
    counts.resize(bin_count);
    return counts;
}

// The ways in lanes to hold against the portable way, whose decision is
// the rule itself: the one TONEBINS_LANES names, or else every other way
// this processor runs.  Empty when there is none.
std::vector<const LaneWay*> wide_ways_under_test() {
    std::vector<const LaneWay*> ways;
    for (const LaneWay& way : lane_ways()) {
        const bool wanted = lanes_under_test() == Lanes::best ? way.supported()
                                                              : way.lanes == lanes_under_test();
        if (wanted && way.lanes != Lanes::portable) ways.push_back(&way);
    }
    return ways;
}

// Why a test of the wide ways has nothing to hold against the portable way.
std::string no_wide_way() {
    return lanes_under_test() == Lanes::best
               ? "only the portable way runs on this processor: it is the reference, and no "
                 "other way is there to hold against it"
               : "TONEBINS_LANES=portable: the portable way is the reference, and no other way "
                 "is under test";
}

// Keeps the undecided products that a way hands over.
struct KeptUndecided : UndecidedSink {
    std::vector<Undecided> all;
    void settle(const Undecided* products, int count) override {
        all.insert(all.end(), products, products + count);
    }
};

// The undecided products, in one order whatever order they came in.
std::vector<uint64_t> sorted_keys(const std::vector<Undecided>& undecided) {
    std::vector<uint64_t> keys;
    for (const Undecided& u : undecided) keys.push_back((static_cast<uint64_t>(u.k) << 32) | u.m);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What counting a family gave: the table without its scratch slots, the
// undecided products in one order, and how many estimates were made.
struct Counted {
    std::vector<int64_t> counts;
    std::vector<uint64_t> undecided;
    int64_t estimated;
    bool operator==(const Counted& other) const {
        return counts == other.counts && undecided == other.undecided &&
               estimated == other.estimated;
    }
};

template <typename Count>
Counted counted_by(const Count& count) {
    std::vector<int64_t> counts(bin_count + scratch_slots, 0);
    KeptUndecided undecided;
    const int64_t estimated = count(counts.data(), undecided);
    counts.resize(bin_count);
    return {counts, sorted_keys(undecided.all), estimated};
}

Counted counted_in(const LaneWay& way, const EstimateWindows& f) {
    return counted_by([&](int64_t* counts, UndecidedSink& undecided) {
        return way.count(f, counts, undecided);
    });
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

// A family of long-reaching windows, as the kernel builds them.
EstimateWindows family_of(double slope, double offset, uint32_t last_order) {
    EstimateWindows f{};
    f.slope = slope;
    f.offset = offset;
    f.bound = 0x1p-30;
    f.centre = -f.offset / f.slope;
    f.reach = decision_limit(f.bound) / std::fabs(f.slope) + 0x1p-20;
    f.first_order = 2;
    f.last_order = last_order;
    return f;
}

// Every wide way under test gives the counts, the undecided products (in
// any order) and the number of estimates of the portable way, on families
// of short and long windows, and on one whose every estimate is undecided.
TEST(ImKernel, EveryWayCountsTheSame) {
    const std::vector<const LaneWay*> ways = wide_ways_under_test();
    if (ways.empty()) GTEST_SKIP() << no_wide_way();
    std::mt19937_64 random(20261224);
    std::vector<EstimateWindows> families;
    for (int i = 0; i < 40; ++i) {
        const double slope =
            std::uniform_real_distribution<double>(0.3, 9000)(random) * (random() % 2 ? 1 : -1);
        const double offset = std::uniform_real_distribution<double>(-8000, 8000)(random);
        families.push_back(family_of(slope, offset, static_cast<uint32_t>(2 + random() % 3000)));
    }
    // Every estimate a half: all undecided.
    families.push_back({1, 0.5, -0.5, 8191.5, 0x1p-30, 2, 200});
    for (const EstimateWindows& f : families) {
        const Counted expected = counted_in(lane_way(Lanes::portable), f);
        for (const LaneWay* way : ways)
            EXPECT_TRUE(counted_in(*way, f) == expected)
                << lanes_name(way->lanes) << " slope " << f.slope << " offset " << f.offset;
    }
}

// Each wide way under test decides every estimate as decided_bin does:
// halves and their neighbours, the last bin and the limit, bin 0, the
// signs, NaN and infinities, and random values, at three bounds.
TEST(ImKernel, EveryWayDecidesAsTheRule) {
    const std::vector<const LaneWay*> ways = wide_ways_under_test();
    if (ways.empty()) GTEST_SKIP() << no_wide_way();
    const double inf = std::numeric_limits<double>::infinity();
    // The second bound's limit rounds up: just below it, an estimate is
    // decided into bin 8192, which is dropped.
    for (const double bound : {0x1p-37, 0x1p-37 - 0x1p-60, 0x1p-20 + 0x1p-33}) {
        std::vector<double> estimates = {0, -0.0, 0.25, 0.5, 1, 100.5, 8191.5, 8192.5, 16384, 1e300,
                                         inf, -inf, std::numeric_limits<double>::quiet_NaN()};
        // Each value, its two neighbours either side, and their negatives.
        const auto near = [&](double x) {
            double below = x, above = x;
            for (int step = 0; step < 3; ++step) {
                for (const double y : {below, above}) {
                    estimates.push_back(y);
                    estimates.push_back(-y);
                }
                below = std::nextafter(below, -inf);
                above = std::nextafter(above, inf);
            }
        };
        for (const double centre : {0.5, 1.0, 100.5, 4095.5, 8190.5, 8191.5, decision_limit(bound)})
            for (const double offset : {0.0, bound, 2 * bound, 0.25}) {
                near(centre - offset);
                near(centre + offset);
            }
        std::mt19937_64 random(20261226);
        for (int i = 0; i < 2000; ++i)
            estimates.push_back(std::uniform_real_distribution<double>(-9000, 9000)(random));
        for (const LaneWay* way : ways) {
            std::vector<int> bins(estimates.size());
            way->decide(estimates.data(), static_cast<int>(estimates.size()), bound, bins.data());
            for (size_t i = 0; i < estimates.size(); ++i)
                EXPECT_EQ(bins[i], decided_bin(std::fabs(estimates[i]), bound))
                    << lanes_name(way->lanes) << " estimate " << estimates[i] << " bound " << bound;
        }
    }
}

// Run by run, against the lanes under test, on families of long windows
// whose lines turn slowly, and on one whose points are half undecided.
TEST(ImKernel, RunsCountAsTheLanesDo) {
    const LaneWay& way = lane_way(lanes_under_test());
    std::mt19937_64 random(20261225);
    std::vector<EstimateWindows> families;
    for (int i = 0; i < 30; ++i) {
        const double slope =
            std::uniform_real_distribution<double>(0.2, 30)(random) * (random() % 2 ? 1 : -1);
        const double centre = std::uniform_real_distribution<double>(0.02, 0.98)(random);
        const uint32_t last_order = static_cast<uint32_t>(50 + random() % 4000);
        families.push_back(family_of(slope, -centre * slope, last_order));
    }
    families.push_back({1, -0.5, 0.5, 8191.5, 0x1p-30, 2, 3000});
    for (const EstimateWindows& f : families) {
        const RunPlan plan = plan_runs(f);
        ASSERT_GE(plan.q, 1) << "slope " << f.slope << " offset " << f.offset;
        const Counted runs = counted_by([&](int64_t* counts, UndecidedSink& undecided) {
            return count_by_runs(f, plan, counts, undecided);
        });
        EXPECT_TRUE(runs == counted_in(way, f))
            << lanes_name(way.lanes) << " slope " << f.slope << " offset " << f.offset;
    }
}

}  // namespace
