// The search against every set it could choose, and against a checker of
// its own: on small cases the best set it finds is the best there is, for
// both mixings, folded or not, on odd bins or any, at three FFT lengths;
// and every set it calls clean is clean when each component is formed in
// whole bins from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/planner/candidate_walk.h"
#include "core/planner/fft_bins.h"
#include "core/planner/tone_search.h"
#include "core/planner/whole_bins.h"

namespace {

// Whether tones on these bins are clean, by forming every component from
// scratch in whole numbers, as the plan says: the search's rules written
// a second time, plainly, with nothing shared but the harmonic series.
bool clean_in_whole_bins(const PlanSettings& plan, const std::vector<int64_t>& bins) {
    const int64_t n = plan.points, guard = plan.guard;
    auto bin_of = [&](int64_t x) -> int64_t {
        x = std::llabs(x);
        if (plan.fold) {
            x %= n;
            if (x > n / 2) x = n - x;
        }
        return x < n / 2 ? x : -1;
    };
    auto hits = [&](int64_t x) {
        const int64_t bin = bin_of(x);
        if (bin < 0) return false;
        for (int64_t tone : bins)
            if (std::llabs(bin - tone) <= guard) return true;
        return false;
    };
    const size_t count = bins.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (std::llabs(bins[i] - bins[j]) <= guard) return false;
    const HarmonicSeries series = harmonic_series(plan.run);
    for (int64_t b : bins)
        for (int64_t h = series.first; h != 0 && h <= series.order; h += series.step)
            if (hits(h * b)) return false;
    const int64_t order = plan.run.im_order;
    if (plan.mixing == Mixing::pairs) {
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j)
                for (int64_t m = 1; m < order; ++m)
                    for (int64_t k = 1; m + k <= order; ++k)
                        if (hits(m * bins[i] + k * bins[j]) || hits(m * bins[i] - k * bins[j])) return false;
        if (!plan.three_tone) return true;
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j)
                for (size_t k = j + 1; k < count; ++k) {
                    const int64_t a = bins[i], b = bins[j], c = bins[k];
                    if (hits(a + b + c) || hits(a + b - c) || hits(a + c - b) || hits(b + c - a)) return false;
                }
        return true;
    }
    // Every sum of coefficients over the tones, each tone's coefficient
    // chosen in turn, with two or more tones taking part.
    bool clean = true;
    std::vector<int64_t> k(count, 0);
    auto walk = [&](auto&& self, size_t t, int64_t left, int64_t value, int terms) -> void {
        if (!clean) return;
        if (t == count) {
            if (terms >= 2 && hits(value)) clean = false;
            return;
        }
        self(self, t + 1, left, value, terms);
        for (int64_t c = 1; c <= left; ++c) {
            self(self, t + 1, left - c, value + c * bins[t], terms + 1);
            self(self, t + 1, left - c, value - c * bins[t], terms + 1);
        }
    };
    walk(walk, 0, order, 0, 0);
    return clean;
}

double deviation_of(const Spectrum& spectrum, int64_t bin, double target) {
    return (spectrum.centre(bin) - target) / target * 100;
}

// The least largest deviation of a clean set whose tones all lie within
// limit percent of their targets and keep the request's order, span and
// parity, by trying every such set; infinity when there is none.
double best_by_trying_all(const SearchRequest& request, double limit) {
    const Spectrum spectrum(request.plan);
    const size_t count = request.targets.size();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return request.targets[a] < request.targets[b]; });
    auto nearest = [&](double f) {
        return std::clamp<int64_t>(std::llround(f / static_cast<double>(spectrum.bin_width())), 1,
                                   spectrum.last_bin());
    };
    const int64_t low = nearest(request.targets[order.front()]);
    const int64_t high = nearest(request.targets[order.back()]);
    std::vector<std::vector<int64_t>> candidates;
    for (size_t place = 0; place < count; ++place) {
        const double target = request.targets[order[place]];
        std::vector<int64_t> bins;
        for (int64_t b = 1; b <= spectrum.last_bin(); ++b) {
            if (request.odd_bins && b % 2 == 0) continue;
            if (!request.unordered && (b < low || b > high)) continue;
            if (std::fabs(deviation_of(spectrum, b, target)) <= limit) bins.push_back(b);
        }
        candidates.push_back(bins);
    }
    double best = INFINITY;
    std::vector<int64_t> bins(count);
    auto walk = [&](auto&& self, size_t place, double largest) -> void {
        if (largest >= best) return;
        if (place == count) {
            if (clean_in_whole_bins(request.plan, bins)) best = largest;
            return;
        }
        for (int64_t b : candidates[place]) {
            if (!request.unordered && place > 0 && b <= bins[place - 1]) continue;
            bins[place] = b;
            const double d = std::fabs(deviation_of(spectrum, b, request.targets[order[place]]));
            self(self, place + 1, std::max(largest, d));
        }
    };
    walk(walk, 0, 0.0);
    return best;
}

