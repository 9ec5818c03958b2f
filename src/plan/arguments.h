// The command line of tonebins-plan: subcommands, options and their checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/plan_settings.h"

enum class PlanCommand { check, search, chart };
enum class ReportFormat { text, json, csv };

// Everything a run of tonebins-plan needs, checked: values in range, the
// band inside the spectrum.
struct PlanArguments {
    PlanCommand command = PlanCommand::check;
    PlanSettings plan;
    ReportFormat format = ReportFormat::text;
    std::string format_name = "text";
    std::string mixing_name = "pairs";  // becomes "all" once search counts all mixing
    std::string input;  // check: the .daf to check; chart: the .daf or .dad to draw
    // search:
    int tones = 31;
    double low = 20;
    double high = 20000;
    std::string targets;  // a .daf of targets, in place of the band
    std::optional<double> max_deviation;
    uint64_t seed = 1;
    double time_limit = 10;
    std::string output;  // search: the .daf to write, if any; chart: the .svg or .html
    bool odd_bins = false;   // tones on odd bins only
    bool keep_best = false;  // write the best set even when it misses the bounds
    bool unordered = false;  // tones may leave their targets' order and span
    // chart:
    bool linear = false;
};

// The outcome of parsing: the run to make, or a text to show and the
// status to end with (help: standard output and 0; bad usage: a message
// for standard error and 2).
struct ParsedArguments {
    std::optional<PlanArguments> arguments;
    std::string help;
    std::string error;
    int status = 0;
};

// Parses argv; prints nothing and never ends the process.
ParsedArguments parse_arguments(int argc, const char* const* argv);

// The highest IM order that search takes: it forms every product of each
// bin it tries.
constexpr uint16_t search_im_order_max = 20;
constexpr uint32_t guard_max = 100;

// Whether a file name ends so: how a chart's input and output say their kind.
bool ends_with(const std::string& text, const std::string& ending);
