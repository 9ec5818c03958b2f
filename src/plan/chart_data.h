// What a chart shows: the occupied bins with their counts, the kind of
// component that colours each and the expressions that land there, the
// stems they are drawn as along the frequency axis, and the tones with
// their guard and hits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/planner/plan_settings.h"
#include "core/planner/tone_check.h"

// How many expressions a bin's hover text names.
constexpr size_t expressions_shown = 10;

// What colours a stem: the lowest order among the components it stands
// for, the tones and harmonics counting as the lowest of all.  A .dad
// table says only whether a bin holds IM products, not their orders:
// those are products_of_unknown_order.  The order of the values is the
// order of precedence.
enum class StemKind { harmonics, order2, order3, order4, order5_up, products_of_unknown_order };
constexpr int stem_kinds = 6;

// The kind of a bin of a tone set: harmonics when it holds any, else the
// IM products' lowest order.
StemKind kind_of_bin(int64_t harmonics, uint32_t lowest_order);

// Where the plot lies in the picture, in SVG units (one a pixel at the
// picture's own size).
struct ChartGeometry {
    int width = 1200;
    int height = 660;
    double left = 90;
    double right = 950;
    double top = 130;
    double bottom = 580;
};

// The range of frequencies a chart shows, and where each falls along the
// plot's width: logarithmic, or linear.
class FrequencyAxis {
public:
    FrequencyAxis() = default;
    // low below high; low above 0 unless linear.
    FrequencyAxis(double low, double high, bool linear, const ChartGeometry& geometry);

    double low() const { return low_; }
    double high() const { return high_; }
    bool linear() const { return linear_; }

    // Whether hz lies in the range, its ends included.
    bool shows(double hz) const { return hz >= low_ && hz <= high_; }

    // The x of hz; a frequency outside the range lies beyond the plot's
    // edge, at most a plot's width beyond (0 Hz and below, on a
    // logarithmic axis, a plot's width to the left).
    double x(double hz) const;

    // The plot's pixel columns, and the one that x(hz) falls in, for hz
    // in the range: 0 at the left edge, columns() - 1 at the right.
    int columns() const;
    int column(double hz) const;

private:
    double low_ = 1, high_ = 2;
    bool linear_ = false;
    double left_ = 0, right_ = 1;
};

// What the command line asks of a chart's axis.
struct ChartView {
    bool linear = false;
    std::optional<double> from_hz;  // the axis's ends; by default, bin 1 (0 Hz when
    std::optional<double> to_hz;    // linear) to the Nyquist frequency
};

// A row of a .dad table.
struct ChartBin {
    int bin;
    int64_t harmonics;  // fundamentals and harmonics, the tones included
    int64_t products;   // IM products
    StemKind kind = StemKind::harmonics;
};

// One stem of the chart.  Where the plot has a pixel column for each
// occupied bin in range, a stem is a bin; where more bins are occupied
// than there are columns, a stem is a pixel column, standing for every
// occupied bin in it: the height of its fullest, the kind of its lowest.
struct ChartStem {
    int first_bin;      // the occupied bins it stands for, first to last
    int last_bin;
    int64_t bins;       // how many: 1 for a bin
    int64_t largest;    // components in the fullest of them
    int64_t harmonics;  // summed over them
    int64_t products;
    StemKind kind;
    bool column;        // drawn for a pixel column, not for a bin
    std::vector<std::string> expressions;  // a bin's, when it stands alone
};

struct ChartTone {
    int index;  // in the .daf: F1 is 0
    long double frequency;
    int bin;
    bool on_centre;         // the tone sits exactly on its bin's centre
    double nearest_centre;  // the bin centre nearest to it
    std::vector<Hit> hits;  // the first default_hits_shown
    int64_t hit_count;      // every hit
};

struct ChartData {
    std::string title;     // the header of the file
    std::string subtitle;  // the settings
    long double bin_width = 0;
    uint32_t points = default_points;
    uint32_t guard = 0;
    FrequencyAxis axis;
    // The bins of 1 to N/2 - 1 that hold anything and lie in the axis's
    // range: how many, and for a .dad table the rows themselves, ascending.
    int64_t occupied_bins = 0;
    std::vector<ChartBin> bins;
    std::vector<ChartStem> stems;  // what is drawn of them, ascending
    bool by_column = false;        // more occupied bins than pixel columns: a stem a column
    std::vector<ChartTone> tones;  // every tone that has a bin; those in range are drawn
    std::vector<std::string> notes;  // tones left out, and why
    ComponentProblem problem = ComponentProblem::none;  // then no component is drawn
};

// The axis of a chart at this bin width and FFT length, as the view asks:
// empty error, or why it cannot be drawn ("--from 30000 lies at or above
// the end of the axis, 24000 Hz"; a bin width that is no normal double,
// from an absurd rate).
FrequencyAxis chart_axis(const ChartView& view, long double bin_width, uint32_t points,
                         std::string& error);

// The chart of a tone set: every component counted as tonebins /F counts
// it (with three_tone, the three-tone products among the IM products), and
// each tone's hits as check reports them, along the axis.  Tones that are
// not finite or lie beyond the spectrum are not drawn; a note says so.
ChartData chart_of_tones(const PlanSettings& plan, const std::string& header,
                         const std::vector<long double>& tones, const FrequencyAxis& axis);

// The chart of a .dad table: its header and rows, each row's bin found
// from the rate in plan, and those in the axis's range drawn (with no
// axis, the whole spectrum on a logarithmic one).  Gives an empty error,
// or why: "line N: ...", or an empty text.
ChartData chart_of_table(const PlanSettings& plan, const std::string& text, std::string& error,
                         const std::optional<FrequencyAxis>& axis = std::nullopt);