std::string describe(const SearchRequest& r) {
    std::string text = "points " + std::to_string(r.plan.points) +
                       (r.plan.mixing == Mixing::all ? " all" : " pairs") +
                       (r.plan.fold ? " fold" : "") + " guard " + std::to_string(r.plan.guard) +
                       " D" + std::to_string(r.plan.run.harmonic_order) + " O" +
                       std::to_string(r.plan.run.odd_harmonic_order) + " I" +
                       std::to_string(r.plan.run.im_order) + (r.plan.three_tone ? " three-tone" : "") +
                       (r.odd_bins ? " odd-bins" : "") + (r.unordered ? " unordered" : "") + " seed " +
                       std::to_string(r.seed) + " targets";
    for (double t : r.targets) text += " " + std::to_string(t);
    if (r.max_deviation) text += " within " + std::to_string(*r.max_deviation);
    return text;
}

std::vector<int64_t> bins_of(const SearchResult& result) {
    std::vector<int64_t> bins;
    for (const PlacedTone& tone : result.tones) bins.push_back(tone.bin);
    return bins;
}

// What every result must be: tones on their bins' centres, in the
// targets' order and span unless unordered, odd when asked, and clean by
// the whole-bin count exactly when it says so.
void expect_well_formed(const SearchRequest& request, const SearchResult& result) {
    const Spectrum spectrum(request.plan);
    ASSERT_EQ(result.tones.size(), request.targets.size()) << describe(request);
    double largest = 0;
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        EXPECT_EQ(tone.frequency, spectrum.centre(tone.bin)) << describe(request);
        EXPECT_EQ(tone.target, request.targets[t]) << describe(request);
        EXPECT_EQ(tone.deviation, (tone.frequency - tone.target) / tone.target * 100) << describe(request);
        if (request.odd_bins) {
            EXPECT_EQ(tone.bin % 2, 1) << describe(request);
        }
        largest = std::max(largest, std::fabs(tone.deviation));
    }
    EXPECT_EQ(result.largest_deviation, largest) << describe(request);
    EXPECT_EQ(result.strays, largest > stray_deviation) << describe(request);
    EXPECT_EQ(result.clean, clean_in_whole_bins(request.plan, bins_of(result))) << describe(request);
    if (!request.unordered && result.clean) {
        for (size_t a = 0; a < result.tones.size(); ++a)
            for (size_t b = 0; b < result.tones.size(); ++b)
                if (request.targets[a] < request.targets[b]) {
                    EXPECT_LT(result.tones[a].bin, result.tones[b].bin) << describe(request);
                }
        const auto [low, high] = std::minmax_element(request.targets.begin(), request.targets.end());
        for (const PlacedTone& tone : result.tones) {
            EXPECT_GE(tone.bin, spectrum.bin_of(*low)) << describe(request);
            EXPECT_LE(tone.bin, spectrum.bin_of(*high)) << describe(request);
        }
    }
}

