// tonebins-plan signal: the test signal of a tone set, written as a sound
// file, with its phases and a picture of one period if asked.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/signal_files.h"
#include "audio/test_signal.h"
#include "core/converter/run_options.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/run_files.h"
#include "plan/signal_report.h"
#include "plan/signal_request.h"
#include "platform/console.h"

namespace {

// On a terminal, one line that keeps being rewritten while the optimiser
// runs, and is wiped when it goes.
class Progress {
public:
    Progress() : shown_(is_terminal(stderr)) {}
    ~Progress() {
        if (written_) print_err("\r" + std::string(72, ' ') + "\r");
    }
    void show(const PhaseProgress& p) {
        char line[128];
        std::snprintf(line, sizeof line, "\roptimising phases: start %llu of %llu, best crest factor %.4f   ",
                      static_cast<unsigned long long>(p.starts_done),
                      static_cast<unsigned long long>(p.starts), p.best_crest_factor);
        print_err(line);
        flush_errors();
        written_ = true;
    }
    bool active() const { return shown_; }

private:
    bool shown_;
    bool written_ = false;
};

TestSignal made_with_progress(SignalRequest& request) {
    Progress progress;
    if (progress.active()) request.progress = [&](const PhaseProgress& p) { progress.show(p); };
    TestSignal signal = make_test_signal(request);
    request.progress = nullptr;
    return signal;
}

}  // namespace

namespace {

// --realizations M: M signals, each of its own seed, each written with its
// phases beside it; the summaries one after another, in JSON an array.
int run_realizations(const PlanArguments& arguments, const PlanInput& input, SignalRequest& request) {
    const uint64_t count = *arguments.signal.realizations;
    json reports = json::array();
    std::string text;
    std::vector<std::string> warnings;
    const RealizationSet set = realization_set(request, count);
    if (set.problem) return report_error(signal_problem_text(*set.problem, arguments, input));
    for (uint64_t k = 1; k <= count; ++k) {
        SignalRequest one = request;
        one.file->name = realization_name(arguments.output, k);
        const std::string phases_name = realization_phases_name(arguments.output, k);
        one.outputs = {phases_name};
        const TestSignal signal = make_realization(one, k, set);
        one.seed = realization_seed(request.seed, k);
        if (signal.problem) return report_error(signal_problem_text(*signal.problem, arguments, input));
        const std::string error = write_signal_files(
            one.file->name, signal.samples, signal.sound,
            {{phases_name, phases_csv(signal.tones.bins, signal.frequencies, signal.phases)}});
        if (!error.empty()) return report_error(error);
        const SignalFiles files{input.title, input.name, ""};
        if (arguments.format == ReportFormat::json)
            reports.push_back(signal_report_json(arguments.plan, one, signal, &files));
        else
            text += (k > 1 ? "\n" : "") + signal_report(arguments.format, arguments.plan, one, signal, files) +
                    "phases in " + phases_name + "\n";
        const std::string warning = signal_warning(signal);
        if (!warning.empty()) warnings.push_back(one.file->name + ": " + warning);
    }
    if (arguments.format == ReportFormat::json)
        print_out(dump(json{{"schema_version", signal_schema_version}, {"realizations", std::move(reports)}}));
    else
        print_out(text);
    for (const std::string& warning : warnings) print_err("tonebins-plan: warning: " + warning + "\n");
    return 0;
}

}  // namespace

int run_signal(PlanArguments& arguments) {
    const SignalArguments& o = arguments.signal;
    const std::string clash = output_clash(
        {{"the tone set", input_name(arguments.input)}, {"--amplitudes", o.amplitudes}, {"--phases-in", o.phases_in}},
        {{"-o", arguments.output}, {"--phases-out", o.phases_out}, {"--plot", o.plot}});
    if (!clash.empty()) return report_error(clash);
    const PlanInput input = read_plan_input(arguments, false);
    SignalRequestRead read = signal_request_of(arguments, input);
    if (const int status = report_input(read.error, input.notes); status != 0) return status;
    // TONEBINS_THREADS as tonebins reads it: the threads change no byte.
    read.request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    if (arguments.signal.realizations) return run_realizations(arguments, input, read.request);
    const TestSignal signal = made_with_progress(read.request);
    if (signal.problem) return report_error(signal_problem_text(*signal.problem, arguments, input));

    const SignalFiles files{input.title, input.name, arguments.signal.phases_in};
    std::vector<TextFile> texts;
    if (!arguments.signal.phases_out.empty())
        texts.push_back({arguments.signal.phases_out, phases_csv(signal.tones.bins, signal.frequencies, signal.phases)});
    if (!arguments.signal.plot.empty()) texts.push_back({arguments.signal.plot, signal_plot(read.request, signal, files)});
    const std::string error = write_signal_files(arguments.output, signal.samples, signal.sound, texts);
    if (!error.empty()) return report_error(error);

    print_out(signal_report(arguments.format, arguments.plan, read.request, signal, files));
    const std::string warning = signal_warning(signal);
    if (!warning.empty()) print_err("tonebins-plan: warning: " + warning + "\n");
    return 0;
}
