// tonebins-plan chart through the built program: the SVG byte for byte
// against a golden file, well-formed XML, the colours of the orders, the
// range, a stem per pixel column at large FFT lengths, the HTML page, the
// .dad path and the failures; and in-process, the ticks of the frequency
// axis and the stems that pixel columns make of a crowded table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plan/chart_data.h"
#include "plan/chart_svg.h"
#include "test_support.h"

namespace {

const std::string golden = std::string(TONEBINS_SOURCE) + "/tests/golden/ccif18_guard1.svg";
const std::string examples = TONEBINS_EXAMPLES;

// xmllint, which CI installs, says whether the file is well-formed XML.
bool well_formed(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The colour of the group that holds the stem of the bin centred on hz,
// "" when there is no such stem.
std::string stem_colour(const std::string& svg, const std::string& hz) {
    const size_t stem = svg.find("data-hz=\"" + hz + "\"><title>bin ");
    if (stem == std::string::npos) return "";
    const size_t group = svg.rfind("<g stroke=\"", stem);
    return group == std::string::npos ? "?" : svg.substr(group + 11, 7);
}

// Runs chart in a fresh folder on a .daf of these bytes; gives the SVG, or
// "" with the failure recorded.
std::string chart_of(const std::string& daf, std::vector<std::string> words) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf);
    words.insert(words.begin(), {"chart", "t.daf"});
    const RunResult result = run_plan(folder.path(), words);
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.status != 0) return "";
    EXPECT_TRUE(well_formed(folder.file("t.svg")));
    return read_file(folder.file("t.svg"));
}

const std::string ccif18 = read_file(examples + "/ccif18.daf");

