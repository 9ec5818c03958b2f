// The crest factor of each way of choosing phases, side by side: at 48 kHz
// on 31 and 50 tones at the bin centres nearest to log-spaced targets from
// 20 Hz to 20 kHz (the next free bin above when two would share one), at
// 16384, 65536 and 262144 points.  Prints figures only; nothing here is a
// test.
//
//   tonebins_bench_signal              every row, the optimiser at its default effort
//   tonebins_bench_signal --effort N   the optimiser with N starts
//   tonebins_bench_signal --points N   only the rows of N points
//   tonebins_bench_signal --threads N  the optimiser's threads beside one (default: every processor)
//   tonebins_bench_signal --rounds N   the optimiser's times the median of N runs each (default 3)
//
// The columns: all phases zero; random phases, the median of seeds 1 to
// 100; Schroeder's; the iterative clipping algorithm (below); the
// optimiser; its time on one thread and on every thread (the medians of
// the rounds, each round one run of each, one after the other), the median
// of the rounds' ratios of the two and their least and most, and whether
// the phases of both are the same bit for bit.  Each crest factor is the sample crest
// factor of one period, as a ratio and in dB.
//
// The clipping algorithm (Van der Ouderaa, Schoukens and Renneboog):
// from Schroeder's phases, clip the period at 70 % of its peak, take its
// spectrum, keep the phase of each tone bin and put back the tone's own
// amplitude; 1000 times, the best period seen kept.  Of the clip levels
// tried (50 to 95 % of the peak, 1 to 3 times the RMS) 70 % did best on
// these tones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/phase_optimizer.h"
#include "core/planner/tone_search.h"

namespace {

Multitone log_spaced_tones(int count, size_t points, double rate) {
    Multitone tones;
    tones.points = points;
    const double width = rate / static_cast<double>(points);
    for (double target : log_spaced_targets(count, 20, 20000)) {
        auto bin = static_cast<uint32_t>(std::lround(target / width));
        if (!tones.bins.empty() && bin <= tones.bins.back()) bin = tones.bins.back() + 1;
        tones.bins.push_back(bin);
    }
    tones.amplitudes.assign(tones.bins.size(), 1.0);
    return tones;
}

double crest_of(const Multitone& tones, const std::vector<double>& phases, RealFft& fft) {
    const std::vector<double> period = synthesize_period(tones, phases, fft);
    return sample_peak(period.data(), period.size()) / rms_of(period.data(), period.size());
}

double clipping(const Multitone& tones, RealFft& fft, int iterations) {
    std::vector<double> phases = schroeder_phases(tones.amplitudes);
    std::vector<std::complex<double>> spectrum(fft.bins());
    std::vector<double> period(tones.points);
    double best = HUGE_VAL;
    for (int i = 0; i < iterations; ++i) {
        synthesize_period(tones, phases, fft, spectrum.data(), period.data());
        const double peak = sample_peak(period.data(), period.size());
        best = std::min(best, peak / rms_of(period.data(), period.size()));
        const double clip = 0.7 * peak;
        for (double& v : period) v = std::clamp(v, -clip, clip);
        fft.forward(period.data(), spectrum.data());
        for (size_t k = 0; k < tones.bins.size(); ++k)
            phases[k] = std::arg(spectrum[tones.bins[k]]);
    }
    return best;
}

void cell(double crest) { std::printf("  %6.4f %5.2f", crest, 20 * std::log10(crest)); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t effort = 0;
    size_t only = 0;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--effort") == 0) effort = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--points") == 0) only = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::max(1u, static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10)));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("%5s %7s  %12s  %12s  %12s  %12s  %12s %6s %8s %8s %8s %6s %11s %5s\n", "tones",
                "points", "zero", "random", "Schroeder", "clipping", "optimized", "starts", "iter",
                "1 thread", (std::to_string(threads) + " thr").c_str(), "ratio", "of rounds", "same");
    for (size_t points : {size_t{16384}, size_t{65536}, size_t{262144}}) {
        if (only != 0 && points != only) continue;
        for (int count : {31, 50}) {
            const Multitone tones = log_spaced_tones(count, points, 48000);
            RealFft fft(points);
            std::vector<double> random;
            for (uint64_t seed = 1; seed <= 100; ++seed)
                random.push_back(crest_of(tones, random_phases(tones.bins.size(), seed), fft));
            std::sort(random.begin(), random.end());
            const double zero = crest_of(tones, zero_phases(tones.bins.size()), fft);
            const double schroeder = crest_of(tones, schroeder_phases(tones.amplitudes), fft);
            const double clipped = clipping(tones, fft, 1000);
            PhaseSearchSettings settings;
            settings.effort = effort;
            // One thread and every thread in turn, a few rounds.
            std::vector<double> one, all;
            PhaseSearchResult found, found_all;
            for (int round = 0; round < rounds; ++round)
                for (unsigned team : {1u, threads}) {
                    settings.threads = team;
                    const auto start = std::chrono::steady_clock::now();
                    PhaseSearchResult result = optimize_phases(tones, settings);
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    (team == 1 ? one : all).push_back(seconds);
                    (team == 1 ? found : found_all) = std::move(result);
                }
            std::printf("%5d %7zu", count, points);
            cell(zero);
            cell((random[49] + random[50]) / 2);
            cell(schroeder);
            cell(clipped);
            cell(found.crest_factor);
            // Each round's ratio, the two runs taken one after the other:
            // their median, least and most.
            std::vector<double> ratios;
            for (size_t r = 0; r < one.size(); ++r) ratios.push_back(one[r] / all[r]);
            std::sort(ratios.begin(), ratios.end());
            std::printf(" %6llu %8llu %7.3fs %7.3fs %6.2f %5.2f-%-5.2f %5s\n",
                        static_cast<unsigned long long>(found.starts),
                        static_cast<unsigned long long>(found.iterations), median(one), median(all),
                        median(ratios), ratios.front(), ratios.back(),
                        found.phases == found_all.phases ? "yes" : "NO");
            std::fflush(stdout);
        }
    }
    return 0;
}
