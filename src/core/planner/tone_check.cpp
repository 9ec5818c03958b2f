#include "core/planner/tone_check.h"

#include <algorithm>
#include <cmath>

#include "core/planner/fft_bins.h"

namespace {

// The bins from a tone's bin less the guard to its bin plus the guard,
// inside the spectrum.
struct Window {
    int64_t low;
    int64_t high;
};

Window window_of(int64_t bin, uint32_t guard, const Spectrum& spectrum) {
    const int64_t reach = std::min<int64_t>(guard, spectrum.bins());
    return {std::max<int64_t>(0, bin - reach), std::min(spectrum.last_bin(), bin + reach)};
}

double nearest_centre(long double tone, const Spectrum& spectrum) {
    const int64_t bin = spectrum.bin_of(tone);
    return bin == no_bin ? std::nan("") : spectrum.centre(bin);
}

}  // namespace

CheckReport check_tones(const PlanSettings& plan, const std::vector<long double>& tones,
                        size_t hits_shown, CensusWay way) {
    const Spectrum spectrum(plan);
    CheckReport report;
    report.hits_shown = hits_shown;
    // How many tones' windows hold each bin, and which tones those are.
    std::vector<uint32_t> covering(static_cast<size_t>(spectrum.bins()), 0);
    std::vector<Window> windows;
    WantedBins wanted(spectrum.bins());
    for (long double tone : tones) {
        const int64_t bin = std::isfinite(tone) ? spectrum.bin_of(tone) : no_bin;
        report.tones.push_back({tone, bin, spectrum.centre_bin(tone), nearest_centre(tone, spectrum), {}, 0});
        windows.push_back({0, -1});
        if (bin == no_bin) continue;
        windows.back() = window_of(bin, plan.guard, spectrum);
        for (int64_t b = windows.back().low; b <= windows.back().high; ++b) {
            ++covering[static_cast<size_t>(b)];
            wanted.add(b);
        }
    }
    // Which tones, still listing, a bin's components hit.
    const auto full = [&](size_t t) { return report.tones[t].hits.size() >= hits_shown; };
    const Census census = take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
        bool needed = false;
        for (size_t t = 0; t < tones.size(); ++t) {
            const Window& w = windows[t];
            if (c.bin < w.low || c.bin > w.high || full(t)) continue;
            // A tone does not hit itself.
            if (c.form == ComponentForm::tone && static_cast<size_t>(c.terms[0].tone) == t) continue;
            report.tones[t].hits.push_back({c, std::abs(c.bin - report.tones[t].bin)});
        }
        // Bins that no tone still listing wants are passed over from here on.
        for (size_t t = 0; t < tones.size(); ++t)
            if (!full(t) && c.bin >= windows[t].low && c.bin <= windows[t].high) needed = true;
        if (!needed) wanted.remove(c.bin);
        return true;
    }, way);
    report.problem = census.problem;
    report.whole_bins = census.whole_bins;
    if (census.problem != ComponentProblem::none) return report;
    const auto total = [&](int64_t b) {
        const BinCount& bin = census.bins[static_cast<size_t>(b)];
        return bin.harmonics + bin.products;
    };
    for (size_t t = 0; t < tones.size(); ++t) {
        ToneReport& tone = report.tones[t];
        if (tone.bin == no_bin) continue;
        for (int64_t b = windows[t].low; b <= windows[t].high; ++b) tone.hit_count += total(b);
        --tone.hit_count;  // the tone itself
        ++(tone.hit_count == 0 ? report.clean_tones : report.hit_tones);
    }
    for (int64_t b = 0; b < spectrum.bins(); ++b)
        if (covering[static_cast<size_t>(b)] > 0) report.components_hitting += total(b);
    // A tone held by its own window alone is no hit.
    for (const ToneReport& tone : report.tones)
        if (tone.bin != no_bin && covering[static_cast<size_t>(tone.bin)] == 1) --report.components_hitting;
    return report;
}
