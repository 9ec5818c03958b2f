#include "core/tone_check.h"

#include <algorithm>
#include <cmath>

#include "core/bin_rule.h"
#include "core/generator.h"
#include "core/trace.h"

namespace {

// "2·F3" or "F3"; tones count from F1.
std::string term(uint32_t multiplier, int tone) {
    std::string text = multiplier == 1 ? "" : std::to_string(multiplier) + "\u00b7";
    return text + "F" + std::to_string(tone + 1);
}

const char* const plus = " + ";
const char* const minus = " \u2212 ";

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

// Collects the hits, in the order the components come.
class HitCollector {
public:
    HitCollector(const std::vector<int>& tone_bins, uint32_t guard, CheckReport& report)
        : tone_bins_(tone_bins), windows_(tone_bins, guard), report_(report) {}

    void consider(const PlanComponent& component, int own_tone = -1) {
        if (component.bin == dropped_bin) return;
        bool hit_any = false;
        for (int t : windows_.at(component.bin)) {
            if (t == own_tone) continue;
            report_.tones[t].hits.push_back({component, std::abs(component.bin - tone_bins_[t])});
            hit_any = true;
        }
        if (hit_any) ++report_.components_hitting;
    }

private:
    const std::vector<int>& tone_bins_;
    ToneWindows windows_;
    CheckReport& report_;
};

// Turns the events of a verbose run into components: which tone, or which
// pair, each counted component belongs to follows from the order of the
// events.
class ComponentTrace : public TraceSink {
public:
    ComponentTrace(const std::vector<long double>& tones, HitCollector& hits)
        : tones_(tones), hits_(hits) {}

    void input_frequency(long double) override { ++tone_; }

    void input_pair(long double, long double) override {
        if (++j_ >= static_cast<int>(tones_.size())) {
            ++i_;
            j_ = i_ + 1;
        }
    }

    void component(const CountedComponent& counted) override {
        PlanComponent c;
        c.bin = counted.bin;
        c.m = counted.label.m;
        if (counted.kind == harmonic_component) {
            c.form = ComponentForm::harmonic;
            c.i = tone_;
            c.order = c.m;
            // Formed as the run forms it.
            c.value = tones_[tone_] * static_cast<long double>(c.m);
        } else {
            c.form = counted.label.difference ? ComponentForm::difference : ComponentForm::sum;
            c.i = i_;
            c.j = j_;
            c.n = counted.label.n;
            c.order = c.m + c.n;
            const long double ma = static_cast<long double>(c.m) * tones_[i_];
            const long double nb = static_cast<long double>(c.n) * tones_[j_];
            c.value = counted.label.difference ? ma - nb : ma + nb;
        }
        hits_.consider(c);
    }

private:
    const std::vector<long double>& tones_;
    HitCollector& hits_;
    int tone_ = -1;
    int i_ = 0;
    int j_ = 0;
};

PlanComponent three_tone(ComponentForm form, int i, int j, int k, long double value,
                         long double width) {
    PlanComponent c;
    c.form = form;
    c.i = i;
    c.j = j;
    c.k = k;
    c.value = value;
    c.bin = position_bin(bin_position(value, width));
    c.order = 3;
    return c;
}

void add_three_tone_products(const std::vector<long double>& f, long double width,
                             HitCollector& hits) {
    const int count = static_cast<int>(f.size());
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            for (int k = j + 1; k < count; ++k) {
                hits.consider(three_tone(ComponentForm::three_sum, i, j, k, (f[i] + f[j]) + f[k],
                                         width));
                hits.consider(three_tone(ComponentForm::three_difference, i, j, k,
                                         (f[i] + f[j]) - f[k], width));
                hits.consider(three_tone(ComponentForm::three_difference, i, k, j,
                                         (f[i] + f[k]) - f[j], width));
                hits.consider(three_tone(ComponentForm::three_difference, j, k, i,
                                         (f[j] + f[k]) - f[i], width));
            }
        }
    }
}

}  // namespace

std::string expression(const PlanComponent& c) {
    const bool negative = c.value < 0;
    switch (c.form) {
        case ComponentForm::tone:
            return term(1, c.i);
        case ComponentForm::harmonic:
            return term(c.m, c.i);
        case ComponentForm::sum:
            return term(c.m, c.i) + plus + term(c.n, c.j);
        case ComponentForm::difference:
            return negative ? term(c.n, c.j) + minus + term(c.m, c.i)
                            : term(c.m, c.i) + minus + term(c.n, c.j);
        case ComponentForm::three_sum:
            return term(1, c.i) + plus + term(1, c.j) + plus + term(1, c.k);
        case ComponentForm::three_difference:
            return negative ? term(1, c.k) + minus + term(1, c.i) + minus + term(1, c.j)
                            : term(1, c.i) + plus + term(1, c.j) + minus + term(1, c.k);
    }
    return "";
}

CheckReport check_tones(const PlanSettings& plan, const std::vector<long double>& tones) {
    const long double width = bin_width_of(plan.run);
    std::vector<int> tone_bins;
    CheckReport report;
    for (long double tone : tones) {
        const int bin = std::isfinite(tone) ? position_bin(bin_position(tone, width)) : dropped_bin;
        tone_bins.push_back(bin);
        report.tones.push_back({tone, bin, {}});
    }
    HitCollector hits(tone_bins, plan.guard, report);

    for (int t = 0; t < static_cast<int>(tones.size()); ++t) {
        PlanComponent c;
        c.form = ComponentForm::tone;
        c.i = t;
        c.value = tones[t];
        c.bin = tone_bins[t];
        hits.consider(c, t);
    }

    Settings run = plan.run;
    run.do_fundamentals = false;
    run.verbose = true;
    ComponentTrace trace(tones, hits);
    generate_components(run, tones, &trace);
    if (plan.three_tone) add_three_tone_products(tones, width, hits);

    for (const ToneReport& tone : report.tones) {
        if (tone.bin == dropped_bin) continue;
        ++(tone.hits.empty() ? report.clean_tones : report.hit_tones);
    }
    return report;
}
