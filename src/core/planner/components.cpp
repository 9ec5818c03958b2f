#include "core/planner/components.h"

#include <algorithm>
#include <cmath>

#include "core/converter/general_format.h"
#include "core/converter/generator.h"
#include "core/converter/product.h"
#include "core/converter/trace.h"
#include "core/planner/fft_bins.h"

std::string tone_name(size_t index) { return "F" + std::to_string(index + 1); }

std::string negative_tone_text(size_t index, long double tone) {
    if (!(tone < 0)) return "";
    return tone_name(index) + " at " + format_general(tone, 0, 9) + " Hz lies below 0 Hz: a negative frequency is not a tone";
}

long double form_value(const Term* terms, int count, const std::vector<long double>& tones) {
    long double value = 0;
    for (int i = 0; i < count; ++i) {
        const long double k = static_cast<long double>(terms[i].multiplier);
        const long double f = tones[static_cast<size_t>(terms[i].tone)];
        value = i == 0 ? k * f : next_term_sum(value, k, f);
    }
    return value;
}

namespace {

PlanComponent component_of(ComponentForm form, std::initializer_list<Term> terms,
                           const std::vector<long double>& tones, const Spectrum& spectrum) {
    PlanComponent c;
    c.form = form;
    c.order = 0;
    for (const Term& term : terms) {
        c.terms[static_cast<size_t>(c.term_count++)] = term;
        c.order += static_cast<uint32_t>(std::abs(term.multiplier));
    }
    c.value = form_value(c.terms.data(), c.term_count, tones);
    c.bin = spectrum.bin_of(c.value);
    return c;
}

// The products of every pair as a tonebins run forms them, told by a run
// over the same bins: the run's spectrum is 16384 points of rate / N each,
// so it forms and bins every product that can land in N/2 <= 8192 bins,
// skipping unformed only those that cannot.
class PairTrace : public TraceSink {
public:
    PairTrace(const std::vector<long double>& tones, const Spectrum& spectrum,
              const std::function<void(const PlanComponent&)>& visit)
        : tones_(tones), spectrum_(spectrum), visit_(visit) {}

    void input_pair(size_t first, size_t second, long double, long double) override {
        i_ = static_cast<int>(first);
        j_ = static_cast<int>(second);
    }

    void component(const CountedComponent& counted) override {
        const ComponentLabel& label = counted.label;
        const int32_t m = static_cast<int32_t>(label.m), n = static_cast<int32_t>(label.n);
        const PlanComponent c = component_of(ComponentForm::product, {{i_, m}, {j_, label.difference ? -n : n}},
                                             tones_, spectrum_);
        if (c.bin != no_bin) visit_(c);
    }

private:
    const std::vector<long double>& tones_;
    const Spectrum& spectrum_;
    const std::function<void(const PlanComponent&)>& visit_;
    int32_t i_ = 0;
    int32_t j_ = 0;
};

void visit_pairs_by_run(const PlanSettings& plan, const std::vector<long double>& tones,
                        const Spectrum& spectrum,
                        const std::function<void(const PlanComponent&)>& visit) {
    Settings run = plan.run;
    run.do_fundamentals = false;
    run.harmonic_order = 0;
    run.odd_harmonic_order = 0;
    run.verbose = true;
    // rate * 16384 / N: the run's bin width is exactly rate / N.
    run.sample_rate = std::ldexp(plan.run.sample_rate, 14 - std::ilogb(static_cast<double>(plan.points)));
    PairTrace trace(tones, spectrum, visit);
    generate_components(run, tones, &trace);
}

// Every pair's products in the run's order, formed one by one.
void visit_pairs(const std::vector<long double>& tones, uint32_t order, const Spectrum& spectrum,
                 const std::function<void(const PlanComponent&)>& visit) {
    const int32_t count = static_cast<int32_t>(tones.size());
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            for (int32_t k = 2; k <= static_cast<int32_t>(order); ++k)
                for (int32_t m = 1; m < k; ++m)
                    for (const int32_t n : {k - m, m - k}) {
                        const PlanComponent c =
                            component_of(ComponentForm::product, {{i, m}, {j, n}}, tones, spectrum);
                        if (c.bin != no_bin) visit(c);
                    }
}

// Fi + Fj + Fk and Fi + Fj - Fk of three distinct tones, each formed as
// (Fi + Fj) +- Fk.
void visit_three_tone_products(const std::vector<long double>& tones, const Spectrum& spectrum,
                               const std::function<void(const PlanComponent&)>& visit) {
    const int32_t count = static_cast<int32_t>(tones.size());
    const auto counted = [&](std::initializer_list<Term> terms) {
        const PlanComponent c = component_of(ComponentForm::product, terms, tones, spectrum);
        if (c.bin != no_bin) visit(c);
    };
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            for (int32_t k = j + 1; k < count; ++k) {
                counted({{i, 1}, {j, 1}, {k, 1}});
                counted({{i, 1}, {j, 1}, {k, -1}});
                counted({{i, 1}, {k, 1}, {j, -1}});
                counted({{j, 1}, {k, 1}, {i, -1}});
            }
}

// The products of all mixing of one order, in their order: each term's
// tone above the last one's, its multiplier's size ascending and + before
// −, the first term positive; the value formed term by term as it goes.
class AllTonesWalk {
public:
    AllTonesWalk(const std::vector<long double>& tones, const Spectrum& spectrum,
                 const std::function<void(const PlanComponent&)>& visit)
        : tones_(tones), spectrum_(spectrum), visit_(visit) {
        current_.form = ComponentForm::product;
    }

