// The chart as one HTML page that needs nothing else: the SVG, which the
// mouse wheel zooms and a drag pans, then a table of the tones and a
// table of their hits, each sorting by the column whose heading is
// clicked.  Its script is inline and fetches nothing.
#pragma once

#include <string>

#include "plan/chart_data.h"

std::string chart_html(const ChartData& chart);

// The page of any chart drawn in the shared frame (chart_frame.h): the
// title, the svg element (without its XML declaration), then tables (of
// class "sortable" to sort, cells' data-key their sort keys) and the
// scripts that zoom, pan and sort.
std::string chart_page(const std::string& title, const std::string& svg, const std::string& tables);
