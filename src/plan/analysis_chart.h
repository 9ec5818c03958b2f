// analyze's chart: the measured spectrum of the first channel, in dB over
// frequency, with the tones, the plan's components and the unexpected
// spurs marked.
#pragma once

#include <string>

#include "audio/plan_analysis.h"
#include "core/planner/plan_settings.h"

// SVG, or an HTML page when output ends in .html.
std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report);
