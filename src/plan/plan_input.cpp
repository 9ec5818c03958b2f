#include "plan/plan_input.h"

#include <cmath>

#include "core/converter/general_format.h"
#include "core/converter/number_scan.h"
#include "core/planner/fft_bins.h"
#include "plan/expressions.h"
#include "plan/tone_files.h"

namespace {

// "'1k'", with the line's bytes as they are.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

void note_lines(PlanInput& input, const ToneFile& file) {
    for (const LineNote& note : file.line_notes) {
        const size_t tone = static_cast<size_t>(note.line - 2);
        const std::string where = input.name + ": line " + std::to_string(note.line) + ": ";
        if (note.kind == LineNote::no_number)
            input.notes.push_back(where + quoted(note.text) + " holds no number, so " + tone_name(tone) +
                                  " repeats the line before: " + hz_text(file.tones[tone]));
        else if (note.kind == LineNote::cut_by_nul)
            input.notes.push_back(where + "a NUL byte ends the line's text after " + quoted(note.text) +
                                  "; the rest of the line is not read");
        else if (note.kind == LineNote::list_ended_by_nul)
            input.notes.push_back(where + "begins with a NUL byte, which ends the tones: no line from here on is read");
        else
            input.notes.push_back(where + quoted(note.text) + " reads as " + hz_text(file.tones[tone]) +
                                  "; the rest, " + quoted(note.rest) + ", is not read");
    }
    // A title that reads as a number is likely a tone written where the
    // title belongs.
    if (scanned_length(file.header.c_str()) > 0)
        input.notes.push_back(input.name + ": line 1, " + quoted(file.header) +
                              ", is the title, not a tone: the tones begin on line 2");
}

// The first tone that cannot be planned, as a message; "" when all can.
std::string tone_problem(const PlanInput& input, const Spectrum& spectrum) {
    if (const std::string problem = unplannable_tones_text(input); !problem.empty()) return problem;
    for (size_t i = 0; i < input.tones.size(); ++i) {
        const std::string problem = tone_problem_text(i, input.tones[i], spectrum);
        if (!problem.empty()) return input.name + ": line " + std::to_string(i + 2) + ": " + problem;
    }
    return "";
}

}  // namespace

std::string tone_problem_text(size_t index, long double tone, const Spectrum& spectrum) {
    const std::string name = tone_name(index) + " ";
    const int64_t bin = spectrum.bin_of(tone);
    if (!std::isfinite(tone)) return name + "is not a finite frequency (" + hz_text(tone) + ")";
    if (tone < 0) return negative_tone_text(index, tone);
    if (bin == no_bin)
        return name + "at " + hz_text(tone) + " lies beyond the last bin, " + std::to_string(spectrum.last_bin()) +
               " at " + hz_text(spectrum.last_bin() * spectrum.bin_width());
    if (bin == 0)
        return name + "at " + hz_text(tone) + " lies in bin 0, below half a bin (" +
               hz_text(spectrum.bin_width() / 2) + "): that is DC, not a tone";
    return "";
}

std::string unplannable_tones_text(const PlanInput& input) {
    if (input.tones.empty()) return input.name + ": " + no_tones_text;
    for (size_t i = 0; i < input.tones.size(); ++i)
        if (input.tones[i] < 0)
            return input.name + ": line " + std::to_string(i + 2) + ": " + negative_tone_text(i, input.tones[i]);
    return "";
}

std::string off_centre_text(size_t index, long double tone, const Spectrum& spectrum) {
    if (spectrum.centre_bin(tone) != no_bin) return "";
    return tone_name(index) + " at " + hz_text(tone) + " is off its bin centre (the nearest is " +
           exact_decimal(spectrum.centre(spectrum.bin_of(tone))) +
           " Hz): a signal of these tones does not repeat every " + std::to_string(spectrum.points) + " samples";
}

PlanInput read_plan_input(PlanArguments& arguments, bool tones_checked) {
    PlanInput input;
    input.name = input_name(arguments.input);
    const ToneFile file = read_daf_file(input.name);
    if (!file.error.empty()) {
        input.error = file.error;
        return input;
    }
    const RecordReading reading = read_plan_record(file.title_line);
    if (!reading.error.empty()) {
        input.error = input.name + ": line 1: the settings record: " + reading.error;
        return input;
    }
    // The title as tonebins copies it, up to a NUL.
    input.title = reading.title.substr(0, reading.title.find('\0'));
    input.tones = file.tones;
    for (const std::string& note : take_record(arguments, reading.record))
        input.notes.push_back(input.name + ": " + note);
    note_lines(input, file);
    const std::string settings = settings_problem(arguments);
    if (!settings.empty()) {
        input.error = settings;
        return input;
    }
    if (tones_checked) input.error = tone_problem(input, Spectrum(arguments.plan));
    return input;
}

std::string census_problem_text(ComponentProblem problem, const PlanArguments& a, const PlanInput& input) {
    const std::string count = format_general(product_count(a.plan, input.tones.size()), 0, 3);
    const std::string what = count + " IM products of " + std::to_string(input.tones.size()) +
                             " tones to order " + std::to_string(a.plan.run.im_order);
    switch (problem) {
        case ComponentProblem::too_many:
            return input.name + ": " + what + " are too many to form one by one (at most " +
                   format_general(visit_budget, 0, 3) + "): lower --im" +
                   (a.plan.fold ? ", or leave out --fold" : "");
        case ComponentProblem::off_centre:
            return input.name + ": " + what +
                   " are too many to form one by one, and tones off their bin centres cannot be "
                   "counted in whole bins: move them to their centres (check --centred), or lower --im";
        case ComponentProblem::too_large:
            return input.name + ": counting the " + what + " in whole bins at " +
                   std::to_string(a.plan.points) + " points would take more than " +
                   format_general(whole_bins_memory_max / (1024 * 1024), 0, 6) +
                   " MB: lower --points or --im";
        case ComponentProblem::none:
            break;
    }
    return "";
}

SearchRequest search_request_of(const PlanArguments& a) {
    SearchRequest request;
    request.plan = a.plan;
    request.max_deviation = a.max_deviation;
    request.seed = a.seed;
    request.time_limit = a.time_limit;
    request.odd_bins = a.odd_bins;
    request.keep_best = a.keep_best;
    request.unordered = a.unordered;
    return request;
}
