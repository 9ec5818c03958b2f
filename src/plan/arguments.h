// The command line of tonebins-plan: subcommands, options and their checks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/planner/plan_limits.h"
#include "core/planner/plan_record.h"
#include "core/planner/plan_settings.h"

enum class PlanCommand { check, search, chart, products, analyze, signal };
enum class ReportFormat { text, json, csv };

// signal's options of its own.  The tone set is the input, the sound file
// the output and the seed the seed of PlanArguments; the rate and the FFT
// length are the plan's, which a file's record may give.
struct SignalArguments {
    std::string phases = "optimized";   // optimized, schroeder, random or zero
    std::optional<uint64_t> effort;     // the optimiser's starts
    std::optional<double> time_limit;   // seconds, for the optimiser
    std::string amplitudes;             // a file of levels in dB, one per tone
    std::optional<double> ratio;        // two tones: the lower's amplitude over the higher's
    std::optional<uint64_t> realizations;  // signals differing in their random phases alone
    double level = -1;                  // dBFS, the sample peak; at most 0
    std::optional<double> seconds;      // rounded up to whole periods; default 10
    std::optional<uint64_t> periods;    // in place of seconds
    int channels = 1;                   // 1 or 2, both alike
    double fade = 0;                    // ms at each end
    std::string bits = "24";            // 16, 24 or 32f
    std::string dither = "tpdf";        // tpdf or none
    std::string phases_out;             // FILE.csv to write the phases to
    std::string phases_in;              // FILE.csv to take the phases from
    std::string plot;                   // FILE.svg of one period
};

// The plan every command starts from, before its options and a file's
// record: the library's, but with the products of all tones, as a device
// makes them (the library's own default is the pairs tonebins counts).
inline PlanSettings command_plan() {
    PlanSettings plan;
    plan.mixing = Mixing::all;
    return plan;
}

// Everything a run of tonebins-plan needs, checked: values in range, the
// band inside the spectrum.  Each default is the library's where the
// library has one.
struct PlanArguments {
    PlanCommand command = PlanCommand::check;
    PlanSettings plan = command_plan();
    ReportFormat format = ReportFormat::text;
    // The long names of the options given on the command line ("--rate"):
    // they win over a file's settings record.
    std::set<std::string> given;
    std::string input;  // check, products, signal: the .daf; chart: the .daf or .dad to draw
    std::string output;  // search: the .daf to write, if any; chart: the .svg or .html; signal: the sound file
    // search:
    int tones = 31;
    double low = 20;
    double high = 20000;
    std::string targets;  // a .daf of targets, in place of the band
    std::optional<double> max_deviation;
    uint64_t seed = search_default_seed;
    double time_limit = search_default_time_limit;
    bool odd_bins = false;   // tones on odd bins only
    bool keep_best = false;  // write the best set even when it misses the bounds
    bool unordered = false;  // tones may leave their targets' order and span
    // check:
    size_t hits_shown = default_hits_shown;  // hits listed for each tone
    std::string centred;        // write the set moved to its nearest bin centres
    // products:
    std::optional<uint32_t> only_order;
    std::optional<uint32_t> max_order;
    std::optional<double> from_hz;  // also chart's range
    std::optional<double> to_hz;
    std::optional<int> near_tone;   // 0-based
    size_t max_rows = default_max_rows;
    // chart:
    bool linear = false;
    // analyze:
    std::string recording;
    // Further recordings of the same plan, other realisations of its
    // phases, and the stimulus of each recording (signal's files), in
    // the recordings' order.
    std::vector<std::string> more_recordings;
    std::vector<std::string> stimuli;
    int reference_channel = 0;     // 1-based; 0 none
    int channel = 1;               // 1-based; 0 for every channel in turn
    std::optional<double> skip_seconds;  // default one period
    std::optional<double> end_seconds;
    std::optional<int64_t> max_periods;
    bool clock_as_recorded = false;  // --clock as-recorded
    std::string chart;             // the measured spectrum as OUT.svg or OUT.html
    // signal:
    SignalArguments signal;
};

// The outcome of parsing: the run to make, or a text to show and the
// status to end with (help and version: standard output and 0; bad usage:
// a message for standard error and 2).
struct ParsedArguments {
    std::optional<PlanArguments> arguments;
    std::string help;
    std::string error;
    int status = 0;
};

// Parses argv; prints nothing and never ends the process.  An unknown
// option or command is named with the nearest known one.
ParsedArguments parse_arguments(int argc, const char* const* argv);

// The settings of a file's record taken into the run, each where the
// command line gave none; gives a note for each setting the command line
// gave that differs from the record's ("--points 16384 differs from the
// file's 262144").
std::vector<std::string> take_record(PlanArguments& arguments, const PlanRecord& record);

// What is wrong with the settings once the record is in: an IM order
// beyond what the mixing, or the search, takes (plan_limits.h).  Empty
// when nothing is.
std::string settings_problem(const PlanArguments& arguments);
