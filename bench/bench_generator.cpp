// Times the shipped generator against the reference that forms every
// component, on the same inputs, and checks that both leave the same
// tables.  Prints figures only; nothing here is a test.
//
//   tonebins_bench            the side-by-side set and the high orders
//   tonebins_bench --quick    smaller orders, for a short look
//   tonebins_bench --all      also the 50 log-spaced tones at /I65535, whose
//                             tens of billions of counted components take
//                             about half an hour
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "binning/bin_tables.h"
#include "binning/generator.h"
#include "binning/reader.h"
#include "cli/settings.h"
#include "platform/console.h"
#include "reference_generator.h"

namespace {

struct Tables {
    std::vector<int64_t> harmonics, products;
    bool operator==(const Tables& other) const {
        return harmonics == other.harmonics && products == other.products;
    }
};

void load(const std::vector<double>& frequencies, uint16_t harmonic_order, uint16_t im_order) {
    settings = Settings{};
    settings.harmonic_order = harmonic_order;
    settings.im_order = im_order;
    frequency_table.frequency_count = 0;
    for (double f : frequencies) frequency_table.frequencies[frequency_table.frequency_count++] = f;
    clear_bins();
}

// Runs generator once and gives its time in seconds and the tables it left.
double time_run(void (*generator)(), Tables& tables) {
    const auto start = std::chrono::steady_clock::now();
    generator();
    const auto stop = std::chrono::steady_clock::now();
    tables.harmonics.assign(bin_tables.harmonic_counts, bin_tables.harmonic_counts + bin_count);
    tables.products.assign(bin_tables.im_counts, bin_tables.im_counts + bin_count);
    return std::chrono::duration<double>(stop - start).count();
}

int64_t counted(const Tables& tables) {
    int64_t total = 0;
    for (int b = 0; b < bin_count; ++b) total += tables.harmonics[b] + tables.products[b];
    return total;
}

// The shipped generator's best of a few runs: a virtual machine's timings
// wander, and the quick runs are cheap to repeat.
double best_shipped_run(const std::vector<double>& frequencies, uint16_t harmonic_order,
                        uint16_t im_order, Tables& tables, int runs) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        load(frequencies, harmonic_order, im_order);
        const double seconds = time_run(generate_components, tables);
        if (run == 0 || seconds < best) best = seconds;
    }
    return best;
}

void side_by_side(const char* name, const std::vector<double>& frequencies, uint16_t im_order) {
    Tables reference, shipped;
    load(frequencies, 5, im_order);
    const double slow = time_run(reference_generate_components, reference);
    const double fast = best_shipped_run(frequencies, 5, im_order, shipped, 5);
    std::printf("%-34s /I%-5u reference %9.3f s   shipped %8.4f s   %7.0fx   tables %s\n", name,
                im_order, slow, fast, slow / fast, reference == shipped ? "identical" : "DIFFER");
}

void shipped_only(const char* name, const std::vector<double>& frequencies, uint16_t harmonic_order,
                  uint16_t im_order) {
    Tables shipped;
    const double fast = best_shipped_run(frequencies, harmonic_order, im_order, shipped, 3);
    const int64_t components = counted(shipped);
    std::printf("%-34s /D%-5u /I%-5u shipped %8.3f s   %lld counted, %.2f ns each\n", name,
                harmonic_order, im_order, fast, static_cast<long long>(components),
                fast / static_cast<double>(components) * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
    FILE* sink = std::fopen("/dev/null", "w");
    redirect_output(sink);
    take_bin_tables();
    bin_width = settings.sample_rate * 0x1p-14L;

    std::vector<double> spaced, logarithmic;
    for (int i = 0; i < 50; ++i) spaced.push_back(1000 + 397 * i);
    for (int i = 0; i < 50; ++i) logarithmic.push_back(20 * std::pow(1000.0, i / 49.0));

    side_by_side("50 tones 1000 + 397 i Hz", spaced, 3);
    side_by_side("50 tones 1000 + 397 i Hz", spaced, quick ? 200 : 2000);
    shipped_only("50 tones 1000 + 397 i Hz", spaced, 65535, quick ? 6553 : 65535);
    shipped_only("50 tones 20 Hz to 20 kHz, log", logarithmic, 5, 6553);
    if (all) shipped_only("50 tones 20 Hz to 20 kHz, log", logarithmic, 5, 65535);
    return 0;
}
