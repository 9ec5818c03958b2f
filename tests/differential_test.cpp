// The shipped generator against the reference that forms every component:
// on thousands of seeded random runs both must leave the same tables and,
// with the verbose trace on, print the same text.
//
// TONEBINS_DIFF_CASES sets the number of cases (a longer soak), and
// TONEBINS_DIFF_SEED the seed; TONEBINS_LANES the way of counting in lanes
// (test_support.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/converter/general_format.h"
#include "core/converter/generator.h"
#include "reference_generator.h"
#include "test_support.h"

namespace {

unsigned long environment_number(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtoul(text, nullptr, 10) : fallback;
}

struct Case {
    Settings run;
    std::vector<double> frequencies;
};

class CaseMaker {
public:
    explicit CaseMaker(unsigned long seed) : random_(seed) {}

    Case make() {
        Case c;
        c.run.sample_rate = rate();
        c.run.do_fundamentals = chance(0.3);
        c.run.start_harmonic = chance(0.1) ? 65535 : static_cast<uint16_t>(pick(2, 8));
        const long double width = c.run.sample_rate * 0x1p-14L;
        // At the extreme rates every component may land in bin 0, so the
        // orders stay small there.
        const bool ordinary_rate = std::isnormal(width) && width < 1e30L;
        c.run.harmonic_order = order(ordinary_rate);
        c.run.odd_harmonic_order = chance(0.3) ? order(ordinary_rate) : 0;
        int count = pick(0, 6);
        const int im_kind = pick(0, 99);
        if (ordinary_rate && im_kind == 0) {
            count = 2;
            c.run.im_order = static_cast<uint16_t>(pick(500, 2000));
        } else if (ordinary_rate && im_kind < 5) {
            count = pick(1, 3);
            c.run.im_order = static_cast<uint16_t>(pick(0, 300));
        } else {
            c.run.im_order = static_cast<uint16_t>(im_kind < 20 ? pick(0, 60) : pick(0, 12));
        }
        for (int i = 0; i < count; ++i) c.frequencies.push_back(frequency(c.frequencies, width));
        // The trace is compared too, unless the run forms so many
        // components that its text would take seconds to build.
        const double k = c.run.im_order;
        const double formed = count * (count - 1) / 2.0 * k * (k - 1) +
                              count * (static_cast<double>(c.run.harmonic_order) +
                                       c.run.odd_harmonic_order);
        c.run.verbose = formed < 1e5;
        return c;
    }

private:
    std::mt19937_64 random_;

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    long double rate() {
        static const long double rates[] = {8000, 44100, 48000, 96000, 0.5L, 16384, 1e-4950L,
                                            1e-4940L, 1e-4900L, 1e4930L, 3e-4900L,
                                            std::numeric_limits<long double>::infinity()};
        if (chance(0.7)) return rates[pick(0, 5)];
        return rates[pick(0, sizeof rates / sizeof rates[0] - 1)];
    }

    uint16_t order(bool high_allowed) {
        if (high_allowed && chance(0.02)) return 65535;
        return static_cast<uint16_t>(chance(0.2) ? pick(0, 400) : pick(0, 12));
    }

    double frequency(const std::vector<double>& earlier, long double width) {
        const double sign = chance(0.3) ? -1 : 1;
        switch (pick(0, 9)) {
            case 0:
                return 0;
            case 1:
                if (!earlier.empty()) return earlier[static_cast<size_t>(pick(0, static_cast<int>(earlier.size()) - 1))];
                break;
            case 2:
                if (!earlier.empty()) return -earlier[static_cast<size_t>(pick(0, static_cast<int>(earlier.size()) - 1))];
                break;
            case 3: {
                // On, or a hair either side of, a half-bin boundary of a
                // product of order k.
                const double boundary = static_cast<double>((pick(0, 8192) + 0.5L) * width / pick(1, 9));
                const int step = pick(-2, 2);
                double value = boundary;
                for (int i = 0; i < std::abs(step); ++i)
                    value = std::nextafter(value, step < 0 ? -HUGE_VAL : HUGE_VAL);
                return sign * value;
            }
            case 4:
                if (chance(0.2))
                    return sign * std::numeric_limits<double>::infinity();
                break;
            case 5:
                return sign * static_cast<double>(width) * pick(1, 8192);  // bin centres
            default:
                break;
        }
        return sign * std::pow(10.0, uniform(-3, 6));
    }
};

struct Outcome {
    std::string trace;
    std::vector<int64_t> harmonics;
    std::vector<int64_t> products;
    RunStatistics statistics;
};

Outcome run_generator(const Case& c, Generator generator, unsigned threads = 1) {
    const std::vector<long double> frequencies(c.frequencies.begin(), c.frequencies.end());
    TracedRun run = traced_run(generator, c.run, frequencies, threads);
    return {run.trace, run.result.harmonic_counts, run.result.im_counts, run.result.statistics};
}

// The case without its trace: the quick kernel's way.
Case quiet(Case c) {
    c.run.verbose = false;
    return c;
}

bool same_tables(const Outcome& x, const Outcome& y) {
    return x.harmonics == y.harmonics && x.products == y.products;
}

std::string describe(const Case& c) {
    std::string text = "rate " + format_general(c.run.sample_rate, 0, 21) + " F" +
                       std::to_string(c.run.do_fundamentals) + " D" +
                       std::to_string(c.run.harmonic_order) + " O" +
                       std::to_string(c.run.odd_harmonic_order) + " I" +
                       std::to_string(c.run.im_order) + " S" +
                       std::to_string(c.run.start_harmonic) + " frequencies";
    for (double f : c.frequencies) text += " " + format_general(f, 0, 17);
    return text;
}

// Pairs whose products land on, or a hair beside, half-bin boundaries and
// the edge of the spectrum, where the quick estimates must defer to the
// exact division.
TEST(Differential, ProductsOnHalfBinBoundaries) {
    const long double w = 48000.0L / 16384;
    const double half = static_cast<double>(100.5L * w);
    const double edge = static_cast<double>(8191.5L * w);
    const double frequencies[] = {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9),
                                  edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e9),
                                  static_cast<double>(0.5L * w), 0, static_cast<double>(w),
                                  half / 3};
    for (double a : frequencies) {
        for (double b : frequencies) {
            Case c;
            c.run.verbose = true;
            c.run.im_order = 12;
            c.frequencies = {a, b, -a};
            const Outcome expected = run_generator(c, reference_generate_components);
            const Outcome shipped = run_generator(c, generate_components);
            EXPECT_EQ(shipped.trace, expected.trace) << describe(c);
            EXPECT_EQ(shipped.products, expected.products) << describe(c);
        }
    }
}

