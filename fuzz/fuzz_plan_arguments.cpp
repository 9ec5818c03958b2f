// Fuzzes the argument handling of tonebins-plan: the input is split at NUL
// bytes into words after the program name.  Whatever the words, parsing
// gives a checked run, the help, or one usage message with status 2.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/planner/plan_limits.h"
#include "fuzz_support.h"
#include "plan/arguments.h"

namespace {

bool in_range(const PlanArguments& a) {
    const double rate = static_cast<double>(a.plan.run.sample_rate);
    if (!std::isfinite(rate) || !(rate > 0)) return false;
    if (a.plan.guard > plan_guard_max || a.plan.run.start_harmonic < start_harmonic_min || !valid_points(a.plan.points))
        return false;
    if (a.from_hz && a.to_hz && !(*a.from_hz < *a.to_hz)) return false;
    if (a.near_tone && (*a.near_tone < 0 || *a.near_tone >= plan_tones_max)) return false;
    // Only search has limits beyond the shared ones.
    if (a.command != PlanCommand::search) return true;
    if (a.tones < 1 || a.tones > plan_tones_max || !(a.time_limit > 0) || !std::isfinite(a.time_limit))
        return false;
    if (a.plan.run.im_order > search_im_order_max(a.plan.mixing)) return false;
    if (a.max_deviation && !(*a.max_deviation > 0)) return false;
    return !a.targets.empty() || (a.low > 0 && a.low < a.high && a.high <= rate / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = command_line("tonebins-plan", data, size);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    const ParsedArguments parsed = parse_arguments(static_cast<int>(words.size()), argv.data());
    if (parsed.arguments) {
        if (parsed.status != 0 || !in_range(*parsed.arguments)) std::abort();
    } else if (parsed.status == 0) {
        if (parsed.help.empty()) std::abort();
    } else if (parsed.status != 2 || parsed.error.empty()) {
        std::abort();
    }
    return 0;
}
