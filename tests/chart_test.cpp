// tonebins-plan chart through the built program: the SVG byte for byte
// against a golden file, well-formed XML, the HTML page, the .dad path and
// the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(Chart, SvgMatchesItsGoldenFileAndIsWellFormed) {
    TempDir folder;
    write_file(folder.file("ccif18.daf"), read_file(examples + "/ccif18.daf"));
    const RunResult result = run_plan(folder.path(), {"chart", "--guard", "1", "ccif18.daf"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The default output: the input's name with .svg in place of .daf.
    const std::string svg = read_file(folder.file("ccif18.svg"));
    EXPECT_EQ(svg, read_file(golden));
    EXPECT_TRUE(well_formed(folder.file("ccif18.svg")));
}

TEST(Chart, HtmlPageNeedsNothingElse) {
    TempDir folder;
    write_file(folder.file("ccif18.daf"), read_file(examples + "/ccif18.daf"));
    ASSERT_EQ(run_plan(folder.path(), {"chart", "--guard", "1", "ccif18.daf", "-o", "c.html"}).status, 0);
    const std::string page = read_file(folder.file("c.html"));
    // The two hits, 2·F1 − F3 on F2 and 2·F1 − F2 on F3, one row each.
    EXPECT_EQ(count(page, "<tr><td"), 2u);
    EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    for (const char* outside : {"src=", "href=", "url(", "@import", "<link"})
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
    // One stem per count column above 0 of every row, and no tone line.
    size_t stems = 0;
    size_t rows = 0;
    for (size_t at = table.find("\r\n") + 2; at < table.size(); at = table.find("\r\n", at) + 2) {
        double centre = 0, harmonics = 0, products = 0;
        ASSERT_EQ(std::sscanf(table.c_str() + at, "%lf, %lf, %lf", &centre, &harmonics, &products), 3);
        stems += (harmonics > 0) + (products > 0);
        ++rows;
    }
    EXPECT_EQ(rows, 12u);  // 60 Hz: 4 harmonics, 7 kHz: 2, and 6 IM products
    EXPECT_EQ(count(svg, "<title>bin "), stems);
    EXPECT_EQ(count(svg, "stroke=\"#D00000\""), 1u);  // the legend's sample alone
    EXPECT_EQ(svg.find("<title>F1:"), std::string::npos);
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

}  // namespace
