// Fuzzes the settings record of a .daf title on arbitrary bytes: whatever
// the line, the reading gives a record, an error that names a field or
// the record's own fault, or no record; and a record written from
// settings reads back as them.  Where the planner's commands are built,
// each record read is then drawn as chart draws a file of it (two tones
// at fixed shares of its rate, and a table of one row), so that the
// chart's code meets every rate, FFT length and order a record can give.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/planner/plan_limits.h"
#include "core/planner/plan_record.h"
#ifdef FUZZ_CHART
#include "core/converter/bin_counts.h"
#include "core/planner/components.h"
#include "plan/chart_data.h"
#include "plan/chart_html.h"
#include "plan/chart_svg.h"
#endif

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

#ifdef FUZZ_CHART
// What chart draws of a file with this record: every outcome a chart or an
// error, never a fault.  Plans with more products than a few thousand are
// left out, for speed: their cost is the census's, which its own tests hold.
void draw(const PlanSettings& plan, bool linear) {
    const long double rate = plan.run.sample_rate;
    if (product_count(plan, 2) > 4096) return;
    const ChartView view{linear, std::nullopt, std::nullopt};
    std::string error;
    const FrequencyAxis axis = chart_axis(view, Spectrum(plan).bin_width(), plan.points, error);
    if (error.empty()) {
        const ChartData chart = chart_of_tones(plan, "T", {rate * 0.0213L, rate * 0.0231L}, axis);
        if (chart_svg(chart, true).empty() || chart_html(chart).empty()) std::abort();
    }
    // A .dad table is tonebins' own, of 16384 points, at the record's rate.
    PlanSettings table_plan = plan;
    table_plan.points = default_points;
    const FrequencyAxis table_axis = chart_axis(view, bin_width_of(table_plan.run), default_points, error);
    if (!error.empty()) return;
    const std::string row = std::to_string(static_cast<double>(rate * 0.0213L));
    const ChartData table = chart_of_table(table_plan, "T\r\n" + row + ",1,1\r\n", error, table_axis);
    if (error.empty() && chart_svg(table, true).empty()) std::abort();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const RecordReading reading = read_plan_record(line);
    if (!reading.present) {
        if (reading.title != line || !reading.error.empty()) std::abort();
        return 0;
    }
    if (!reading.error.empty()) {
        const std::string& e = reading.error;
        if (e.rfind("field ", 0) != 0 && e != record_not_closed_text && e != record_nul_text && e != record_twice_text)
            std::abort();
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
#ifdef FUZZ_CHART
    draw(plan, odd_bins);
#endif
    return 0;
}
