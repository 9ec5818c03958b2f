// The library's .daf reader and .dad writer on text in memory: what they
// give, and the failures they hand back as values.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/converter/dad_writer.h"
#include "core/converter/daf_reader.h"
#include "test_support.h"

namespace {

struct ReadCase {
    const char* name;
    std::string bytes;
    std::string header;
    std::vector<long double> frequencies;
    DafError error;
    std::string echo;
    int failed_line = 0;
};

const std::string line510 = "1000" + std::string(506, ' ') + "\n";

std::vector<long double> times(int count, long double value) {
    return std::vector<long double>(static_cast<size_t>(count), value);
}

const ReadCase read_cases[] = {
    {"empty", "", "", {}, DafError::none, ""},
    {"header without a newline", "Head", "Head", {}, DafError::none, ""},
    {"CR LF is one newline, a lone CR stays", "H\rx\r\n1000\r\n", "H\rx\n", {1000}, DafError::none, ""},
    {"number forms", "H\n1000 Hz\n  1e3\n+1000.\n-1000\n", "H\n", {1000, 1000, 1000, -1000},
     DafError::none, ""},
    {"no number: the last value, 0 Hz before any", "H\n\nx\n5\n\n", "H\n", {0, 0, 5, 5},
     DafError::none, ""},
    {"Ctrl-Z ends the data", "H\n1000\n\x1a" "1100\n", "H\n", {1000}, DafError::none, ""},
    {"a NUL-led line ends the list", std::string("H\n1000\n\0\n1100\n", 15), "H\n", {1000},
     DafError::none, ""},
    {"a NUL ends the header's text", std::string("ab\0cd\n7\n", 8), "ab", {7}, DafError::none, ""},
    {"50 lines", "H\n" + repeat(50, "2\n"), "H\n", times(50, 2), DafError::none, ""},
    {"a 51st line", "H\n" + repeat(51, "2\n"), "H\n", times(50, 2), DafError::too_many_frequencies,
     "", 52},
    {"a line of 510 characters", "H\n3\n" + line510, "H\n", {3}, DafError::line_too_long,
     line510.substr(0, 511), 3},
    {"a header of 510 characters", line510 + "3\n", "", {}, DafError::line_too_long,
     line510.substr(0, 511), 1},
};

void expect_read(const ReadCase& c, DafReader& reader) {
    const DafContents contents = read_daf(reader);
    EXPECT_EQ(visible(contents.header), visible(c.header)) << c.name;
    EXPECT_EQ(contents.frequencies, c.frequencies) << c.name;
    EXPECT_EQ(contents.failure.error, c.error) << c.name;
    EXPECT_EQ(contents.failure.echo, c.echo) << c.name;
    EXPECT_EQ(contents.failed_line, c.failed_line) << c.name;
    // A failure stays: nothing more is read.
    double frequency = 0;
    EXPECT_FALSE(reader.next_frequency(frequency)) << c.name;
}

TEST(DafReader, ReadsTextInMemoryAndFromAStream) {
    for (const ReadCase& c : read_cases) {
        DafReader from_memory(c.bytes);
        expect_read(c, from_memory);
        if (c.bytes.empty()) continue;  // fmemopen refuses an empty buffer
        std::string bytes = c.bytes;
        std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(stream, nullptr);
        DafReader from_stream(stream);
        expect_read(c, from_stream);
        std::fclose(stream);
    }
}

TEST(DafReader, AStreamThatCannotBeReadIsUnreadable) {
    TempDir folder;
    std::FILE* directory = std::fopen(folder.path().c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    DafReader reader(directory);
    EXPECT_EQ(reader.read_header(), "");
    EXPECT_EQ(reader.failure().error, DafError::unreadable);
    // The cause is taken when the read fails, not looked up later.
    EXPECT_EQ(reader.failure().system_error, EISDIR);
    std::fclose(directory);
}

TEST(DadWriter, HeaderAndBinLines) {
    EXPECT_EQ(visible(dad_header("Two\ntones\n")), visible("Two\r\ntones\r\n"));
    EXPECT_EQ(dad_header("no newline"), "no newline");

    BinResult result;
    result.bin_width = 48000.0L / 16384;
    result.harmonic_counts.assign(bin_count, 0);
    result.im_counts.assign(bin_count, 0);
    result.harmonic_counts[0] = 5;  // bin 0 is never written
    result.harmonic_counts[1] = 1;
    result.im_counts[1024] = 2;
    result.harmonic_counts[1024] = 70000;
    result.harmonic_counts[2000] = -3;  // counts of 0 or below write no line
    result.im_counts[8191] = 1;
    const std::string table =
        "        2.9296875,                    1,                    0\r\n"
        "             3000,                70000,                    2\r\n"
        "       23997.0703,                    0,                    1\r\n";
    EXPECT_EQ(visible(dad_bin_table(result)), visible(table));
    EXPECT_EQ(dad_text("H\n", result), "H\r\n" + table);
}

}  // namespace
