// The settings of a plan, carried in the title line of its .daf so that a
// later check, chart or analysis judges the set as it was made.
//
// A .daf has one title line and every later line is a tone, so the
// settings go at the end of the title, as a record in brackets:
//
//   31 tones from 20 to 20000 Hz [tonebins-plan: rate=48000 points=262144
//   guard=1 start=2 harmonics=5 odd-harmonics=0 im=3 mixing=all
//   three-tone=no fold=no odd-bins=no]
//
// (one line).  Fields are name=value, separated by spaces, in any order;
// each may be left out.  Values: rate a finite number above 0 in Hz;
// points, guard, start, harmonics, odd-harmonics and im whole numbers in
// the plan's limits (plan_limits.h); mixing all or pairs; three-tone,
// fold and odd-bins yes or no.  tonebins copies the title to its .dad,
// record and all.
//
// The settings decide a check's verdict, so a record is read whole or
// the reading fails: wherever "[tonebins-plan:" stands in the line, a
// record begins there, and it must close the line with "]" (blanks after
// it allowed), hold no NUL byte, and be the line's only one.  A title
// never hides settings the user can see in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/converter/extended.h"
#include "core/planner/plan_limits.h"

struct PlanRecord {
    std::optional<long double> rate;
    std::optional<uint32_t> points;
    std::optional<uint32_t> guard;
    std::optional<uint16_t> start;
    std::optional<uint16_t> harmonics;
    std::optional<uint16_t> odd_harmonics;
    std::optional<uint16_t> im;
    std::optional<Mixing> mixing;
    std::optional<bool> three_tone;
    std::optional<bool> fold;
    std::optional<bool> odd_bins;
};

struct RecordReading {
    // The title line without the record (and the space before it); a NUL
    // in the title stays, for the caller to cut the title at.
    std::string title;
    bool present = false;
    PlanRecord record;
    // Empty, or why the record cannot be read: "field points: 1000 is not
    // a power of two from 256 to 16777216", or one of the three below.
    std::string error;
};

constexpr const char* record_not_closed_text = "not closed: a record ends its line with ]";
constexpr const char* record_nul_text = "holds a NUL byte";
constexpr const char* record_twice_text = "given twice: a title line holds one record";

// Reads the record of a title line (its line end already gone, its bytes
// as they are, NULs included).  A title without "[tonebins-plan:" is all
// title.
RecordReading read_plan_record(std::string_view title_line);

// " [tonebins-plan: ...]" for these settings, every field written, the
// rate as the shortest decimal that reads back as it.
std::string plan_record_text(const PlanSettings& plan, bool odd_bins);
