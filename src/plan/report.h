// The reports of tonebins-plan, as aligned text, JSON or CSV.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/planner/plan_settings.h"
#include "core/planner/product_listing.h"
#include "core/planner/tone_check.h"
#include "core/planner/tone_search.h"
#include "plan/arguments.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"

// The documents of check, search and products in JSON, which the reports
// print with dump() and the Python module hands over as its results.
json check_report_json(const std::string& title, const PlanSettings& plan, const CheckReport& report);
json search_report_json(const std::string& title, const PlanSettings& plan, const SearchResult& result);
json products_report_json(const std::string& title, const PlanSettings& plan, const ProductListing& listing);

// search's title, the first line of its report and the header of the
// .daf it writes: what was asked for, in plain ASCII ("tonebins-plan
// search: 10 tones near targets log-spaced from 100 to 10000 Hz").
// arguments.targets tells only whether targets were read.
std::string search_title(const PlanArguments& arguments, size_t tones);

// check: for each tone its bin, whether it sits on its bin centre, and the
// components that hit it, then a summary.  title is the .daf's, without
// its line end and settings record.
std::string check_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                         const CheckReport& report, Spelling spelling);

// search: the set, each tone's target, deviation and bin, whether it is
// clean and how good; and the hits when it is not clean.
std::string search_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                          const SearchResult& result, double time_limit, Spelling spelling);

// Where a report too large to hold goes, a block at a time; false when
// the bytes could not all be written, which ends the report.
using ByteSink = std::function<bool(std::string_view)>;

// products: one row a component, by frequency, and the summary, written
// to sink as the selection hands the rows over, formatted on up to
// threads threads (0: one a processor), the bytes the same on any number.
// Text walks the rows twice, first for its columns' widths.  False when
// sink refused.
bool write_products_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                           const ProductSelection& selection, Spelling spelling, const ByteSink& sink,
                           unsigned threads = 1);

// Expressions in text and CSV are spelt in spelling (text_spelling() for
// the user's locale); JSON is always UTF-8.