TEST(Chart, SvgMatchesItsGoldenFileAndIsWellFormed) {
    TempDir folder;
    write_file(folder.file("ccif18.daf"), ccif18);
    const RunResult result = run_plan(folder.path(), {"chart", "--guard", "1", "--mixing", "pairs", "ccif18.daf"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The default output: the input's name with .svg in place of .daf.
    const std::string svg = read_file(folder.file("ccif18.svg"));
    EXPECT_EQ(svg, read_file(golden));
    EXPECT_TRUE(well_formed(folder.file("ccif18.svg")));
}

struct ColourCase {
    const char* name;
    std::string daf;
    std::vector<std::string> words;
    std::string hz;      // a bin centre
    std::string colour;  // of its stem
};

// Each stem takes the colour of the lowest order in its bin, tones and
// harmonics lowest of all.
TEST(Chart, StemsTakeTheColourOfTheirLowestOrder) {
    const std::string pair = "Pair on bin centres\n999.0234375\n1101.5625\n";
    const std::string bins_100_300 = "Bins 100 and 300\n292.96875\n878.90625\n";
    const std::vector<std::string> pairs_guard_1 = {"--mixing", "pairs", "--guard", "1"};
    const std::vector<std::string> pairs_to_5 = {"--mixing", "pairs", "--harmonics", "0", "--im", "5"};
    const std::vector<std::string> pairs_to_4 = {"--mixing", "pairs", "--harmonics", "0", "--im", "4"};
    const ColourCase cases[] = {
        {"F2 − F1 and F1 − F3, order 2", ccif18, pairs_guard_1, "999.0234375", "#E69F00"},
        {"2·F2 − F1 alone, order 3", ccif18, pairs_guard_1, "21000", "#009E73"},
        {"F3 with 2·F1 − F2: the tone's", ccif18, pairs_guard_1, "18000", "#0072B2"},
        {"2·F2 − 2·F1, order 4", pair, pairs_to_5, "205.078125", "#CC79A7"},
        {"3·F1 − 2·F2, order 5", pair, pairs_to_5, "793.9453125", "#56B4E9"},
        {"4·F1 − F2, order 5", pair, pairs_to_5, "2894.53125", "#56B4E9"},
        {"F2 alone", pair, pairs_to_5, "1101.5625", "#0072B2"},
        {"F1 + F2 with 2·F2 − 2·F1: order 2", bins_100_300, pairs_to_4, "1171.875", "#E69F00"},
        {"3·F2 − F1 with 2·F1 + 2·F2, order 4", bins_100_300, pairs_to_4, "2343.75", "#CC79A7"},
        {"4·F1 with F1 + F2: the harmonic's, whatever its order", bins_100_300,
         {"--mixing", "all", "--im", "2"}, "1171.875", "#0072B2"},
    };
    for (const ColourCase& c : cases) {
        const std::string svg = chart_of(c.daf, c.words);
        EXPECT_EQ(stem_colour(svg, c.hz), c.colour) << c.name;
    }
    // The legend names only the orders drawn.
    const std::string svg = chart_of(ccif18, pairs_guard_1);
    for (const char* shown : {">IM products, order 2<", ">IM products, order 3<", ">tone, clean<", ">tone, hit (hits)<"})
        EXPECT_EQ(count(svg, shown), 1u) << shown;
    EXPECT_EQ(count(svg, "order 4"), 0u);
    EXPECT_EQ(count(svg, "order 5"), 0u);
}

struct RangeCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> bins_drawn;   // hover texts that begin "bin N,"
    std::vector<std::string> bins_left_out;
    std::vector<std::string> tones_drawn;  // "F1", ...
    std::vector<std::string> tones_left_out;
    std::string first_tick;                // the axis's first label
};

// --from and --to: the axis spans the range; only what lies in it is drawn.
TEST(Chart, RangeLimitsTheAxisAndWhatIsDrawn) {
    const RangeCase cases[] = {
        {"the whole spectrum", {}, {"341", "683", "6144", "7509"}, {}, {"F1", "F2", "F3"}, {}, "5 Hz"},
        {"from 10 kHz", {"--from", "10000"}, {"5461", "7509"}, {"341", "683"}, {"F1", "F2", "F3"}, {}, "10 kHz"},
        {"around F1", {"--from", "18500", "--to", "19500"}, {"6485"}, {"6144", "6827"}, {"F1"}, {"F2", "F3"},
         "18.6 kHz"},
        {"linear, up to 1500 Hz", {"--linear", "--to", "1500"}, {"341"}, {"683"}, {}, {"F1"}, "0 Hz"},
        {"from 0 Hz on a log axis: from bin 1", {"--from", "0"}, {"341"}, {}, {"F1"}, {}, "5 Hz"},
    };
    for (const RangeCase& c : cases) {
        std::vector<std::string> words = {"--guard", "1", "--mixing", "pairs"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const std::string svg = chart_of(ccif18, words);
        for (const std::string& bin : c.bins_drawn)
            EXPECT_EQ(count(svg, "<title>bin " + bin + ","), 1u) << c.name << ": bin " << bin;
        for (const std::string& bin : c.bins_left_out)
            EXPECT_EQ(count(svg, "<title>bin " + bin + ","), 0u) << c.name << ": bin " << bin;
        for (const std::string& tone : c.tones_drawn)
            EXPECT_EQ(count(svg, "<title>" + tone + ":"), 1u) << c.name << ": " << tone;
        for (const std::string& tone : c.tones_left_out)
            EXPECT_EQ(count(svg, "<title>" + tone + ":"), 0u) << c.name << ": " << tone;
        const size_t label = svg.find("text-anchor=\"middle\" fill=\"#222222\">", svg.find("<g id=\"x-axis\""));
        ASSERT_NE(label, std::string::npos) << c.name;
        const size_t start = svg.find('>', label) + 1;
        EXPECT_EQ(svg.substr(start, svg.find('<', start) - start), c.first_tick) << c.name;
    }
}

// The bin centres nearest to tones log-spaced from 20 Hz to 20 kHz.
std::string log_spaced_daf(int tones, uint32_t points) {
    const double width = 48000.0 / points;
    std::string daf = "Log-spaced on bin centres\n";
    for (int i = 0; i < tones; ++i) {
        const double target = 20 * std::pow(1000.0, i / static_cast<double>(tones - 1));
        char line[64];
        std::snprintf(line, sizeof line, "%.17g\n", std::round(target / width) * width);
        daf += line;
    }
    return daf;
}

// A number that follows text in svg, or -1.
long long number_after(const std::string& svg, size_t at, const std::string& text) {
    const size_t found = svg.find(text, at);
    return found == std::string::npos ? -1 : std::atoll(svg.c_str() + found + text.size());
}

// Half a million occupied bins: one stem a pixel column, each standing
// for every bin of its column, none lost; small enough to open.
TEST(Chart, LargeFftLengthsDrawAStemPerPixelColumn) {
    const std::vector<std::vector<std::string>> mixings = {{"--mixing", "pairs"}, {"--mixing", "all", "--im", "3"}};
    for (const std::vector<std::string>& mixing : mixings) {
        std::vector<std::string> words = {"--points", "1048576"};
        words.insert(words.end(), mixing.begin(), mixing.end());
        const std::string svg = chart_of(log_spaced_daf(31, 1048576), words);
        const std::string name = mixing[1];
        EXPECT_LT(svg.size(), 2000000u) << name;
        const long long occupied = number_after(svg, 0, "standing for ");
        ASSERT_GT(occupied, 860) << name;
        // Every occupied bin in one stem: a bin's, or its column's.
        long long bins = static_cast<long long>(count(svg, "<title>bin "));
        std::vector<std::pair<long long, long long>> columns;  // first and last bins
        for (size_t at = svg.find("<title>bins "); at != std::string::npos; at = svg.find("<title>bins ", at + 1)) {
            columns.push_back({number_after(svg, at, "<title>bins "), number_after(svg, at, " to ")});
            bins += number_after(svg, at, " Hz\n");
        }
        std::sort(columns.begin(), columns.end());
        for (size_t i = 1; i < columns.size(); ++i)
            EXPECT_GT(columns[i].first, columns[i - 1].second) << name << ": columns overlap at bin " << columns[i].first;
        EXPECT_GT(columns.size(), 0u) << name;
        EXPECT_LE(columns.size() + count(svg, "<title>bin "), 860u) << name;
        EXPECT_EQ(bins, occupied) << name;
    }
}

TEST(Chart, HtmlPageHasBothTablesAndNeedsNothingElse) {
    TempDir folder;
    write_file(folder.file("ccif18.daf"), ccif18);
    ASSERT_EQ(run_plan(folder.path(), {"chart", "--guard", "1", "--mixing", "pairs", "ccif18.daf", "-o", "c.html"}).status,
              0);
    const std::string page = read_file(folder.file("c.html"));
    const std::string tones = page.substr(page.find("<table id=\"tones\""), page.find("<table id=\"hits\"") -
                                                                                 page.find("<table id=\"tones\""));
    const std::string hits = page.substr(page.find("<table id=\"hits\""));
    EXPECT_EQ(count(tones, "<tr><td"), 3u);
    for (const char* row : {
             // F1 lies off its bin's centre; F3 on it.
             "<td class=\"name\" data-key=\"1\">F1</td><td data-key=\"19000\">19000</td><td data-key=\"6485\">6485</td>"
             "<td class=\"name\" data-key=\"no\">no: nearest centre 18999.0234375 Hz</td><td data-key=\"0\">clean</td>",
             "<td class=\"name\" data-key=\"3\">F3</td><td data-key=\"18000\">18000</td><td data-key=\"6144\">6144</td>"
             "<td class=\"name\" data-key=\"yes\">yes</td><td data-key=\"1\">1</td>"})
        EXPECT_EQ(count(tones, row), 1u) << row;
    // The two hits, 2·F1 − F3 on F2 and 2·F1 − F2 on F3, with their frequencies.
    EXPECT_EQ(count(hits, "<tr><td"), 2u);
    EXPECT_EQ(count(hits, "data-key=\"2·F1 − F2\">2·F1 − F2</td><td data-key=\"3\">3</td>"
                          "<td data-key=\"18000\">18000</td><td data-key=\"6144\">6144</td>"),
              1u);
    EXPECT_EQ(count(page, "class=\"sortable\""), 2u);
    EXPECT_NE(page.find("addEventListener('wheel'"), std::string::npos);
    EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    for (const char* outside : {"src=", "href=", "url(http", "@import", "<link", "fetch(", "XMLHttpRequest"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(count(page, "http"), 1u);  // the SVG namespace alone
}

// Any bytes in the header come out as well-formed XML.
TEST(Chart, HeaderIsEscaped) {
    TempDir folder;
    write_file(folder.file("h.daf"), "Bad \xff\xfe <&> \"q\" \x01 \xe2\x88\x92\n1000\n");
    ASSERT_EQ(run_plan(folder.path(), {"chart", "h.daf"}).status, 0);
    const std::string svg = read_file(folder.file("h.svg"));
    EXPECT_NE(svg.find(">Bad \xef\xbf\xbd\xef\xbf\xbd &lt;&amp;&gt; &quot;q&quot; \xef\xbf\xbd \xe2\x88\x92</text>"),
              std::string::npos);
    EXPECT_TRUE(well_formed(folder.file("h.svg")));
}

// A table that tonebins wrote for the SMPTE pair: its stems, no tones.
TEST(Chart, DrawsADadTable) {
    TempDir folder;
    write_file(folder.file("smpte.daf"), read_file(examples + "/smpte.daf"));
    ASSERT_EQ(run_tonebins(folder.path(), {"smpte"}).status, 0);
    const std::string table = read_file(folder.file("smpte.dad"));
    const RunResult result = run_plan(folder.path(), {"chart", "smpte.dad", "--linear"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The chart of a .dad is named apart from the chart of its .daf.
    const std::string svg = read_file(folder.file("smpte.dad.svg"));
    EXPECT_TRUE(well_formed(folder.file("smpte.dad.svg")));
    EXPECT_NE(svg.find(">SMPTE-style pair, 60 Hz and 7 kHz</text>"), std::string::npos);
    // One stem for every row, blue where it holds harmonics, the colour of
    // products of an unknown order where it holds only those.
    size_t rows = 0;
    for (size_t at = table.find("\r\n") + 2; at < table.size(); at = table.find("\r\n", at) + 2) {
        double centre = 0, harmonics = 0, products = 0;
        ASSERT_EQ(std::sscanf(table.c_str() + at, "%lf, %lf, %lf", &centre, &harmonics, &products), 3);
        char hz[32];
        std::snprintf(hz, sizeof hz, "%.17g", static_cast<double>(std::lround(centre / 2.9296875)) * 2.9296875);
        EXPECT_EQ(stem_colour(svg, hz), harmonics > 0 ? "#0072B2" : "#D55E00") << hz;
        ++rows;
    }
    EXPECT_EQ(rows, 12u);  // 60 Hz: 4 harmonics, 7 kHz: 2, and 6 IM products
    EXPECT_EQ(count(svg, "<title>bin "), rows);
    // The legend holds what the chart does: no tones, no guard, no orders.
    EXPECT_EQ(count(svg, ">IM products<"), 1u);
    for (const char* absent : {"#D00000", "tone, clean", "guard band", "order", "<title>F1:"})
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
}

struct ChartFailure {
    const char* name;
    std::string file;
    std::string bytes;
    std::vector<std::string> words;
    std::string err;
    std::string written;  // a file the run leaves, or "" for none
};

TEST(Chart, BadInputGivesStatus2) {
    const ChartFailure cases[] = {
        {"a .dad row that does not parse", "t.dad",
         "H\r\n        2.9296875,                    1,                    0\r\nnonsense\r\n",
         {"chart", "t.dad"}, "t.dad: line 3: not a bin line of a .dad table", ""},
        {"a .dad row of a negative count", "t.dad", "H\r\n 2.9296875, -1, 0\r\n", {"chart", "t.dad"},
         "t.dad: line 2: not a bin line of a .dad table", ""},
        {"an infinite tone, drawn without it", "i.daf", "H\n1000\n" + std::string(400, '9') + "\n",
         {"chart", "i.daf"}, "i.daf: F2 is not a finite frequency (inf Hz) and is not drawn", "i.svg"},
        {"a missing input", "other.daf", "", {"chart", "missing.daf"},
         "missing.daf: cannot open: No such file or directory", ""},
        {"an output that cannot be written", "t.daf", "H\n1000\n",
         {"chart", "t.daf", "-o", "missing/t.svg"},
         "missing/t.svg: cannot write: No such file or directory", ""},
        {"an output of another kind", "t.daf", "H\n1000\n", {"chart", "t.daf", "-o", "t.png"},
         "--output: t.png ends in neither .svg nor .html", ""},
        {"a range beyond Nyquist", "t.daf", "H\n1000\n", {"chart", "t.daf", "--from", "30000"},
         "--from 30000 Hz lies at or above the end of the axis, 24000 Hz", ""},
        {"a range below bin 1 on a log axis", "t.dad", "H\r\n 2.9296875, 1, 0\r\n", {"chart", "t.dad", "--to", "2"},
         "--to 2 Hz lies at or below the start of the axis, 2.9296875 Hz", ""},
        {"a range upside down", "t.daf", "H\n1000\n", {"chart", "t.daf", "--from", "5000", "--to", "3000"},
         "--from must be below --to", ""},
        {"too many products to draw", "t.daf", "H\n1000\n1100\n",
         {"chart", "t.daf", "--mixing", "pairs", "--im", "65535", "--fold"},
         "t.daf: 4.29e+009 IM products of 2 tones to order 65535 are too many to form one by one "
         "(at most 4e+008): lower --im, or leave out --fold",
         ""},
    };
    for (const ChartFailure& c : cases) {
        TempDir folder;
        write_file(folder.file(c.file), c.bytes);
        const RunResult result = run_plan(folder.path(), c.words);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, c.written.empty() ? 1u : 2u) << c.name;
        if (!c.written.empty()) {
            const std::string svg = read_file(folder.file(c.written));
            EXPECT_NE(svg.find("F2 is not a finite frequency (inf Hz) and is not drawn</text>"),
                      std::string::npos) << c.name;
            EXPECT_TRUE(well_formed(folder.file(c.written))) << c.name;
        }
    }
}

struct TickCase {
    double low, high;
    bool linear;
    std::vector<std::string> labels;
};

// The labels of the axis, as drawn and as the page draws them on a zoom.
TEST(ChartAxis, TicksSuitTheRange) {
    const TickCase cases[] = {
        {2.9296875, 24000, false, {"5 Hz", "10 Hz", "20 Hz", "50 Hz", "100 Hz", "200 Hz", "500 Hz", "1 kHz",
                                   "2 kHz", "5 kHz", "10 kHz", "20 kHz"}},
        // Six decades: the powers of ten alone.
        {48000.0 / 1048576, 24000, false, {"0.1 Hz", "1 Hz", "10 Hz", "100 Hz", "1 kHz", "10 kHz"}},
        // Too narrow for 1, 2 and 5: steps of a linear axis.
        {1000, 1010, false, {"1 kHz", "1.002 kHz", "1.004 kHz", "1.006 kHz", "1.008 kHz", "1.01 kHz"}},
        {0, 24000, true, {"0 Hz", "5 kHz", "10 kHz", "15 kHz", "20 kHz"}},
        {19990, 20010, true, {"19.99 kHz", "19.995 kHz", "20 kHz", "20.005 kHz", "20.01 kHz"}},
        {0.5, 1.2, true, {"0.5 Hz", "0.6 Hz", "0.7 Hz", "0.8 Hz", "0.9 Hz", "1 Hz", "1.1 Hz", "1.2 Hz"}},
        {-0.3, 0.3, true, {"-0.3 Hz", "-0.2 Hz", "-0.1 Hz", "0 Hz", "0.1 Hz", "0.2 Hz", "0.3 Hz"}},
    };
    for (const TickCase& c : cases) {
        std::vector<std::string> labels;
        for (const FrequencyTick& tick : frequency_ticks(c.low, c.high, c.linear))
            labels.push_back(frequency_label(tick));
        EXPECT_EQ(labels, c.labels) << c.low << " to " << c.high << (c.linear ? " linear" : " log");
    }
}

// A table of every bin, harmonics in every 100th: more bins than pixel
// columns, so each column is one stem, as tall as its fullest bin and
// blue wherever it holds a harmonic.
TEST(ChartAxis, ColumnsStandForTheirBins) {
    std::string table = "T\r\n";
    for (int bin = 1; bin < 8192; ++bin) {
        char row[96];
        std::snprintf(row, sizeof row, "%.17g, %d, %d\r\n", bin * 2.9296875, bin % 100 == 0 ? 1 : 0, bin % 7);
        table += row;
    }
    for (const bool linear : {false, true}) {
        PlanSettings plan;
        std::string error;
        const FrequencyAxis axis = chart_axis(ChartView{linear, {}, {}}, 2.9296875L, 16384, error);
        ASSERT_EQ(error, "");
        const ChartData chart = chart_of_table(plan, table, error, axis);
        ASSERT_EQ(error, "");
        ASSERT_TRUE(chart.by_column);
        ASSERT_LE(chart.stems.size(), static_cast<size_t>(axis.columns()));
        size_t next = 0;  // the next bin of chart.bins
        for (const ChartStem& stem : chart.stems) {
            int64_t largest = 0;
            bool harmonics = false;
            ASSERT_EQ(stem.first_bin, chart.bins[next].bin) << linear;
            for (int64_t b = 0; b < stem.bins; ++b, ++next) {
                const ChartBin& bin = chart.bins[next];
                largest = std::max(largest, bin.harmonics + bin.products);
                harmonics = harmonics || bin.harmonics > 0;
            }
            EXPECT_EQ(stem.last_bin, chart.bins[next - 1].bin) << linear;
            EXPECT_EQ(stem.column, stem.bins > 1) << linear << " " << stem.first_bin;
            EXPECT_EQ(stem.largest, largest) << linear << " " << stem.first_bin;
            EXPECT_EQ(stem.kind, harmonics ? StemKind::harmonics : StemKind::products_of_unknown_order)
                << linear << " " << stem.first_bin;
        }
        EXPECT_EQ(next, chart.bins.size()) << linear;
    }
}

}  // namespace
