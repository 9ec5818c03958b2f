#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/converter/general_format.h"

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

namespace {

// The quick way against the C library's %Le, on values the quick way takes
// and on its edges.
TEST(GeneralFormat, QuickWayMatchesPrintf) {
    const long double edges[] = {1e-4L, std::nextafter(1e-4L, 0.0L), 999999999.5L, 999999999.4L,
                                 999999998.5L, 0.00012345678949999L, 102.5390625L, 108.3984375L,
                                 99999.99995L, 9.9999999950000001L, 1, 2.9296875L, 1e9L,
                                 std::nextafter(1e9L, 0.0L), 123456.7L, 0.5L, -2.5L, -0.0001L};
    for (long double value : edges)
        for (int precision = 1; precision <= 10; ++precision)
            EXPECT_EQ(format_general(value, 17, precision), format_general_printf(value, 17, precision))
                << static_cast<double>(value) << " at " << precision;
}

// A field beyond the maxima is clamped to them: out never overflows, even
// on the slow way, whose text grows with the precision.
TEST(GeneralFormat, FieldBeyondItsMaximaIsClamped) {
    for (long double value : {1e-300L, 12345.678L, 1e30L, -2.5e-9L}) {
        char out[general_field_room];
        const size_t length = general_field(out, value, 90, 80);
        EXPECT_EQ(std::string(out, length),
                  format_general_printf(value, general_field_width_max, general_field_precision_max))
            << static_cast<double>(value);
    }
}

// Every bin centre of every rate in the table, and then random values of
// every size the quick way takes, with random significands.
TEST(GeneralFormat, QuickWayMatchesPrintfOnBinCentresAndRandomValues) {
    for (long double rate : {48000.0L, 44100.0L, 96000.0L, 8000.0L, 192000.0L, 48000.1L, 0.5L,
                             22050.123456789L, 1e6L}) {
        const long double width = rate * 0x1p-14L;
        for (int bin = 1; bin < 8192; ++bin) {
            const long double centre = bin * width;
            ASSERT_EQ(format_general(centre, 17, 9), format_general_printf(centre, 17, 9))
                << "rate " << static_cast<double>(rate) << " bin " << bin;
        }
    }
    std::mt19937_64 random(20261221);
    for (int i = 0; i < 200000; ++i) {
        const long double value = std::ldexp(static_cast<long double>(random() | (1ull << 63)),
                                             static_cast<int>(random() % 44) - 64 - 14);
        const int precision = static_cast<int>(random() % 9) + 1;
        ASSERT_EQ(format_general(value, 0, precision), format_general_printf(value, 0, precision))
            << static_cast<double>(value) << " at " << precision;
    }
}

}  // namespace