// Small cases of every kind, each searched to its end and tried set by
// set: the best set the search finds is the best there is, and when it
// finds none, none exists.
TEST(SearchTones, FindsTheBestSetThereIs) {
    struct Kind {
        uint32_t points;
        Mixing mixing;
        bool fold;
        bool odd_bins;
        bool unordered;
        int64_t low_bin, high_bin;  // where the targets lie
        double limit;               // percent
    };
    const Kind kinds[] = {
        {16384, Mixing::pairs, false, false, false, 5, 24, 25},
        {16384, Mixing::pairs, false, false, true, 5, 24, 25},
        {16384, Mixing::all, false, false, false, 5, 24, 25},
        {16384, Mixing::all, false, false, true, 5, 24, 25},
        {16384, Mixing::all, false, true, false, 5, 40, 25},
        {16384, Mixing::pairs, false, true, true, 5, 40, 25},
        {256, Mixing::all, true, false, false, 6, 40, 25},
        {256, Mixing::all, true, false, true, 6, 40, 25},
        {256, Mixing::pairs, true, false, false, 6, 40, 25},
        {256, Mixing::pairs, true, true, true, 6, 60, 25},
        {256, Mixing::all, false, false, false, 6, 40, 25},
        {65536, Mixing::all, false, false, false, 20, 60, 15},
        {65536, Mixing::pairs, true, false, true, 20, 60, 15},
        {65536, Mixing::all, true, true, false, 20, 60, 15},
    };
    std::mt19937_64 random(20261221);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (const Kind& kind : kinds) {
        for (int i = 0; i < 6; ++i) {
            SearchRequest request;
            request.plan.points = kind.points;
            request.plan.mixing = kind.mixing;
            request.plan.fold = kind.fold;
            request.odd_bins = kind.odd_bins;
            request.unordered = kind.unordered;
            request.plan.guard = static_cast<uint32_t>(pick(0, 2));
            request.plan.run.harmonic_order = static_cast<uint16_t>(pick(0, 5));
            request.plan.run.odd_harmonic_order = pick(0, 3) == 0 ? 7 : 0;
            request.plan.run.im_order =
                static_cast<uint16_t>(pick(0, kind.mixing == Mixing::all ? 5 : 7));
            request.plan.three_tone = pick(0, 1) == 1;
            request.seed = static_cast<uint64_t>(pick(1, 3));
            const Spectrum spectrum(request.plan);
            const double width = static_cast<double>(spectrum.bin_width());
            const int tones = pick(2, 4);
            for (int t = 0; t < tones; ++t)
                request.targets.push_back(
                    std::uniform_real_distribution<double>(static_cast<double>(kind.low_bin) * width,
                                                           static_cast<double>(kind.high_bin) * width)(random));
            request.max_deviation = kind.limit;
            const double best = best_by_trying_all(request, kind.limit);
            const SearchResult result = search_tones(request);
            EXPECT_TRUE(result.exhausted) << describe(request);
            EXPECT_EQ(result.found, std::isfinite(best)) << describe(request);
            if (result.found) {
                EXPECT_EQ(result.largest_deviation, best) << describe(request);
            }
            expect_well_formed(request, result);
        }
    }
}

// The result of one request on one thread, on two and on every processor:
// a search that runs to its end gives the same set, the same verdicts and
// the same hits on any number of threads, ties between equally good sets
// going to the first in the order of the walks.
void expect_same_on_any_threads(SearchRequest request, const SearchResult& alone, int& shared) {
    ASSERT_TRUE(alone.exhausted) << describe(request);
    for (unsigned threads : {2u, 0u}) {
        request.threads = threads;
        const SearchResult result = search_tones(request);
        ASSERT_TRUE(result.exhausted) << describe(request) << " threads " << threads;
        EXPECT_EQ(bins_of(result), bins_of(alone)) << describe(request) << " threads " << threads;
        EXPECT_EQ(result.found, alone.found) << describe(request) << " threads " << threads;
        EXPECT_EQ(result.clean, alone.clean) << describe(request) << " threads " << threads;
        EXPECT_EQ(result.largest_deviation, alone.largest_deviation) << describe(request);
        EXPECT_EQ(result.check.hit_tones, alone.check.hit_tones) << describe(request);
        if (threads == 2 && result.threads == 2) ++shared;
    }
}

