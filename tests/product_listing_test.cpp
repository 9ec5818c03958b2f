// The listing of a plan's components against its plain definition: every
// component visited, those that pass the filter sorted by magnitude and
// then by the order of the visit, the first max_rows of them; each row's
// nearest tone found by looking at every tone and its sharing by counting
// every component of its bin.  Whichever way the census is taken and
// however small the pieces the listing walks in, the rows are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"

namespace {

struct Plan {
    const char* name;
    PlanSettings plan;
    std::vector<long double> tones;
};

PlanSettings settings(Mixing mixing, uint32_t points, uint32_t im, uint32_t harmonics, bool fold = false,
                      bool three_tone = false, uint32_t guard = 0) {
    PlanSettings plan;
    plan.mixing = mixing;
    plan.points = points;
    plan.run.im_order = static_cast<uint16_t>(im);
    plan.run.harmonic_order = static_cast<uint16_t>(harmonics);
    plan.fold = fold;
    plan.three_tone = three_tone;
    plan.guard = guard;
    return plan;
}

// Tones on the centres of these bins.
std::vector<long double> on_bins(const PlanSettings& plan, const std::vector<int64_t>& bins) {
    std::vector<long double> tones;
    for (int64_t b : bins) tones.push_back(static_cast<long double>(Spectrum(plan).centre(b)));
    return tones;
}

std::vector<Plan> plans() {
    std::vector<Plan> all;
    const PlanSettings all5 = settings(Mixing::all, 4096, 5, 5);
    all.push_back({"all tones to order 5, on centres", all5, on_bins(all5, {37, 101, 180, 333, 512, 700})});
    const PlanSettings folded = settings(Mixing::all, 2048, 4, 9, true, false, 1);
    all.push_back({"all tones folded", folded, on_bins(folded, {97, 300, 611, 900})});
    // Evenly spaced: a great many products of exactly one value, which
    // fill the histogram's steps and the pieces with ties.
    const PlanSettings even = settings(Mixing::all, 2048, 5, 3);
    all.push_back({"evenly spaced", even, on_bins(even, {20, 40, 60, 80, 100, 120, 140})});
    const PlanSettings off = settings(Mixing::all, 16384, 3, 5);
    all.push_back({"off their centres", off, {997.3L, 1201.25L, 5000.5L, 7333.125L, 19999.9L}});
    const PlanSettings pairs = settings(Mixing::pairs, 16384, 9, 5, false, true);
    all.push_back({"pairs as a run forms them, three-tone", pairs, {19000, 20000, 18000, 1000.5L}});
    const PlanSettings wide_pairs = settings(Mixing::pairs, 65536, 25, 40, true);
    all.push_back({"pairs of high order, folded", wide_pairs, {1000, 1100, 7777.75L}});
    // Below zero and unordered: a product's sign shows in its expression.
    const PlanSettings signs = settings(Mixing::all, 8192, 4, 2, true);
    all.push_back({"a tone below zero, unordered", signs, {3000, -1250.5L, 700.25L, 2000}});
    return all;
}

std::vector<ProductFilter> filters(const Plan& p) {
    std::vector<ProductFilter> all;
    ProductFilter f;
    f.max_rows = 100000000;
    all.push_back(f);
    f.max_rows = 1;
    all.push_back(f);
    f.max_rows = 777;
    all.push_back(f);
    f = ProductFilter{};
    f.order = 3;
    f.max_rows = 250;
    all.push_back(f);
    f = ProductFilter{};
    f.max_order = 2;
    all.push_back(f);
    f = ProductFilter{};
    const long double width = Spectrum(p.plan).bin_width();
    f.from_hz = static_cast<double>(width * 300);
    f.to_hz = static_cast<double>(width * 640.5L);
    f.max_rows = 3000;
    all.push_back(f);
    f = ProductFilter{};
    f.near_tone = 1;
    all.push_back(f);
    return all;
}

struct Visited {
    long double magnitude;
    size_t place;
    PlanComponent component;
};

// The listing by its definition.
ProductListing reference(const Plan& p, const ProductFilter& filter) {
    const Spectrum spectrum(p.plan);
    std::vector<int64_t> bin_counts(static_cast<size_t>(spectrum.bins()), 0);
    std::vector<Visited> all;
    for_each_component(p.plan, p.tones, [&](const PlanComponent& c) {
        ++bin_counts[static_cast<size_t>(c.bin)];
        all.push_back({std::fabs(c.value), all.size(), c});
    });
    int64_t low = 0, high = spectrum.last_bin();
    if (filter.from_hz) low = static_cast<int64_t>(std::ceil(*filter.from_hz / spectrum.bin_width()));
    if (filter.to_hz) high = static_cast<int64_t>(std::floor(*filter.to_hz / spectrum.bin_width()));
    if (filter.near_tone) {
        const int64_t bin = spectrum.bin_of(p.tones[static_cast<size_t>(*filter.near_tone)]);
        low = std::max<int64_t>(low, bin - p.plan.guard);
        high = std::min<int64_t>(high, bin + p.plan.guard);
    }
    std::vector<Visited> kept;
    for (const Visited& v : all) {
        const PlanComponent& c = v.component;
        if (c.bin < low || c.bin > high) continue;
        if (filter.order && c.order != *filter.order) continue;
        if (filter.max_order && c.order > *filter.max_order) continue;
        kept.push_back(v);
    }
    std::sort(kept.begin(), kept.end(), [](const Visited& a, const Visited& b) {
        return a.magnitude != b.magnitude ? a.magnitude < b.magnitude : a.place < b.place;
    });
    ProductListing listing;
    listing.matching = static_cast<int64_t>(kept.size());
    for (size_t i = 0; i < kept.size() && i < filter.max_rows; ++i) {
        ProductRow row{kept[i].component, -1, 0, bin_counts[static_cast<size_t>(kept[i].component.bin)] - 1};
        for (size_t t = 0; t < p.tones.size(); ++t) {
            const int64_t distance = std::llabs(spectrum.bin_of(p.tones[t]) - row.component.bin);
            if (row.nearest_tone < 0 || distance < row.distance) {
                row.nearest_tone = static_cast<int>(t);
                row.distance = distance;
            }
        }
        listing.rows.push_back(row);
    }
    for (int64_t n : bin_counts) {
        listing.components += n;
        listing.bins_occupied += n > 0;
        listing.collision_bins += n > 1;
        listing.components_colliding += n > 1 ? n : 0;
    }
    return listing;
}

bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

std::string terms_of(const PlanComponent& c) {
    std::string text;
    for (const Term& term : c) text += " " + std::to_string(term.multiplier) + "*F" + std::to_string(term.tone + 1);
    return text;
}

void expect_same(const ProductListing& got, const ProductListing& want, const std::string& what) {
    ASSERT_EQ(got.problem, ComponentProblem::none) << what;
    EXPECT_EQ(got.matching, want.matching) << what;
    EXPECT_EQ(got.components, want.components) << what;
    EXPECT_EQ(got.bins_occupied, want.bins_occupied) << what;
    EXPECT_EQ(got.collision_bins, want.collision_bins) << what;
    EXPECT_EQ(got.components_colliding, want.components_colliding) << what;
    ASSERT_EQ(got.rows.size(), want.rows.size()) << what;
    for (size_t i = 0; i < want.rows.size(); ++i) {
        const ProductRow& g = got.rows[i];
        const ProductRow& w = want.rows[i];
        const std::string row = what + ": row " + std::to_string(i) + terms_of(w.component);
        ASSERT_EQ(terms_of(g.component), terms_of(w.component)) << row;
        ASSERT_TRUE(same_bits(g.component.value, w.component.value)) << row;
        ASSERT_EQ(g.component.form, w.component.form) << row;
        ASSERT_EQ(g.component.order, w.component.order) << row;
        ASSERT_EQ(g.component.bin, w.component.bin) << row;
        ASSERT_EQ(g.nearest_tone, w.nearest_tone) << row;
        ASSERT_EQ(g.distance, w.distance) << row;
        ASSERT_EQ(g.sharing, w.sharing) << row;
    }
}

TEST(ProductListing, RowsAreTheLowestByMagnitudeThenByVisit) {
    for (const Plan& p : plans()) {
        const bool centred = counts_in_whole_bins(p.plan, p.tones, CensusWay::whole_bins);
        for (const ProductFilter& filter : filters(p)) {
            const ProductListing want = reference(p, filter);
            for (const CensusWay census : {CensusWay::visiting, CensusWay::whole_bins}) {
                if (census == CensusWay::whole_bins && !centred) continue;
                // Pieces as memory allows (one band), and pieces of a few
                // rows: many bands, and bands walked again and again.
                for (const size_t piece : {size_t{0}, size_t{53}, size_t{2}}) {
                    const std::string what = std::string(p.name) +
                                             (census == CensusWay::whole_bins ? ", in whole bins" : "") +
                                             ", pieces of " + std::to_string(piece) + ", max rows " +
                                             std::to_string(filter.max_rows) +
                                             (filter.order ? ", order " + std::to_string(*filter.order) : "") +
                                             (filter.max_order ? ", max order" : "") +
                                             (filter.from_hz ? ", from-to" : "") + (filter.near_tone ? ", near" : "");
                    const ProductListing got = list_products(p.plan, p.tones, filter, {census, piece});
                    expect_same(got, want, what);
                }
            }
        }
    }
}

// The census and the rows on several threads, as on one: enough products
// for the census to share them out, enough rows for a band's walk to be.
TEST(ProductListing, ThreadsChangeNothing) {
    const PlanSettings plan = settings(Mixing::all, 65536, 5, 5);
    std::vector<long double> tones;
    for (int i = 0; i < 24; ++i) tones.push_back(31.7L * std::pow(1.31L, static_cast<long double>(i)));
    ProductFilter filter;
    filter.max_rows = 150000;
    const ProductListing one = list_products(plan, tones, filter, {CensusWay::automatic, 0, 1});
    ASSERT_EQ(one.rows.size(), filter.max_rows);
    for (const unsigned threads : {4u}) {
        const ProductListing many = list_products(plan, tones, filter, {CensusWay::automatic, 0, threads});
        expect_same(many, one, std::to_string(threads) + " threads");
        EXPECT_EQ(many.by_order.size(), one.by_order.size());
        for (const auto& [order, count] : one.by_order) {
            EXPECT_EQ(many.by_order.at(order).harmonics, count.harmonics) << order;
            EXPECT_EQ(many.by_order.at(order).products, count.products) << order;
        }
        ASSERT_EQ(many.occupied.size(), one.occupied.size());
        for (size_t i = 0; i < one.occupied.size(); ++i) {
            ASSERT_EQ(many.occupied[i].bin, one.occupied[i].bin);
            ASSERT_EQ(many.occupied[i].lowest_order, one.occupied[i].lowest_order) << one.occupied[i].bin;
            ASSERT_EQ(many.occupied[i].components, one.occupied[i].components) << one.occupied[i].bin;
        }
    }
}

// A selection walked twice hands over the same rows, whether it kept its
// one piece or walks again; and a take that stops ends the walk.
TEST(ProductListing, WalkedAgainTheRowsAreTheSame) {
    const Plan p = plans()[0];
    ProductFilter filter;
    filter.max_rows = 5000;
    for (const size_t piece : {size_t{0}, size_t{100}}) {
        const ProductSelection selection = select_products(p.plan, p.tones, filter, {CensusWay::automatic, piece});
        std::vector<std::vector<ProductRow>> walks(2);
        for (auto& rows : walks)
            selection.each_piece([&](const std::vector<ProductRow>& part) {
                EXPECT_LE(part.size(), piece_rows_max);
                rows.insert(rows.end(), part.begin(), part.end());
                return true;
            });
        ASSERT_EQ(static_cast<int64_t>(walks[0].size()), selection.rows());
        ASSERT_EQ(walks[1].size(), walks[0].size());
        for (size_t i = 0; i < walks[0].size(); ++i)
            ASSERT_EQ(terms_of(walks[1][i].component), terms_of(walks[0][i].component)) << piece << " row " << i;
        size_t pieces = 0;
        selection.each_piece([&](const std::vector<ProductRow>&) { return ++pieces < 1; });
        EXPECT_EQ(pieces, 1u);
    }
}

}  // namespace
