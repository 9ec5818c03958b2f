#include <string>

#include "core/converter/bin_counts.h"
#include "core/planner/fft_bins.h"
#include "core/planner/plan_record.h"
#include "plan/chart_data.h"
#include "plan/chart_html.h"
#include "plan/chart_svg.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/file_names.h"
#include "plan/plan_input.h"
#include "plan/run_files.h"
#include "plan/tone_files.h"
#include "platform/files.h"

int run_chart(PlanArguments& a) {
    a.input = chart_input_name(a.input);
    const std::string output = a.output.empty() ? chart_output_name(a.input) : output_name(a.output, ".svg");
    const bool from_table = ends_with(a.input, ".dad");
    const std::string clash = output_clash({{from_table ? "the table" : "the tone set", a.input}},
                                           {{a.output.empty() ? "the chart" : "-o", output}});
    if (!clash.empty()) return report_error(clash);
    // The notes come after the run's one message, if it has one.
    std::vector<std::string> notes;
    const auto finish = [&](int status) {
        for (const std::string& note : notes) report_note(note);
        return status;
    };
    ChartData chart;
    std::string error;
    const ChartView view{a.linear, a.from_hz, a.to_hz};
    if (from_table) {
        const std::string table = read_table_file(a.input, error);
        if (!error.empty()) return report_error(error);
        // The table is tonebins' own, of 16384 points; its title's record
        // gives the rate it was made at, unless --rate says otherwise.
        const RecordReading reading = read_plan_record(table.substr(0, table.find_first_of("\r\n")));
        if (!reading.error.empty())
            return report_error(a.input + ": line 1: the settings record: " + reading.error);
        PlanRecord rate_only;
        rate_only.rate = reading.record.rate;
        for (const std::string& note : take_record(a, rate_only)) report_note(a.input + ": " + note);
        a.plan.points = default_points;
        const FrequencyAxis axis = chart_axis(view, bin_width_of(a.plan.run), a.plan.points, error);
        if (!error.empty()) return report_error(error);
        // The table's own errors name the line, not the file.
        chart = chart_of_table(a.plan, table, error, axis);
        if (!error.empty()) return report_error(a.input + ": " + error);
        chart.title = reading.title.substr(0, reading.title.find('\0'));
    } else {
        const PlanInput input = read_plan_input(a, false);
        notes = input.notes;
        if (!input.error.empty()) return finish(report_error(input.error));
        if (const std::string problem = unplannable_tones_text(input); !problem.empty())
            return finish(report_error(problem));
        const FrequencyAxis axis = chart_axis(view, Spectrum(a.plan).bin_width(), a.plan.points, error);
        if (!error.empty()) return finish(report_error(error));
        chart = chart_of_tones(a.plan, input.title, input.tones, axis);
        // A chart without its components would look like a clean set.
        if (chart.problem != ComponentProblem::none)
            return finish(report_error(census_problem_text(chart.problem, a, input)));
    }
    const std::string bytes =
        ends_with(output, ".html") ? chart_html(chart) : chart_svg(chart, true);
    std::string cause;
    if (!replace_file(output, bytes, cause)) return finish(report_error(output + ": cannot write: " + cause));
    // Drawn, but not all of it: say so, and end as for bad input.
    if (!chart.notes.empty()) return finish(report_error(a.input + ": " + chart.notes.front()));
    return finish(0);
}