    void visit_order(uint32_t order) {
        current_.order = order;
        walk(0, static_cast<int32_t>(order), 0);
    }

private:
    const std::vector<long double>& tones_;
    const Spectrum& spectrum_;
    const std::function<void(const PlanComponent&)>& visit_;
    PlanComponent current_;

    void walk(int32_t first_tone, int32_t remaining, long double value) {
        const int depth = current_.term_count;
        const int32_t count = static_cast<int32_t>(tones_.size());
        for (int32_t t = first_tone; t < count; ++t) {
            for (int32_t size = 1; size <= remaining; ++size) {
                // What is left needs a later tone.
                if (size < remaining && t + 1 >= count) continue;
                for (const int32_t multiplier : {size, -size}) {
                    if (depth == 0 && multiplier < 0) continue;
                    const long double k = static_cast<long double>(multiplier), f = tones_[static_cast<size_t>(t)];
                    const long double next = depth == 0 ? k * f : next_term_sum(value, k, f);
                    current_.terms[static_cast<size_t>(depth)] = {t, multiplier};
                    current_.term_count = depth + 1;
                    if (size == remaining) {
                        // One tone alone is a harmonic, not a product.
                        if (depth == 0) continue;
                        current_.value = next;
                        current_.bin = spectrum_.bin_of(next);
                        if (current_.bin != no_bin) visit_(current_);
                    } else {
                        walk(t + 1, remaining - size, next);
                    }
                }
            }
        }
        current_.term_count = depth;
    }
};

long double choose(long double n, long double k) {
    if (k < 0 || k > n) return 0;
    long double result = 1;
    for (long double i = 0; i < k; ++i) result = result * (n - i) / (i + 1);
    return std::round(result);
}

}  // namespace

long double product_count(const PlanSettings& plan, size_t tone_count) {
    const long double n = static_cast<long double>(tone_count);
    const long double order = plan.run.im_order;
    if (plan.mixing == Mixing::pairs) {
        const long double pairs = n * (n - 1) / 2 * (order < 2 ? 0 : order * (order - 1));
        return pairs + (plan.three_tone ? 4 * choose(n, 3) : 0);
    }
    // Vectors of j nonzero multipliers whose sizes add up to o: C(n, j) ways
    // to pick the tones, C(o - 1, j - 1) to split o, 2^(j - 1) signs.
    long double total = 0;
    for (long double o = 2; o <= order; ++o)
        for (long double j = 2; j <= o; ++j)
            total += choose(n, j) * choose(o - 1, j - 1) * std::ldexp(1.0L, static_cast<int>(j) - 1);
    return total;
}

ComponentProblem for_each_component(const PlanSettings& plan, const std::vector<long double>& tones,
                                    const std::function<void(const PlanComponent&)>& visit) {
    const Spectrum spectrum(plan);
    // The run forms only what can land; folded, everything lands.
    const bool by_run = plan.mixing == Mixing::pairs && !plan.fold && plan.points <= 16384;
    if (!by_run && product_count(plan, tones.size()) > visit_budget) return ComponentProblem::too_many;
    const int32_t count = static_cast<int32_t>(tones.size());
    for (int32_t t = 0; t < count; ++t) {
        if (!std::isfinite(tones[static_cast<size_t>(t)])) continue;
        const PlanComponent c = component_of(ComponentForm::tone, {{t, 1}}, tones, spectrum);
        if (c.bin != no_bin) visit(c);
    }
    const HarmonicSeries series = harmonic_series(plan.run);
    for (int32_t t = 0; t < count; ++t) {
        for (uint32_t h = series.first; series.holds(h); h += series.step) {
            const PlanComponent c =
                component_of(ComponentForm::harmonic, {{t, static_cast<int32_t>(h)}}, tones, spectrum);
            // |h * f| only grows with h, so past the spectrum every later
            // harmonic is too; folded, every one lands.
            if (c.bin == no_bin && !plan.fold) break;
            if (c.bin != no_bin) visit(c);
        }
    }
    if (plan.mixing == Mixing::all) {
        AllTonesWalk walk(tones, spectrum, visit);
        for (uint32_t order = 2; order <= plan.run.im_order; ++order) walk.visit_order(order);
        return ComponentProblem::none;
    }
    if (plan.run.im_order >= 2) {
        if (by_run)
            visit_pairs_by_run(plan, tones, spectrum, visit);
        else
            visit_pairs(tones, plan.run.im_order, spectrum, visit);
    }
    // With pairs the three-tone products come on top, whatever the IM order.
    if (plan.three_tone) visit_three_tone_products(tones, spectrum, visit);
    return ComponentProblem::none;
}
