#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "binning/bin_tables.h"
#include "binning/generator.h"
#include "binning/reader.h"
#include "cli/settings.h"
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
    std::function<void()> set;
    std::initializer_list<long double> frequencies;
    const char* expected;
};

const GeneratorCase generator_cases[] = {
    {"defaults on one pair", [] {}, {1000, 1100},
     "Harmonics:|Input freq =              1000|[ 2H]@683|[ 3H]@1024|[ 4H]@1365|[ 5H]@1707|"
     "Input freq =              1100|[ 2H]@751|[ 3H]@1126|[ 4H]@1502|[ 5H]@1877|"
     "IM Products:|Input freqs =              1000 +              1100|"
     "[1F1 + 1F2 ]@717|[1F1 - 1F2 ]@34|[1F1 + 2F2 ]@1092|[1F1 - 2F2 ]@410|"
     "[2F1 + 1F2 ]@1058|[2F1 - 1F2 ]@307"},
    {"odd harmonics from 2", [] { settings.odd_harmonic_order = 9; settings.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000|[ 3H]@1024|[ 5H]@1707|[ 7H]@2389|[ 9H]@3072"},
    {"odd harmonics from 4 keep the parity",
     [] { settings.odd_harmonic_order = 9; settings.start_harmonic = 4; settings.im_order = 0; },
     {1000}, "Odd Harmonics:|Input freq =              1000|[ 4H]@1365|[ 6H]@2048|[ 8H]@2731"},
    {"start above the order", [] { settings.start_harmonic = 7; settings.im_order = 0; }, {1000, 2000},
     "Harmonics:|Input freq =              1000|Input freq =              2000"},
    {"odd order 1", [] { settings.odd_harmonic_order = 1; settings.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000"},
    {"odd order 2", [] { settings.odd_harmonic_order = 2; settings.im_order = 0; }, {1000},
     "Odd Harmonics:|Input freq =              1000"},
    {"IM order 1", [] { settings.harmonic_order = 0; settings.im_order = 1; }, {1000, 1100},
     "IM Products:|Input freqs =              1000 +              1100"},
    {"a single frequency forms no pair", [] { settings.harmonic_order = 0; }, {1000},
     "IM Products:"},
    {"no frequencies", [] { settings.do_fundamentals = 1; }, {},
     "Fundamentals:|Harmonics:|IM Products:"},
    {"both harmonic orders 0", [] { settings.harmonic_order = 0; settings.im_order = 0; }, {1000}, ""},
    {"equal frequencies give 0 Hz", [] { settings.harmonic_order = 0; settings.im_order = 2; },
     {1000, 1000},
     "IM Products:|Input freqs =              1000 +              1000|[1F1 + 1F2 ]@683|[1F1 - 1F2 ]@0"},
    {"fundamentals first", [] { settings.do_fundamentals = 1; settings.harmonic_order = 2; settings.im_order = 0; },
     {1000, -1000},
     "Fundamentals:|Input freq =              1000|[]@341|Input freq =             -1000|[]@341|"
     "Harmonics:|Input freq =              1000|[ 2H]@683|Input freq =             -1000|[ 2H]@683"},
    {"components beyond the spectrum are not traced", [] { settings.im_order = 2; }, {9000, 10000},
     "Harmonics:|Input freq =              9000|[ 2H]@6144|Input freq =             10000|[ 2H]@6827|"
     "IM Products:|Input freqs =              9000 +             10000|[1F1 + 1F2 ]@6485|[1F1 - 1F2 ]@341"},
};

TEST(GenerateComponents, OrderAndLabelsOfTheTrace) {
    for (const GeneratorCase& c : generator_cases) {
        reset_run(c.frequencies);
        settings.verbose = 1;
        c.set();
        const Captured result = capture(generate_components);
        EXPECT_EQ(outline(result.out), c.expected) << c.name;
        EXPECT_EQ(result.status, -1) << c.name;
    }
    settings = Settings{};
}

TEST(GenerateComponents, FundamentalsAndHarmonicsShareTheirTable) {
    reset_run({3000});
    settings.do_fundamentals = 1;
    settings.im_order = 0;
    capture(generate_components);
    EXPECT_EQ(bin_tables.harmonic_counts[1024], 1);
    EXPECT_EQ(bin_tables.harmonic_counts[2048], 1);
    EXPECT_EQ(bin_tables.im_counts[1024], 0);
    settings = Settings{};
}

// Orders above 32767 multiply by the unsigned counter and end after 65535.
TEST(GenerateComponents, HighestOrdersEndAndLabelUnsigned) {
    reset_run({0.001L});
    settings.verbose = 1;
    settings.harmonic_order = 65535;
    settings.im_order = 0;
    const Captured result = capture(generate_components);
    EXPECT_NE(result.out.find("\n  65535H Freq =         64.453125, Bin # = 22,"),
              std::string::npos);
    EXPECT_EQ(result.out.find("65536H"), std::string::npos);
    int64_t harmonics = 0;
    for (int b = 0; b < bin_count; ++b) harmonics += bin_tables.harmonic_counts[b];
    EXPECT_EQ(harmonics, 65534);

    // Only the products with n of 1 or 2 land in the spectrum here.
    reset_run({0.5L, 20000});
    settings.harmonic_order = 0;
    settings.im_order = 65535;
    settings.verbose = 1;
    const Captured im = capture(generate_components);
    EXPECT_NE(im.out.find("\n  65534F1 - 1F2  Freq =        12767.5781, Bin # = 4358,"),
              std::string::npos);
    EXPECT_NE(im.out.find("\n  65533F1 - 2F2  Freq = "), std::string::npos);
    EXPECT_EQ(im.out.find("\n  -"), std::string::npos);
    settings = Settings{};
}

}  // namespace
