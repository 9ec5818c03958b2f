#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <sstream>
#include <string>

#include "core/converter/generator.h"
#include "test_support.h"

namespace {

// The console text in brief, "|" between lines: a trace line shows as its
// label in brackets, with its bin after "@"; other lines as they stand.
std::string outline(const std::string& out) {
    std::istringstream lines(out);
    std::string line, shown;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const size_t freq = line.find(" Freq = ");
        if (line.rfind("  ", 0) == 0 && freq != std::string::npos) {
            const size_t bin = line.find("Bin # = ") + 8;
            line = "[" + line.substr(2, freq - 2) + "]@" + line.substr(bin, line.find(',', bin) - bin);
        }
        shown += (shown.empty() ? "" : "|") + line;
    }
    return shown;
}

struct GeneratorCase {
    const char* name;
    std::function<void(Settings&)> set;
    std::vector<long double> frequencies;
    const char* expected;
};

const GeneratorCase generator_cases[] = {
    {"defaults on one pair", [](Settings&) {}, {1000, 1100},
     "Harmonics:|Input freq =              1000|[ 2H]@683|[ 3H]@1024|[ 4H]@1365|[ 5H]@1707|"
     "Input freq =              1100|[ 2H]@751|[ 3H]@1126|[ 4H]@1502|[ 5H]@1877|"
     "IM Products:|Input freqs =              1000 +              1100|"
     "[1F1 + 1F2 ]@717|[1F1 - 1F2 ]@34|[1F1 + 2F2 ]@1092|[1F1 - 2F2 ]@410|"
     "[2F1 + 1F2 ]@1058|[2F1 - 1F2 ]@307"},
    {"odd harmonics from 2", [](Settings& s) { s.odd_harmonic_order = 9; s.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000|[ 3H]@1024|[ 5H]@1707|[ 7H]@2389|[ 9H]@3072"},
    {"odd harmonics from 4 keep the parity",
     [](Settings& s) { s.odd_harmonic_order = 9; s.start_harmonic = 4; s.im_order = 0; },
     {1000}, "Odd Harmonics:|Input freq =              1000|[ 4H]@1365|[ 6H]@2048|[ 8H]@2731"},
    {"start above the order", [](Settings& s) { s.start_harmonic = 7; s.im_order = 0; }, {1000, 2000},
     "Harmonics:|Input freq =              1000|Input freq =              2000"},
    {"odd order 1", [](Settings& s) { s.odd_harmonic_order = 1; s.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000"},
    {"odd order 2", [](Settings& s) { s.odd_harmonic_order = 2; s.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000"},
    {"IM order 1", [](Settings& s) { s.harmonic_order = 0; s.im_order = 1; }, {1000, 1100},
     "IM Products:|Input freqs =              1000 +              1100"},
    {"a single frequency forms no pair", [](Settings& s) { s.harmonic_order = 0; }, {1000},
     "IM Products:"},
    {"no frequencies", [](Settings& s) { s.do_fundamentals = 1; }, {},
     "Fundamentals:|Harmonics:|IM Products:"},
    {"both harmonic orders 0", [](Settings& s) { s.harmonic_order = 0; s.im_order = 0; }, {1000}, ""},
    {"equal frequencies give 0 Hz", [](Settings& s) { s.harmonic_order = 0; s.im_order = 2; },
     {1000, 1000},
     "IM Products:|Input freqs =              1000 +              1000|[1F1 + 1F2 ]@683|[1F1 - 1F2 ]@0"},
    {"fundamentals first", [](Settings& s) { s.do_fundamentals = 1; s.harmonic_order = 2; s.im_order = 0; },
     {1000, -1000},
     "Fundamentals:|Input freq =              1000|[]@341|Input freq =             -1000|[]@341|"
     "Harmonics:|Input freq =              1000|[ 2H]@683|Input freq =             -1000|[ 2H]@683"},
    {"components beyond the spectrum are not traced", [](Settings& s) { s.im_order = 2; }, {9000, 10000},
     "Harmonics:|Input freq =              9000|[ 2H]@6144|Input freq =             10000|[ 2H]@6827|"
     "IM Products:|Input freqs =              9000 +             10000|[1F1 + 1F2 ]@6485|[1F1 - 1F2 ]@341"},
};

TEST(GenerateComponents, OrderAndLabelsOfTheTrace) {
    for (const GeneratorCase& c : generator_cases) {
        Settings settings;
        settings.verbose = true;
        c.set(settings);
        const TracedRun run = traced_run(generate_components, settings, c.frequencies);
        EXPECT_EQ(outline(run.trace), c.expected) << c.name;
    }
}

TEST(GenerateComponents, FundamentalsAndHarmonicsShareTheirTable) {
    Settings settings;
    settings.do_fundamentals = true;
    settings.im_order = 0;
    const BinResult result = generate_components(settings, {3000});
    EXPECT_EQ(result.harmonic_counts[1024], 1);
    EXPECT_EQ(result.harmonic_counts[2048], 1);
    EXPECT_EQ(result.im_counts[1024], 0);
}

// Orders above 32767 multiply by the unsigned counter and end after 65535.
TEST(GenerateComponents, HighestOrdersEndAndLabelUnsigned) {
    Settings settings;
    settings.verbose = true;
    settings.harmonic_order = 65535;
    settings.im_order = 0;
    const TracedRun run = traced_run(generate_components, settings, {0.001L});
    EXPECT_NE(run.trace.find("\n  65535H Freq =         64.453125, Bin # = 22,"),
              std::string::npos);
    EXPECT_EQ(run.trace.find("65536H"), std::string::npos);
    int64_t harmonics = 0;
    for (size_t b = 0; b < static_cast<size_t>(bin_count); ++b) harmonics += run.result.harmonic_counts[b];
    EXPECT_EQ(harmonics, 65534);

    // Only the products with n of 1 or 2 land in the spectrum here.
    settings.harmonic_order = 0;
    settings.im_order = 65535;
    const TracedRun im = traced_run(generate_components, settings, {0.5L, 20000});
    EXPECT_NE(im.trace.find("\n  65534F1 - 1F2  Freq =        12767.5781, Bin # = 4358,"),
              std::string::npos);
    EXPECT_NE(im.trace.find("\n  65533F1 - 2F2  Freq = "), std::string::npos);
    EXPECT_EQ(im.trace.find("\n  -"), std::string::npos);
}

// Only the sections are told without the verbose trace, and the totals
// are those of the tables.
TEST(GenerateComponents, QuietRunTellsSectionsAndTotals) {
    Settings settings;
    settings.do_fundamentals = true;
    const TracedRun run = traced_run(generate_components, settings, {1000, 1100});
    EXPECT_EQ(run.trace, "\n\nFundamentals:\n\nHarmonics:\n\nIM Products:");
    const BinTotals& totals = run.result.totals;
    EXPECT_EQ(totals.harmonic_bins, 10);
    EXPECT_EQ(totals.harmonic_components, 10);
    EXPECT_EQ(totals.im_bins, 6);
    EXPECT_EQ(totals.im_components, 6);
}

}  // namespace
