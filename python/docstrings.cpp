/*
 * Fills in the limits that the calls' docstrings leave as {name}. documented() copies the plain
 * text between braces and asks limit_text() for each name, which looks it up in a table built from
 * the planner's and library's own constants. An unknown name, an unclosed brace or a limit that
 * stops being a power of two throws, so a stale docstring fails when its text is expanded.
 */
#include "docstrings.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "audio/phase_optimizer.h"
#include "audio/test_average.h"
#include "audio/test_signal.h"
#include "core/converter/daf_reader.h"
#include "core/converter/settings.h"
#include "core/planner/plan_limits.h"

namespace {

// "2**56", as Python writes a power of two.
std::string power_of_two(uint64_t value) {
    // Finds the smallest power not below value: 256 gives 2**8, while 1000 stops at 1024 and
    // throws. The bound of 63 keeps the shift inside 64 bits.
    int exponent = 0;
    while (exponent < 63 && (uint64_t{1} << exponent) < value) ++exponent;
    if ((uint64_t{1} << exponent) != value) throw std::logic_error("a docstring's limit is no power of two");
    return "2**" + std::to_string(exponent);
}

std::string limit_text(std::string_view name) {
    const std::pair<const char*, std::string> limits[] = {
        {"points", points_range_text()},
        {"order_max", std::to_string(settings_order_max)},
        {"start_min", std::to_string(start_harmonic_min)},
        {"all_im_order_max", std::to_string(all_im_order_max)},
        {"search_pairs_im_order_max", std::to_string(search_pairs_im_order_max)},
        {"search_all_im_order_max", std::to_string(search_all_im_order_max)},
        {"guard_max", std::to_string(plan_guard_max)},
        {"rows_max", std::to_string(rows_max)},
        {"targets_max", std::to_string(search_targets_max)},
        {"level_min", std::to_string(signal_level_min_dbfs)},
        {"effort_max", power_of_two(effort_max)},
        {"skip_max", power_of_two(static_cast<uint64_t>(skip_frames_max))},
        {"daf_tones_max", std::to_string(frequency_max)},
    };
    for (const auto& [known, text] : limits)
        if (name == known) return text;
    throw std::logic_error("a docstring names no limit {" + std::string(name) + "}");
}

}  // namespace

std::string documented(const char* doc) {
    std::string text;
    const std::string_view rest(doc);
    size_t at = 0;
    for (size_t open = rest.find('{'); open != std::string_view::npos; open = rest.find('{', at)) {
        // Searching from open pairs each { with the next }, so names cannot nest and a literal {
        // cannot be written.
        const size_t close = rest.find('}', open);
        if (close == std::string_view::npos) throw std::logic_error("a docstring's { has no }");
        text.append(rest.substr(at, open - at));
        text += limit_text(rest.substr(open + 1, close - open - 1));
        // Continues after the }, so braces inside a replacement are never expanded again.
        at = close + 1;
    }
    text.append(rest.substr(at));
    return text;
}
