#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>

#include "core/converter/general_format.h"
#include "core/converter/run_options.h"
#include "core/planner/plan_record.h"
#include "core/planner/tone_search.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/reaching_orders.h"
#include "plan/report.h"
#include "plan/report_parts.h"
#include "plan/run_files.h"
#include "plan/tone_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// On a terminal, one line that keeps being rewritten.
class Progress {
public:
    Progress() : shown_(is_terminal(stderr)) {}
    void show(const SearchProgress& p) {
        if (!shown_) return;
        char line[128];
        std::snprintf(line, sizeof line, "\rplaced %d of %d tones, best %s, %.1f s   ", p.placed,
                      p.tones, p.best_deviation ? percent_text(*p.best_deviation).c_str() : "none yet",
                      p.seconds);
        print_err(line);
        flush_errors();
        written_ = true;
    }
    ~Progress() {
        if (written_) print_err("\r" + std::string(72, ' ') + "\r");
    }
    bool active() const { return shown_; }

private:
    bool shown_;
    bool written_ = false;
    static std::string percent_text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %%", value);
        return text;
    }
};

// What the library refused, as the option that asked for it.
std::string refusal(const PlanArguments& arguments, const SearchResult& result) {
    if (result.too_many_targets)
        return "search takes at most " + std::to_string(search_targets_max) + " targets";
    if (result.bad_points) return "--points: must be " + points_range_text();
    if (result.order_too_high) return settings_problem(arguments);
    return "";
}

// A note on standard error when the set is no good test of its targets:
// none clean within the bounds, or one that strays more than 10 % from a
// target; with the FFT length at which the greedy would place a clean
// set within 1 %.
//
// The look begins above the search's own length when it cannot succeed
// there (at 16777216 points and IM 5 it would check a set again, for
// seconds): the search began with the greedy's set within its own bound,
// and the greedy within 1 % chooses as that one does for as long as the
// nearest clean bins lie within 1 %, so had it placed a whole set there,
// the search would have found one within 1 % and said nothing.  That
// holds whenever the search's bound is 1 % or more (none is infinite);
// only a greedy the time limit itself cut short could have done better,
// and then the length to name is the one already given.
void note_on_the_length(const SearchRequest& request, const SearchResult& result) {
    if (result.memory_stopped)
        print_err("tonebins-plan: note: the search stopped when its sets of sums reached " +
                  std::to_string(search_memory_max >> 20) + " MiB\n");
    if (result.found && !result.strays) return;
    constexpr double within = 1;
    std::string text = "tonebins-plan: note: ";
    char deviation[64];
    std::snprintf(deviation, sizeof deviation, "the largest deviation is %.2f %%", result.largest_deviation);
    text += result.found ? std::string(deviation) + ", more than " + format_general(stray_deviation, 0, 6) +
                               " %"
                         : std::string("no clean set within the bounds was found");
    text += " at " + std::to_string(request.plan.points) + " points; ";
    SearchRequest longer = request;
    const bool own_length_fails = !request.max_deviation || *request.max_deviation >= within;
    std::optional<uint32_t> points;
    if (!own_length_fails) {
        points = points_for_clean_set(request, within);
    } else if (request.plan.points < points_max) {
        longer.plan.points = request.plan.points * 2;
        points = points_for_clean_set(longer, within);
    }
    if (points)
        text += "at " + std::to_string(*points) + " points (--points " + std::to_string(*points) +
                ") the greedy alone places a clean set within " + format_general(within, 0, 6) + " %\n";
    else
        text += "up to " + std::to_string(points_max) +
                " points the greedy places no clean set within " + format_general(within, 0, 6) + " %\n";
    print_err(text);
}

}  // namespace

int run_search(PlanArguments& a) {
    // A name without a dot gets .daf.
    const std::string output = a.output.empty() ? "" : output_name(a.output, ".daf");
    const std::string clash = output_clash({{"--targets", a.targets}}, {{"-o", output}});
    if (!clash.empty()) return report_error(clash);
    SearchRequest request = search_request_of(a);
    // TONEBINS_THREADS, as tonebins reads it: a search that runs to its
    // end gives the same set on any number of threads.
    request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    if (a.targets.empty()) {
        request.targets = log_spaced_targets(a.tones, a.low, a.high);
    } else {
        const ToneFile file = read_target_file(a.targets, a.plan.run);
        if (!file.error.empty()) return report_error(file.error);
        for (long double target : file.tones) request.targets.push_back(static_cast<double>(target));
    }
    // A folder that cannot take the file is found out before the search,
    // not after it.
    std::string cause;
    if (!output.empty() && is_folder(output))
        return report_error(output + ": cannot write: " + std::strerror(EISDIR));
    if (!output.empty() && !can_create_beside(output, cause))
        return report_error(output + ": cannot write: " + cause);

    SearchResult result;
    {
        Progress progress;
        if (progress.active()) request.progress = [&](const SearchProgress& p) { progress.show(p); };
        result = search_tones(request);
    }
    const std::string refused = refusal(a, result);
    if (!refused.empty()) return report_error(refused);
    const std::string heading = search_title(a, request.targets.size());
    std::string report = search_report(a.format, heading, a.plan, result, a.time_limit, text_spelling());
    if (a.format == ReportFormat::text) report += reaching_orders_text(result, a.odd_bins, a.plan.guard);
    print_out(report);
    note_on_the_length(request, result);
    // With --keep-best the set found is written even when it misses the
    // bounds; the status still says it did.  The settings go with the set,
    // in its title's record.
    const bool write = result.found || (a.keep_best && !result.tones.empty());
    if (write && !output.empty() &&
        !replace_file(output, daf_text(heading + plan_record_text(a.plan, a.odd_bins), result), cause))
        return report_error(output + ": cannot write: " + cause);
    return result.found ? 0 : 1;
}
