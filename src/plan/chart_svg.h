// The chart as SVG: frequency along x over the axis's range, components
// in bin along y, both on logarithmic scales (x linear on request), a stem
// per occupied bin (or per pixel column) coloured by its lowest order, the
// tones as labelled lines over their shaded guard bands.
//
// What the HTML page's script moves when it zooms and pans: the children
// of every group of class "zoom" (lines, rects and texts), whose x it maps
// from the axis drawn to the axis shown, and the group "x-axis", whose
// ticks it draws again; "x-axis" carries the axis drawn as data-scale
// ("log" or "linear"), data-low and data-high (Hz), data-left,
// data-right, data-top and data-bottom (the plot's edges) and
// data-bin-width (Hz).  What the script places by frequency carries it:
// data-hz on the stem of a bin, a tone's line and its label, data-from and
// data-to (Hz) on a guard band.
#pragma once

#include <string>
#include <vector>

#include "plan/chart_data.h"

// Colours that stay apart for colour-blind readers (Okabe and Ito's), one
// for each kind of stem, and the red of a tone that is hit.
constexpr const char* stem_colours[stem_kinds] = {
    "#0072B2",  // tones and harmonics: blue
    "#E69F00",  // IM order 2: orange
    "#009E73",  // IM order 3: bluish green
    "#CC79A7",  // IM order 4: reddish purple
    "#56B4E9",  // IM order 5 and up: sky blue
    "#D55E00",  // IM products of a .dad table, order unknown: vermillion
};
constexpr const char* clean_tone_colour = "#333333";
constexpr const char* hit_tone_colour = "#D00000";

// A tick of the frequency axis: where, and the place its label is written
// to (1 for whole hertz, 0.01 for hundredths).
struct FrequencyTick {
    double hz;
    double step;
};

// The ticks of an axis from low to high: on a logarithmic axis 1, 2 and 5
// times the powers of ten (only the powers over more than 16 ticks; a
// linear axis's when fewer than 4 fall in); on a linear one, every
// multiple of a step of 1, 2 or 5 times a power of ten that cuts the range
// into about eight.  The page's script draws the same ticks when it zooms.
std::vector<FrequencyTick> frequency_ticks(double low, double high, bool linear);

// "20 Hz", "1.5 kHz", "19.99 kHz": in the largest unit the value reaches,
// with the decimals the step needs, trailing zeros dropped.
std::string frequency_label(const FrequencyTick& tick);

// The SVG element alone (for an HTML page), or with the XML declaration
// for a file of its own.  The same data always gives the same bytes.
std::string chart_svg(const ChartData& chart, bool standalone);
