// The chart as one HTML page that needs nothing else: the SVG, which the
// mouse wheel zooms and a drag pans, then a table of the tones and a
// table of their hits, each sorting by the column whose heading is
// clicked.  Its script is inline and fetches nothing.
#pragma once

#include <string>

#include "plan/chart_data.h"

std::string chart_html(const ChartData& chart);
