// The census of a tone set's components against counts made independently:
// for tones on bin centres every component is a whole number of bins, so a
// reference forms every sum of k_i * b_i with integers; for the run's own
// pairs, the generator's tables; and the two ways of taking the census
// against each other, count for count and listing for listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/converter/generator.h"
#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/tone_check.h"
#include "whole_number_bins.h"

namespace {

struct Case {
    PlanSettings plan;
    std::vector<int64_t> bins;  // the tones' bins; the tones sit on their centres
    std::vector<long double> tones;
};

std::string describe(const Case& c) {
    std::string text = std::string(c.plan.mixing == Mixing::all ? "all" : "pairs") + " N " +
                       std::to_string(c.plan.points) + " im " + std::to_string(c.plan.run.im_order) +
                       " harmonics " + std::to_string(c.plan.run.harmonic_order) + " guard " +
                       std::to_string(c.plan.guard) + (c.plan.fold ? " fold" : "") +
                       (c.plan.three_tone ? " three-tone" : "") + " bins";
    for (int64_t b : c.bins) text += " " + std::to_string(b);
    return text;
}


// Every component in whole numbers: count per bin of tones and harmonics,
// and of products, by the plain definition: every integer vector over the
// tones, up to sign, with its order the sum of |k|.
struct Reference {
    std::vector<int64_t> harmonics;
    std::vector<int64_t> products;
    std::map<uint32_t, int64_t> products_by_order;

    explicit Reference(const Case& c) {
        const Spectrum spectrum(c.plan);
        harmonics.assign(static_cast<size_t>(spectrum.bins()), 0);
        products = harmonics;
        const HarmonicSeries series = harmonic_series(c.plan.run);
        for (int64_t b : c.bins) {
            if (integer_bin(b, spectrum) != no_bin) ++harmonics[static_cast<size_t>(integer_bin(b, spectrum))];
            for (uint32_t h = series.first; series.holds(h); h += series.step) {
                const int64_t bin = integer_bin(b * h, spectrum);
                if (bin != no_bin) ++harmonics[static_cast<size_t>(bin)];
            }
        }
        const int order = c.plan.run.im_order;
        const size_t n = c.bins.size();
        std::vector<int> k(n, -order);
        if (c.plan.mixing == Mixing::pairs) {
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    for (int m = 1; m < order; ++m)
                        for (int l = 1; m + l <= order; ++l)
                            for (int sign : {1, -1}) add(m * c.bins[i] + sign * l * c.bins[j], m + l, spectrum);
            if (c.plan.three_tone)
                for (size_t i = 0; i < n; ++i)
                    for (size_t j = i + 1; j < n; ++j)
                        for (size_t l = j + 1; l < n; ++l)
                            for (int64_t x : {c.bins[i] + c.bins[j] + c.bins[l], c.bins[i] + c.bins[j] - c.bins[l],
                                              c.bins[i] + c.bins[l] - c.bins[j], c.bins[j] + c.bins[l] - c.bins[i]})
                                add(x, 3, spectrum);
            return;
        }
        // Every vector in [-order, order]^n, taken once with its first
        // nonzero multiplier positive.
        while (true) {
            int size = 0, used = 0, first = 0;
            int64_t x = 0;
            for (size_t i = 0; i < n; ++i) {
                size += std::abs(k[i]);
                used += k[i] != 0;
                if (first == 0) first = k[i];
                x += k[i] * c.bins[i];
            }
            if (used >= 2 && size <= order && first > 0) add(x, size, spectrum);
            size_t i = 0;
            while (i < n && k[i] == order) k[i++] = -order;
            if (i == n) break;
            ++k[i];
        }
    }

    void add(int64_t x, int order, const Spectrum& spectrum) {
        const int64_t bin = integer_bin(x, spectrum);
        if (bin == no_bin) return;
        ++products[static_cast<size_t>(bin)];
        ++products_by_order[static_cast<uint32_t>(order)];
    }
};

class Cases {
public:
    explicit Cases(uint64_t seed) : random_(seed) {}

