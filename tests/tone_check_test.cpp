// Which components hit which tones: hand-worked cases at 48 kHz (a bin is
// 2.9296875 Hz), each hit shown as expression/order/distance.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/planner/fft_bins.h"
#include "core/planner/tone_check.h"
#include "plan/expressions.h"

namespace {

// "F1: 2·F2 − F1/3/1, F2/1/1 | F2: clean"
std::string outline(const CheckReport& report) {
    std::string text;
    for (size_t t = 0; t < report.tones.size(); ++t) {
        text += (t > 0 ? " | F" : "F") + std::to_string(t + 1) + ":";
        if (report.tones[t].bin == no_bin) text += " no bin";
        if (report.tones[t].hits.empty()) text += " clean";
        for (size_t h = 0; h < report.tones[t].hits.size(); ++h) {
            const Hit& hit = report.tones[t].hits[h];
            text += (h > 0 ? ", " : " ") + expression(hit.component) + "/" +
                    std::to_string(hit.component.order) + "/" + std::to_string(hit.distance);
        }
    }
    return text;
}

struct CheckCase {
    const char* name;
    std::vector<long double> tones;
    std::function<void(PlanSettings&)> set;
    const char* expected;
};

const long double w = 48000.0L / 16384;
const long double inf = std::numeric_limits<long double>::infinity();

const CheckCase check_cases[] = {
    // 19 kHz is the middle of 18 and 20 kHz, so 2·F1 lands on both.
    {"CCIF and 18 kHz", {19000, 20000, 18000}, [](PlanSettings&) {},
     "F1: clean | F2: 2·F1 − F3/3/0 | F3: 2·F1 − F2/3/0"},
    {"three-tone products and a guard of 1", {19000, 20000, 18000},
     [](PlanSettings& p) { p.guard = 1; p.three_tone = true; },
     "F1: F2 + F3 − F1/3/0 | F2: 2·F1 − F3/3/0 | F3: 2·F1 − F2/3/0"},
    {"neighbouring bins, guard 0", {1000, 1003}, [](PlanSettings&) {}, "F1: clean | F2: clean"},
    // Within one bin the tones hit each other, and so do 997 and 1006 Hz.
    {"neighbouring bins, guard 1", {1000, 1003}, [](PlanSettings& p) { p.guard = 1; },
     "F1: F2/1/1, 2·F1 − F2/3/1 | F2: F1/1/1, 2·F2 − F1/3/1"},
    {"four bins apart, guard 3", {341 * w, 345 * w}, [](PlanSettings& p) { p.guard = 3; },
     "F1: clean | F2: clean"},
    {"four bins apart, guard 4", {341 * w, 345 * w}, [](PlanSettings& p) { p.guard = 4; },
     "F1: F2/1/4, 2·F1 − F2/3/4 | F2: F1/1/4, 2·F2 − F1/3/4"},
    {"an octave", {1000, 2000}, [](PlanSettings&) {}, "F1: F2 − F1/2/0 | F2: 2·F1/2/0"},
    {"odd harmonics form no second harmonic", {1000, 2000},
     [](PlanSettings& p) { p.run.odd_harmonic_order = 9; }, "F1: F2 − F1/2/0 | F2: clean"},
    // 1000 + 1500 + 2600 = 5100, and each tone is F4 less the other two.
    {"three-tone products alone", {1000, 1500, 2600, 5100},
     [](PlanSettings& p) { p.run.harmonic_order = 0; p.run.im_order = 0; p.three_tone = true; },
     "F1: F4 − F2 − F3/3/0 | F2: F4 − F1 − F3/3/0 | F3: F4 − F1 − F2/3/0 | F4: F1 + F2 + F3/3/0"},
    {"a tone without a bin", {1000, inf}, [](PlanSettings&) {}, "F1: clean | F2: no bin clean"},
};

TEST(CheckTones, HitsOfHandWorkedCases) {
    for (const CheckCase& c : check_cases) {
        PlanSettings plan;
        c.set(plan);
        EXPECT_EQ(outline(check_tones(plan, c.tones)), c.expected) << c.name;
    }
}

TEST(CheckTones, HitsCarryTheirBinsAndTheSummaryCounts) {
    const CheckReport report = check_tones(PlanSettings{}, {19000, 20000, 18000});
    ASSERT_EQ(report.tones[2].hits.size(), 1u);
    const PlanComponent& c = report.tones[2].hits[0].component;
    EXPECT_EQ(c.bin, 6144);
    EXPECT_EQ(c.value, 18000);
    EXPECT_EQ(report.tones[2].bin, 6144);
    EXPECT_EQ(report.clean_tones, 1);
    EXPECT_EQ(report.hit_tones, 2);
    EXPECT_EQ(report.components_hitting, 2);

    const CheckReport partly = check_tones(PlanSettings{}, {1000, inf});
    EXPECT_EQ(partly.clean_tones, 1);
    EXPECT_EQ(partly.hit_tones, 0);
}

}  // namespace
