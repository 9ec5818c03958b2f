#include <string>

#include "plan/chart_data.h"
#include "plan/chart_html.h"
#include "plan/chart_svg.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/tone_files.h"
#include "platform/files.h"

namespace {

// FILE.svg beside FILE.daf: the input's name with its ending, if any, cut
// off at its last dot after the last slash.
std::string default_output(const std::string& input) {
    const size_t slash = input.find_last_of('/');
    const size_t dot = input.find_last_of('.');
    const bool has_ending = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ending ? input.substr(0, dot) : input) + ".svg";
}

}  // namespace

int run_chart(const PlanArguments& a) {
    ChartData chart;
    std::string error;
    if (ends_with(a.input, ".dad")) {
        const std::string table = read_table_file(a.input, error);
        if (!error.empty()) return report_error(error);
        // The table's own errors name the line, not the file.
        chart = chart_of_table(a.plan, table, error);
        if (!error.empty()) return report_error(a.input + ": " + error);
    } else {
        const ToneFile file = read_daf_file(a.input);
        if (!file.error.empty()) return report_error(file.error);
        chart = chart_of_tones(a.plan, file.header, file.tones);
    }
    const std::string output = a.output.empty() ? default_output(a.input) : a.output;
    const std::string bytes =
        ends_with(output, ".html") ? chart_html(chart, a.linear) : chart_svg(chart, a.linear, true);
    std::string cause;
    if (!replace_file(output, bytes, cause)) return report_error(output + ": cannot write: " + cause);
    // Drawn, but not all of it: say so, and end as for bad input.
    if (!chart.notes.empty()) return report_error(a.input + ": " + chart.notes.front());
    return 0;
}
