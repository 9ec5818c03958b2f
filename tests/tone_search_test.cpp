// The search against every set it could choose: on small cases the best
// set it finds is the best there is, as exact checks of every set show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/bin_counts.h"
#include "core/tone_search.h"

namespace {

// The least largest deviation of a clean set whose tones all lie within
// limit percent of their targets, by trying every such set with the exact
// check; infinity when there is none.
struct BruteForce {
    const SearchRequest& request;
    double limit;
    std::vector<std::vector<int>> candidates;
    std::vector<long double> tones;
    double best = INFINITY;

    BruteForce(const SearchRequest& r, double l) : request(r), limit(l) {
        for (double target : request.targets) {
            std::vector<int> bins;
            for (int b = 1; b < bin_count; ++b)
                if (std::fabs((bin_centre(r.plan.run, b) - target) / target * 100) <= limit)
                    bins.push_back(b);
            candidates.push_back(bins);
        }
        tones.resize(request.targets.size());
        walk(0, 0);
    }

    void walk(size_t t, double largest) {
        if (largest >= best) return;
        if (t == tones.size()) {
            if (check_tones(request.plan, tones).hit_tones == 0) best = largest;
            return;
        }
        for (int b : candidates[t]) {
            const double target = request.targets[t];
            tones[t] = bin_centre(request.plan.run, b);
            walk(t + 1, std::max(largest, std::fabs((bin_centre(request.plan.run, b) - target) /
                                                    target * 100)));
        }
    }
};

std::string describe(const SearchRequest& r) {
    std::string text = "guard " + std::to_string(r.plan.guard) + " D" +
                       std::to_string(r.plan.run.harmonic_order) + " O" +
                       std::to_string(r.plan.run.odd_harmonic_order) + " I" +
                       std::to_string(r.plan.run.im_order) +
                       (r.plan.three_tone ? " three-tone" : "") + " targets";
    for (double t : r.targets) text += " " + std::to_string(t);
    return text;
}

TEST(SearchTones, FindsTheBestSetThereIs) {
    std::mt19937_64 random(20261221);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 12; ++i) {
        SearchRequest request;
        request.plan.guard = static_cast<uint32_t>(pick(0, 2));
        request.plan.run.harmonic_order = static_cast<uint16_t>(pick(0, 5));
        request.plan.run.odd_harmonic_order = pick(0, 3) == 0 ? 7 : 0;
        request.plan.run.im_order = static_cast<uint16_t>(pick(0, 5));
        request.plan.three_tone = pick(0, 1) == 1;
        const int tones = pick(2, 3);
        for (int t = 0; t < tones; ++t)
            request.targets.push_back(std::uniform_real_distribution<double>(15, 70)(random));
        request.max_deviation = 25;
        const BruteForce all(request, *request.max_deviation);
        const SearchResult result = search_tones(request);
        EXPECT_TRUE(result.exhausted) << describe(request);
        EXPECT_EQ(result.found, std::isfinite(all.best)) << describe(request);
        if (result.found) {
            EXPECT_EQ(result.largest_deviation, all.best) << describe(request);
        }
    }
}

TEST(SearchTones, TonesSitOnBinCentresAndAreClean) {
    SearchRequest request;
    request.plan.guard = 1;
    request.plan.run.sample_rate = 44100;
    for (int i = 0; i < 10; ++i) request.targets.push_back(30 * std::pow(600.0, i / 9.0));
    const SearchResult result = search_tones(request);
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.check.hit_tones, 0);
    double largest = 0;
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        EXPECT_EQ(tone.frequency, bin_centre(request.plan.run, tone.bin));
        EXPECT_EQ(tone.target, request.targets[t]);
        EXPECT_EQ(tone.deviation, (tone.frequency - tone.target) / tone.target * 100);
        largest = std::max(largest, std::fabs(tone.deviation));
    }
    EXPECT_EQ(result.largest_deviation, largest);
}

// More targets than the search's sets of tones can hold: refused as a
// value, whatever the caller asks.
TEST(SearchTones, TooManyTargetsAreRefused) {
    SearchRequest request;
    request.targets = log_spaced_targets(static_cast<int>(search_targets_max) + 6, 100, 20000);
    for (const SearchResult& result : {search_tones(request), greedy_tones(request)}) {
        EXPECT_TRUE(result.too_many_targets);
        EXPECT_FALSE(result.found);
        EXPECT_TRUE(result.tones.empty());
    }
    request.targets.resize(search_targets_max);
    EXPECT_FALSE(greedy_tones(request).too_many_targets);
}

// Two tones that must share one bin: no clean set exists, and the set
// given back shows its hits.
TEST(SearchTones, NoCleanSetGivesTheFewestHits) {
    SearchRequest request;
    request.targets = {1000, 1000};
    request.max_deviation = 0.1;
    const SearchResult result = search_tones(request);
    EXPECT_FALSE(result.found);
    EXPECT_TRUE(result.exhausted);
    EXPECT_FALSE(result.clean);
    EXPECT_EQ(result.tones[0].bin, 341);
    EXPECT_EQ(result.tones[1].bin, 341);
    EXPECT_EQ(result.check.hit_tones, 2);
}

}  // namespace
