#include "core/components.h"

#include <cmath>

#include "core/bin_rule.h"
#include "core/generator.h"
#include "core/product.h"
#include "core/trace.h"

std::string tone_name(size_t index) { return "F" + std::to_string(index + 1); }

namespace {

// "2·F3" or "F3".
std::string term(uint32_t multiplier, int tone) {
    std::string text = multiplier == 1 ? "" : std::to_string(multiplier) + "\u00b7";
    return text + tone_name(static_cast<size_t>(tone));
}

const char* const plus = " + ";
const char* const minus = " \u2212 ";

// Turns the events of a verbose run into components, each with the tone,
// or the pair, that the run told before it.
class ComponentTrace : public TraceSink {
public:
    ComponentTrace(const std::vector<long double>& tones,
                   const std::function<void(const PlanComponent&)>& visit)
        : tones_(tones), visit_(visit) {}

    void input_frequency(size_t index, long double) override { tone_ = static_cast<int>(index); }

    void input_pair(size_t first, size_t second, long double, long double) override {
        i_ = static_cast<int>(first);
        j_ = static_cast<int>(second);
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
            c.value = harmonic_product(c.m, tones_[tone_]);
        } else {
            c.form = counted.label.difference ? ComponentForm::difference : ComponentForm::sum;
            c.i = i_;
            c.j = j_;
            c.n = counted.label.n;
            c.order = c.m + c.n;
            const long double b = tones_[j_];
            c.value = im_product(c.m, tones_[i_], c.n, counted.label.difference ? -b : b);
        }
        visit_(c);
    }

private:
    const std::vector<long double>& tones_;
    const std::function<void(const PlanComponent&)>& visit_;
    int tone_ = 0;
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

void visit_three_tone_products(const std::vector<long double>& f, long double width,
                               const std::function<void(const PlanComponent&)>& visit) {
    const int count = static_cast<int>(f.size());
    auto counted = [&](const PlanComponent& c) {
        if (c.bin != dropped_bin) visit(c);
    };
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            for (int k = j + 1; k < count; ++k) {
                counted(three_tone(ComponentForm::three_sum, i, j, k, (f[i] + f[j]) + f[k], width));
                counted(three_tone(ComponentForm::three_difference, i, j, k, (f[i] + f[j]) - f[k],
                                   width));
                counted(three_tone(ComponentForm::three_difference, i, k, j, (f[i] + f[k]) - f[j],
                                   width));
                counted(three_tone(ComponentForm::three_difference, j, k, i, (f[j] + f[k]) - f[i],
                                   width));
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

void for_each_component(const PlanSettings& plan, const std::vector<long double>& tones,
                        const std::function<void(const PlanComponent&)>& visit) {
    const long double width = bin_width_of(plan.run);
    for (int t = 0; t < static_cast<int>(tones.size()); ++t) {
        PlanComponent c;
        c.form = ComponentForm::tone;
        c.i = t;
        c.value = tones[t];
        c.bin = tone_bin(tones[t], width);
        if (c.bin != dropped_bin) visit(c);
    }
    Settings run = plan.run;
    run.do_fundamentals = false;
    run.verbose = true;
    ComponentTrace trace(tones, visit);
    generate_components(run, tones, &trace);
    if (plan.three_tone) visit_three_tone_products(tones, width, visit);
}
