// analyze's chart: the measured spectrum of one channel, in dB over
// frequency, with the tones, the plan's components and the unexpected
// spurs marked, and the noise drawn as lines: the floor of the free bins,
// and the noise the periods leave in the average; with a response, a
// second panel under it, the gain at each tone.  As a page, the tables of
// the tones (with the response), the orders, the figures and the spurs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/plan_analysis.h"
#include "core/planner/plan_settings.h"

// SVG, or an HTML page when output ends in .html, of the report's channel
// at place (0 for the first).
std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report, size_t place = 0);

// The files the charts of a report go to: output itself for one channel;
// for several, one a channel, its number before the ending
// (OUT-ch1.svg, OUT-ch2.svg).
std::vector<std::string> analysis_chart_names(const std::string& output, const AnalysisReport& report);
