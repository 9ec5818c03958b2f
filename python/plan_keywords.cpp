#include "plan_keywords.h"

#include <stdexcept>

#include "core/planner/fft_bins.h"
#include "core/planner/plan_limits.h"
#include "json_values.h"
#include "plan/plan_input.h"
#include "plan/report_parts.h"

namespace {

// What the commands name tones after, in a message: here the keyword.
constexpr const char* tones_place = "tones";

// A field of the JSON's settings that is no setting of its own but
// follows from others: read past in a plan's settings, left out of
// read_daf's.
constexpr const char* bin_width_field = "bin_width_hz";

// One setting of a plan, by each of its names.  The keyword is the
// option without its dashes, "_" for "-"; the JSON's field is the
// keyword but for a unit that the JSON writes and the keyword does not
// ("rate_hz").  A .daf's record names it as the option does, without the
// dashes (plan_record.h).
struct PlanSetting {
    const char* keyword;  // "odd_harmonics"
    const char* option;   // "--odd-harmonics"
    const char* field;    // "odd_harmonics"; "rate_hz" for the rate
    // The value, checked as the keyword is ("rate: must be a finite number
    // above 0, not -1", name in place of "rate"), into its place in record.
    void (*read)(py::handle value, const char* name, PlanRecord& record);
};

uint16_t order(py::handle value, const char* name, uint16_t low) {
    return static_cast<uint16_t>(whole_number(value, name, low, settings_order_max));
}

// Every setting, in the order of the signatures and of the JSON: the one
// table of the names.  Made at its first use, as the calls' signatures
// that read it are.
const std::vector<PlanSetting>& settings_table() {
    static const std::vector<PlanSetting> table = {
        {"rate", "--rate", "rate_hz",
         [](py::handle v, const char* n, PlanRecord& r) { r.rate = finite_positive(v, n); }},
        {"points", "--points", "points",
         [](py::handle v, const char* n, PlanRecord& r) { r.points = points_keyword(v, n); }},
        {"harmonics", "--harmonics", "harmonics",
         [](py::handle v, const char* n, PlanRecord& r) { r.harmonics = order(v, n, 0); }},
        {"odd_harmonics", "--odd-harmonics", "odd_harmonics",
         [](py::handle v, const char* n, PlanRecord& r) { r.odd_harmonics = order(v, n, 0); }},
        {"start", "--start", "start",
         [](py::handle v, const char* n, PlanRecord& r) { r.start = order(v, n, start_harmonic_min); }},
        {"im", "--im", "im", [](py::handle v, const char* n, PlanRecord& r) { r.im = order(v, n, 0); }},
        {"mixing", "--mixing", "mixing",
         [](py::handle v, const char* n, PlanRecord& r) {
             Mixing mixing = Mixing::all;
             if (!mixing_of(text(v, n), mixing))
                 throw py::value_error(about(n) + "must be '" + mixing_name(Mixing::all) + "' or '" +
                                       mixing_name(Mixing::pairs) + "', not " + shown(v));
             r.mixing = mixing;
         }},
        {"three_tone", "--three-tone", "three_tone",
         [](py::handle v, const char* n, PlanRecord& r) { r.three_tone = truth(v, n); }},
        {"fold", "--fold", "fold", [](py::handle v, const char* n, PlanRecord& r) { r.fold = truth(v, n); }},
        {"guard", "--guard", "guard",
         [](py::handle v, const char* n, PlanRecord& r) {
             r.guard = static_cast<uint32_t>(whole_number(v, n, 0, plan_guard_max));
         }},
    };
    return table;
}

// The setting a plan's settings name by keyword or by JSON field; nullptr
// for none.
const PlanSetting* setting_named(const std::string& name) {
    for (const PlanSetting& s : settings_table())
        if (name == s.keyword || name == s.field) return &s;
    return nullptr;
}

// A plan's settings, those it gives, each checked as its keyword is and
// named where it lies ("settings['rate_hz']: must be ...").
PlanRecord plan_record(py::handle value) {
    PlanRecord record;
    if (value.is_none()) return record;
    if (!py::isinstance(value, py::module_::import("collections.abc").attr("Mapping")))
        throw py::type_error("settings: must be a mapping of the plan's settings, not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    std::vector<const PlanSetting*> read;
    for (const auto& item : py::reinterpret_borrow<py::object>(value).attr("items")()) {
        const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        const std::string name = py::str(pair[0]);
        if (name == bin_width_field) continue;
        const PlanSetting* setting = setting_named(name);
        if (setting == nullptr) {
            py::list known;
            for (const PlanSetting& s : settings_table()) known.append(s.keyword);
            std::string words = "settings: " + shown(pair[0]) + " is no setting of a plan";
            const py::list near = py::module_::import("difflib").attr("get_close_matches")(name, known, 1);
            if (!near.empty()) words += "; did you mean '" + std::string(py::str(near[0])) + "'?";
            throw py::type_error(words);
        }
        for (const PlanSetting* earlier : read)
            if (earlier == setting)
                throw py::type_error(std::string("settings: gives ") + setting->keyword + " twice, as '" +
                                     setting->keyword + "' and as '" + setting->field + "'");
        read.push_back(setting);
        if (pair[1].is_none()) continue;
        const std::string place = "settings[" + shown(pair[0]) + "]";
        setting->read(pair[1], place.c_str(), record);
    }
    return record;
}

// A note of take_record's in the keywords' words: "--points 16384 differs
// from the file's 65536" is "points 16384 differs from the plan's 65536".
std::string keyword_note(const std::string& note) {
    const std::string file = "the file's";
    std::string text = note;
    for (const PlanSetting& s : settings_table()) {
        const std::string option = std::string(s.option) + " ";
        if (text.rfind(option, 0) == 0) text = s.keyword + text.substr(option.size() - 1);
    }
    const size_t at = text.find(file);
    if (at != std::string::npos) text.replace(at, file.size(), "the plan's");
    return text;
}

// Whether value is a plan rather than frequencies: a mapping.
bool is_plan(py::handle value) {
    return py::isinstance(value, py::module_::import("collections.abc").attr("Mapping"));
}

}  // namespace

std::vector<const char*> plan_keywords(std::initializer_list<const char*> own, bool rate_and_points) {
    std::vector<const char*> names;
    for (const PlanSetting& s : settings_table())
        if (rate_and_points || (std::string(s.keyword) != "rate" && std::string(s.keyword) != "points"))
            names.push_back(s.keyword);
    names.insert(names.end(), own.begin(), own.end());
    return names;
}

uint32_t points_keyword(py::handle value, const char* name) {
    const uint64_t points = whole_number(value, name, points_min, points_max);
    if (!valid_points(points))
        throw py::value_error(about(name) + "must be " + points_range_text() + ", not " + std::to_string(points));
    return static_cast<uint32_t>(points);
}

bool bare_tones_given(const py::args& placed, const py::kwargs& named, size_t place) {
    if (placed.size() > place) return !is_plan(placed[place]);
    return named.contains(tones_place) && !is_plan(named[tones_place]);
}

void refuse_none(const Keywords& k, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const PlanSetting* setting = setting_named(name);
        PlanRecord unused;
        if (k.given(name) && k[name].is_none()) setting->read(k[name], name, unused);
    }
}