// Searches crowded enough to last a while (so that the threads share
// them) that still run to their end: 31 and 50 tones as the bench places
// them, targets midway between two bins (a tie at every step) under three
// seeds, unordered, on odd bins, folded, and none within the bound, then
// the nearest beyond it kept.
TEST(SearchTones, SharesCrowdedSearchesWithTheSameSet) {
    auto request_of = [](uint32_t points, Mixing mixing, uint32_t guard, int tones, double low = 20,
                         double high = 20000) {
        SearchRequest request;
        request.plan.points = points;
        request.plan.mixing = mixing;
        request.plan.guard = guard;
        request.targets = log_spaced_targets(tones, low, high);
        request.time_limit = 600;
        return request;
    };
    std::vector<SearchRequest> requests{
        request_of(16384, Mixing::pairs, 3, 31),
        request_of(16384, Mixing::pairs, 1, 50),
        request_of(65536, Mixing::pairs, 3, 31),
        request_of(262144, Mixing::all, 3, 31),
    };
    SearchRequest ties = request_of(16384, Mixing::pairs, 3, 31);
    const Spectrum spectrum(ties.plan);
    for (double& target : ties.targets)
        target = (static_cast<double>(spectrum.bin_of(target)) + 0.5) * static_cast<double>(spectrum.bin_width());
    for (uint64_t seed : {uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
        ties.seed = seed;
        requests.push_back(ties);
    }
    SearchRequest unordered = request_of(16384, Mixing::all, 1, 10, 30, 600);
    unordered.unordered = true;
    requests.push_back(unordered);
    SearchRequest odd = request_of(65536, Mixing::all, 2, 24);
    odd.odd_bins = true;
    requests.push_back(odd);
    SearchRequest folded = request_of(4096, Mixing::all, 1, 18, 100);
    folded.plan.fold = true;
    folded.plan.run.harmonic_order = 3;
    requests.push_back(folded);
    // None within 400 %, proven; then the best beyond it, kept.
    SearchRequest none = request_of(16384, Mixing::pairs, 3, 31);
    none.max_deviation = 400;
    requests.push_back(none);
    none.keep_best = true;
    requests.push_back(none);
    int shared = 0;
    for (const SearchRequest& request : requests) {
        const SearchResult alone = search_tones(request);
        expect_same_on_any_threads(request, alone, shared);
    }
    // Threads shared most of them.
    EXPECT_GT(shared, static_cast<int>(requests.size()) / 2);
}

// Sets of random bins, each asked for with a bound that leaves it no other
// bin: whether the search calls it clean is what forming every component
// from scratch says, for every kind of plan.
TEST(SearchTones, CleanIsWhatEveryComponentSays) {
    std::mt19937_64 random(77);
    auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    int clean = 0, hit = 0;
    for (int i = 0; i < 400; ++i) {
        SearchRequest request;
        request.plan.points = std::vector<uint32_t>{256, 1024, 16384, 65536}[static_cast<size_t>(pick(0, 3))];
        request.plan.mixing = pick(0, 1) == 1 ? Mixing::all : Mixing::pairs;
        request.plan.fold = pick(0, 1) == 1;
        request.plan.guard = static_cast<uint32_t>(pick(0, 3));
        request.plan.run.harmonic_order = static_cast<uint16_t>(pick(0, 7));
        request.plan.run.odd_harmonic_order = pick(0, 3) == 0 ? 9 : 0;
        request.plan.run.start_harmonic = static_cast<uint16_t>(pick(2, 3));
        request.plan.run.im_order = static_cast<uint16_t>(pick(0, request.plan.mixing == Mixing::all ? 5 : 9));
        request.plan.three_tone = pick(0, 1) == 1;
        request.unordered = true;
        const Spectrum spectrum(request.plan);
        const int tones = static_cast<int>(pick(1, 7));
        // Sparse sets are mostly clean, crowded ones mostly hit.
        const int64_t spread = pick(0, 1) == 1 ? spectrum.last_bin() : std::min<int64_t>(spectrum.last_bin(), 60);
        for (int t = 0; t < tones; ++t) request.targets.push_back(spectrum.centre(pick(1, spread)));
        request.max_deviation = 1e-9;
        const SearchResult result = search_tones(request);
        ASSERT_EQ(result.tones.size(), request.targets.size()) << describe(request);
        for (size_t t = 0; t < result.tones.size(); ++t)
            ASSERT_EQ(result.tones[t].frequency, request.targets[t]) << describe(request);
        EXPECT_EQ(result.clean, clean_in_whole_bins(request.plan, bins_of(result))) << describe(request);
        ++(result.clean ? clean : hit);
    }
    // Both verdicts were put to the test.
    EXPECT_GT(clean, 50);
    EXPECT_GT(hit, 50);
}

// The ends of a folded spectrum, on 256 points: a component folded onto
// 0 Hz is in bin 0 and hits a tone within the guard of it; one on the
// Nyquist frequency (bin 128) is dropped, folded or not.
TEST(SearchTones, FoldsOntoDcAndDropsNyquist) {
    const struct {
        std::vector<int64_t> bins;
        uint32_t guard;
        uint16_t start, harmonics, im;
        bool fold;
        bool clean;
    } cases[] = {
        // 4 * 64 = 256 folds onto 0, a bin from the tone at 1.
        {{1, 64}, 1, 4, 4, 0, true, false},
        {{1, 64}, 1, 4, 4, 0, false, true},
        // 2 * 64 = 128 and 40 + 88 = 128 lie on Nyquist; 2 * 127 = 254
        // folds onto 2.
        {{64, 127}, 1, 2, 2, 0, true, true},
        {{40, 88, 127}, 0, 2, 0, 2, true, true},
        {{40, 88, 127}, 0, 2, 0, 2, false, true},
        // 30 + 100 = 130 folds onto 126; 3 * 85 = 255 onto 1.
        {{30, 100, 126}, 0, 2, 0, 2, true, false},
        {{30, 100, 126}, 0, 2, 0, 2, false, true},
        {{1, 85}, 0, 3, 3, 0, true, false},
        {{1, 85}, 0, 3, 3, 0, false, true},
    };
    for (const auto& c : cases) {
        for (Mixing mixing : {Mixing::pairs, Mixing::all}) {
            SearchRequest request;
            request.plan.points = 256;
            request.plan.mixing = mixing;
            request.plan.fold = c.fold;
            request.plan.guard = c.guard;
            request.plan.run.start_harmonic = c.start;
            request.plan.run.harmonic_order = c.harmonics;
            request.plan.run.im_order = c.im;
            request.unordered = true;
            request.max_deviation = 1e-9;
            const Spectrum spectrum(request.plan);
            for (int64_t b : c.bins) request.targets.push_back(spectrum.centre(b));
            const SearchResult result = search_tones(request);
            ASSERT_EQ(bins_of(result), c.bins) << describe(request);
            EXPECT_EQ(result.clean, c.clean) << describe(request);
            EXPECT_EQ(clean_in_whole_bins(request.plan, c.bins), c.clean) << describe(request);
        }
    }
}

// The order in which the search once sorted every bin of the 16384-point
// spectrum: by |deviation|, ties by the seed's draws, each place taking the
// next 8191 of them.
std::vector<int64_t> sorted_once(double target, uint64_t seed, int place) {
    const Settings run;
    std::mt19937_64 random(seed);
    random.discard(static_cast<unsigned long long>(place) * 8191);
    std::vector<int64_t> bins;
    std::vector<double> deviations;
    std::vector<uint64_t> tie;
    for (int b = 1; b < 8192; ++b) {
        bins.push_back(b);
        deviations.push_back(std::fabs((bin_centre(run, b) - target) / target * 100));
        tie.push_back(random());
    }
    std::vector<size_t> index(bins.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), [&](size_t a, size_t b) {
        return deviations[a] != deviations[b] ? deviations[a] < deviations[b] : tie[a] < tie[b];
    });
    std::vector<int64_t> sorted;
    for (size_t i : index) sorted.push_back(bins[i]);
    return sorted;
}

