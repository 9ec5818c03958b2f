// Fuzzes the readers of the signal's two small files, the phases CSV and
// the levels in dB, on arbitrary bytes.  The first byte chooses the reader
// (its lowest bit) and the number of tones (the rest, 1 to 50, on bins 3,
// 6, 9, ...); the other bytes are the file.  Whatever the bytes, a reader
// gives one value a tone, each in range, or no value and one message that
// names a line or the count; phases read once write out and read back to
// the same bits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "audio/signal_files.h"
#include "core/planner/plan_limits.h"

namespace {

bool message_form(const std::string& error) {
    return error.rfind("line ", 0) == 0 || error.rfind("holds ", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t tones = 1 + size_t{data[0]} / 2 % size_t{plan_tones_max};
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        std::vector<uint32_t> bins;
        std::vector<double> frequencies;
        for (size_t k = 0; k < tones; ++k) {
            bins.push_back(static_cast<uint32_t>(3 * (k + 1)));
            frequencies.push_back(2.9296875 * static_cast<double>(bins.back()));
        }
        const PhasesRead read = read_phases_csv(text, bins);
        if (!read.error.empty()) {
            if (!read.phases.empty() || !message_form(read.error)) std::abort();
            return 0;
        }
        if (read.phases.size() != tones) std::abort();
        for (double phase : read.phases)
            if (!std::isfinite(phase)) std::abort();
        const PhasesRead again = read_phases_csv(phases_csv(bins, frequencies, read.phases), bins);
        if (!again.error.empty() || again.phases.size() != tones) std::abort();
        for (size_t k = 0; k < tones; ++k)
            if (std::signbit(again.phases[k]) != std::signbit(read.phases[k]) ||
                again.phases[k] != read.phases[k])
                std::abort();
    } else {
        const LevelsRead read = read_levels(text, tones);
        if (!read.error.empty()) {
            if (!read.levels_db.empty() || !message_form(read.error)) std::abort();
            return 0;
        }
        if (read.levels_db.size() != tones) std::abort();
        for (double level : read.levels_db)
            if (!std::isfinite(level) || std::fabs(level) > level_db_limit) std::abort();
    }
    return 0;
}