    Case make(Mixing mixing, uint32_t points, int tones, uint16_t order) {
        Case c;
        c.plan.mixing = mixing;
        c.plan.points = points;
        c.plan.run.sample_rate = pick(0, 1) ? 48000 : 44100;
        c.plan.run.im_order = order;
        c.plan.run.harmonic_order = static_cast<uint16_t>(pick(0, 6));
        c.plan.run.odd_harmonic_order = pick(0, 3) == 0 ? 9 : 0;
        c.plan.fold = pick(0, 1) == 1;
        c.plan.three_tone = mixing == Mixing::pairs && pick(0, 1) == 1;
        c.plan.guard = static_cast<uint32_t>(pick(0, 2));
        const Spectrum spectrum(c.plan);
        for (int t = 0; t < tones; ++t) {
            // Low bins, where the products crowd, and high ones.
            const int64_t bin = pick(0, 2) == 0 ? pick(1, 40) : pick(1, static_cast<int>(spectrum.last_bin()));
            c.bins.push_back(bin);
            c.tones.push_back(spectrum.centre(bin));
        }
        return c;
    }

private:
    std::mt19937_64 random_;
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
};

void expect_census_is_reference(const Census& census, const Reference& reference, const std::string& name) {
    ASSERT_EQ(census.problem, ComponentProblem::none) << name;
    ASSERT_EQ(census.bins.size(), reference.harmonics.size()) << name;
    for (size_t b = 0; b < census.bins.size(); ++b) {
        ASSERT_EQ(census.bins[b].harmonics, reference.harmonics[b]) << name << ": bin " << b;
        ASSERT_EQ(census.bins[b].products, reference.products[b]) << name << ": bin " << b;
    }
    EXPECT_EQ(census.products_by_order, reference.products_by_order) << name;
}

const auto nothing_listed = [](const PlanComponent&) { return true; };

TEST(Census, CountsAsEveryWholeNumberSumDoes) {
    Cases cases(20261221);
    for (int i = 0; i < 60; ++i) {
        const Mixing mixing = i % 2 == 0 ? Mixing::all : Mixing::pairs;
        const uint32_t points = (i / 2) % 3 == 0 ? 256 : (i / 2) % 3 == 1 ? 4096 : 65536;
        const Case c = cases.make(mixing, points, 2 + i % 4, static_cast<uint16_t>(2 + i % 4));
        const Reference reference(c);
        expect_census_is_reference(take_census(c.plan, c.tones, nullptr, nothing_listed, CensusWay::visiting),
                                   reference, "visiting " + describe(c));
        if (mixing == Mixing::all)
            expect_census_is_reference(
                take_census(c.plan, c.tones, nullptr, nothing_listed, CensusWay::whole_bins), reference,
                "whole bins " + describe(c));
    }
}

// A component as a listing shows it: its bin, order and terms.
std::string listed_text(const PlanComponent& c) {
    std::string text = std::to_string(c.bin) + "/" + std::to_string(c.order) + ":";
    for (const Term& term : c) text += " " + std::to_string(term.multiplier) + "F" + std::to_string(term.tone);
    return text;
}

std::vector<std::string> listing(const Case& c, CensusWay way, const std::vector<int64_t>& bins,
                                 size_t per_bin) {
    WantedBins wanted(Spectrum(c.plan).bins());
    for (int64_t b : bins) wanted.add(b);
    std::map<int64_t, size_t> seen;
    std::vector<std::string> listed;
    take_census(c.plan, c.tones, &wanted, [&](const PlanComponent& component) {
        listed.push_back(listed_text(component));
        if (++seen[component.bin] == per_bin) wanted.remove(component.bin);
        return true;
    }, way);
    return listed;
}

// The walk in whole bins lists what visiting lists, in the same order,
// and stops each bin where it is told to.
TEST(Census, BothWaysListTheSameComponents) {
    Cases cases(7);
    for (int i = 0; i < 40; ++i) {
        const Case c = cases.make(Mixing::all, i % 2 == 0 ? 4096 : 1024, 3 + i % 3, static_cast<uint16_t>(2 + i % 4));
        const Reference reference(c);
        std::vector<int64_t> bins;
        for (size_t b = 0; b < reference.products.size() && bins.size() < 6; ++b)
            if (reference.products[b] > 0 && (b * 7 + static_cast<size_t>(i)) % 3 == 0) bins.push_back(static_cast<int64_t>(b));
        for (size_t per_bin : {size_t{1}, size_t{3}, size_t{1000}}) {
            const std::vector<std::string> visited = listing(c, CensusWay::visiting, bins, per_bin);
            EXPECT_EQ(listing(c, CensusWay::whole_bins, bins, per_bin), visited)
                << describe(c) << " per bin " << per_bin;
        }
    }
}

// With pairs on 16384 points the census is the run's own table: tones and
// harmonics against the fundamentals and harmonics a run counts with /F,
// products against its IM products.
TEST(Census, PairsCountAsTheRunDoes) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 30; ++i) {
        PlanSettings plan;
        plan.run.im_order = static_cast<uint16_t>(2 + random() % (i % 3 == 0 ? 40 : 6));
        plan.run.harmonic_order = static_cast<uint16_t>(random() % 7);
        std::vector<long double> tones;
        for (int t = 0; t < 2 + i % 5; ++t)
            tones.push_back(std::uniform_real_distribution<double>(10, 23000)(random));
        Settings run = plan.run;
        run.do_fundamentals = true;
        const BinResult result = generate_components(run, tones);
        const Census census = take_census(plan, tones, nullptr, nothing_listed);
        ASSERT_EQ(census.problem, ComponentProblem::none);
        for (int b = 1; b < bin_count; ++b) {
            ASSERT_EQ(census.bins[static_cast<size_t>(b)].harmonics, result.harmonic_counts[static_cast<size_t>(b)]) << i << " bin " << b;
            ASSERT_EQ(census.bins[static_cast<size_t>(b)].products, result.im_counts[static_cast<size_t>(b)]) << i << " bin " << b;
        }
    }
}

