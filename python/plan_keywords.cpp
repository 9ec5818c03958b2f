#include "plan_keywords.h"

#include "core/planner/fft_bins.h"
#include "core/planner/plan_limits.h"
#include "plan/plan_input.h"

namespace {

// What the commands name tones after, in a message: here the keyword.
constexpr const char* tones_place = "tones";


}  // namespace

std::vector<const char*> plan_keywords(std::initializer_list<const char*> own) {
    std::vector<const char*> names{"rate", "points", "harmonics", "odd_harmonics", "start",
                                   "im",   "mixing", "three_tone", "fold",         "guard"};
    names.insert(names.end(), own.begin(), own.end());
    return names;
}

uint32_t points_keyword(py::handle value, const char* name) {
    const uint64_t points = whole_number(value, name, points_min, points_max);
    if (!valid_points(points))
        throw py::value_error(about(name) + "must be " + points_range_text() + ", not " + std::to_string(points));
    return static_cast<uint32_t>(points);
}

PlanArguments plan_arguments(const Keywords& k, PlanCommand command) {
    PlanArguments a;
    a.command = command;
    PlanSettings& plan = a.plan;
    if (!k["rate"].is_none()) plan.run.sample_rate = finite_positive(k["rate"], "rate");
    if (!k["points"].is_none()) plan.points = points_keyword(k["points"], "points");
    plan.run.harmonic_order = order_keyword(k, "harmonics", plan.run.harmonic_order);
    plan.run.odd_harmonic_order = order_keyword(k, "odd_harmonics", plan.run.odd_harmonic_order);
    plan.run.start_harmonic = order_keyword(k, "start", plan.run.start_harmonic, start_harmonic_min);
    plan.run.im_order = order_keyword(k, "im", plan.run.im_order);
    if (!k["mixing"].is_none() && !mixing_of(text(k["mixing"], "mixing"), plan.mixing))
        throw py::value_error(about("mixing") + "must be '" + mixing_name(Mixing::all) + "' or '" +
                              mixing_name(Mixing::pairs) + "', not " + shown(k["mixing"]));
    if (!k["three_tone"].is_none()) plan.three_tone = truth(k["three_tone"], "three_tone");
    if (!k["fold"].is_none()) plan.fold = truth(k["fold"], "fold");
    if (!k["guard"].is_none()) plan.guard = static_cast<uint32_t>(whole_number(k["guard"], "guard", 0, plan_guard_max));
    const std::string problem = settings_problem(a);
    if (!problem.empty()) throw py::value_error(problem);
    return a;
}

std::vector<long double> planned_tones(py::handle value, const PlanSettings& plan) {
    const std::vector<long double> tones = frequencies(value, tones_place);
    if (tones.empty()) throw py::value_error(about(tones_place) + no_tones_text);
    // A plan holds what a .daf holds, repeats counted: the commands read
    // no more, and a call given more would work for minutes.
    if (tones.size() > static_cast<size_t>(plan_tones_max))
        throw py::value_error(about(tones_place) + std::to_string(tones.size()) + " tones, more than the " +
                              std::to_string(plan_tones_max) + " a plan holds");
    const Spectrum spectrum(plan);
    for (size_t i = 0; i < tones.size(); ++i) {
        const std::string problem = tone_problem_text(i, tones[i], spectrum);
        if (!problem.empty()) throw py::value_error(about(tones_place) + problem);
    }
    return tones;
}

void refuse_census(ComponentProblem problem, const PlanArguments& arguments, const std::vector<long double>& tones) {
    if (problem == ComponentProblem::none) return;
    PlanInput input;
    input.name = tones_place;
    input.tones = tones;
    throw py::value_error(census_problem_text(problem, arguments, input));
}

std::string title_keyword(const Keywords& keywords) {
    return keywords["title"].is_none() ? "" : text(keywords["title"], "title");
}
