// What a chart shows: the occupied bins with their counts and the
// expressions that land there, the tones with their guard and hits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/plan_settings.h"
#include "core/tone_check.h"

// How many expressions a bin's hover text names.
constexpr size_t expressions_shown = 10;

struct ChartBin {
    int bin;
    int64_t harmonics;  // fundamentals and harmonics, the tones included
    int64_t products;   // IM products, three-tone products included
    std::vector<std::string> expressions;  // the first expressions_shown that land here
};

struct ChartTone {
    int index;  // in the .daf: F1 is 0
    long double frequency;
    int bin;
    std::vector<Hit> hits;
};

struct ChartData {
    std::string title;     // the header of the file
    std::string subtitle;  // the settings
    long double bin_width = 0;
    uint32_t guard = 0;
    std::vector<ChartBin> bins;  // bins 1 to 8191 that hold anything, ascending
    std::vector<ChartTone> tones;
    std::vector<std::string> notes;  // tones left out, and why
    ComponentProblem problem = ComponentProblem::none;  // then no component is drawn
};

// The chart of a tone set: every component counted as tonebins /F counts
// it (with three_tone, the three-tone products among the IM products), and
// each tone's hits as check reports them.  Tones that are not finite or
// lie beyond the spectrum are not drawn; a note says so.
ChartData chart_of_tones(const PlanSettings& plan, const std::string& header,
                         const std::vector<long double>& tones);

// The chart of a .dad table: its header and rows, each row's bin found
// from the rate in plan.  Gives an empty error, or "line N: why".
ChartData chart_of_table(const PlanSettings& plan, const std::string& text, std::string& error);
