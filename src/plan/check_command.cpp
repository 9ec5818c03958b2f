#include <string>

#include "core/planner/fft_bins.h"
#include "core/planner/tone_check.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/report.h"
#include "plan/report_parts.h"
#include "plan/run_files.h"
#include "plan/tone_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// The set with every tone on its nearest bin centre, and the settings
// that make those the centres.
std::string centred_daf(const std::string& title, const PlanSettings& plan, const CheckReport& report) {
    std::string text = title + plan_record_text(plan, false) + "\n";
    for (const ToneReport& tone : report.tones) text += exact_decimal(tone.nearest_centre) + "\n";
    return text;
}

}  // namespace

int run_check(PlanArguments& arguments) {
    const std::string centred = arguments.centred.empty() ? "" : output_name(arguments.centred, ".daf");
    const std::string clash =
        output_clash({{"the tone set", input_name(arguments.input)}}, {{"--centred", centred}});
    if (!clash.empty()) return report_error(clash);
    const PlanInput input = read_plan_input(arguments);
    if (const int status = report_input(input.error, input.notes); status != 0) return status;
    const CheckReport report = check_tones(arguments.plan, input.tones, arguments.hits_shown);
    if (report.problem != ComponentProblem::none)
        return report_error(census_problem_text(report.problem, arguments, input));
    print_out(check_report(arguments.format, input.title, arguments.plan, report, text_spelling()));
    if (!centred.empty()) {
        std::string cause;
        if (!replace_file(centred, centred_daf(input.title, arguments.plan, report), cause))
            return report_error(centred + ": cannot write: " + cause);
    }
    return report.hit_tones > 0 ? 1 : 0;
}
