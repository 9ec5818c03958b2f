// What signal says of its run: the summary as text or JSON, and the
// picture of one period.  The JSON is in the reports' vocabulary
// (plan/report_parts.h): title, settings, and tones as objects, each with
// its level and phase.
#pragma once

#include <string>

#include "audio/test_signal.h"
#include "core/planner/plan_settings.h"
#include "plan/arguments.h"
#include "plan/report_parts.h"

// signal's schema: 2 since title, settings and a tones array took the
// place of header, rate_hz, points, bin_width_hz and the count of tones.
constexpr int signal_schema_version = 2;

// What the command read beside the request, for its summary; the Python
// module reads and writes no file.
struct SignalFiles {
    std::string title;      // the .daf's, without its record
    std::string input;      // the .daf read
    std::string phases_in;  // the phases file read, or ""
};

// The document of a signal made for plan: with files and the request's
// sound file, the command's; with files alone, the Python module's, which
// of the files' fields gives the title alone; without, neither.  Each tone is {name, index,
// frequency_hz, bin, level_db (below the loudest tone), level_dbfs (in the
// sine-peak convention), phase_degrees (the phase of its cosine at the
// first sample, from -180 to 180, as analyze reads it back)}.
json signal_report_json(const PlanSettings& plan, const SignalRequest& request, const TestSignal& signal,
                        const SignalFiles* files);

// The summary the command prints, of the signal it wrote as
// request.file asks.
std::string signal_report(ReportFormat format, const PlanSettings& plan, const SignalRequest& request,
                          const TestSignal& signal, const SignalFiles& files);

// One period of the signal as an SVG picture, titled with files.title.
std::string signal_plot(const SignalRequest& request, const TestSignal& signal, const SignalFiles& files);

// What the user should hear of a signal that was written all the same: ""
// or its true peak above full scale, where a converter may clip.
std::string signal_warning(const TestSignal& signal);
