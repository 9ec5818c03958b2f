// What analyze reports (audio/plan_analysis.h): as text, JSON or CSV.
#pragma once

#include <string>
#include <vector>

#include "audio/plan_analysis.h"
#include "plan/arguments.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"

// The report as a JSON document, which analysis_report_text prints with
// dump(): one channel's fields at the top, several in "channels".
json analysis_report_json(const std::string& title, const PlanSettings& plan, const AnalysisReport& report);

std::string analysis_report_text(ReportFormat format, const std::string& title, const PlanSettings& plan,
                                 const AnalysisReport& report, Spelling spelling);
