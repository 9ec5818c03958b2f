// How a run counts, which never changes what it counts: how many threads
// share out its pairs, and which way of counting in lanes its estimates
// take.
#pragma once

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

// The way named "avx512", "avx2" or "portable"; nothing for any other name
// ("best" included, which is no way of its own).
std::optional<Lanes> lanes_named(std::string_view name);

// The name of a way, as lanes_named reads it; "best" for best.
const char* lanes_name(Lanes lanes);

// Whether this processor runs the way (best: always).  The processor is
// asked once, the first time it matters.
bool lanes_supported(Lanes lanes);
