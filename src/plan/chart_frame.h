// What every chart of tonebins-plan over frequency draws alike, so that
// the plan's chart and the analysis's read the same and zoom the same: the
// picture and its two title lines, the frequency axis along the plot
// (ticks of 1, 2 and 5 times the powers of ten, labelled in Hz and kHz), a
// vertical axis of labelled ticks, the groups the HTML page's script zooms
// and pans, labels in rows above the plot, the legend beside the plot and
// notes below it; and the palette.  Coordinates are printed in the C
// locale (svg_numbers.h), so the same data gives the same bytes.
//
// What the HTML page's script moves when it zooms and pans
// (chart_html.h): the children of every group of class "zoom" (lines,
// rects, texts, circles and polylines), whose x it maps from the axis
// drawn to the axis shown, and the group "x-axis", whose ticks it draws
// again; "x-axis" carries the axis drawn as data-scale ("log" or
// "linear"), data-low and data-high (Hz), data-left, data-right, data-top
// and data-bottom (the plot's edges) and data-bin-width (Hz).  What the
// script places by frequency carries it: data-hz on a line, a text or a
// circle, data-from and data-to (Hz) on a rect.  Anything else in a zoom
// group (a pixel column's stem, a polyline's points) is stretched with
// the axis.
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

// 1, 2 and 5 times the powers of ten from low to high (low above 0), each
// with its power as the place of its label.
std::vector<FrequencyTick> steps_of_125(double low, double high);

// The ticks of an axis from low to high: on a logarithmic axis 1, 2 and 5
// times the powers of ten (only the powers over more than 16 ticks; a
// linear axis's when fewer than 4 fall in); on a linear one, every
// multiple of a step of 1, 2 or 5 times a power of ten that cuts the range
// into about eight.  The page's script draws the same ticks when it zooms.
std::vector<FrequencyTick> frequency_ticks(double low, double high, bool linear);

// "20 Hz", "1.5 kHz", "19.99 kHz": in the largest unit the value reaches,
// with the decimals the step needs, trailing zeros dropped.
std::string frequency_label(const FrequencyTick& tick);

// A number that the page's script reads back: enough digits for any
// double.
std::string exact_number(long double value);

// A tick of the vertical axis: its height in the picture and its label.
struct VerticalTick {
    double y;
    std::string label;
};

// One chart being drawn, element by element, in the order the picture
// stacks them.
class ChartFrame {
public:
    // notes: how many lines of notes go below the plot, each adding to
    // the picture's height.
    ChartFrame(const ChartGeometry& geometry, const FrequencyAxis& axis, long double bin_width, size_t notes);

    const ChartGeometry& geometry() const { return geometry_; }
    const FrequencyAxis& axis() const { return axis_; }
    double x(double hz) const { return axis_.x(hz); }
    int height() const;

    // The XML declaration when standalone (not for an HTML page), the svg
    // element's start, the clip paths and the white ground.
    void begin(bool standalone);
    // The bold title and the grey line under it.
    void titles(const std::string& title, const std::string& subtitle);
    // The frequency axis with its grid, labelled ticks and words, the
    // vertical axis with its ticks (each a grid line across the plot) and
    // words, and the plot's lower and left edges.
    void axes(const std::vector<VerticalTick>& ticks, const std::string& vertical_words);
    // A group that the page's script zooms: clipped to the plot, or to
    // the band above it for labels.
    void begin_zoom(bool labels = false);
    void end_group();

    void text(double at_x, double at_y, const std::string& words, const std::string& attributes);
    void line(double x1, double y1, double x2, double y2, const std::string& attributes,
              const std::string& title = "");
    void circle(double cx, double cy, double r, const std::string& attributes, const std::string& title = "");
    // A label above the plot, centred on at, in the row'th of four rows
    // so that neighbours do not overlap, placed by the script at hz; for
    // a group begun with begin_zoom(true).
    std::string label_above(size_t row, double at, const std::string& words, const char* colour,
                            long double hz) const;
    // Anything else, as it is.
    void raw(const std::string& svg) { out_ += svg; }

    // The legend, beside the plot on its right, one row an entry from the
    // top down: a grey caption of one or more lines; a line of a colour
    // and a width; a shaded band; a dot, filled or ringed.
    void legend_caption(const std::vector<std::string>& lines);
    void legend_line(const char* colour, const char* width, const std::string& words);
    void legend_band(const std::string& words);
    void legend_dot(const std::string& attributes, const std::string& words);

    // Lines below the plot, as many as the frame was made for.
    void notes(const std::vector<std::string>& lines);

    // The picture, the svg element closed.
    std::string finish();

private:
    ChartGeometry geometry_;
    FrequencyAxis axis_;
    long double bin_width_;
    size_t notes_;
    double legend_row_;
    std::string out_;
};
