// What the reports of tonebins-plan share: aligned text tables, CSV rows,
// JSON with one vocabulary, and the words for settings and components.
//
// The JSON vocabulary, the same in every report: "schema_version" (an
// integer, raised when a field changes meaning or goes), "title", a
// "settings" object, tones as {"name", "index", "frequency_hz", "bin", ...},
// components as {"expression", "terms": [{"tone", "name", "multiplier"}],
// "order", "frequency_hz", "bin", ...}; units in the field names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/planner/components.h"
#include "core/planner/plan_settings.h"
#include "core/planner/tone_check.h"
#include "plan/expressions.h"

using json = nlohmann::ordered_json;

constexpr int schema_version = 1;

// Rows of cells in aligned columns, two spaces apart: text to the left,
// numbers to the right.  Widths count what a terminal shows: UTF-8
// continuation bytes take no column.
class Table {
public:
    explicit Table(std::vector<bool> right);
    void add(std::vector<std::string> cells);
    std::string row(size_t index, const std::string& indent = "") const;
    size_t size() const { return rows_.size(); }

private:
    std::vector<bool> right_;
    std::vector<size_t> widths_;
    std::vector<std::vector<std::string>> rows_;
};

// Any bytes in, valid JSON out: invalid UTF-8 becomes U+FFFD.
std::string dump(const json& document);

// One CSV line, fields quoted where they must be, ending in CR LF.
std::string csv_row(const std::vector<std::string>& cells);

// A frequency read from a file: the shortest decimal of its double.
std::string tone_number(long double value);

// A component's frequency, formed in extended precision: twelve digits,
// enough for a bin centre, and no noise from the last bits.
std::string component_number(long double value);

// The same into out, which holds number_room bytes; gives the length
// written.  Without allocating for values from 10^-8 to below 10^12.
constexpr size_t number_room = 64;
size_t component_number_into(char* out, long double value);

// A double as dump() writes it in JSON, into number_room bytes.
size_t json_number_into(char* out, double value);

// The settings in one line: "rate 48000 Hz, 16384 points, bin width
// 2.9296875 Hz, harmonics 2 to 5, IM order 3 of all tones, guard 0 bins".
std::string describe_settings(const PlanSettings& plan);
json settings_json(const PlanSettings& plan);

// The spelling of expressions in text and CSV: Unicode where the locale
// writes UTF-8, else ASCII.  JSON is always UTF-8.
Spelling text_spelling();

// A component's expression, terms, order, frequency and bin.
json component_json(const PlanComponent& component);

// What check and search show of the hits: the summary lines, and in
// JSON the tones with their hits and the summary.
std::string check_summary_text(const CheckReport& report);
json check_tones_json(const CheckReport& report);
json check_summary_json(const CheckReport& report);

// The tone table's rows (tones, row 0 its heading), each tone's hits
// under it in a table of their own, indented, with a line for those left
// out.
std::string tones_and_hits(const CheckReport& report, Table& tones, Spelling spelling);
