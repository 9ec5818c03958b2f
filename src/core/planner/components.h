// The components of a tone set: what they are, how each is formed, and
// every one of them visited in a fixed order.
//
// A component is a sum of terms k*Fi, each a tone of the set with a whole
// multiplier: a tone itself (F3), a harmonic (3·F3) or an IM product
// (2·F1 − F2, F2 + F5 − F9).  Its value is formed in extended precision,
// term by term from the left, each term's multiple first: ((k1*F1) +
// (k2*F2)) + (k3*F3); its order is the sum of |ki|; its bin is the plan's
// spectrum's (fft_bins.h).  That one rule forms every component, so m*a +
// n*b and m*a - n*b are formed exactly as a tonebins run forms them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/converter/extended.h"
#include "core/planner/plan_limits.h"
#include "core/planner/plan_settings.h"

// One term of a component: tone (an index into the tone list, the first
// tone 0) times multiplier, which is never 0.
struct Term {
    int32_t tone;
    int32_t multiplier;
};

// The most terms a component has: one a unit of order, up to the highest
// order of all-tone mixing.
constexpr int terms_max = all_im_order_max;

enum class ComponentForm {
    tone,      // Fi itself
    harmonic,  // m*Fi, m from the plan's harmonic series
    product,   // an IM product: terms of two or more distinct tones
};

struct PlanComponent {
    ComponentForm form = ComponentForm::tone;
    int term_count = 0;
    std::array<Term, terms_max> terms{};  // in the order they are formed
    uint32_t order = 1;                   // the sum of |multiplier|
    long double value = 0;                // as formed, with its sign
    int64_t bin = 0;

    const Term* begin() const { return terms.data(); }
    const Term* end() const { return terms.data() + term_count; }
};

// "F1" for tone 0: how expressions and files name the tones.
std::string tone_name(size_t index);

// A tone lies above 0 Hz.  A negative one has no place in a plan: a
// component's bin is that of its magnitude, so -1000 Hz would be planned,
// checked and listed as its mirror image, 1000 Hz.  Its refusal, in the
// words after its place ("F1 at -1000 Hz lies below 0 Hz: a negative
// frequency is not a tone"); "" for any other value.  Every command and
// call of the planner refuses it so; 0 Hz itself lies in bin 0, DC, and
// is refused as such.
std::string negative_tone_text(size_t index, long double tone);

// The value of terms, formed as above.
long double form_value(const Term* terms, int count, const std::vector<long double>& tones);

// The number of IM products a plan forms from tone_count tones, before any
// is dropped, as a long double (it can pass 2^64): the work of visiting
// them all.  With pairs, without fold, most of a high order never lands
// and is skipped unformed; this counts them all the same.
long double product_count(const PlanSettings& plan, size_t tone_count);

// The most products for_each_component forms: beyond, it declines (a few
// seconds of work).
constexpr long double visit_budget = 4e8L;

// Why the components of a plan cannot be had.
enum class ComponentProblem {
    none,
    too_many,     // more products than the budget allows to form one by one
    off_centre,   // too many for forming one by one, and a tone is off its
                  // bin centre, so that whole-bin counting does not apply
    too_large,    // whole-bin counting would need more memory than it may take
};

// Calls visit for every tone (form tone, in its own bin, when it has one)
// and then every component of the set that lands in the spectrum, in this
// order: the harmonics of each tone in turn, then the IM products.  With
// pairs mixing the products go pair by pair, (F1, F2), (F1, F3), ...,
// each by order, then m, the sum before the difference, as a tonebins run
// forms them, and the three-tone products after all pairs; with all
// mixing they go by order, then by their terms: tones ascending, each
// multiplier's size ascending, + before −, the first term positive.  A
// tone without a bin (not finite, or past the spectrum) is not visited as
// a tone; its components are formed and binned like any other.  Declines
// with too_many, having visited nothing, when there are more than
// visit_budget products to form.
ComponentProblem for_each_component(const PlanSettings& plan, const std::vector<long double>& tones,
                                    const std::function<void(const PlanComponent&)>& visit);

// A range of magnitudes, both ends included: the part of the spectrum a
// listing walks at a time (product_listing.h).
struct ValueBand {
    long double low = 0;
    long double high = 0;

    bool holds(long double value) const {
        const long double magnitude = value < 0 ? -value : value;
        return magnitude >= low && magnitude <= high;
    }
};

// As for_each_component, in the same order, but only the components whose
// |value| band holds; what cannot reach the band is skipped unformed
// where the walk can tell (the products of all tones), so that a narrow
// band costs a fraction of the whole.
ComponentProblem for_each_component_in(const PlanSettings& plan, const std::vector<long double>& tones,
                                       const ValueBand& band,
                                       const std::function<void(const PlanComponent&)>& visit);

// The products of all tones (mixing all) in parts that can be walked
// apart, each an order and a first term, a tone and the size of its
// multiplier (the first term is positive), in the order for_each_component
// walks them: what threads share out.
struct ProductPart {
    uint32_t order;
    int32_t tone;
    int32_t size;
};
std::vector<ProductPart> all_tones_parts(const PlanSettings& plan, size_t tones);

// The products of one part, in for_each_component's order; with a band,
// only those it holds, as for_each_component_in.
void for_each_product_of_part(const PlanSettings& plan, const std::vector<long double>& tones,
                              const ProductPart& part, const ValueBand* band,
                              const std::function<void(const PlanComponent&)>& visit);

// The harmonics of a tone and the IM products of the set are governed by
// plan.run; the fundamentals and the trace of a run are not used.
