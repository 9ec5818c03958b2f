// The optimiser on several threads: the pool that shares out pieces of
// work, the period in interleaved parts that its tasks compute, and the
// phases, which must come out the same bit for bit for any thread count,
// in the library and through the built program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "audio/multitone.h"
#include "audio/period_parts.h"
#include "audio/phase_optimizer.h"
#include "audio/real_fft.h"
#include "audio/task_pool.h"
#include "test_support.h"

namespace {

// Bins log-spaced from 1 to below N/2, each distinct.
std::vector<uint32_t> spread_bins(size_t count, size_t points) {
    std::vector<uint32_t> bins;
    const double top = static_cast<double>(points) / 2 - 1;
    for (size_t i = 0; i < count; ++i) {
        auto bin = static_cast<uint32_t>(std::lround(std::pow(top, static_cast<double>(i) / static_cast<double>(count - 1))));
        if (!bins.empty() && bin <= bins.back()) bin = bins.back() + 1;
        bins.push_back(bin);
    }
    return bins;
}

Multitone tones_of(size_t count, size_t points) {
    Multitone tones{points, spread_bins(count, points), {}};
    for (size_t k = 0; k < count; ++k) tones.amplitudes.push_back(1.0 + 0.25 * static_cast<double>(k % 3));
    return tones;
}

// Every task runs once, in every piece of work of every caller, with
// several callers at once, one of which runs out of work early and lends
// its thread to the rest; a task's thread number is below threads(), a
// caller's own tasks that run on its thread carry its number, and no two
// tasks run at once with the same number.  The pieces come faster than a
// helper sleeps, and after it has slept.
TEST(TaskPool, RunsEveryTaskOnceInEveryPiece) {
    struct Case {
        unsigned callers, helpers;
    };
    for (const Case c : {Case{1, 0}, Case{1, 3}, Case{3, 0}, Case{3, 4}, Case{2, 8}}) {
        TaskPool pool(c.callers, c.helpers);
        ASSERT_EQ(pool.threads(), c.callers + c.helpers);
        std::vector<std::atomic<bool>> busy(pool.threads());
        std::atomic<unsigned> finished{0};
        std::atomic<bool> right{true};
        const auto caller_work = [&](unsigned caller) {
            const int pieces = caller == 0 ? 5 : 60;
            const std::thread::id self = std::this_thread::get_id();
            for (int piece = 0; piece < pieces; ++piece) {
                const size_t count = size_t{1} + static_cast<size_t>(piece * 37 % 200);
                std::vector<std::atomic<int>> runs(count);
                pool.run(caller, count, [&](size_t i, unsigned thread) {
                    if (thread >= busy.size() || busy[thread].exchange(true)) right = false;
                    if ((std::this_thread::get_id() == self) != (thread == caller)) right = false;
                    runs[i].fetch_add(1);
                    busy[thread] = false;
                });
                for (size_t i = 0; i < count; ++i)
                    if (runs[i].load() != 1) right = false;
                if (piece == 30) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (++finished == c.callers)
                pool.stop();
            else if (caller == 0)
                pool.help(caller);
        };
        std::vector<std::thread> others;
        for (unsigned caller = 1; caller < c.callers; ++caller) others.emplace_back(caller_work, caller);
        caller_work(0);
        for (std::thread& other : others) other.join();
        EXPECT_TRUE(right.load()) << c.callers << " callers, " << c.helpers << " helpers";
    }
}

// The parts against the sum of cosines in long double, and the spectrum
// gathered from them against the DFT of the same sequence summed directly,
// at tones that fold onto every kind of part bin: 0, Q/2, below and above.
// With one part the synthesis is synthesize_period's, bit for bit.
TEST(PeriodParts, SynthesisAndSpectrumAgainstDirectSums) {
    for (size_t points : {size_t{256}, size_t{4096}, size_t{16384}}) {
        const size_t parts = PeriodParts::parts_of(points);
        const size_t length = points / parts;
        Multitone tones{points, {1, 3, 100, 127}, {1.0, 0.5, 0.75, 0.3}};
        if (parts > 1) {
            // b mod Q = 0, Q / 2, Q / 2 + 1, Q - 1
            for (size_t b : {length, 3 * length / 2, 5 * length / 2 + 1, 2 * length - 1}) {
                tones.bins.push_back(static_cast<uint32_t>(b));
                tones.amplitudes.push_back(0.6);
            }
        }
        std::vector<double> phases;
        for (size_t k = 0; k < tones.bins.size(); ++k) phases.push_back(0.7 + 1.9 * static_cast<double>(k));
        PeriodParts split(tones, 2);
        std::vector<std::complex<double>> halves(tones.bins.size());
        split.coefficients(phases, halves.data());
        std::vector<double> x(points), period(points);
        for (size_t r = 0; r < parts; ++r) {
            split.synthesize(r, halves.data(), x.data() + r * length, static_cast<unsigned>(r % 2));
            for (size_t q = 0; q < length; ++q) period[r + parts * q] = x[r * length + q];
        }
        for (size_t n = 0; n < points; ++n) {
            long double sum = 0;
            for (size_t k = 0; k < tones.bins.size(); ++k)
                sum += tones.amplitudes[k] *
                       std::cos(2 * 3.14159265358979323846L * static_cast<long double>(tones.bins[k] * n % points) /
                                    static_cast<long double>(points) +
                                phases[k]);
            ASSERT_NEAR(period[n], static_cast<double>(sum), 1e-12) << points << " n = " << n;
        }
        if (parts == 1) {
            RealFft fft(points);
            EXPECT_TRUE(period == synthesize_period(tones, phases, fft));
        }

        // Any real sequence: the one above plus noise.
        std::mt19937_64 words(5);
        std::uniform_real_distribution<double> noise(-1, 1);
        for (double& v : period) v += noise(words);
        for (size_t r = 0; r < parts; ++r)
            for (size_t q = 0; q < length; ++q) x[r * length + q] = period[r + parts * q];
        std::vector<std::complex<double>> shares(parts * tones.bins.size());
        for (size_t r = 0; r < parts; ++r)
            split.spectrum_share(r, x.data() + r * length, shares.data() + r * tones.bins.size(),
                                 static_cast<unsigned>(r % 2));
        for (size_t k = 0; k < tones.bins.size(); ++k) {
            std::complex<double> at = 0;
            for (size_t r = 0; r < parts; ++r) at += shares[r * tones.bins.size() + k];
            const std::complex<long double> direct = direct_dft(period, tones.bins[k]);
            EXPECT_NEAR(at.real(), static_cast<double>(direct.real()), 1e-12 * static_cast<double>(points))
                << points << " bin " << tones.bins[k];
            EXPECT_NEAR(at.imag(), static_cast<double>(direct.imag()), 1e-12 * static_cast<double>(points))
                << points << " bin " << tones.bins[k];
        }
    }
}

// The same phases, crest factor, steps and evaluations, bit for bit, on
// one thread, two and every one, and on counts that leave threads over to
// help the starts, or put them all on one start: at 32768 points the sets
// of the set stages run to several blocks.
TEST(PhaseOptimizerThreads, SameResultForAnyThreadCount) {
    struct Case {
        size_t points;
        size_t tones;
        uint64_t effort;
    };
    for (const Case c : {Case{4096, 16, 5}, Case{32768, 31, 2}, Case{1024, 6, 1}}) {
        const Multitone tones = tones_of(c.tones, c.points);
        PhaseSearchSettings settings;
        settings.seed = 11;
        settings.effort = c.effort;
        const PhaseSearchResult one = optimize_phases(tones, settings);
        EXPECT_EQ(one.starts, c.effort);
        EXPECT_FALSE(one.stopped_early);
        for (unsigned threads : {2u, 3u, 7u, 0u}) {
            settings.threads = threads;
            const PhaseSearchResult many = optimize_phases(tones, settings);
            const std::string label = std::to_string(c.points) + " points, " + std::to_string(threads) + " threads";
            EXPECT_TRUE(many.phases == one.phases) << label;
            EXPECT_EQ(many.crest_factor, one.crest_factor) << label;
            EXPECT_EQ(many.starts, one.starts) << label;
            EXPECT_EQ(many.iterations, one.iterations) << label;
            EXPECT_EQ(many.evaluations, one.evaluations) << label;
            EXPECT_FALSE(many.stopped_early) << label;
        }
    }
}

// The best start wins by crest factor, and the start's number settles the
// rest: the result of effort n is the best of the results of the starts
// one by one, the lowest seed among equals, whatever the threads.
TEST(PhaseOptimizerThreads, BestStartByCrestFactorThenNumber) {
    const Multitone tones = tones_of(12, 2048);
    PhaseSearchSettings one_start;
    one_start.effort = 1;
    PhaseSearchResult best;
    for (uint64_t s = 0; s < 6; ++s) {
        one_start.seed = 3 + s;
        const PhaseSearchResult alone = optimize_phases(tones, one_start);
        if (best.phases.empty() || alone.crest_factor < best.crest_factor) best = alone;
    }
    PhaseSearchSettings all;
    all.seed = 3;
    all.effort = 6;
    all.threads = 4;
    const PhaseSearchResult found = optimize_phases(tones, all);
    EXPECT_TRUE(found.phases == best.phases);
    EXPECT_EQ(found.crest_factor, best.crest_factor);
}

// A time limit that has passed at once: every team's first start is cut
// short, and the result is the starts up to the first of them, start 0.
// Progress is told on the calling thread only, in order, for starts that
// end whole.
TEST(PhaseOptimizerThreads, TimeLimitAndProgress) {
    const Multitone tones = tones_of(16, 4096);
    PhaseSearchSettings settings;
    settings.effort = 6;
    settings.threads = 4;
    settings.time_limit = 1e-9;
    const PhaseSearchResult cut = optimize_phases(tones, settings);
    EXPECT_TRUE(cut.stopped_early);
    EXPECT_EQ(cut.starts, 1u);
    EXPECT_EQ(cut.phases.size(), 16u);

    settings.time_limit.reset();
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<PhaseProgress> told;
    bool elsewhere = false;
    settings.progress = [&](const PhaseProgress& p) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        told.push_back(p);
    };
    const PhaseSearchResult found = optimize_phases(tones, settings);
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(told.empty());
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].starts, 6u);
        if (i == 0) continue;
        EXPECT_GT(told[i].starts_done, told[i - 1].starts_done);
        EXPECT_LE(told[i].best_crest_factor, told[i - 1].best_crest_factor);
    }
    EXPECT_EQ(told.back().starts_done, 6u);
    EXPECT_EQ(told.back().best_crest_factor, found.crest_factor);
}

