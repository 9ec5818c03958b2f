// The parts of tonebins-plan called in-process: the argument parser, the
// XML text escaping, the .dad table reader and the report builders, each
// against a table of inputs and expected bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/planner/tone_check.h"
#include "plan/arguments.h"
#include "plan/chart_data.h"
#include "plan/expressions.h"
#include "plan/report.h"
#include "plan/xml_text.h"

#include <nlohmann/json.hpp>

namespace {

ParsedArguments parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tonebins-plan");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct ParseCase {
    std::vector<std::string> words;
    std::string error;  // "" for a run
};

TEST(PlanArguments, RunsAndRefusals) {
    const ParseCase cases[] = {
        {{"check", "t.daf"}, ""},
        {{"check", "--rate", "44100", "--guard", "3", "--im", "65535", "t.daf"}, ""},
        {{"chart", "--im", "50", "x.daf"}, ""},
        {{"search", "--im", "20", "--tones", "50", "--mixing", "pairs"}, ""},
        {{"search", "--im", "6"}, "--im: search takes IM orders up to 5 with --mixing all, not 6"},
        {{"search", "--im", "21"}, "--im: search takes IM orders up to 20"},
        {{"search", "--low", "100", "--high", "100"}, "--low must be below --high"},
        {{"search", "--high", "30000"},
         "--high 30000 lies beyond the Nyquist frequency, 24000 Hz"},
        {{"chart", "x.daf", "-o", "x.png"}, "--output: x.png ends in neither .svg nor .html"},
        {{"check", "--rate", "0", "t.daf"}, "--rate: must be a finite number above 0, not 0"},
        {{"check"}, "FILE is required"},
        {{}, "A subcommand is required"},
    };
    for (const ParseCase& c : cases) {
        const ParsedArguments parsed = parse(c.words);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.arguments.has_value()) << joined(c.words) << ": " << parsed.error;
            continue;
        }
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(c.words);
        EXPECT_EQ(parsed.status, 2) << joined(c.words);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << joined(c.words) << ": " << parsed.error;
    }
}

TEST(PlanArguments, HelpAndVersionAreNoErrors) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"check", "--help"}, {"--version"}}) {
        const ParsedArguments parsed = parse(words);
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(words);
        EXPECT_EQ(parsed.status, 0) << joined(words);
        EXPECT_FALSE(parsed.help.empty()) << joined(words);
    }
}

TEST(XmlText, EscapesAndReplaces) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &#39;c&#39;&gt;"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {std::string("nul\0bell\a", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"\xC3\xA9 \xE2\x88\x92 \xF0\x9F\x8E\xB5", "\xC3\xA9 \xE2\x88\x92 \xF0\x9F\x8E\xB5"},
        {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // not UTF-8, and cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE
    };
    for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

struct TableCase {
    const char* name;
    std::string text;
    std::string error;        // "" when the table reads
    std::vector<int> bins;    // when it reads
};

TEST(ChartTable, ReadsRowsInOrderAndRefusesTheRest) {
    const std::string head = "T\r\n";
    const std::string bin1 = "        2.9296875,                    1,                    0\r\n";
    const std::string bin1024 = "             3000,                    0,                    2\r\n";
    const TableCase cases[] = {
        {"two rows", head + bin1 + bin1024, "", {1, 1024}},
        {"no row", head, "", {}},
        {"no line end at the end", head + bin1 + "3000, 0, 2", "", {1, 1024}},
        {"a row out of order", head + bin1024 + bin1, "line 3: bin 1 does not follow bin 1024", {}},
        {"a repeated row", head + bin1 + bin1, "line 3: bin 1 does not follow bin 1", {}},
        {"a row of four fields", head + "3000, 0, 2, 7\r\n", "line 2: not a bin line", {}},
        {"a fractional count", head + "3000, 0.5, 2\r\n", "line 2: not a bin line", {}},
        {"bin 0", head + "0.1, 1, 0\r\n", "line 2: 0.1 Hz lies outside the bins 1 to 8191", {}},
    };
    PlanSettings plan;
    for (const TableCase& c : cases) {
        std::string error;
        const ChartData chart = chart_of_table(plan, c.text, error);
        if (!c.error.empty()) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(chart.title, "T") << c.name;
        std::vector<int> bins;
        for (const ChartBin& bin : chart.bins) bins.push_back(bin.bin);
        EXPECT_EQ(bins, c.bins) << c.name;
    }
}

PlanComponent component(std::initializer_list<Term> terms, long double value) {
    PlanComponent c;
    c.form = terms.size() == 1 ? ComponentForm::harmonic : ComponentForm::product;
    for (const Term& term : terms) c.terms[static_cast<size_t>(c.term_count++)] = term;
    c.value = value;
    return c;
}

// The side of the value's sign first, whatever order the terms were
// formed in; ASCII where the terminal wants it.
TEST(Expression, PositiveSideFirst) {
    const struct {
        PlanComponent component;
        const char* unicode;
        const char* ascii;
    } cases[] = {
        {component({{11, 3}}, 3000), "3·F12", "3*F12"},
        {component({{4, 1}}, 10), "F5", "F5"},
        {component({{0, 1}, {2, 2}}, 10), "F1 + 2·F3", "F1 + 2*F3"},
        {component({{2, 2}, {6, -1}}, 5), "2·F3 − F7", "2*F3 - F7"},
        {component({{2, 2}, {6, -1}}, -5), "F7 − 2·F3", "F7 - 2*F3"},
        {component({{2, 2}, {6, -1}}, 0), "2·F3 − F7", "2*F3 - F7"},
        {component({{0, 1}, {1, 1}, {2, 1}}, 10), "F1 + F2 + F3", "F1 + F2 + F3"},
        {component({{1, 1}, {4, 1}, {8, -1}}, 10), "F2 + F5 − F9", "F2 + F5 - F9"},
        {component({{1, 1}, {4, 1}, {8, -1}}, -10), "F9 − F2 − F5", "F9 - F2 - F5"},
        {component({{4, 1}, {8, 1}, {1, -1}}, 10), "F5 + F9 − F2", "F5 + F9 - F2"},
        {component({{0, 3}, {3, -2}, {5, 1}, {9, -1}}, 7), "3·F1 + F6 − 2·F4 − F10",
         "3*F1 + F6 - 2*F4 - F10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expression(c.component), c.unicode);
        EXPECT_EQ(expression(c.component, Spelling::ascii), c.ascii);
    }
}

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