// The hits of check against the reference's: a tone's hits are every
// component within the guard of its bin, but itself.
TEST(Census, CheckCountsTheHitsOfEveryComponent) {
    Cases cases(99);
    for (int i = 0; i < 40; ++i) {
        const Case c = cases.make(i % 2 == 0 ? Mixing::all : Mixing::pairs, i % 3 == 0 ? 512 : 16384, 3 + i % 3,
                                  static_cast<uint16_t>(2 + i % 4));
        const Reference reference(c);
        const CheckReport report = check_tones(c.plan, c.tones, 5);
        ASSERT_EQ(report.problem, ComponentProblem::none) << describe(c);
        const Spectrum spectrum(c.plan);
        for (size_t t = 0; t < c.bins.size(); ++t) {
            int64_t expected = -1;  // the tone itself
            for (int64_t b = std::max<int64_t>(0, c.bins[t] - c.plan.guard);
                 b <= std::min(spectrum.last_bin(), c.bins[t] + c.plan.guard); ++b)
                expected += reference.harmonics[static_cast<size_t>(b)] + reference.products[static_cast<size_t>(b)];
            EXPECT_EQ(report.tones[t].hit_count, expected) << describe(c) << " F" << t + 1;
            EXPECT_EQ(report.tones[t].hits.size(), std::min<size_t>(5, static_cast<size_t>(expected)))
                << describe(c) << " F" << t + 1;
            for (const Hit& hit : report.tones[t].hits)
                EXPECT_LE(hit.distance, static_cast<int64_t>(c.plan.guard)) << describe(c);
        }
    }
}

}  // namespace
