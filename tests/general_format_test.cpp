#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/general_format.h"

namespace {

const long double w = 48000.0L / 16384;  // the default bin width

struct FormatCase {
    long double value;
    int width;
    int precision;
    const char* expected;
};

const FormatCase format_cases[] = {
    // Bin lines at 48000 Hz.
    {1 * w, 17, 9, "        2.9296875"},
    {1024 * w, 17, 9, "             3000"},
    {8191 * w, 17, 9, "       23997.0703"},
    {341 * w, 17, 9, "       999.023438"},  // 999.0234375, an exact half
    // Counts, which go through a double.
    {1, 17, 9, "                1"},
    {0, 17, 9, "                0"},
    {12345, 17, 9, "            12345"},
    {1e9, 17, 9, "           1e+009"},
    // Sample-rate lines, at 6 digits and no field.
    {48000, 0, 6, "48000"},
    {44100, 0, 6, "44100"},
    {0.5, 0, 6, "0.5"},
    {999999.4L, 0, 6, "999999"},
    {999999.5L, 0, 6, "1e+006"},  // rounding moves it into the exponent form
    {1e-4L, 0, 6, "0.0001"},
    {1e-5L, 0, 6, "1e-005"},
    {1.25e-5L, 0, 6, "1.25e-005"},
    {1e4000L, 0, 6, "1e+4000"},
    {-1.5e-4000L, 0, 6, "-1.5e-4000"},
    // Trailing zeros and the point.
    {100, 0, 6, "100"},
    {1.5, 0, 6, "1.5"},
    {-1000, 17, 9, "            -1000"},
    {123456.7L, 0, 6, "123457"},
    // Exact halves round to the even digit.
    {0.125L, 0, 2, "0.12"},
    {0.375L, 0, 2, "0.38"},
    {2.5L, 0, 1, "2"},
    {3.5L, 0, 1, "4"},
    // A value wider than its field is not cut.
    {123456789012.0L, 5, 9, "1.23456789e+011"},
    // Infinities and NaN.
    {std::numeric_limits<long double>::infinity(), 17, 9, "              inf"},
    {-std::numeric_limits<long double>::infinity(), 0, 6, "-inf"},
    {std::numeric_limits<long double>::quiet_NaN(), 5, 6, "  nan"},
    {-std::numeric_limits<long double>::quiet_NaN(), 0, 6, "nan"},
};

TEST(GeneralFormat, MatchesTable) {
    for (const FormatCase& c : format_cases)
        EXPECT_EQ(format_general(c.value, c.width, c.precision), c.expected)
            << "value " << static_cast<double>(c.value) << " width " << c.width << " precision "
            << c.precision;
}

// At 48000 Hz 1519 bin frequencies are exact halves at nine digits; each
// rounds to the even ninth digit.
TEST(GeneralFormat, BinFrequencyHalvesRoundToEven) {
    EXPECT_EQ(format_general(35 * w, 17, 9), "       102.539062");  // 102.5390625
    EXPECT_EQ(format_general(37 * w, 17, 9), "       108.398438");  // 108.3984375
}

}  // namespace
