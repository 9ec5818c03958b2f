// What analyze reports (audio/plan_analysis.h): as text, JSON or CSV.
//
// Text leads with the answer: each channel's summary (the tones' range,
// the orders with what they hold, the noise, the spurs, the response, the
// standard figures, the realisations), then the tables of the orders, the
// figures and the tones, then the components listed, then the spurs and
// the best linear approximation.  JSON is written as it is made
// (json_writer.h), one channel's fields at the top, several in
// "channels"; CSV gives the summary as rows of their own kinds (order,
// noise, figure, response, realisations) before the tones, components and
// spurs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/plan_analysis.h"
#include "plan/arguments.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"

// The report as JSON text, which the Python module parses into its dict.
std::string analysis_json_text(const std::string& title, const PlanSettings& plan, const AnalysisReport& report);

// The report in the format, handed to sink in pieces as it is written.
// max_rows: what --max-rows asked, for the text's words.
void write_analysis_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report, Spelling spelling, std::optional<size_t> max_rows,
                           const std::function<void(std::string_view)>& sink);

// The same, whole.
std::string analysis_report_text(ReportFormat format, const std::string& title, const PlanSettings& plan,
                                 const AnalysisReport& report, Spelling spelling,
                                 std::optional<size_t> max_rows = std::nullopt);
