// Fuzzes the settings record of a .daf title on arbitrary bytes: whatever
// the line, the reading gives a record, an error that names a field, or
// no record; and a record written from settings reads back as them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/planner/plan_limits.h"
#include "core/planner/plan_record.h"

namespace {

// Settings with every field of the record that was read.
PlanSettings settings_of(const PlanRecord& r) {
    PlanSettings plan;
    if (r.rate) plan.run.sample_rate = *r.rate;
    if (r.points) plan.points = *r.points;
    if (r.guard) plan.guard = *r.guard;
    if (r.start) plan.run.start_harmonic = *r.start;
    if (r.harmonics) plan.run.harmonic_order = *r.harmonics;
    if (r.odd_harmonics) plan.run.odd_harmonic_order = *r.odd_harmonics;
    if (r.im) plan.run.im_order = *r.im;
    if (r.mixing) plan.mixing = *r.mixing;
    if (r.three_tone) plan.three_tone = *r.three_tone;
    if (r.fold) plan.fold = *r.fold;
    return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const RecordReading reading = read_plan_record(line);
    if (!reading.present) {
        if (reading.title != line || !reading.error.empty()) std::abort();
        return 0;
    }
    if (!reading.error.empty()) {
        if (reading.error.rfind("field ", 0) != 0) std::abort();
        return 0;
    }
    const PlanSettings plan = settings_of(reading.record);
    if (!valid_points(plan.points) || plan.guard > plan_guard_max || plan.run.start_harmonic < start_harmonic_min ||
        !(plan.run.sample_rate > 0))
        std::abort();
    const bool odd_bins = reading.record.odd_bins.value_or(false);
    const RecordReading again = read_plan_record(reading.title + plan_record_text(plan, odd_bins));
    const PlanSettings back = settings_of(again.record);
    if (!again.error.empty() || again.title != reading.title || back.run.sample_rate != plan.run.sample_rate ||
        back.points != plan.points || back.guard != plan.guard || back.run.im_order != plan.run.im_order ||
        back.mixing != plan.mixing || back.fold != plan.fold || again.record.odd_bins != odd_bins)
        std::abort();
    return 0;
}
