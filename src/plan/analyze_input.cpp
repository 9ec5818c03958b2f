#include "plan/analyze_input.h"

#include <cstdlib>

#include "audio/recording.h"
#include "core/converter/run_options.h"
#include "core/planner/fft_bins.h"

AnalyzeRequest analyze_request_of(const PlanArguments& arguments, const PlanInput& input) {
    AnalyzeRequest request;
    request.plan = arguments.plan;
    request.tones = input.tones;
    request.recording = arguments.recording;
    request.channel = arguments.channel;
    request.skip_seconds = arguments.skip_seconds;
    request.end_seconds = arguments.end_seconds;
    request.max_periods = arguments.max_periods;
    request.clock = arguments.clock_as_recorded ? ClockMode::as_recorded : ClockMode::follow;
    request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    if (arguments.given.count("--max-rows"))
        request.max_rows = arguments.max_rows;
    else if (arguments.format == ReportFormat::text)
        request.max_rows = analyze_text_rows;
    if (!arguments.stimuli.empty()) request.stimulus.path = arguments.stimuli.front();
    request.reference_channel = arguments.reference_channel;
    for (size_t r = 0; r < arguments.more_recordings.size(); ++r) {
        Realization realization;
        realization.recording = arguments.more_recordings[r];
        if (!arguments.stimuli.empty()) realization.stimulus.path = arguments.stimuli[r + 1];
        request.realizations.push_back(std::move(realization));
    }
    return request;
}

std::string analysis_problem_text(const AnalysisReport& report, const PlanArguments& arguments,
                                  const PlanInput& input) {
    if (report.census != ComponentProblem::none) return census_problem_text(report.census, arguments, input);
    if (report.off_centre_tone) {
        const size_t tone = *report.off_centre_tone;
        // The tones of a plan's file begin on its line 2, one a line.
        return input.name + ": line " + std::to_string(tone + 2) + ": " +
               off_centre_text(tone, input.tones[tone], Spectrum(arguments.plan));
    }
    return report.error;
}

std::string swapped_files_text(const PlanArguments& arguments, const PlanInput& input) {
    if (!Recording::open(input.name).ok() || Recording::open(arguments.recording).ok()) return "";
    // The recording's word read as the plan would be: FILE, or FILE.daf.
    PlanArguments other = arguments;
    other.input = arguments.recording;
    const PlanInput plan = read_plan_input(other);
    if (!plan.error.empty()) return "";
    return input.name + " is a sound file and " + plan.name +
           " a plan: the recording comes first (analyze RECORDING FILE)";
}
