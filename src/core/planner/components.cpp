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
//
// Given a band, a branch is followed only when the terms still to come can
// take its value into the band: r more multiplier sizes on tones above t
// move it by at most r times the largest of those tones.  That bound is
// loose for the first terms, whose later tones reach across the spectrum,
// but nearly all of the walk's work is its last terms, and those are
// found by bisection: where the tones from a branch's next one on ascend,
// its last term's values v + k*Fi ascend (or descend) with i, rounding
// being monotone, so those in the band are one or two runs of tones.
class AllTonesWalk {
public:
    AllTonesWalk(const std::vector<long double>& tones, const Spectrum& spectrum,
                 const std::function<void(const PlanComponent&)>& visit, const ValueBand* band = nullptr)
        : tones_(tones), spectrum_(spectrum), visit_(visit), band_(band) {
        current_.form = ComponentForm::product;
        if (band_ == nullptr) return;
        // largest_above_[t]: the largest |tone| from t on; infinite when one
        // of them is not finite, which prunes nothing.  ascending_from_[t]:
        // whether the tones from t on are finite and ascend.
        const size_t count = tones.size();
        largest_above_.assign(count + 1, 0);
        ascending_from_.assign(count + 1, true);
        for (size_t t = count; t-- > 0;) {
            const bool finite = std::isfinite(tones[t]);
            largest_above_[t] = std::max(largest_above_[t + 1], finite ? std::fabs(tones[t]) : HUGE_VALL);
            ascending_from_[t] = finite && ascending_from_[t + 1] && (t + 1 == count || tones[t] <= tones[t + 1]);
        }
    }

    void visit_order(uint32_t order) {
        current_.order = order;
        walk(0, static_cast<int32_t>(order), 0);
    }

    // What walk does at the top for this first term.
    void visit_part(const ProductPart& part) {
        const int32_t remaining = static_cast<int32_t>(part.order) - part.size;
        const int32_t count = static_cast<int32_t>(tones_.size());
        if (part.size < 1 || remaining < 1 || part.tone + 1 >= count) return;
        const long double next = static_cast<long double>(part.size) * tones_[static_cast<size_t>(part.tone)];
        if (band_ != nullptr &&
            !can_reach(next, static_cast<long double>(remaining) * largest_above_[static_cast<size_t>(part.tone) + 1]))
            return;
        current_.order = part.order;
        current_.terms[0] = {part.tone, part.size};
        current_.term_count = 1;
        walk(part.tone + 1, remaining, next);
        current_.term_count = 0;
    }

private:
    const std::vector<long double>& tones_;
    const Spectrum& spectrum_;
    const std::function<void(const PlanComponent&)>& visit_;
    const ValueBand* band_;
    std::vector<long double> largest_above_;
    std::vector<bool> ascending_from_;
    PlanComponent current_;

    // Whether value, moved by up to reach either way, can end in the band
    // (of either sign).  The margin covers the roundings of the terms still
    // to come, each well under 2^-60 of the magnitudes involved.
    bool can_reach(long double value, long double reach) const {
        const long double margin = (std::fabs(value) + reach) * 0x1p-56L;
        const long double low = value - reach - margin, high = value + reach + margin;
        return (high >= band_->low && low <= band_->high) || (low <= -band_->low && high >= -band_->high);
    }

    // Runs of tones [first, end), as a list of up to two.
    struct Runs {
        int32_t first[2];
        int32_t end[2];
        int count = 0;
        void add(int32_t a, int32_t b) {
            if (a < b) {
                first[count] = a;
                end[count++] = b;
            }
        }
        bool holds(int32_t t) const {
            for (int i = 0; i < count; ++i)
                if (t >= first[i] && t < end[i]) return true;
            return false;
        }
    };

    // The tones t from first_tone on (ascending) whose last term
    // multiplier * Ft, added to value, lands in the band: the values move
    // one way with t, so those at or above -high, at or below -low, at or
    // above low, at or below high are each a run, found by bisection.
    Runs last_terms_in_band(int32_t first_tone, int32_t multiplier, long double value) const {
        const int32_t count = static_cast<int32_t>(tones_.size());
        const long double k = static_cast<long double>(multiplier);
        const auto formed = [&](int32_t t) { return next_term_sum(value, k, tones_[static_cast<size_t>(t)]); };
        // The first t from first_tone on whose value, in the direction the
        // values go, has passed bound (is above it, or at it when at is set).
        const bool rising = multiplier > 0;
        const auto first_past = [&](long double bound, bool at) {
            int32_t low = first_tone, high = count;
            while (low < high) {
                const int32_t mid = low + (high - low) / 2;
                const long double v = formed(mid);
                const bool past = rising ? (at ? v >= bound : v > bound) : (at ? v <= bound : v < bound);
                if (past)
                    high = mid;
                else
                    low = mid + 1;
            }
            return low;
        };
        Runs runs;
        const long double low = band_->low, high = band_->high;
        if (rising) {
            if (low <= 0) {
                runs.add(first_past(-high, true), first_past(high, false));
            } else {
                runs.add(first_past(-high, true), first_past(-low, false));
                runs.add(first_past(low, true), first_past(high, false));
            }
        } else {
            if (low <= 0) {
                runs.add(first_past(high, true), first_past(-high, false));
            } else {
                runs.add(first_past(high, true), first_past(low, false));
                runs.add(first_past(-low, true), first_past(-high, false));
            }
        }
        return runs;
    }

