#include "reference_generator.h"

#include <algorithm>
#include <cstdio>

#include "binning/accumulator.h"
#include "binning/reader.h"
#include "cli/settings.h"
#include "platform/console.h"
#include "platform/general_format.h"

namespace {

// Only the trace reads a label, so a quiet run does not format one.
void set_label(char (&label)[32], const char* format, uint32_t first, uint32_t second = 0) {
    if (settings.verbose) std::snprintf(label, sizeof label, format, first, second);
}

void input_line(long double f) {
    if (settings.verbose) print_out("\nInput freq = " + format_general(f, 17, 9));
}

void harmonics(const char* heading, uint32_t first, uint32_t step, uint32_t order) {
    print_out(heading);
    char label[32] = "";
    for (int i = 0; i < frequency_table.frequency_count; ++i) {
        const long double f = frequency_table.frequencies[i];
        input_line(f);
        for (uint32_t h = first; h <= order; h += step) {
            set_label(label, "%2uH", h);
            add_component(label, f * static_cast<long double>(h), harmonic_component);
        }
    }
}

}  // namespace

void reference_generate_components() {
    bin_width = settings.sample_rate * 0x1p-14L;
    const int count = frequency_table.frequency_count;
    const long double* f = frequency_table.frequencies;
    if (settings.do_fundamentals) {
        print_out("\n\nFundamentals:");
        for (int i = 0; i < count; ++i) {
            input_line(f[i]);
            add_component("", f[i], harmonic_component);
        }
    }
    const uint32_t start = settings.start_harmonic;
    if (settings.odd_harmonic_order != 0)
        harmonics("\n\nOdd Harmonics:", std::max(start, 3u), 2, settings.odd_harmonic_order);
    else if (settings.harmonic_order != 0)
        harmonics("\n\nHarmonics:", std::max(start, 2u), 1, settings.harmonic_order);
    if (settings.im_order == 0) return;
    print_out("\n\nIM Products:");
    char label[32] = "";
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (settings.verbose)
                print_out("\nInput freqs = " + format_general(f[i], 17, 9) + " + " +
                          format_general(f[j], 17, 9));
            for (uint32_t k = 2; k <= settings.im_order; ++k) {
                for (uint32_t m = 1; m < k; ++m) {
                    const uint32_t n = k - m;
                    set_label(label, "%uF1 + %uF2 ", m, n);
                    add_component(label, m * f[i] + n * f[j], im_component);
                    set_label(label, "%uF1 - %uF2 ", m, n);
                    add_component(label, m * f[i] - n * f[j], im_component);
                }
            }
        }
    }
}
