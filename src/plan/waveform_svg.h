// One period of a signal's waveform as a small SVG picture: the samples
// against time, full scale at the top and bottom, the sample peak marked.
#pragma once

#include <string>
#include <vector>

struct WaveformPicture {
    std::string title;     // the first line, in bold
    std::string subtitle;  // the second line
    double rate = 48000;   // Hz, for the time axis
    int width = 1200;
    int height = 420;
};

// period: one period, 1.0 being full scale.  Where the period has more
// samples than the plot has columns, each column shows the least and the
// largest sample that falls into it, so no peak is lost; otherwise the
// samples are joined by straight lines.  Numbers are printed with two
// decimals in the C locale and the texts escaped for XML: the same data
// always gives the same bytes.
std::string waveform_svg(const std::vector<double>& period, const WaveformPicture& picture);