    void leaf(int depth, int32_t t, int32_t multiplier, long double value) {
        current_.terms[static_cast<size_t>(depth)] = {t, multiplier};
        current_.term_count = depth + 1;
        current_.value = value;
        current_.bin = spectrum_.bin_of(value);
        if (current_.bin != no_bin) visit_(current_);
    }

    void walk(int32_t first_tone, int32_t remaining, long double value) {
        const int depth = current_.term_count;
        const int32_t count = static_cast<int32_t>(tones_.size());
        // A branch's last terms, where the tones ascend: only those found
        // in the band.
        const bool bisect = band_ != nullptr && depth > 0 && first_tone < count &&
                            ascending_from_[static_cast<size_t>(first_tone)];
        Runs rising, falling;
        if (bisect) {
            rising = last_terms_in_band(first_tone, remaining, value);
            falling = last_terms_in_band(first_tone, -remaining, value);
            if (remaining == 1) {
                // Nothing but last terms: the runs' tones in order, + before −.
                int32_t t = count;
                for (int i = 0; i < rising.count; ++i) t = std::min(t, rising.first[i]);
                for (int i = 0; i < falling.count; ++i) t = std::min(t, falling.first[i]);
                int32_t end = first_tone;
                for (int i = 0; i < rising.count; ++i) end = std::max(end, rising.end[i]);
                for (int i = 0; i < falling.count; ++i) end = std::max(end, falling.end[i]);
                for (; t < end; ++t) {
                    const long double f = tones_[static_cast<size_t>(t)];
                    if (rising.holds(t)) leaf(depth, t, 1, next_term_sum(value, 1.0L, f));
                    if (falling.holds(t)) leaf(depth, t, -1, next_term_sum(value, -1.0L, f));
                }
                current_.term_count = depth;
                return;
            }
        }
        for (int32_t t = first_tone; t < count; ++t) {
            for (int32_t size = 1; size <= remaining; ++size) {
                // What is left needs a later tone.
                if (size < remaining && t + 1 >= count) continue;
                for (const int32_t multiplier : {size, -size}) {
                    if (depth == 0 && multiplier < 0) continue;
                    if (size == remaining && bisect && !(multiplier > 0 ? rising : falling).holds(t)) continue;
                    const long double k = static_cast<long double>(multiplier), f = tones_[static_cast<size_t>(t)];
                    const long double next = depth == 0 ? k * f : next_term_sum(value, k, f);
                    current_.terms[static_cast<size_t>(depth)] = {t, multiplier};
                    current_.term_count = depth + 1;
                    if (size == remaining) {
                        // One tone alone is a harmonic, not a product.
                        if (depth == 0) continue;
                        if (band_ != nullptr && !band_->holds(next)) continue;
                        current_.value = next;
                        current_.bin = spectrum_.bin_of(next);
                        if (current_.bin != no_bin) visit_(current_);
                    } else if (band_ == nullptr ||
                               can_reach(next, static_cast<long double>(remaining - size) *
                                                   largest_above_[static_cast<size_t>(t) + 1])) {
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

namespace {

// Both walks: every component, or (band not null) those in the band.
ComponentProblem visit_components(const PlanSettings& plan, const std::vector<long double>& tones,
                                  const ValueBand* band,
                                  const std::function<void(const PlanComponent&)>& all_visit) {
    // Outside the band nothing is visited; the products of all tones are
    // tested, and pruned, in their walk.
    const std::function<void(const PlanComponent&)> in_band = [&](const PlanComponent& c) {
        if (band->holds(c.value)) all_visit(c);
    };
    const std::function<void(const PlanComponent&)>& visit = band == nullptr ? all_visit : in_band;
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
            if (band != nullptr && std::fabs(c.value) > band->high) break;
            if (c.bin != no_bin) visit(c);
        }
    }
    if (plan.mixing == Mixing::all) {
        AllTonesWalk walk(tones, spectrum, all_visit, band);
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

}  // namespace

ComponentProblem for_each_component(const PlanSettings& plan, const std::vector<long double>& tones,
                                    const std::function<void(const PlanComponent&)>& visit) {
    return visit_components(plan, tones, nullptr, visit);
}

std::vector<ProductPart> all_tones_parts(const PlanSettings& plan, size_t tones) {
    std::vector<ProductPart> parts;
    if (plan.mixing != Mixing::all) return parts;
    const int32_t count = static_cast<int32_t>(tones);
    for (uint32_t order = 2; order <= plan.run.im_order; ++order)
        for (int32_t t = 0; t + 1 < count; ++t)
            for (int32_t size = 1; size < static_cast<int32_t>(order); ++size) parts.push_back({order, t, size});
    return parts;
}

void for_each_product_of_part(const PlanSettings& plan, const std::vector<long double>& tones,
                              const ProductPart& part, const ValueBand* band,
                              const std::function<void(const PlanComponent&)>& visit) {
    const Spectrum spectrum(plan);
    AllTonesWalk(tones, spectrum, visit, band).visit_part(part);
}

ComponentProblem for_each_component_in(const PlanSettings& plan, const std::vector<long double>& tones,
                                       const ValueBand& band,
                                       const std::function<void(const PlanComponent&)>& visit) {
    return visit_components(plan, tones, &band, visit);
}
