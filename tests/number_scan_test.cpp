#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/converter/number_scan.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const std::string zeros345(345, '0');

struct DoubleCase {
    std::string text;
    bool read;
    double value;  // the expected value when read
};

const DoubleCase double_cases[] = {
    {"1000 Hz\n", true, 1000},
    {"   1e3\n", true, 1000},
    {"\t+1000.\n", true, 1000},
    {"-1000", true, -1000},
    {".5", true, 0.5},
    {"5e", true, 5},
    {"5e+x", true, 5},
    {"2.5E-1", true, 0.25},
    {"0x10", true, 0},
    {"1e308", true, 1e308},
    {"1e400", true, inf},
    {"-1e400", true, -inf},
    {"1e-400", true, 0},
    {"0.1", true, 0.1},
    {std::string(400, '9'), true, inf},  // 349 nines are already beyond the range
    // At most 349 characters after the sign are taken.
    {zeros345 + "12345", true, 1234},
    {"-" + zeros345 + "12345", true, -1234},
    {zeros345 + "7e555", true, 7e55},
    {zeros345 + "147e5", true, 147},  // the exponent does not fit
    {"inf", false, 0},
    {"nan", false, 0},
    {"", false, 0},
    {"   \n", false, 0},
    {"-", false, 0},
    {".", false, 0},
    {"+.e5", false, 0},
    {"- 5", false, 0},
    {"Hz 1000", false, 0},
};

TEST(ScanDouble, MatchesTable) {
    for (const DoubleCase& c : double_cases) {
        double value = -42;
        const bool read = scan_double(c.text.c_str(), value);
        EXPECT_EQ(read, c.read) << "text \"" << c.text << "\"";
        EXPECT_EQ(value, c.read ? c.value : -42) << "text \"" << c.text << "\"";
    }
}

struct ExtendedCase {
    const char* text;
    bool read;
    long double value;
};

const ExtendedCase extended_cases[] = {
    {"48000", true, 48000},
    {"48000.", true, 48000},
    {".5", true, 0.5},
    {" \t44.1e3", true, 44100},
    {"5e", true, 5},
    {"0.1", true, 0.1L},  // rounded to extended, not to double
    {"0x10", true, 0},
    {"-0", true, -0.0L},
    {"1e5000", true, std::numeric_limits<long double>::infinity()},
    {"-1e5000", true, -std::numeric_limits<long double>::infinity()},
    {"inf", false, 0},
    {"nan", false, 0},
    {"abc", false, 0},
    {".", false, 0},
    {"", false, 0},
};

TEST(ScanExtended, MatchesTable) {
    for (const ExtendedCase& c : extended_cases) {
        long double value = -42;
        const bool read = scan_extended(c.text, value);
        EXPECT_EQ(read, c.read) << "text \"" << c.text << "\"";
        EXPECT_EQ(value, c.read ? c.value : -42) << "text \"" << c.text << "\"";
    }
    long double tiny = 0;
    ASSERT_TRUE(scan_extended("1e-4950", tiny));
    EXPECT_GT(tiny, 0);
    long double negative_zero = 1;
    ASSERT_TRUE(scan_extended("-0", negative_zero));
    EXPECT_TRUE(std::signbit(negative_zero));
    long double long_rate = 0;
    ASSERT_TRUE(scan_extended(("4" + std::string(100000, '0')).c_str(), long_rate));
    EXPECT_TRUE(std::isinf(long_rate));
}

struct IntegerCase {
    const char* text;
    bool read;
    uint16_t value;
};

const IntegerCase integer_cases[] = {
    {"7", true, 7},          {" \t12", true, 12},   {"+3", true, 3},
    {"-5", true, 65531},     {"-1", true, 65535},   {"5x", true, 5},
    {"0x10", true, 0},       {"70000", true, 4464}, {"65538", true, 2},
    {"99999999999999999999", true, 65535},
    {"x5", false, 0},        {"", false, 0},        {"-", false, 0},
    {"  ", false, 0},        {"+ 5", false, 0},
};

TEST(ScanInteger, MatchesTable) {
    for (const IntegerCase& c : integer_cases) {
        uint16_t value = 42;
        const bool read = scan_integer(c.text, value);
        EXPECT_EQ(read, c.read) << "text \"" << c.text << "\"";
        EXPECT_EQ(value, c.read ? c.value : 42) << "text \"" << c.text << "\"";
    }
}

}  // namespace
