// What analyze reports: each tone's level and phase, every planned
// component's level, the levels by order, the noise floor and the spurs
// the plan did not predict; as text, JSON or CSV, and drawn.
//
// Levels are in dBFS in the sine-peak convention (a sine of peak amplitude
// A, full scale 1.0, reads 20 log10 A); dBc is relative to the mean power
// of the tones.  A component in a tone's bin has no level of its own (the
// tone dominates it); several components in one bin share its level, the
// sum of what they made.  Each order's total is the power of the bins
// whose lowest component has that order, tones' bins aside, over the
// total power of the tones.
#pragma once

#include <string>
#include <vector>

#include "audio/recording_analysis.h"
#include "core/planner/product_listing.h"
#include "plan/arguments.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"

struct MeasuredTone {
    int index;
    int64_t bin;
    double frequency_hz;
    double level_dbfs;
    double phase_radians;
};

struct MeasuredComponent {
    PlanComponent component;
    double level_dbfs;   // NaN when it shares a tone's bin
    double level_dbc;
    bool shares_tone;
    bool at_dc;
    int64_t sharing;     // the other components in its bin
};

struct OrderLevel {
    uint32_t order;
    double level_db;     // its power over the tones' total, in dB
    int64_t bins;
};

struct ChannelReport {
    int channel;
    const MeasuredSpectrum* spectrum;
    std::vector<MeasuredTone> tones;
    std::vector<MeasuredComponent> components;
    std::vector<OrderLevel> orders;
    NoiseFloor noise;
    SpurSearch spurs;
    double mean_tone_dbfs;
    double expected_false_alarms;  // of the spur search, on noise alone
};

struct AnalysisReport {
    RecordingInfo recording;
    int64_t periods;
    int64_t skip_frames;
    int64_t tail_frames;
    std::string damage;  // the warning for a damaged recording, or empty
    int64_t components_left_out;
    std::vector<ChannelReport> channels;
};

// analysis must outlive the report: its spectra are read, not copied.
AnalysisReport build_analysis_report(const PlanSettings& plan, const std::vector<long double>& tones,
                                     const ProductListing& listing, const RecordingAnalysis& analysis,
                                     double false_alarm = 1e-4);

// The report as a JSON document, which analysis_report_text prints with
// dump(): one channel's fields at the top, several in "channels".
json analysis_report_json(const std::string& title, const PlanSettings& plan, const AnalysisReport& report);

std::string analysis_report_text(ReportFormat format, const std::string& title, const PlanSettings& plan,
                                 const AnalysisReport& report, Spelling spelling);

// The measured spectrum of the first channel, in dB over frequency, with
// the tones and components marked: SVG, or an HTML page when output ends
// in .html.
std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report);
