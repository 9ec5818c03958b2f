#include "core/planner/plan_record.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view marker = "[tonebins-plan:";
// As the record is written, after the title.
constexpr std::string_view opening = " [tonebins-plan:";

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

template <class Number>
bool whole_number(std::string_view text, Number low, Number high, Number& value) {
    uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = static_cast<Number>(parsed);
    return true;
}

bool yes_no(std::string_view text, bool& value) {
    if (text != "yes" && text != "no") return false;
    value = text == "yes";
    return true;
}

// Reads one field into the record; an empty text, or why it cannot.
std::string read_field(std::string_view name, std::string_view value, PlanRecord& r) {
    const std::string shown(value);
    if (name == "rate") {
        // The library's long double reading looks for the text's end on its
        // own: it gets a copy that has one.
        const std::string text(value);
        long double rate = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(rate) ||
            !(rate > 0))
            return shown + " is not a finite number above 0";
        r.rate = rate;
    } else if (name == "points") {
        uint32_t points = 0;
        if (!whole_number<uint32_t>(value, points_min, points_max, points) || !valid_points(points))
            return shown + " is not " + points_range_text();
        r.points = points;
    } else if (name == "guard") {
        uint32_t guard = 0;
        if (!whole_number<uint32_t>(value, 0, plan_guard_max, guard))
            return shown + " is not a whole number from 0 to " + std::to_string(plan_guard_max);
        r.guard = guard;
    } else if (name == "start" || name == "harmonics" || name == "odd-harmonics" || name == "im") {
        uint16_t order = 0;
        const uint16_t low = name == "start" ? start_harmonic_min : 0;
        if (!whole_number<uint16_t>(value, low, settings_order_max, order))
            return shown + " is not a whole number from " + std::to_string(low) + " to " +
                   std::to_string(settings_order_max);
        (name == "start" ? r.start : name == "harmonics" ? r.harmonics : name == "im" ? r.im : r.odd_harmonics) = order;
    } else if (name == "mixing") {
        Mixing mixing = Mixing::pairs;
        if (!mixing_of(value, mixing)) return shown + " is neither all nor pairs";
        r.mixing = mixing;
    } else if (name == "three-tone" || name == "fold" || name == "odd-bins") {
        bool flag = false;
        if (!yes_no(value, flag)) return shown + " is neither yes nor no";
        (name == "fold" ? r.fold : name == "odd-bins" ? r.odd_bins : r.three_tone) = flag;
    } else {
        return "no such field";
    }
    return "";
}

}  // namespace

RecordReading read_plan_record(std::string_view title_line) {
    RecordReading reading;
    const size_t start = title_line.find(marker);
    if (start == std::string_view::npos) {
        reading.title = std::string(title_line);
        return reading;
    }
    reading.present = true;
    reading.title = std::string(title_line.substr(0, start > 0 && title_line[start - 1] == ' ' ? start - 1 : start));
    std::string_view rest = title_line.substr(start + marker.size());
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest.find(marker) != std::string_view::npos) {
        reading.error = record_twice_text;
        return reading;
    }
    if (rest.empty() || rest.back() != ']') {
        reading.error = record_not_closed_text;
        return reading;
    }
    const std::string_view body = rest.substr(0, rest.size() - 1);
    if (body.find('\0') != std::string_view::npos) {
        reading.error = record_nul_text;
        return reading;
    }
    std::vector<std::string_view> seen;
    for (const std::string_view word : words_of(body)) {
        const size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        if (equals == std::string_view::npos) {
            reading.error = "field " + std::string(name) + ": no value";
            return reading;
        }
        for (const std::string_view earlier : seen)
            if (earlier == name) {
                reading.error = "field " + std::string(name) + ": given twice";
                return reading;
            }
        seen.push_back(name);
        const std::string why = read_field(name, word.substr(equals + 1), reading.record);
        if (!why.empty()) {
            reading.error = "field " + std::string(name) + ": " + why;
            return reading;
        }
    }
    return reading;
}

std::string plan_record_text(const PlanSettings& plan, bool odd_bins) {
    char rate[64];
    const auto written = std::to_chars(rate, rate + sizeof rate, plan.run.sample_rate);
    const auto yes = [](bool flag) { return flag ? "yes" : "no"; };
    return std::string(opening) + " rate=" + std::string(rate, written.ptr) +
           " points=" + std::to_string(plan.points) + " guard=" + std::to_string(plan.guard) +
           " start=" + std::to_string(plan.run.start_harmonic) +
           " harmonics=" + std::to_string(plan.run.harmonic_order) +
           " odd-harmonics=" + std::to_string(plan.run.odd_harmonic_order) +
           " im=" + std::to_string(plan.run.im_order) +
           " mixing=" + mixing_name(plan.mixing) +
           " three-tone=" + yes(plan.three_tone) + " fold=" + yes(plan.fold) +
           " odd-bins=" + yes(odd_bins) + "]";
}
