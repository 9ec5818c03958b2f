// The chart as SVG: frequency along x, components in bin along y, both on
// logarithmic scales (x linear on request), a stem per occupied bin in two
// colours, the tones as labelled lines over their shaded guard bands.
#pragma once

#include <string>

#include "plan/chart_data.h"

// Colours that stay apart for colour-blind readers (Okabe and Ito's), and
// the red of a tone that is hit.
constexpr const char* harmonic_colour = "#0072B2";
constexpr const char* product_colour = "#E69F00";
constexpr const char* clean_tone_colour = "#333333";
constexpr const char* hit_tone_colour = "#D00000";

struct ChartGeometry {
    int width = 1200;
    int height = 660;
    double left = 90;
    double right = 950;
    double top = 130;
    double bottom = 580;
};

// The SVG element alone (for an HTML page), or with the XML declaration
// for a file of its own.  The same data always gives the same bytes.
std::string chart_svg(const ChartData& chart, bool linear, bool standalone);
