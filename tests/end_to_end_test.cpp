// The built program, run in a fresh folder: console text, error lines, exit
// status and the exact bytes of every file afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/converter/general_format.h"
#include "test_support.h"

namespace {

const std::string usage_text =
    "\nThis utility converts .daf to .dad files\n"
    "Usage: tonebins [/option]... FILE [outFile] \n\n"
    "       If only FILE is given, just root of name is used.\n"
    "       (inFile is FILE.daf, outFile is FILE.dad.)\n"
    "       version 0.80     Valid options are:\n"
    "\n/R #   Sampling rate in Hz. (default = 48kHz)."
    "\n/V     Verbose - print info while calculating."
    "\n/F     Do Fundamentals (default = no)."
    "\n/D #   Do Harmonics to this order (0=none) (default = 5)."
    "\n/O #   Do Odd Harmonics to this order (0=none) (default = 0)."
    "\n/I #   Do IM Products to this order (0=none) (default = 3)."
    "\n/S #   Set starting harmonic (default = 2, 3 for odds)."
    "\n/H     Help. Print this message."
    "\n";

const std::string rate_line = "\nUsing sample rate of 48000 Hz";

std::string totals(int harmonic_bins, int harmonics, int im_bins, int products) {
    return "\n" + std::to_string(harmonic_bins) + " Fundamental & Harmonic Bins filled with " +
           std::to_string(harmonics) + " components.\n" + std::to_string(im_bins) +
           " IM Bins filled with " + std::to_string(products) + " components.\n" +
           std::to_string(harmonic_bins + im_bins) + " Total Bins filled with " +
           std::to_string(harmonics + products) + " components.\n";
}

const std::string run_tail = "\n\nBin Totals:\nSample rate = 48000 Hz";
// A run with the default settings that counts nothing.
const std::string empty_run = rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(0, 0, 0, 0);

using Files = std::map<std::string, std::optional<std::string>>;  // nullopt: must not exist

struct RunCase {
    const char* name;
    std::vector<std::string> words;
    Files before;  // the folder's files before the run
    std::string out;
    std::string err;
    int status;
    Files after;  // files checked after the run
    std::string argv0 = "tonebins";
};

// Two tones, 1000 and 1100 Hz, with the default settings: eight harmonics
// and six IM products, each in a bin of its own.
const std::string pair_dad =
    "Two tones\r\n"
    "        99.609375,                    0,                    1\r\n"
    "       899.414062,                    0,                    1\r\n"
    "       1201.17188,                    0,                    1\r\n"
    "       2000.97656,                    1,                    0\r\n"
    "       2100.58594,                    0,                    1\r\n"
    "       2200.19531,                    1,                    0\r\n"
    "             3000,                    1,                    0\r\n"
    "       3099.60938,                    0,                    1\r\n"
    "       3199.21875,                    0,                    1\r\n"
    "       3298.82812,                    1,                    0\r\n"
    "       3999.02344,                    1,                    0\r\n"
    "       4400.39062,                    1,                    0\r\n"
    "       5000.97656,                    1,                    0\r\n"
    "       5499.02344,                    1,                    0\r\n";

const std::string ccif_dad =
    "CCIF twin tone\r\n"
    "       999.023438,                    0,                    1\r\n"
    "            18000,                    0,                    1\r\n"
    "            21000,                    0,                    1\r\n";

const std::string one_tone_out = rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(4, 4, 0, 0);
const std::string one_tone_dad =
    "H\r\n"
    "       2000.97656,                    1,                    0\r\n"
    "             3000,                    1,                    0\r\n"
    "       3999.02344,                    1,                    0\r\n"
    "       5000.97656,                    1,                    0\r\n";

const std::string line509 = "1000" + std::string(505, ' ') + "\n";
const std::string line510 = "1000" + std::string(506, ' ') + "\n";

const std::string pair_daf = "Two tones\n1000\n1100\n";

// The pair at 44100 Hz: another bin width, the same fourteen components.
const std::string pair_44100_dad =
    "Two tones\r\n"
    "       99.5910645,                    0,                    1\r\n"
    "        899.01123,                    0,                    1\r\n"
    "       1200.47607,                    0,                    1\r\n"
    "       1999.89624,                    1,                    0\r\n"
    "        2099.4873,                    0,                    1\r\n"
    "       2199.07837,                    1,                    0\r\n"
    "       3001.19019,                    1,                    0\r\n"
    "       3100.78125,                    0,                    1\r\n"
    "       3200.37231,                    0,                    1\r\n"
    "       3299.96338,                    1,                    0\r\n"
    "       3999.79248,                    1,                    0\r\n"
    "       4400.84839,                    1,                    0\r\n"
    "       5001.08643,                    1,                    0\r\n"
    "       5499.04175,                    1,                    0\r\n";

const RunCase run_cases[] = {
    {"no positional word", {}, {}, usage_text, "", 255, {}},
    {"options alone", {"/F"}, {}, usage_text, "", 255, {}},
    {"four positional words", {"a", "b", "c", "d"}, {{"a.daf", "H\n"}}, usage_text, "", 255,
     {{"b.dad", std::nullopt}}},
    {"missing input", {"run1"}, {}, "", error_line("cannot open input file"), 14,
     {{"run1.dad", std::nullopt}}},
    {"missing input leaves the output alone", {"run1", "old"}, {{"old.dad", "keep"}}, "",
     error_line("cannot open input file"), 14, {{"old.dad", "keep"}}},
    {"empty input", {"run1"}, {{"run1.daf", ""}}, empty_run, "", 0, {{"run1.dad", ""}}},
    {"header only, with a newline", {"run1"}, {{"run1.daf", "Header\n"}}, empty_run, "", 0,
     {{"run1.dad", "Header\r\n"}}},
    {"header only, without a newline", {"run1"}, {{"run1.daf", "Header"}}, empty_run, "", 0,
     {{"run1.dad", "Header"}}},
    {"CR LF header", {"run1"}, {{"run1.daf", "Header\r\n"}}, empty_run, "", 0,
     {{"run1.dad", "Header\r\n"}}},
    {"a lone CR is kept", {"run1"}, {{"run1.daf", "Head\rer\r\r\n"}}, empty_run, "", 0,
     {{"run1.dad", "Head\rer\r\r\n"}}},
    {"a header is data", {"run1"}, {{"run1.daf", "50% duty %s %d\n"}}, empty_run, "", 0,
     {{"run1.dad", "50% duty %s %d\r\n"}}},
    {"two tones with the default settings", {"pair"}, {{"pair.daf", "Two tones\n1000\n1100\n"}},
     rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(8, 8, 6, 6), "", 0,
     {{"pair.dad", pair_dad}}},
    {"CCIF twin tone", {"ccif"}, {{"ccif.daf", "CCIF twin tone\r\n19000\r\n20000\r\n"}},
     rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(0, 0, 3, 3), "", 0,
     {{"ccif.dad", ccif_dad}}},
    {"number forms", {"t"}, {{"t.daf", "H\n1000 Hz\n   1e3\n+1000.\n-1000\n"}},
     rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(4, 16, 3, 30), "", 0,
     {}},
    {"Ctrl-Z ends the data", {"t"}, {{"t.daf", "H\n1000\n\x1a" "1100\n"}}, one_tone_out, "", 0,
     {{"t.dad", one_tone_dad}}},
    {"a NUL-led line ends the list", {"t"}, {{"t.daf", std::string("H\n1000\n\0\n1100\n", 15)}},
     one_tone_out, "", 0, {{"t.dad", one_tone_dad}}},
    {"a line of 509 characters", {"t"}, {{"t.daf", "H\n" + line509}}, one_tone_out, "", 0,
     {{"t.dad", one_tone_dad}}},
    {"a line of 510 characters", {"t"}, {{"t.daf", "H\n" + line510 + "1100\n"}}, rate_line,
     "\n" + line510 + error_line("buffer not big enough to hold input record"), 3,
     {{"t.dad", "H\r\n"}}},
    {"a header of 510 characters", {"t"}, {{"t.daf", line510}}, "",
     "\n" + line510 + error_line("buffer not big enough to hold input record"), 3,
     {{"t.dad", ""}}},
    {"50 frequency lines", {"t"}, {{"t.daf", "H\n" + repeat(50, "1000\n")}},
     rate_line + "\n\nHarmonics:\n\nIM Products:" + run_tail + totals(4, 200, 3, 6125), "", 0, {}},
    {"a 51st frequency line", {"t"}, {{"t.daf", "H\n" + repeat(50, "1000\n") + "\n"}}, rate_line,
     error_line("Maximum of 50 Input Frequencies Exceeded"), 10, {{"t.dad", "H\r\n"}}},
    {"three words: the third is ignored", {"in", "out", "extra"}, {{"in.daf", "H\n"}}, empty_run,
     "", 0, {{"out.dad", "H\r\n"}, {"extra.dad", std::nullopt}}},
    {"FILE with a dot", {"run1.txt"}, {{"run1.txt", "H\n"}}, empty_run, "", 0,
     {{"run1.dad", "H\r\n"}}},
    {"outFile with a dot", {"in", "out.txt"}, {{"in.daf", "H\n"}}, empty_run, "", 0,
     {{"out.txt", "H\r\n"}}},
    {"an existing longer output is replaced", {"in"},
     {{"in.daf", "H\n"}, {"in.dad", std::string(5000, 'x')}}, empty_run, "", 0,
     {{"in.dad", "H\r\n"}}},
    {"program name from a DOS path", {"in", "nodir/out"}, {{"in.daf", "H\n"}}, "",
     error_line("cannot open output file", "TOOL"), 1, {}, "C:\\UTIL\\TOOL.EXE"},
    {"empty invoking path", {"missing"}, {}, "", error_line("cannot open input file", ""), 14, {},
     ""},
    // Options: help, rejected values, and settings that reach the run.
    {"help", {"/?", "pair"}, {{"pair.daf", pair_daf}}, usage_text, "", 255, {{"pair.dad", std::nullopt}}},
    {"an invalid option", {"pair", "/X"}, {{"pair.daf", pair_daf}}, "\nInvalid option: X\n" + usage_text,
     "", 255, {{"pair.dad", std::nullopt}}},
    {"rate not understood", {"/Rabc", "pair"}, {}, "", error_line("Rate not understood"), 8, {}},
    {"rate not positive", {"/R-48000", "pair"}, {}, "", error_line("Rate must be greater than zero"),
     9, {}},
    {"/D without a number", {"pair", "/D"}, {}, "",
     error_line("/D must be followed by a number for maximum harmonic (0=none) to calculate"), 11,
     {}},
    {"/O without a number names /D", {"/O", "-5", "pair"}, {}, "",
     error_line("/D must be followed by a number for maximum harmonic (0=none) to calculate"), 11,
     {}},
    {"/S below 2", {"/S1", "pair"}, {}, "",
     error_line("/S must be followed by a number for starting harmonic to calculate"), 12, {}},
    {"/I without a number", {"/Ix", "pair"}, {}, "",
     error_line("/I must be followed by a number for maximum order IM (0=none) to calculate"), 13,
     {}},
    {"/R44100", {"/R", "44100", "pair"}, {{"pair.daf", pair_daf}},
     "\nUsing sample rate of 44100 Hz\n\nHarmonics:\n\nIM Products:\n\nBin Totals:\n"
     "Sample rate = 44100 Hz" + totals(8, 8, 6, 6),
     "", 0, {{"pair.dad", pair_44100_dad}}},
    {"/F", {"pair", "-f"}, {{"pair.daf", pair_daf}},
     rate_line + "\n\nFundamentals:\n\nHarmonics:\n\nIM Products:" + run_tail + totals(10, 10, 6, 6),
     "", 0, {}},
    {"/O9", {"pair", "/O9"}, {{"pair.daf", pair_daf}},
     rate_line + "\n\nOdd Harmonics:\n\nIM Products:" + run_tail + totals(8, 8, 6, 6), "", 0, {}},
    {"/I0", {"pair", "/I0"}, {{"pair.daf", pair_daf}},
     rate_line + "\n\nHarmonics:" + run_tail + totals(8, 8, 0, 0), "", 0, {}},
    {"/D0", {"/D0", "pair"}, {{"pair.daf", pair_daf}},
     rate_line + "\n\nIM Products:" + run_tail + totals(0, 0, 6, 6), "", 0, {}},
};

void check_run(const RunCase& c) {
    TempDir folder;
    for (const auto& [name, bytes] : c.before) write_file(folder.file(name), *bytes);
    const RunResult result = run_tonebins(folder.path(), c.words, c.argv0);
    EXPECT_EQ(visible(result.out), visible(c.out)) << c.name;
    EXPECT_EQ(visible(result.err), visible(c.err)) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    for (const auto& [name, bytes] : c.after) {
        if (!bytes) {
            EXPECT_FALSE(file_exists(folder.file(name))) << c.name << ": " << name;
            continue;
        }
        ASSERT_TRUE(file_exists(folder.file(name))) << c.name << ": " << name;
        EXPECT_EQ(visible(read_file(folder.file(name))), visible(*bytes)) << c.name << ": " << name;
    }
}

TEST(EndToEnd, Runs) {
    for (const RunCase& c : run_cases) check_run(c);
}

// Options reach the generator: the verbose trace shows which harmonics ran.
TEST(EndToEnd, VerboseTraceShowsTheSettings) {
    TempDir folder;
    write_file(folder.file("pair.daf"), pair_daf);
    const RunResult odd = run_tonebins(folder.path(), {"/V", "/S4", "/O9", "/I0", "pair"});
    EXPECT_EQ(odd.status, 0);
    EXPECT_NE(odd.out.find("\nInput freq =              1000\n   4H Freq =        3999.02344, Bin # = 1365, "
                           "Bin count = 1\n   6H Freq =              6000, Bin # = 2048, Bin count = 1\n"
                           "   8H Freq =        8000.97656, Bin # = 2731, Bin count = 1\n"),
              std::string::npos)
        << visible(odd.out);
    EXPECT_EQ(odd.out.find(" 3H "), std::string::npos);
    const RunResult im = run_tonebins(folder.path(), {"pair", "-v"});
    EXPECT_NE(im.out.find("\nInput freqs =              1000 +              1100\n"
                          "  1F1 + 1F2  Freq =        2100.58594, Bin # = 717, Bin count = 1\n"),
              std::string::npos)
        << visible(im.out);
}

// 50 equal tones at /I100 put about 120 000 IM products into single bins,
// far past what a 16-bit count holds; every such bin must stay in the table
// and the totals.  For one pair of equal tones f the sums k*f fall in
// bin(k*f) (k - 1 of them), and the differences |2m - k|*f = j*f twice for
// every order k >= j + 2 of the parity of j; 24 kHz and above have no bin.
TEST(EndToEnd, CountsBeyond16Bits) {
    constexpr int order = 100, pairs = 50 * 49 / 2;
    TempDir folder;
    write_file(folder.file("same.daf"), "Same\n" + repeat(50, "1000\n"));
    const RunResult result =
        run_tonebins(folder.path(), {"/D0", "/I" + std::to_string(order), "same"});
    ASSERT_EQ(result.status, 0);
    std::string expected = "Same\r\n";
    int64_t total = 0;
    for (int j = 1; j <= 23; ++j) {
        const int64_t per_pair = (j >= 2 ? j - 1 : 0) + 2 * ((order - j - 2) / 2 + 1);
        const int64_t count = per_pair * pairs;
        total += count;
        const int bin = static_cast<int>(j * 1000 / (48000.0L / 16384) + 0.5L);
        char line[80];
        std::snprintf(line, sizeof line, "%17s,    %17s,    %17lld\r\n",
                      format_general(bin * (48000.0L / 16384), 0, 9).c_str(), "0",
                      static_cast<long long>(count));
        expected += line;
    }
    EXPECT_GT(total / 23, 32767);
    EXPECT_EQ(read_file(folder.file("same.dad")), expected);
    EXPECT_NE(result.out.find("\n23 IM Bins filled with " + std::to_string(total) + " components."),
              std::string::npos)
        << result.out;
}

TEST(EndToEnd, UsageLineWithEmptyProgramName) {
    TempDir folder;
    const RunResult result = run_tonebins(folder.path(), {}, "");
    EXPECT_NE(result.out.find("\nUsage:  [/option]... FILE [outFile] \n"), std::string::npos);
    EXPECT_EQ(result.status, 255);
}

}  // namespace