// On 16384 points the bins come nearest first in exactly that order, ties
// and all (targets on a centre and midway between two tie at every step),
// so the sets of the search there do not move.
TEST(CandidateWalk, GivesTheOrderOfSortingEveryBin) {
    const Spectrum spectrum(48000, 16384, false);
    const double width = static_cast<double>(spectrum.bin_width());
    const struct {
        double target;
        uint64_t seed;
        int place;
    } cases[] = {
        {1000, 1, 0},          {20, 1, 3},          {341 * width, 1, 0}, {341 * width, 7, 5},
        {341.5 * width, 2, 1}, {0.5 * width, 1, 0}, {24000, 3, 2},       {8191.5 * width, 1, 63},
    };
    for (const auto& c : cases) {
        TieKeys keys(c.seed, 16384);
        CandidateWalk walk(spectrum, c.target, 1, spectrum.last_bin(), false, keys, c.place);
        std::vector<int64_t> walked;
        for (Candidate candidate; walk.next(candidate);) {
            walked.push_back(candidate.bin);
            EXPECT_EQ(candidate.deviation, (spectrum.centre(candidate.bin) - c.target) / c.target * 100);
        }
        EXPECT_EQ(walked, sorted_once(c.target, c.seed, c.place))
            << "target " << c.target << " seed " << c.seed << " place " << c.place;
    }
}

