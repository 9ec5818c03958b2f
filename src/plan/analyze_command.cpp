#include <cmath>
#include <string>

#include "audio/recording.h"
#include "audio/recording_analysis.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"
#include "plan/analysis_report.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/expressions.h"
#include "plan/plan_input.h"
#include "plan/report_parts.h"
#include "plan/tone_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// A damaged recording is analysed as far as it goes, with a warning.
constexpr int damaged_status = 3;

// The first tone off its bin centre, as a message: the signal of such a
// set does not repeat every N samples, so no average holds it.
std::string off_centre(const PlanInput& input, const Spectrum& spectrum) {
    for (size_t t = 0; t < input.tones.size(); ++t) {
        const std::string problem = off_centre_text(t, input.tones[t], spectrum);
        if (!problem.empty()) return input.name + ": line " + std::to_string(t + 2) + ": " + problem;
    }
    return "";
}

}  // namespace

int run_analyze(PlanArguments& arguments) {
    const PlanInput input = read_plan_input(arguments);
    std::string problem = input.error;
    const Spectrum spectrum(arguments.plan);
    if (problem.empty()) problem = off_centre(input, spectrum);
    const Recording recording = Recording::open(arguments.recording);
    if (problem.empty() && !recording.ok()) problem = recording.error();
    if (problem.empty()) problem = check_recording_rate(recording.info(), arguments.plan.run.sample_rate);
    if (const int status = report_input(problem, input.notes); status != 0) return status;

    // Every component the plan predicts, to list with its level and to keep
    // out of the noise floor.
    ProductFilter filter;
    filter.max_rows = arguments.max_rows;
    const ProductListing listing = list_products(arguments.plan, input.tones, filter);
    if (listing.problem != ComponentProblem::none)
        return report_error(census_problem_text(listing.problem, arguments, input));

    AnalysisSettings settings;
    settings.average.points = arguments.plan.points;
    settings.average.channel = arguments.channel;
    settings.average.skip_frames =
        arguments.skip_seconds ? static_cast<int64_t>(std::llround(*arguments.skip_seconds * recording.info().rate))
                               : static_cast<int64_t>(arguments.plan.points);
    for (const OccupiedBin& bin : listing.occupied) settings.occupied.push_back(bin.bin);
    settings.guard = arguments.plan.guard;
    const RecordingAnalysis analysis = analyze_recording(arguments.recording, settings);
    if (!analysis.error.empty()) return report_error(analysis.error);

    const AnalysisReport report = build_analysis_report(arguments.plan, input.tones, listing, analysis);
    print_out(analysis_report_text(arguments.format, input.title, arguments.plan, report, text_spelling()));
    if (!arguments.chart.empty()) {
        std::string cause;
        const std::string bytes = analysis_chart(arguments.chart, input.title, arguments.plan, report);
        if (!replace_file(arguments.chart, bytes, cause))
            return report_error(arguments.chart + ": cannot write: " + cause);
    }
    const std::string damage = damage_message(analysis.average);
    if (!damage.empty()) {
        report_error(damage);
        return damaged_status;
    }
    return 0;
}