TEST(Differential, ShippedGeneratorMatchesReference) {
    const unsigned long seed = environment_number("TONEBINS_DIFF_SEED", 20261220);
    const unsigned long cases = environment_number("TONEBINS_DIFF_CASES", 2000);
    CaseMaker maker(seed);
    int failures = 0;
    for (unsigned long i = 0; i < cases && failures < 5; ++i) {
        const Case c = maker.make();
        const Outcome expected = run_generator(c, reference_generate_components);
        const Outcome shipped = run_generator(c, generate_components);
        // The same run untraced, counted by the quick kernel.
        const Outcome quick = run_generator(quiet(c), generate_components);
        const bool same = expected.trace == shipped.trace && same_tables(expected, shipped) &&
                          same_tables(expected, quick);
        EXPECT_TRUE(same) << "case " << i << " of seed " << seed << ": " << describe(c);
        if (!same) ++failures;
    }
}

// Runs large enough to be shared out: on one thread and on several, the
// tables of the reference.  The second set's tones are multiples of half a
// bin width, so that their products keep landing on half-bin boundaries,
// where the exact steps must settle them.
TEST(Differential, ThreadsCountAsOne) {
    const long double w = 48000.0L / 16384;
    std::mt19937_64 random(20261222);
    for (int set = 0; set < 2; ++set) {
        Case c;
        c.run.im_order = 600;
        for (int t = 0; t < 16; ++t) {
            const double f = set == 0 ? 20 * std::pow(1000.0, std::uniform_real_distribution<double>(0, 1)(random))
                                      : static_cast<double>(w / 2 * static_cast<long double>(random() % 8000 + 1));
            c.frequencies.push_back(f);
        }
        const Outcome expected = run_generator(c, reference_generate_components);
        const Outcome one = run_generator(c, generate_components, 1);
        const Outcome several = run_generator(c, generate_components, 5);
        EXPECT_TRUE(same_tables(expected, one)) << describe(c);
        EXPECT_TRUE(same_tables(expected, several)) << describe(c);
        EXPECT_GT(one.statistics.estimated, 0) << describe(c);
        if (set == 1) {
            EXPECT_GT(one.statistics.settled_exactly, 0) << describe(c);
        }
    }
}

// Rates that the command rejects but a library caller may pass: every
// component then lands in bin 0 or is dropped, as the arithmetic says.
TEST(Differential, RatesTheCommandRejects) {
    const double inf = std::numeric_limits<double>::infinity();
    for (long double rate : {-48000.0L, -0.0L, 0.0L, std::numeric_limits<long double>::quiet_NaN()}) {
        Case c;
        c.run.sample_rate = rate;
        c.run.do_fundamentals = true;
        c.run.verbose = true;
        c.run.im_order = 12;
        c.frequencies = {1000, -1100, inf, 0, -inf};
        const Outcome expected = run_generator(c, reference_generate_components);
        const Outcome shipped = run_generator(c, generate_components);
        // Thousands of lines in bin 0: compared, not shown.
        EXPECT_TRUE(shipped.trace == expected.trace) << describe(c);
        EXPECT_EQ(shipped.harmonics, expected.harmonics) << describe(c);
        EXPECT_EQ(shipped.products, expected.products) << describe(c);
    }
}

}  // namespace