// Inside a window and on odd bins alone, at any length: the bins of the
// window in order of |deviation|, ties by the keys.
TEST(CandidateWalk, KeepsToItsWindowAndParity) {
    const struct {
        uint32_t points;
        double target_bin;
        int64_t low, high;
        bool odd;
    } cases[] = {
        {1048576, 4370.3, 1, 524287, false}, {1048576, 4370, 4000, 4500, true},
        {65536, 20.5, 25, 90, false},        {65536, 900, 10, 300, true},
        {256, 127.9, 1, 127, true},          {16777216, 8388607, 8388000, 8388607, false},
    };
    for (const auto& c : cases) {
        const Spectrum spectrum(48000, c.points, false);
        const double target = c.target_bin * static_cast<double>(spectrum.bin_width());
        TieKeys keys(5, c.points), same(5, c.points);
        CandidateWalk walk(spectrum, target, c.low, c.high, c.odd, keys, 4);
        std::vector<int64_t> walked;
        for (Candidate candidate; walk.next(candidate);) walked.push_back(candidate.bin);
        std::vector<int64_t> expected;
        for (int64_t b = c.low; b <= c.high; ++b)
            if (!c.odd || b % 2 == 1) expected.push_back(b);
        auto distance = [&](int64_t b) { return std::fabs((spectrum.centre(b) - target) / target * 100); };
        std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
            return distance(a) != distance(b) ? distance(a) < distance(b) : same.key(4, a) < same.key(4, b);
        });
        EXPECT_EQ(walked, expected) << "points " << c.points << " target bin " << c.target_bin;
    }
}

TEST(SearchTones, TonesSitOnBinCentresAndAreClean) {
    SearchRequest request;
    request.plan.guard = 1;
    request.plan.run.sample_rate = 44100;
    for (int i = 0; i < 10; ++i) request.targets.push_back(30 * std::pow(600.0, i / 9.0));
    for (uint32_t points : {16384u, 131072u}) {
        for (Mixing mixing : {Mixing::pairs, Mixing::all}) {
            request.plan.points = points;
            request.plan.mixing = mixing;
            const SearchResult result = search_tones(request);
            ASSERT_TRUE(result.found) << describe(request);
            expect_well_formed(request, result);
        }
    }
}

// The search and the greedy keep the targets' order and span unless told
// not to: on 31 crowded tones the unordered sets swap their lowest tones
// and leave the span, the ordered ones never do, and pay for it.
TEST(SearchTones, KeepsTheOrderAndSpanOfItsTargets) {
    SearchRequest request;
    request.plan.guard = 1;
    request.targets = log_spaced_targets(31, 20, 20000);
    request.time_limit = 2;
    const SearchResult ordered = search_tones(request);
    const SearchResult ordered_greedy = greedy_tones(request);
    request.unordered = true;
    const SearchResult unordered = search_tones(request);
    request.unordered = false;
    expect_well_formed(request, ordered);
    expect_well_formed(request, ordered_greedy);
    ASSERT_TRUE(unordered.found);
    EXPECT_GT(unordered.tones[0].bin, unordered.tones[1].bin);
    EXPECT_LE(unordered.largest_deviation, ordered.clean ? ordered.largest_deviation : INFINITY);
}

