#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/plan_analysis.h"
#include "plan/analysis_chart.h"
#include "plan/analysis_report.h"
#include "plan/analyze_input.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/report_parts.h"
#include "plan/run_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// A damaged recording is analysed as far as it goes, with a warning; a
// recording that is no test of the plan is refused.
constexpr int damaged_status = 3;

}  // namespace

int run_analyze(PlanArguments& arguments) {
    const std::string clash = output_clash(
        {{"the recording", arguments.recording}, {"the plan", input_name(arguments.input)}},
        {{"--chart", arguments.chart}});
    if (!clash.empty()) return report_error(clash);
    const PlanInput input = read_plan_input(arguments);
    if (!input.error.empty()) {
        const std::string swapped = swapped_files_text(arguments, input);
        return swapped.empty() ? report_input(input.error, input.notes) : report_error(swapped);
    }
    const AnalysisReport report = analyze_recorded_test(analyze_request_of(arguments, input));
    if (report.fault == AnalysisFault::refused) {
        report_input("", input.notes);
        for (const std::string& note : report.notes) report_note(note);
        report_error(report.error);
        return damaged_status;
    }
    const std::string problem = analysis_problem_text(report, arguments, input);
    if (const int status = report_input(problem, input.notes); status != 0) return status;
    for (const std::string& note : report.notes) report_note(note);
    if (report.clipped_samples > 0)
        report_warning(report.recording.path + ": " + std::to_string(report.clipped_samples) +
                       (report.clipped_samples == 1 ? " sample stands" : " samples stand") +
                       " at the format's full scale: the recording clipped");

    const std::optional<size_t> max_rows =
        arguments.given.count("--max-rows") ? std::optional<size_t>(arguments.max_rows) : std::nullopt;
    write_analysis_report(arguments.format, input.title, arguments.plan, report, text_spelling(), max_rows,
                          [](std::string_view bytes) { print_out(bytes); });
    if (!arguments.chart.empty()) {
        const std::vector<std::string> names = analysis_chart_names(arguments.chart, report);
        for (size_t c = 0; c < names.size(); ++c) {
            std::string cause;
            const std::string bytes = analysis_chart(names[c], input.title, arguments.plan, report, c);
            if (!replace_file(names[c], bytes, cause)) return report_error(names[c] + ": cannot write: " + cause);
        }
    }
    if (report.fault == AnalysisFault::damaged_recording) {
        report_error(report.damage);
        return damaged_status;
    }
    return 0;
}