#ifdef TONEBINS_PLAN_BINARY
// The sound file and the phases file through the built program: the same
// bytes for TONEBINS_THREADS = 1, 2 and every processor.
TEST(PhaseOptimizerThreads, SameFilesThroughTheProgram) {
    TempDir folder;
    std::string daf = "8 tones\n";
    for (uint32_t bin : spread_bins(8, 4096)) daf += std::to_string(bin * 48000.0 / 4096) + "\n";
    write_file(folder.file("t.daf"), daf);
    const char* before = std::getenv("TONEBINS_THREADS");
    const std::string saved = before != nullptr ? before : "";
    std::string wav, csv;
    for (const char* threads : {"1", "2", ""}) {
        if (*threads != '\0')
            setenv("TONEBINS_THREADS", threads, 1);
        else
            unsetenv("TONEBINS_THREADS");
        const std::string name = std::string("t") + threads;
        const RunResult run = run_plan(folder.path(), {"signal", "t.daf", "--points", "4096", "--effort", "4",
                                                       "-o", name + ".wav", "--phases-out", name + ".csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        if (wav.empty()) {
            wav = read_file(folder.file(name + ".wav"));
            csv = read_file(folder.file(name + ".csv"));
        } else {
            EXPECT_TRUE(read_file(folder.file(name + ".wav")) == wav) << "TONEBINS_THREADS=" << threads;
            EXPECT_EQ(read_file(folder.file(name + ".csv")), csv) << "TONEBINS_THREADS=" << threads;
        }
    }
    if (before != nullptr)
        setenv("TONEBINS_THREADS", saved.c_str(), 1);
    else
        unsetenv("TONEBINS_THREADS");
}
#endif

}  // namespace
