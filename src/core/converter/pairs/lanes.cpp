#include "core/converter/pairs/lanes.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

bool always() { return true; }

#if defined(__x86_64__)
// What the processor offers, asked of it directly, and only when a quiet
// run first needs it: the compiler's own check would ask at every start of
// the program, which in a virtual machine costs more than a default run.
struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

Features ask_processor() {
    Features found;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return found;
    const bool fma = (c >> 12) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!osxsave || !avx || !fma) return found;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The system saves the YMM state, and for AVX-512 the mask and ZMM ones.
    const bool ymm = (low & 0x6) == 0x6, zmm = (low & 0xE6) == 0xE6;
    if (!ymm || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return found;
    found.avx2 = (b >> 5) & 1;
    const bool f = (b >> 16) & 1, dq = (b >> 17) & 1, vl = (b >> 31) & 1;
    found.avx512 = found.avx2 && zmm && f && dq && vl;
    return found;
}

// The processor's answer, asked once: a fact of the machine, the same for
// every run.
const Features& features() {
    static const Features found = ask_processor();
    return found;
}

bool avx2_supported() { return features().avx2; }
bool avx512_supported() { return features().avx512; }
#endif

const LaneWay ways[] = {
#if defined(__x86_64__)
    {Lanes::avx512, avx512_supported, count_avx512, decide_avx512},
    {Lanes::avx2, avx2_supported, count_avx2, decide_avx2},
#endif
    {Lanes::portable, always, count_portable, decide_portable},
};

// The names of the ways, those this build has no code for included.
struct Named {
    Lanes lanes;
    const char* name;
};
const Named names[] = {{Lanes::avx512, "avx512"}, {Lanes::avx2, "avx2"}, {Lanes::portable, "portable"}};

const LaneWay* find(Lanes lanes) {
    for (const LaneWay& way : ways)
        if (way.lanes == lanes) return &way;
    return nullptr;
}

}  // namespace

LaneWays lane_ways() { return {ways, sizeof ways / sizeof ways[0]}; }

const LaneWay& lane_way(Lanes wanted) {
    const LaneWay* way = find(wanted);
    if (way != nullptr && way->supported()) return *way;
    for (const LaneWay& best : ways)
        if (best.supported()) return best;
    return ways[sizeof ways / sizeof ways[0] - 1];
}

std::optional<Lanes> lanes_named(std::string_view name) {
    for (const Named& named : names)
        if (name == named.name) return named.lanes;
    return std::nullopt;
}

const char* lanes_name(Lanes lanes) {
    for (const Named& named : names)
        if (named.lanes == lanes) return named.name;
    return "best";
}

bool lanes_supported(Lanes lanes) {
    if (lanes == Lanes::best) return true;
    const LaneWay* way = find(lanes);
    return way != nullptr && way->supported();
}
