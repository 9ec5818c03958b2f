// The check's report in its three formats, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/planner/tone_check.h"
#include "plan/report.h"

namespace {

// The three formats of one check, byte for byte: CCIF and 18 kHz, the
// last tone on its bin centre, the first two not.
TEST(CheckReport, TextJsonAndCsv) {
    PlanSettings plan;
    const std::vector<long double> tones{19000, 20000, 18000};
    const CheckReport report = check_tones(plan, tones);
    EXPECT_EQ(check_report(ReportFormat::csv, "H", plan, report, Spelling::unicode),
              "tone,tone_frequency_hz,tone_bin,on_bin_centre,expression,order,frequency_hz,bin,distance_bins\r\n"
              "F1,19000,6485,no,,,,,\r\n"
              "F2,20000,6827,no,2·F1 − F3,3,20000,6827,0\r\n"
              "F3,18000,6144,yes,2·F1 − F2,3,18000,6144,0\r\n");
    EXPECT_EQ(check_report(ReportFormat::text, "H", plan, report, Spelling::ascii),
              "H\n"
              "rate 48000 Hz, 16384 points, bin width 2.9296875 Hz, harmonics 2 to 5, IM order 3 of pairs, "
              "guard 0 bins\n"
              "\n"
              "tone  frequency Hz   bin         centre   hits\n"
              "F1           19000  6485  18999.0234375  clean\n"
              "F2           20000  6827  20000.9765625      1\n"
              "      component  order  frequency Hz   bin  distance\n"
              "      2*F1 - F3      3         20000  6827         0\n"
              "F3           18000  6144            yes      1\n"
              "      2*F1 - F2      3         18000  6144         0\n"
              "\n"
              "3 tones: 1 clean, 2 hit; 2 components hitting\n"
              "off their bin centres, so leaking into the bins beside them under any window: F1, F2 (the "
              "centre column gives the nearest)\n");
    const nlohmann::json json = nlohmann::json::parse(check_report(ReportFormat::json, "H", plan, report, Spelling::ascii));
    EXPECT_EQ(json["schema_version"], 1);
    EXPECT_EQ(json["title"], "H");
    EXPECT_EQ(json["settings"]["points"], 16384);
    const nlohmann::json& f3 = json["tones"][2];
    EXPECT_EQ(f3["name"], "F3");
    EXPECT_EQ(f3["on_bin_centre"], true);
    EXPECT_EQ(f3["hit_count"], 1);
    EXPECT_EQ(f3["hits"][0]["expression"], "2·F1 − F2");
    EXPECT_EQ(f3["hits"][0]["terms"],
              nlohmann::json::parse(R"([{"tone":0,"name":"F1","multiplier":2},{"tone":1,"name":"F2","multiplier":-1}])"));
    EXPECT_EQ(f3["hits"][0]["frequency_hz"], 18000.0);
    EXPECT_EQ(f3["hits"][0]["distance_bins"], 0);
    EXPECT_EQ(json["tones"][0]["nearest_centre_hz"], 18999.0234375);
    EXPECT_EQ(json["summary"]["components_hitting"], 2);
}

}  // namespace
