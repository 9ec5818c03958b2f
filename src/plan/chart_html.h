// The chart as one HTML page that needs nothing else: the SVG, then a
// table of the hits that sorts by the column whose heading is clicked.
#pragma once

#include <string>

#include "plan/chart_data.h"

std::string chart_html(const ChartData& chart, bool linear);
