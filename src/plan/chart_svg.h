// The chart as SVG: frequency along x over the axis's range, components
// in bin along y, both on logarithmic scales (x linear on request), a stem
// per occupied bin (or per pixel column) coloured by its lowest order, the
// tones as labelled lines over their shaded guard bands.  Drawn in the
// frame every chart shares (chart_frame.h), which the HTML page zooms and
// pans.
#pragma once

#include <string>

#include "plan/chart_data.h"
#include "plan/chart_frame.h"

// The SVG element alone (for an HTML page), or with the XML declaration
// for a file of its own.  The same data always gives the same bytes.
std::string chart_svg(const ChartData& chart, bool standalone);