GivenPlan given_plan(py::handle tones) {
    GivenPlan plan;
    plan.tones = py::reinterpret_borrow<py::object>(tones);
    if (!is_plan(tones)) return plan;
    if (!tones.contains(tones_place))
        throw py::type_error(about(tones_place) + "a plan holds its tones under 'tones', and this " +
                             std::string(Py_TYPE(tones.ptr())->tp_name) + " has none");
    plan.tones = tones[tones_place];
    plan.record = plan_record(tones.contains("settings") ? py::object(tones["settings"]) : py::none());
    if (tones.contains("title") && !tones["title"].is_none()) plan.title = text(tones["title"], "title");
    return plan;
}

PlanArguments plan_arguments(const Keywords& k, PlanCommand command, const GivenPlan& plan) {
    PlanArguments a;
    a.command = command;
    // The keywords given, as a record of their own taken whole into the
    // commands' defaults; then the plan's, where no keyword was given, as
    // the commands take a file's record where no option was.
    PlanRecord keywords;
    for (const PlanSetting& s : settings_table())
        if (!k[s.keyword].is_none()) s.read(k[s.keyword], s.keyword, keywords);
    take_record(a, keywords);
    for (const PlanSetting& s : settings_table())
        if (!k[s.keyword].is_none()) a.given.insert(s.option);
    if (plan.record)
        for (const std::string& note : take_record(a, *plan.record))
            if (PyErr_WarnEx(PyExc_UserWarning, keyword_note(note).c_str(), 1) < 0) throw py::error_already_set();
    const std::string problem = settings_problem(a);
    if (!problem.empty()) throw py::value_error(problem);
    return a;
}

std::vector<long double> planned_tones(py::handle value, const PlanSettings& plan) {
    const std::vector<long double> tones = frequencies(value, tones_place, true);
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

std::string plan_title(const Keywords& keywords, const GivenPlan& plan) {
    if (!keywords["title"].is_none()) return text(keywords["title"], "title");
    return plan.title.value_or("");
}

py::dict settings_keywords(const PlanSettings& plan) {
    py::dict keywords;
    const json fields = settings_json(plan);
    for (const auto& [field, value] : fields.items()) {
        if (field == bin_width_field) continue;
        const PlanSetting* setting = setting_named(field);
        // A field the reports gain is a setting this table must name.
        if (setting == nullptr) throw std::logic_error("the settings' field " + field + " has no keyword");
        keywords[setting->keyword] = python_value(value);
    }
    return keywords;
}
