// The products report as it is written, row by row, against the report as
// it was built whole before rows were streamed (kept here as it stood: an
// aligned Table for text, csv_row for CSV, one document dumped for JSON),
// byte for byte: the examples' sets under several plans, mixings, folds,
// filters and cuts, each spelling, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/converter/general_format.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"
#include "plan/report.h"
#include "plan/report_parts.h"

namespace {

// The report as it was built before.
std::vector<std::string> row_cells(const ProductRow& row, const Spectrum& spectrum, Spelling spelling) {
    const PlanComponent& c = row.component;
    return {expression(c, spelling),
            std::to_string(c.order),
            component_number(std::fabs(c.value)),
            std::to_string(c.bin),
            component_number(static_cast<long double>(c.bin) * spectrum.bin_width()),
            row.nearest_tone < 0 ? "" : tone_name(static_cast<size_t>(row.nearest_tone)),
            row.nearest_tone < 0 ? "" : std::to_string(row.distance),
            row.sharing == 0 ? "" : std::to_string(row.sharing)};
}

std::string summary_text(const ProductListing& listing) {
    Table orders({true, true, true});
    orders.add({"order", "tones and harmonics", "IM products"});
    for (const auto& [order, count] : listing.by_order)
        orders.add({std::to_string(order), std::to_string(count.harmonics), std::to_string(count.products)});
    std::string text;
    for (size_t r = 0; r < orders.size(); ++r) text += orders.row(r);
    return text + std::to_string(listing.components) + " components in " + std::to_string(listing.bins_occupied) +
           " bins; " + std::to_string(listing.collision_bins) + " bins hold two or more (" +
           std::to_string(listing.components_colliding) + " components that a measurement cannot tell apart)\n";
}

json document_before(const std::string& title, const PlanSettings& plan, const ProductListing& listing) {
    const Spectrum spectrum(plan);
    json rows = json::array();
    for (const ProductRow& row : listing.rows) {
        json entry = component_json(row.component);
        entry["bin_centre_hz"] = static_cast<double>(static_cast<long double>(row.component.bin) * spectrum.bin_width());
        entry["nearest_tone"] = row.nearest_tone < 0 ? json(nullptr) : json(tone_name(static_cast<size_t>(row.nearest_tone)));
        entry["distance_bins"] = row.distance;
        entry["sharing_bin"] = row.sharing;
        rows.push_back(std::move(entry));
    }
    json orders = json::array();
    for (const auto& [order, count] : listing.by_order)
        orders.push_back({{"order", order}, {"harmonics", count.harmonics}, {"products", count.products}});
    json document = json::object();
    document["schema_version"] = schema_version;
    document["title"] = title;
    document["settings"] = settings_json(plan);
    document["components"] = std::move(rows);
    document["rows_matching"] = listing.matching;
    document["rows_left_out"] = listing.matching - static_cast<int64_t>(listing.rows.size());
    document["summary"] = {{"orders", orders},
                           {"components", listing.components},
                           {"bins_occupied", listing.bins_occupied},
                           {"collision_bins", listing.collision_bins},
                           {"components_colliding", listing.components_colliding},
                           {"counted_in_whole_bins", listing.whole_bins}};
    return document;
}

std::string report_before(ReportFormat format, const std::string& title, const PlanSettings& plan,
                          const ProductListing& listing, Spelling spelling) {
    const Spectrum spectrum(plan);
    if (format == ReportFormat::json) return dump(document_before(title, plan, listing));
    if (format == ReportFormat::csv) {
        std::string text = csv_row({"expression", "order", "frequency_hz", "bin", "bin_centre_hz", "nearest_tone",
                                    "distance_bins", "sharing_bin"});
        for (const ProductRow& row : listing.rows) {
            std::vector<std::string> cells = row_cells(row, spectrum, spelling);
            cells.back() = std::to_string(row.sharing);
            text += csv_row(cells);
        }
        return text;
    }
    Table rows({false, true, true, true, true, false, true, true});
    rows.add({"component", "order", "frequency Hz", "bin", "centre Hz", "near", "distance", "sharing"});
    for (const ProductRow& row : listing.rows) rows.add(row_cells(row, spectrum, spelling));
    std::string text = title + "\n" + describe_settings(plan) + "\n\n";
    for (size_t r = 0; r < rows.size(); ++r) text += rows.row(r);
    const int64_t left_out = listing.matching - static_cast<int64_t>(listing.rows.size());
    if (left_out > 0) text += std::to_string(left_out) + " more rows left out (--max-rows)\n";
    return text + "\n" + summary_text(listing);
}

std::vector<long double> tones_of(const std::string& name) {
    std::ifstream in(std::string(TONEBINS_EXAMPLES) + "/" + name);
    std::string line;
    std::getline(in, line);
    std::vector<long double> tones;
    while (std::getline(in, line))
        if (!line.empty()) tones.push_back(std::stold(line));
    return tones;
}

struct Variant {
    const char* name;
    PlanSettings plan;
    ProductFilter filter;
};

std::vector<Variant> variants() {
    std::vector<Variant> all;
    PlanSettings plan;
    plan.mixing = Mixing::all;
    all.push_back({"all tones to order 3", plan, {}});
    ProductFilter cut;
    cut.max_rows = 7;
    all.push_back({"7 rows", plan, cut});
    PlanSettings pairs;
    pairs.three_tone = true;
    ProductFilter band;
    band.from_hz = 1000;
    band.to_hz = 9000;
    all.push_back({"pairs, three-tone, from 1000 to 9000 Hz", pairs, band});
    PlanSettings folded = plan;
    folded.fold = true;
    folded.run.im_order = 3;
    folded.run.harmonic_order = 9;
    ProductFilter third;
    third.order = 3;
    all.push_back({"folded, order 3 alone", folded, third});
    ProductFilter low;
    low.max_order = 2;
    all.push_back({"folded, up to order 2", folded, low});
    PlanSettings guarded = plan;
    guarded.guard = 3;
    ProductFilter near;
    near.near_tone = 1;
    all.push_back({"near F2, guard 3", guarded, near});
    PlanSettings fine = plan;
    fine.points = 262144;
    ProductFilter many;
    many.max_rows = 5000;
    all.push_back({"262144 points, 5000 rows", fine, many});
    return all;
}

std::string written(ReportFormat format, const std::string& title, const PlanSettings& plan,
                    const ProductSelection& selection, Spelling spelling, unsigned threads) {
    std::string bytes;
    const bool ok = write_products_report(format, title, plan, selection, spelling,
                                          [&](std::string_view block) {
                                              bytes += block;
                                              return true;
                                          },
                                          threads);
    EXPECT_TRUE(ok);
    return bytes;
}

TEST(ProductsReport, WrittenAsBuiltBefore) {
    const char* const sets[] = {"ccif.daf", "ccif18.daf", "din.daf", "multitone.daf", "pair.daf", "smpte.daf",
                                "twin11k12k.daf"};
    const struct {
        ReportFormat format;
        Spelling spelling;
    } forms[] = {{ReportFormat::text, Spelling::unicode},
                 {ReportFormat::text, Spelling::ascii},
                 {ReportFormat::csv, Spelling::unicode},
                 {ReportFormat::csv, Spelling::ascii},
                 {ReportFormat::json, Spelling::unicode}};
    for (const char* set : sets) {
        const std::vector<long double> tones = tones_of(set);
        for (Variant v : variants()) {
            if (v.filter.near_tone && static_cast<size_t>(*v.filter.near_tone) >= tones.size()) continue;
            v.filter.max_rows = std::min<size_t>(v.filter.max_rows, 8000);
            const std::string title = std::string("T ") + set;
            const ProductListing listing = list_products(v.plan, tones, v.filter);
            ASSERT_EQ(listing.problem, ComponentProblem::none) << set << ", " << v.name;
            std::vector<std::string> before;
            for (const auto& form : forms)
                before.push_back(report_before(form.format, title, v.plan, listing, form.spelling));
            // The Python module's document is the one JSON was.
            EXPECT_EQ(dump(products_report_json(title, v.plan, listing)), before.back()) << set << ", " << v.name;
            for (const unsigned threads : {1u, 3u}) {
                const ProductSelection selection =
                    select_products(v.plan, tones, v.filter, {CensusWay::automatic, 0, threads});
                for (size_t f = 0; f < before.size(); ++f)
                    ASSERT_EQ(written(forms[f].format, title, v.plan, selection, forms[f].spelling, threads), before[f])
                        << set << ", " << v.name << ", form " << f << ", " << threads << " threads";
            }
        }
    }
}

// A component's frequency in twelve digits as the C library's exact
// conversion gives it (format_general's slow way): random values over
// the fast way's range and beyond it, ties to even at the twelfth digit,
// the edges of the plain form, whole numbers.
TEST(ProductsReport, ComponentNumbersAsPrintfGivesThem) {
    std::vector<long double> values{0.0L, 1.0L, 20.0L, 1000.0L, 999999999999.0L, 1e12L, 123456789012.5L,
                                    123456789013.5L, 12345678901.25L, 12345678901.75L, 0.0001L, 0.00009999999999995L,
                                    0.000099999999999949L, 1e-8L, 9.9999999999999e-9L, 99999999999.95L,
                                    99999999999.949L, 2.84217094304e-14L, 48000.0L / 1048576};
    std::mt19937_64 random(12);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t significand = random() | (uint64_t{1} << 63);
        long double value = static_cast<long double>(significand) * 0x1p-63L;
        value = std::ldexp(value, static_cast<int>(random() % 90) - 45);
        values.push_back(value);
    }
    for (const long double value : values) {
        char text[number_room];
        const std::string got(text, component_number_into(text, value));
        ASSERT_EQ(got, format_general_printf(value, 0, 12)) << static_cast<double>(value);
        ASSERT_EQ(component_number(value), got);
    }
}

