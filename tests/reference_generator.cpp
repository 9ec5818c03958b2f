#include "reference_generator.h"

#include <algorithm>

#include "core/converter/accumulator.h"

namespace {

class Reference {
public:
    Reference(const Settings& settings, TraceSink* trace, BinResult& result)
        : settings_(settings),
          trace_(trace),
          verbose_(settings.verbose && trace != nullptr),
          accumulator_{result.bin_width, result.harmonic_counts.data(), result.im_counts.data(),
                       verbose_ ? trace : nullptr} {}

    void run(const std::vector<long double>& f) {
        if (settings_.do_fundamentals) {
            section(Section::fundamentals);
            for (size_t i = 0; i < f.size(); ++i) {
                input(i, f[i]);
                accumulator_.add_component({1, 0, false}, f[i], harmonic_component);
            }
        }
        const uint32_t start = settings_.start_harmonic;
        if (settings_.odd_harmonic_order != 0)
            harmonics(f, Section::odd_harmonics, std::max(start, 3u), 2,
                      settings_.odd_harmonic_order);
        else if (settings_.harmonic_order != 0)
            harmonics(f, Section::harmonics, std::max(start, 2u), 1, settings_.harmonic_order);
        if (settings_.im_order == 0) return;
        section(Section::im_products);
        for (size_t i = 0; i < f.size(); ++i) {
            for (size_t j = i + 1; j < f.size(); ++j) {
                if (verbose_) trace_->input_pair(i, j, f[i], f[j]);
                for (uint32_t k = 2; k <= settings_.im_order; ++k) {
                    for (uint32_t m = 1; m < k; ++m) {
                        const uint32_t n = k - m;
                        accumulator_.add_component({m, n, false}, m * f[i] + n * f[j],
                                                   im_component);
                        accumulator_.add_component({m, n, true}, m * f[i] - n * f[j],
                                                   im_component);
                    }
                }
            }
        }
    }

private:
    const Settings& settings_;
    TraceSink* trace_;
    const bool verbose_;
    Accumulator accumulator_;

    void section(Section s) {
        if (trace_ != nullptr) trace_->section(s);
    }

    void input(size_t index, long double frequency) {
        if (verbose_) trace_->input_frequency(index, frequency);
    }

    void harmonics(const std::vector<long double>& f, Section heading, uint32_t first,
                   uint32_t step, uint32_t order) {
        section(heading);
        for (size_t i = 0; i < f.size(); ++i) {
            input(i, f[i]);
            for (uint32_t h = first; h <= order; h += step)
                accumulator_.add_component({h, 0, false}, f[i] * static_cast<long double>(h),
                                           harmonic_component);
        }
    }
};

}  // namespace

BinResult reference_generate_components(const Settings& settings,
                                        const std::vector<long double>& frequencies,
                                        TraceSink* trace, const RunOptions&) {
    BinResult result;
    result.bin_width = bin_width_of(settings);
    result.harmonic_counts.assign(bin_count, 0);
    result.im_counts.assign(bin_count, 0);
    Reference(settings, trace, result).run(frequencies);
    result.totals = count_totals(result.harmonic_counts.data(), result.im_counts.data());
    return result;
}
