#include "plan_keywords.h"

#include "core/planner/fft_bins.h"
#include "core/planner/plan_record.h"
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

PlanArguments command_defaults() {
    PlanArguments a;
    // The library's plain default is pairs; the commands' is all tones.
    a.plan.mixing = Mixing::all;
    return a;
}

PlanArguments plan_arguments(const Keywords& k, PlanCommand command) {
    PlanArguments a = command_defaults();
    a.command = command;
    PlanSettings& plan = a.plan;
    if (!k["rate"].is_none()) plan.run.sample_rate = finite_positive(k["rate"], "rate");
    if (!k["points"].is_none()) {
        const uint64_t points = whole_number(k["points"], "points", points_min, points_max);
        if (!valid_points(points))
            throw py::value_error(about("points") + "must be a power of two from 256 to 16777216, not " +
                                  std::to_string(points));
        plan.points = static_cast<uint32_t>(points);
    }
    plan.run.harmonic_order = order_keyword(k, "harmonics", plan.run.harmonic_order);
    plan.run.odd_harmonic_order = order_keyword(k, "odd_harmonics", plan.run.odd_harmonic_order);
    plan.run.start_harmonic = order_keyword(k, "start", plan.run.start_harmonic, 2);
    plan.run.im_order = order_keyword(k, "im", plan.run.im_order);
    if (!k["mixing"].is_none()) {
        const std::string mixing = text(k["mixing"], "mixing");
        if (mixing != "all" && mixing != "pairs")
            throw py::value_error(about("mixing") + "must be 'all' or 'pairs', not " + shown(k["mixing"]));
        plan.mixing = mixing == "all" ? Mixing::all : Mixing::pairs;
    }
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
