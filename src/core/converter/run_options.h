// How a run counts, which never changes what it counts: how many threads
// share out its pairs, and which way of counting in lanes its estimates
// take.
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>

// The ways of counting a quiet run's estimates: in lanes of eight
// (AVX-512), of four (AVX2 with fused multiply-add) or one at a time
// (portable, on any processor).  Every way counts the same.
enum class Lanes { best, avx512, avx2, portable };

struct RunOptions {
    // How many threads a quiet run may count on; 0: one a processor of the
    // machine, looked up only by a run that can use them.
    unsigned threads = 1;
    // The way to count in lanes.  best: the widest this processor runs.  A
    // way it lacks counts as best does.
    Lanes lanes = Lanes::best;
};

// The threads a setting's text names, as TONEBINS_THREADS gives them to
// the commands and the Python module: a whole number from 1 to 4096; 0,
// every processor, for no text (nullptr) and for anything else, which is
// passed over, as what a run counts must not change with a setting.
inline unsigned threads_named(const char* text) {
    if (text != nullptr && *text >= '1' && *text <= '9') {
        char* end = nullptr;
        const unsigned long count = std::strtoul(text, &end, 10);
        if (*end == '\0' && count <= 4096) return static_cast<unsigned>(count);
    }
    return 0;
}

// The way named "avx512", "avx2" or "portable"; nothing for any other name
// ("best" included, which is no way of its own).
std::optional<Lanes> lanes_named(std::string_view name);

// The name of a way, as lanes_named reads it; "best" for best.
const char* lanes_name(Lanes lanes);

// Whether this processor runs the way (best: always).  The processor is
// asked once, the first time it matters.
bool lanes_supported(Lanes lanes);