// Tones without a bin are near no row: their products that land show no
// nearest tone; and a listing of no rows is a report of none.
TEST(ProductsReport, NoTonesNearAndNoRows) {
    PlanSettings plan;
    plan.mixing = Mixing::all;
    const std::vector<long double> beyond{30000, 30100};
    ProductFilter none;
    none.from_hz = 23000;
    for (const ProductFilter& filter : {ProductFilter{}, none}) {
        const ProductListing listing = list_products(plan, beyond, filter);
        ASSERT_EQ(listing.rows.empty(), filter.from_hz.has_value());
        if (!listing.rows.empty()) {
            EXPECT_EQ(listing.rows[0].nearest_tone, -1);
        }
        for (const ReportFormat format : {ReportFormat::text, ReportFormat::csv, ReportFormat::json})
            EXPECT_EQ(written(format, "B", plan, select_products(plan, beyond, filter), Spelling::unicode, 2),
                      report_before(format, "B", plan, listing, Spelling::unicode))
                << static_cast<int>(format);
    }
}

// Output that is refused ends the report: nothing more is formatted for
// it, and the writer says so.
TEST(ProductsReport, RefusedOutputEndsTheReport) {
    PlanSettings plan;
    plan.mixing = Mixing::all;
    plan.points = 262144;
    const std::vector<long double> tones = tones_of("multitone.daf");
    ProductFilter filter;
    filter.max_rows = 100000;
    const ProductSelection selection = select_products(plan, tones, filter);
    for (const ReportFormat format : {ReportFormat::text, ReportFormat::csv, ReportFormat::json}) {
        int calls = 0;
        const bool ok = write_products_report(format, "R", plan, selection, Spelling::unicode,
                                              [&](std::string_view) { return ++calls < 2; }, 2);
        EXPECT_FALSE(ok) << static_cast<int>(format);
        EXPECT_EQ(calls, 2) << static_cast<int>(format);
    }
}

}  // namespace
