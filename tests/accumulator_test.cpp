#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/console_trace.h"
#include "core/converter/accumulator.h"
#include "test_support.h"

namespace {

constexpr long double default_width = 48000.0L / 16384;
constexpr long double inf = std::numeric_limits<long double>::infinity();
constexpr int dropped = -1;

struct BinCase {
    long double width;
    long double frequency;
    int bin;  // or dropped
};

const BinCase bin_cases[] = {
    {default_width, 1000, 341},
    {default_width, -1000, 341},
    {default_width, 3000, 1024},
    {default_width, 1.46484375L, 1},  // the quotient 0.5: halves go up
    {default_width, 0, 0},
    {default_width, 24001.46484375L, dropped},  // the quotient 8192.5
    {default_width, 24000, dropped},            // the Nyquist bin 8192 does not exist
    {default_width, 23997.0703125L, 8191},
    // With a width of 1 the frequency is the quotient.
    {1, 100.5L - 0x1p-48L, 101},  // its double position is 100.5
    {1, 0.5L - 0x1p-54L, 0},      // in double arithmetic the sum would round up to 1
    {1, 8191.5L - 0x1p-30L, 8191},
    {1, 1.5L - 0x1p-52L, 1},  // sums just below a half stay below it
    {1, 4095.5L - 0x1p-41L, 4095},
    {1, 4095.5L, 4096},
    {1, 8191.5L, dropped},
    {1, 8192.5L - 0x1p-41L, dropped},  // passes the range test, rounds to 8192.5
    {1, 8192.5L - 0x1p-39L, dropped},
    {1, inf, dropped},
    {1, -inf, dropped},
    {1, std::numeric_limits<long double>::quiet_NaN(), dropped},
    // Widths at the limits of the range.
    {0, 1000, dropped},
    {0, 0, dropped},
    {std::numeric_limits<long double>::denorm_min(), 1000, dropped},
    {std::numeric_limits<long double>::denorm_min(), 8 * std::numeric_limits<long double>::denorm_min(), 8},
    {inf, 1e300L, 0},
    {inf, inf, dropped},
};

int only_bin(const std::vector<int64_t>& table) {
    int found = dropped;
    for (int b = 0; b < bin_count; ++b) {
        if (table[static_cast<size_t>(b)] == 0) continue;
        if (found != dropped || table[static_cast<size_t>(b)] != 1) return -2;
        found = b;
    }
    return found;
}

// Two zeroed tables and an accumulator over them.
struct Tables {
    std::vector<int64_t> harmonic_counts = std::vector<int64_t>(bin_count);
    std::vector<int64_t> im_counts = std::vector<int64_t>(bin_count);
    Accumulator accumulator(long double width, TraceSink* trace = nullptr) {
        return {width, harmonic_counts.data(), im_counts.data(), trace};
    }
};

// The bins of the components told.
struct BinTrace : TraceSink {
    std::vector<int> bins;
    void component(const CountedComponent& c) override { bins.push_back(c.bin); }
};

TEST(AddComponent, CountsInTheRightBin) {
    for (const BinCase& c : bin_cases) {
        for (ComponentKind kind : {harmonic_component, im_component}) {
            Tables tables;
            BinTrace trace;
            tables.accumulator(c.width, &trace).add_component({3, 0, false}, c.frequency, kind);
            const auto& counted =
                kind == harmonic_component ? tables.harmonic_counts : tables.im_counts;
            const auto& other = kind == harmonic_component ? tables.im_counts : tables.harmonic_counts;
            EXPECT_EQ(only_bin(counted), c.bin)
                << "width " << static_cast<double>(c.width) << " frequency "
                << static_cast<double>(c.frequency) << " kind " << kind;
            EXPECT_EQ(only_bin(other), dropped);
            // A dropped component is never told.
            EXPECT_EQ(trace.bins, c.bin == dropped ? std::vector<int>{} : std::vector<int>{c.bin});
        }
    }
}

// The trace line as the command prints it: the label, the bin's centre,
// the bin, and the count of both kinds.
TEST(AddComponent, VerboseTraceShowsCentreAndCountOfBothKinds) {
    Tables tables;
    ConsoleTrace console;
    Accumulator accumulator = tables.accumulator(default_width, &console);
    const Captured trace = capture([&] {
        accumulator.add_component({1, 0, false}, 1000, harmonic_component);
        accumulator.add_component({1, 1, true}, 1000.4L, im_component);
        accumulator.add_component({2, 0, false}, 24001.46484375L, harmonic_component);  // dropped
        accumulator.add_component({3, 0, false}, 24000, harmonic_component);            // dropped
    });
    EXPECT_EQ(trace.out,
              "\n   Freq =        999.023438, Bin # = 341, Bin count = 1"
              "\n  1F1 - 1F2  Freq =        999.023438, Bin # = 341, Bin count = 2");
    EXPECT_EQ(tables.harmonic_counts[341], 1);
    EXPECT_EQ(tables.im_counts[341], 1);
}

struct EstimateCase {
    double estimate;
    int bin;
};

// Estimates decide the bin only well away from every half.
const EstimateCase estimate_cases[] = {
    {0, 0},
    {0.4, 0},
    {0.5 - 0x1p-54, undecided_bin},
    {0.5, undecided_bin},
    {100.25, 100},
    {100.5 - 0x1p-36, 100},
    {100.5 - 0x1p-38, undecided_bin},
    {100.5 + 0x1p-38, undecided_bin},
    {100.5 + 0x1p-36, 101},
    {8191.4, 8191},
    {8191.5 - 0x1p-38, undecided_bin},
    {8191.5, undecided_bin},
    {8191.5 + 0x1p-36, dropped_bin},
    {1e30, dropped_bin},
    {std::numeric_limits<double>::infinity(), dropped_bin},
    {std::numeric_limits<double>::quiet_NaN(), dropped_bin},
};

TEST(EstimatedBin, DecidesOnlyAwayFromHalves) {
    for (const EstimateCase& c : estimate_cases)
        EXPECT_EQ(estimated_bin(c.estimate), c.bin) << "estimate " << c.estimate;
}

}  // namespace

struct DecisionCase {
    double position;
    double bound;
    int bin;
};

// The rule at the end of the spectrum: a limit that rounds up leaves room
// below it for a position decided into bin 8192, which is dropped too.
const DecisionCase decision_cases[] = {
    {8191.5 + 7 * 0x1p-40, 0x1p-37 - 0x1p-60, dropped_bin},
    {8191.5 + 7 * 0x1p-40, 0x1p-37, undecided_bin},
    {8191.25, 0x1p-20, 8191},
    {0.25, 0x1p-20, 0},
    {0.5 - 0x1p-20, 0x1p-20, undecided_bin},
};

TEST(DecidedBin, DecidesAtTheEndsOfTheSpectrum) {
    for (const DecisionCase& c : decision_cases)
        EXPECT_EQ(decided_bin(c.position, c.bound), c.bin)
            << "position " << c.position << " bound " << c.bound;
}
