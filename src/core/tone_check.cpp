#include "core/tone_check.h"

#include <algorithm>
#include <cmath>

#include "core/bin_rule.h"

namespace {

// The tones whose guard window holds each bin.
class ToneWindows {
public:
    ToneWindows(const std::vector<int>& tone_bins, uint32_t guard) : covering_(bin_count) {
        for (int t = 0; t < static_cast<int>(tone_bins.size()); ++t) {
            const int bin = tone_bins[t];
            if (bin == dropped_bin) continue;
            // A guard wider than the spectrum covers it all.
            const int reach = static_cast<int>(std::min<uint32_t>(guard, bin_count));
            const int low = std::max(0, bin - reach);
            const int high = std::min(bin_count - 1, bin + reach);
            for (int b = low; b <= high; ++b) covering_[b].push_back(t);
        }
    }
    const std::vector<int>& at(int bin) const { return covering_[bin]; }

private:
    std::vector<std::vector<int>> covering_;
};

}  // namespace

CheckReport check_tones(const PlanSettings& plan, const std::vector<long double>& tones) {
    const long double width = bin_width_of(plan.run);
    std::vector<int> tone_bins;
    CheckReport report;
    for (long double tone : tones) {
        const int bin = tone_bin(tone, width);
        tone_bins.push_back(bin);
        report.tones.push_back({tone, bin, {}});
    }
    const ToneWindows windows(tone_bins, plan.guard);
    for_each_component(plan, tones, [&](const PlanComponent& c) {
        bool hit_any = false;
        for (int t : windows.at(c.bin)) {
            // A tone does not hit itself.
            if (c.form == ComponentForm::tone && t == c.i) continue;
            report.tones[t].hits.push_back({c, std::abs(c.bin - tone_bins[t])});
            hit_any = true;
        }
        if (hit_any) ++report.components_hitting;
    });
    for (const ToneReport& tone : report.tones) {
        if (tone.bin == dropped_bin) continue;
        ++(tone.hits.empty() ? report.clean_tones : report.hit_tones);
    }
    return report;
}
