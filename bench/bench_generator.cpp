// Times the shipped generator against the reference that forms every
// component, on the same inputs, and checks that both leave the same
// tables.  Prints figures only; nothing here is a test.
//
//   tonebins_bench            the side-by-side set and the high orders
//   tonebins_bench --quick    smaller orders, for a short look
//   tonebins_bench --shipped  the shipped generator alone, best of 5
//   tonebins_bench --fallback how many estimates the exact steps settle, on
//                             the bench's tones and on tones that are all
//                             multiples of half a bin width
//   tonebins_bench --all      also the 50 log-spaced tones at /I65535, whose
//                             tens of billions of counted components take
//                             about half an hour
//
// TONEBINS_LANES ("portable", "avx2", "avx512") forces the way of counting
// in lanes, as for the command; a way the processor lacks counts as the
// best it has, and the bench says which way ran.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/converter/generator.h"
#include "core/converter/run_options.h"
#include "reference_generator.h"

namespace {

using Generator = BinResult (*)(const Settings&, const std::vector<long double>&, TraceSink*,
                                const RunOptions&);

// The way TONEBINS_LANES names, or the best.
Lanes lanes_choice() {
    const char* text = std::getenv("TONEBINS_LANES");
    return text != nullptr ? lanes_named(text).value_or(Lanes::best) : Lanes::best;
}

RunOptions options(unsigned threads) { return {threads, lanes_choice()}; }

struct Tables {
    std::vector<int64_t> harmonics, products;
    bool operator==(const Tables& other) const {
        return harmonics == other.harmonics && products == other.products;
    }
};

Settings orders(uint16_t harmonic_order, uint16_t im_order) {
    Settings settings;
    settings.harmonic_order = harmonic_order;
    settings.im_order = im_order;
    return settings;
}

// Runs generator once and gives its time in seconds and the tables it left.
double time_run(Generator generator, const Settings& settings,
                const std::vector<long double>& frequencies, Tables& tables) {
    const auto start = std::chrono::steady_clock::now();
    BinResult result = generator(settings, frequencies, nullptr, options(1));
    const auto stop = std::chrono::steady_clock::now();
    tables.harmonics = std::move(result.harmonic_counts);
    tables.products = std::move(result.im_counts);
    return std::chrono::duration<double>(stop - start).count();
}

int64_t counted(const Tables& tables) {
    int64_t total = 0;
    for (size_t b = 0; b < static_cast<size_t>(bin_count); ++b) total += tables.harmonics[b] + tables.products[b];
    return total;
}

// The shipped generator's best of a few runs: a virtual machine's timings
// wander, and the quick runs are cheap to repeat.
double best_shipped_run(const std::vector<long double>& frequencies, const Settings& settings,
                        Tables& tables, int runs) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const double seconds = time_run(generate_components, settings, frequencies, tables);
        if (run == 0 || seconds < best) best = seconds;
    }
    return best;
}

void side_by_side(const char* name, const std::vector<long double>& frequencies,
                  uint16_t im_order) {
    Tables reference, shipped;
    const Settings settings = orders(5, im_order);
    const double slow = time_run(reference_generate_components, settings, frequencies, reference);
    const double fast = best_shipped_run(frequencies, settings, shipped, 5);
    std::printf("%-34s /I%-5u reference %9.3f s   shipped %8.4f s   %7.0fx   tables %s\n", name,
                im_order, slow, fast, slow / fast, reference == shipped ? "identical" : "DIFFER");
}

void shipped_only(const char* name, const std::vector<long double>& frequencies,
                  uint16_t harmonic_order, uint16_t im_order, int runs = 3) {
    Tables shipped;
    const double fast =
        best_shipped_run(frequencies, orders(harmonic_order, im_order), shipped, runs);
    const int64_t components = counted(shipped);
    std::printf("%-34s /D%-5u /I%-5u shipped %8.4f s   %lld counted, %.2f ns each\n", name,
                harmonic_order, im_order, fast, static_cast<long long>(components),
                fast / static_cast<double>(components) * 1e9);
}

}  // namespace

void fallback_rate(const char* name, const std::vector<long double>& frequencies,
                   uint16_t harmonic_order, uint16_t im_order) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const BinResult result =
        generate_components(orders(harmonic_order, im_order), frequencies, nullptr, options(threads));
    const RunStatistics& s = result.statistics;
    std::printf("%-34s /D%-5u /I%-5u estimated %14lld  settled exactly %9lld  (%.2e)  pairs exact %lld\n",
                name, harmonic_order, im_order, static_cast<long long>(s.estimated),
                static_cast<long long>(s.settled_exactly),
                s.estimated > 0 ? static_cast<double>(s.settled_exactly) / static_cast<double>(s.estimated) : 0.0,
                static_cast<long long>(s.pairs_exact));
}

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
    const bool shipped = argc > 1 && std::strcmp(argv[1], "--shipped") == 0;
    const Lanes lanes = lanes_choice();
    std::printf("lanes: %s%s\n", lanes_name(lanes),
                lanes_supported(lanes) ? "" : ", which this processor lacks: the best it has");

    std::vector<long double> spaced, logarithmic;
    for (int i = 0; i < 50; ++i) spaced.push_back(1000 + 397 * i);
    for (int i = 0; i < 50; ++i) logarithmic.push_back(20 * std::pow(1000.0, i / 49.0));

    if (argc > 1 && std::strcmp(argv[1], "--fallback") == 0) {
        // Multiples of half a bin width: every product of them is too, so
        // that half the products land on a half-bin boundary.
        std::vector<long double> halves;
        const long double half = 48000.0L / 16384 / 2;
        for (int i = 0; i < 50; ++i) halves.push_back(half * (1 + (i * 7919) % 16000));
        fallback_rate("50 tones 1000 + 397 i Hz", spaced, 5, 2000);
        fallback_rate("50 tones 1000 + 397 i Hz", spaced, 65535, 65535);
        fallback_rate("50 tones 20 Hz to 20 kHz, log", logarithmic, 5, 65535);
        fallback_rate("50 multiples of half a bin", halves, 5, 2000);
        fallback_rate("50 multiples of half a bin", halves, 65535, 65535);
        return 0;
    }
    if (shipped) {
        // The shipped generator alone, best of 5, without the slow reference.
        shipped_only("50 tones 1000 + 397 i Hz", spaced, 5, 2000, 5);
        shipped_only("50 tones 1000 + 397 i Hz", spaced, 65535, 65535, 5);
        return 0;
    }
    side_by_side("50 tones 1000 + 397 i Hz", spaced, 3);
    side_by_side("50 tones 1000 + 397 i Hz", spaced, quick ? 200 : 2000);
    shipped_only("50 tones 1000 + 397 i Hz", spaced, 65535, quick ? 6553 : 65535);
    shipped_only("50 tones 20 Hz to 20 kHz, log", logarithmic, 5, 6553);
    if (all) shipped_only("50 tones 20 Hz to 20 kHz, log", logarithmic, 5, 65535);
    return 0;
}