// Odd bins: every tone odd, and the orders that can reach a tone are the
// odd ones with no guard, all of them with one.  With only products of
// even order, nothing can hit, and the nearest odd bins are the set.
TEST(SearchTones, OddBinsKeepEvenProductsOffTheTones) {
    SearchRequest request;
    request.odd_bins = true;
    request.plan.mixing = Mixing::all;
    request.targets = log_spaced_targets(12, 100, 10000);
    request.plan.run.harmonic_order = 5;
    request.plan.run.im_order = 3;
    const SearchResult guarded_not = search_tones(request);
    expect_well_formed(request, guarded_not);
    EXPECT_EQ(guarded_not.reaching_orders, (std::vector<uint32_t>{1, 3, 5}));
    request.plan.guard = 1;
    const SearchResult guarded = search_tones(request);
    expect_well_formed(request, guarded);
    EXPECT_EQ(guarded.reaching_orders, (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    request.plan.guard = 0;
    request.plan.run.harmonic_order = 0;
    request.plan.run.odd_harmonic_order = 0;
    request.plan.run.im_order = 2;
    request.plan.points = 65536;
    request.max_deviation = 1;
    const SearchResult even = greedy_tones(request);
    ASSERT_TRUE(even.found) << describe(request);
    EXPECT_EQ(even.reaching_orders, (std::vector<uint32_t>{1}));
    const Spectrum spectrum(request.plan);
    for (const PlacedTone& tone : even.tones) {
        const int64_t nearest = spectrum.bin_of(tone.target) | 1;
        EXPECT_LE(std::llabs(tone.bin - nearest), 2) << tone.target;
    }
}

// More targets than the search's sets of tones can hold, an IM order past
// what the mixing takes, an FFT length that is no power of two: refused as
// values, whatever the caller asks.
TEST(SearchTones, RefusesWhatItCannotSearch) {
    SearchRequest many;
    many.targets = log_spaced_targets(static_cast<int>(search_targets_max) + 6, 100, 20000);
    SearchRequest all_order = SearchRequest{};
    all_order.targets = {1000, 2000};
    all_order.plan.mixing = Mixing::all;
    all_order.plan.run.im_order = 6;
    SearchRequest pairs_order = all_order;
    pairs_order.plan.mixing = Mixing::pairs;
    pairs_order.plan.run.im_order = 21;
    SearchRequest points = all_order;
    points.plan.run.im_order = 3;
    points.plan.points = 3000;
    for (const SearchRequest* request : {&many, &all_order, &pairs_order, &points}) {
        for (const SearchResult& result : {search_tones(*request), greedy_tones(*request)}) {
            EXPECT_EQ(result.too_many_targets, request == &many) << describe(*request);
            EXPECT_EQ(result.order_too_high, request == &all_order || request == &pairs_order)
                << describe(*request);
            EXPECT_EQ(result.bad_points, request == &points) << describe(*request);
            EXPECT_FALSE(result.found);
            EXPECT_TRUE(result.tones.empty());
        }
        EXPECT_FALSE(points_for_clean_set(*request, 1));
    }
    many.targets.resize(search_targets_max);
    EXPECT_FALSE(greedy_tones(many).too_many_targets);
    all_order.plan.run.im_order = 5;
    pairs_order.plan.run.im_order = 20;
    EXPECT_FALSE(greedy_tones(all_order).order_too_high);
    EXPECT_FALSE(greedy_tones(pairs_order).order_too_high);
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

// With keep_best, a bound that no clean set meets still gives the nearest
// clean set beyond it, the best there is; without, the set of fewest hits.
TEST(SearchTones, KeepBestGivesTheNearestCleanSetBeyondTheBound) {
    for (Mixing mixing : {Mixing::pairs, Mixing::all}) {
        SearchRequest request;
        request.plan.mixing = mixing;
        request.plan.guard = 1;
        request.targets = {60, 100, 121, 180};
        request.max_deviation = 0.5;
        const SearchResult plain = search_tones(request);
        EXPECT_FALSE(plain.found) << describe(request);
        EXPECT_FALSE(plain.clean) << describe(request);
        request.keep_best = true;
        const SearchResult kept = search_tones(request);
        EXPECT_FALSE(kept.found) << describe(request);
        EXPECT_TRUE(kept.clean) << describe(request);
        EXPECT_TRUE(kept.exhausted) << describe(request);
        expect_well_formed(request, kept);
        EXPECT_EQ(kept.largest_deviation, best_by_trying_all(request, 30)) << describe(request);
    }
}

// 100 and 200 Hz with their second harmonics, worked out by hand: the
// nearest bin to 200 Hz is twice the nearest to 100 Hz up to 16384 points,
// and the next one is more than 1 % away (+1.07 % or -1.86 % at 16384,
// +2.5 % at 8192; below that 100 Hz itself is 5 % off or more); at 32768
// points 100 Hz takes bin 68 (-0.39 %) and 200 Hz bin 137 (+0.34 %), clear
// of 136.
TEST(SearchTones, SmallestFftLengthForACleanSet) {
    SearchRequest request;
    request.targets = {100, 200};
    request.plan.run.harmonic_order = 2;
    request.plan.run.im_order = 0;
    for (Mixing mixing : {Mixing::pairs, Mixing::all}) {
        request.plan.mixing = mixing;
        request.plan.points = 256;
        EXPECT_EQ(points_for_clean_set(request, 1), 32768u);
        request.plan.points = 65536;
        EXPECT_EQ(points_for_clean_set(request, 1), 65536u);
        // Within 0.3 %: 100 Hz first comes close enough at 131072 points
        // (bin 273, -0.02 %), where 200 Hz takes 547 (+0.16 %), past 546.
        request.plan.points = 256;
        EXPECT_EQ(points_for_clean_set(request, 0.3), 131072u);
    }
    // Two tones held to one bin by their span: no length will do.
    request.targets = {1000, 1000};
    EXPECT_EQ(points_for_clean_set(request, 1), std::nullopt);
}

}  // namespace
