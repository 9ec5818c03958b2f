// The reports of tonebins-plan, as aligned text, JSON or CSV.
#pragma once

#include <string>

#include "core/plan_settings.h"
#include "core/tone_check.h"
#include "core/tone_search.h"
#include "plan/arguments.h"

// The settings in one line: "rate 48000 Hz, bin width 2.9296875 Hz,
// harmonics 2 to 5, IM order 3, guard 0 bins".
std::string describe_settings(const PlanSettings& plan);

// check: for each tone its bin and every component that hits it, then a
// summary.  header is the .daf's, without its line end.
std::string check_report(ReportFormat format, const std::string& header, const PlanSettings& plan,
                         const CheckReport& report);

// search: the set, each tone's target, deviation and bin, whether it is
// clean and how good; and the hits when it is not clean.
std::string search_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                          const SearchResult& result, double time_limit);
