#include "core/window_counter.h"

#include <algorithm>
#include <cmath>

#include "core/bin_counts.h"
#include "core/lattice_runs.h"

#if defined(__x86_64__)
#include <cpuid.h>
// The compiler's own intrinsics start some results from an undefined
// register on purpose, which its sanitizer builds take for a read before a
// write.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#define TONEBINS_X86 1
#endif

namespace {

// Windows up to this many whole m are counted through that many slots,
// whatever each window's length, with no branch on it, several orders at
// a time; longer ones an order at a time.
constexpr int short_slots_max = 16;

// How many whole m a window of the family holds at most: those of an
// interval of length 2 * reach.
int slots_of(const FamilyWindows& family) {
    return family.reach <= short_slots_max ? static_cast<int>(2 * family.reach) + 1
                                           : short_slots_max + 1;
}

bool short_windows(const FamilyWindows& family) { return slots_of(family) <= short_slots_max; }

// Beyond 2^14 nothing counts: the cap keeps every conversion defined.
constexpr double position_cap = 16384;

// Undecided products, held back from the vector that the caller keeps:
// the loops that fill it make no call, so that their values stay in
// registers.  Emptied into the vector between runs of those loops.
struct Held {
    static constexpr int capacity = 256;
    Undecided items[capacity];
    int count = 0;

    // Room for room more, or the loop should stop and let it be emptied.
    bool has_room(int room) const { return count <= capacity - room; }

    [[gnu::noinline]] void empty_into(std::vector<Undecided>& undecided) {
        undecided.insert(undecided.end(), items, items + count);
        count = 0;
    }
};

// A way in lanes: short windows several orders at a time, long ones an
// order at a time, each through the way's own loops.
template <typename Lanes>
int64_t count_in(const FamilyWindows& f, int64_t* counts, std::vector<Undecided>& undecided) {
    if (short_windows(f)) return Lanes::count_short(f, counts, undecided);
    Held held;
    int64_t estimated = 0;
    for (uint32_t k = f.first_order; k <= f.last_order; ++k) {
        int64_t first = 0, last = 0;
        window_of(f, k, first, last);
        estimated += std::max<int64_t>(last - first + 1, 0);
        Lanes::count_long(f, k, first, last, counts, held, undecided);
    }
    held.empty_into(undecided);
    return estimated;
}

// The portable way: one product at a time, its decision in plain
// arithmetic, not fused.
struct Portable {
    static int64_t count(const FamilyWindows& f, int64_t* counts, std::vector<Undecided>& undecided) {
        Held held;
        int64_t estimated = 0;
        const int slots = slots_of(f);
        const bool short_ones = slots <= short_slots_max;
        for (uint32_t k = f.first_order; k <= f.last_order; ++k) {
            int64_t first = 0, last = 0;
            window_of(f, k, first, last);
            estimated += std::max<int64_t>(last - first + 1, 0);
            const int64_t span = short_ones ? slots : last - first + 1;
            const double ck = static_cast<double>(k) * f.offset;
            for (int64_t i = 0; i < span; ++i) {
                const int64_t m = first + i;
                const double estimate = static_cast<double>(m) * f.slope + ck;
                const double position = std::min(std::fabs(estimate), position_cap);
                const double shifted = position + 0.5;
                const int64_t bin = static_cast<int64_t>(shifted);
                const double fraction = shifted - static_cast<double>(bin);
                const bool inside = (m <= last) & (position < f.limit);
                const bool sure = (fraction > f.bound) & (fraction < 1 - f.bound);
                const int64_t counted = -static_cast<int64_t>(inside & sure);
                ++counts[(bin & counted) | ((bin_count + (i & 7)) & ~counted)];
                if (inside & !sure) {
                    held.items[held.count++] = {static_cast<uint32_t>(m), k};
                    if (!held.has_room(1)) held.empty_into(undecided);
                }
            }
        }
        held.empty_into(undecided);
        return estimated;
    }
};

#ifdef TONEBINS_X86

// Adds one to the count of each of the four or eight bins in where, taken
// from the register lane by lane rather than through memory, where a wide
// store and narrow loads after it would wait on each other.
[[gnu::target("avx2")]] inline void count_four(int64_t* counts, __m128i where) {
    ++counts[_mm_cvtsi128_si32(where)];
    ++counts[_mm_extract_epi32(where, 1)];
    ++counts[_mm_extract_epi32(where, 2)];
    ++counts[_mm_extract_epi32(where, 3)];
}

[[gnu::target("avx2")]] inline void count_eight(int64_t* counts, __m256i where) {
    count_four(counts, _mm256_castsi256_si128(where));
    count_four(counts, _mm256_extracti128_si256(where, 1));
}

// Four lanes at a time, fused.
struct Avx2 {
    // The decision for four products, as the portable way makes it.
    struct Lanes {
        __m128i where;  // bin, or the lane's scratch slot
        int open;       // lanes only the exact steps can place
    };

    [[gnu::target("avx2,fma")]] static Lanes decide(__m256d m, __m256d last, __m256d slope,
                                                  __m256d ck, __m256d limit, __m256d bound,
                                                  __m256d upper, __m128i scratch) {
        const __m256d estimate = _mm256_fmadd_pd(m, slope, ck);
        const __m256d position = _mm256_min_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), estimate),
                                               _mm256_set1_pd(position_cap));
        const __m256d shifted = _mm256_add_pd(position, _mm256_set1_pd(0.5));
        const __m128i bin = _mm256_cvttpd_epi32(shifted);
        const __m256d fraction = _mm256_sub_pd(shifted, _mm256_cvtepi32_pd(bin));
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(m, last, _CMP_LE_OQ),
                                             _mm256_cmp_pd(position, limit, _CMP_LT_OQ));
        const __m256d sure = _mm256_and_pd(_mm256_cmp_pd(fraction, bound, _CMP_GT_OQ),
                                           _mm256_cmp_pd(fraction, upper, _CMP_LT_OQ));
        // The low half of each 64-bit mask, as four 32-bit masks.
        const __m128i counted = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(_mm256_and_pd(inside, sure)), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
        return {_mm_blendv_epi8(scratch, bin, counted),
                _mm256_movemask_pd(_mm256_andnot_pd(sure, inside))};
    }

    // Short windows, four orders at a time: each lane an order, each slot
    // an m from the window's first on.  The windows are worked out in the
    // lanes as window_of does, rounding by the processor's own ceiling and
    // floor, which are exact.
    [[gnu::target("avx2,fma")]] static int64_t count_short(const FamilyWindows& f, int64_t* counts,
                                                          std::vector<Undecided>& undecided) {
        const int slots = slots_of(f);
        const __m256d one = _mm256_set1_pd(1);
        const __m256d zero = _mm256_setzero_pd();
        const __m256d limit = _mm256_set1_pd(f.limit);
        const __m256d bound = _mm256_set1_pd(f.bound);
        const __m256d upper = _mm256_set1_pd(1 - f.bound);
        const __m256d slope = _mm256_set1_pd(f.slope);
        const __m256d reach = _mm256_set1_pd(f.reach);
        const __m256d last_order = _mm256_set1_pd(static_cast<double>(f.last_order));
        Held held;
        __m256d estimated = zero;
        uint32_t k0 = f.first_order;
        while (k0 <= f.last_order) {
            for (; k0 <= f.last_order && held.has_room(4 * short_slots_max); k0 += 4) {
                const __m256d k = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(k0)),
                                                _mm256_setr_pd(0, 1, 2, 3));
                const __m256d centre = _mm256_mul_pd(k, _mm256_set1_pd(f.centre));
                const __m256d low =
                    _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(centre, reach), zero), k);
                const __m256d high =
                    _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(centre, reach), zero), k);
                const __m256d first = _mm256_max_pd(_mm256_ceil_pd(low), one);
                // Orders past the last have no window.
                const __m256d last = _mm256_and_pd(
                    _mm256_min_pd(_mm256_floor_pd(high), _mm256_sub_pd(k, one)),
                    _mm256_cmp_pd(k, last_order, _CMP_LE_OQ));
                estimated = _mm256_add_pd(
                    estimated, _mm256_max_pd(_mm256_add_pd(_mm256_sub_pd(last, first), one), zero));
                const __m256d ck = _mm256_mul_pd(k, _mm256_set1_pd(f.offset));
                for (int slot = 0; slot < slots; ++slot) {
                    // A scratch slot of its own for each lane and each of
                    // eight slots in turn, so that no increment waits on
                    // another.
                    const __m128i scratch = _mm_add_epi32(
                        _mm_set1_epi32(bin_count + 4 * (slot & 7)), _mm_setr_epi32(0, 1, 2, 3));
                    const __m256d m = _mm256_add_pd(first, _mm256_set1_pd(slot));
                    const Lanes lanes = decide(m, last, slope, ck, limit, bound, upper, scratch);
                    count_four(counts, lanes.where);
                    for (int open = lanes.open; open != 0; open &= open - 1) {
                        const int lane = __builtin_ctz(static_cast<unsigned>(open));
                        alignas(32) double firsts[4];
                        _mm256_store_pd(firsts, first);
                        held.items[held.count++] = {static_cast<uint32_t>(firsts[lane]) + slot,
                                                    k0 + static_cast<uint32_t>(lane)};
                    }
                }
            }
            held.empty_into(undecided);
        }
        alignas(32) double sums[4];
        _mm256_store_pd(sums, estimated);
        return static_cast<int64_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    }

    // A long window, four m at a time.
    [[gnu::target("avx2,fma")]] static void count_long(const FamilyWindows& f, uint32_t k,
                                                     int64_t first, int64_t last, int64_t* counts,
                                                     Held& held, std::vector<Undecided>& undecided) {
        const __m256d slope = _mm256_set1_pd(f.slope);
        const __m256d ck = _mm256_set1_pd(static_cast<double>(k) * f.offset);
        const __m256d limit = _mm256_set1_pd(f.limit);
        const __m256d bound = _mm256_set1_pd(f.bound);
        const __m256d upper = _mm256_set1_pd(1 - f.bound);
        const __m256d end = _mm256_set1_pd(static_cast<double>(last));
        const __m128i scratch = _mm_setr_epi32(bin_count, bin_count + 1, bin_count + 2, bin_count + 3);
        int64_t base = first;
        while (base <= last) {
            for (; base <= last && held.has_room(4); base += 4) {
                const __m256d m = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(base)),
                                                _mm256_setr_pd(0, 1, 2, 3));
                const Lanes lanes = decide(m, end, slope, ck, limit, bound, upper, scratch);
                count_four(counts, lanes.where);
                for (int open = lanes.open; open != 0; open &= open - 1)
                    held.items[held.count++] = {
                        static_cast<uint32_t>(base + __builtin_ctz(static_cast<unsigned>(open))), k};
            }
            if (!held.has_room(4)) held.empty_into(undecided);
        }
    }

};

// Eight lanes at a time, fused.
struct Avx512 {
    struct Lanes {
        __m256i where;  // bin, or the lane's scratch slot
        unsigned open;  // lanes only the exact steps can place
    };

    [[gnu::target("avx512f,avx512dq,avx512vl,avx2,fma")]] static Lanes decide(
        __m512d m, __m512d last, __m512d slope, __m512d ck, __m512d limit, __m512d bound,
        __m512d upper, __m256i scratch) {
        const __m512d estimate = _mm512_fmadd_pd(m, slope, ck);
        const __m512d position = _mm512_min_pd(_mm512_abs_pd(estimate), _mm512_set1_pd(position_cap));
        const __m512d shifted = _mm512_add_pd(position, _mm512_set1_pd(0.5));
        const __m256i bin = _mm512_cvttpd_epi32(shifted);
        const __m512d fraction = _mm512_sub_pd(shifted, _mm512_cvtepi32_pd(bin));
        const __mmask8 inside = _mm512_cmp_pd_mask(m, last, _CMP_LE_OQ) &
                                _mm512_cmp_pd_mask(position, limit, _CMP_LT_OQ);
        const __mmask8 sure = _mm512_cmp_pd_mask(fraction, bound, _CMP_GT_OQ) &
                              _mm512_cmp_pd_mask(fraction, upper, _CMP_LT_OQ);
        return {_mm256_mask_blend_epi32(inside & sure, scratch, bin),
                inside & static_cast<unsigned>(~sure) & 0xFFu};
    }

    // Short windows, eight orders at a time, as the four lanes do them.
    [[gnu::target("avx512f,avx512dq,avx512vl,avx2,fma")]] static int64_t count_short(
        const FamilyWindows& f, int64_t* counts, std::vector<Undecided>& undecided) {
        const int slots = slots_of(f);
        const __m512d one = _mm512_set1_pd(1);
        const __m512d zero = _mm512_setzero_pd();
        const __m512d limit = _mm512_set1_pd(f.limit);
        const __m512d bound = _mm512_set1_pd(f.bound);
        const __m512d upper = _mm512_set1_pd(1 - f.bound);
        const __m512d slope = _mm512_set1_pd(f.slope);
        const __m512d reach = _mm512_set1_pd(f.reach);
        const __m512d last_order = _mm512_set1_pd(static_cast<double>(f.last_order));
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        Held held;
        __m512d estimated = zero;
        uint32_t k0 = f.first_order;
        while (k0 <= f.last_order) {
            for (; k0 <= f.last_order && held.has_room(8 * short_slots_max); k0 += 8) {
                const __m512d k = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(k0)),
                                                _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
                const __m512d centre = _mm512_mul_pd(k, _mm512_set1_pd(f.centre));
                const __m512d low =
                    _mm512_min_pd(_mm512_max_pd(_mm512_sub_pd(centre, reach), zero), k);
                const __m512d high =
                    _mm512_min_pd(_mm512_max_pd(_mm512_add_pd(centre, reach), zero), k);
                const __m512d first = _mm512_max_pd(
                    _mm512_roundscale_pd(low, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC), one);
                // Orders past the last have no window.
                const __m512d last = _mm512_maskz_mov_pd(
                    _mm512_cmp_pd_mask(k, last_order, _CMP_LE_OQ),
                    _mm512_min_pd(_mm512_roundscale_pd(high, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                                  _mm512_sub_pd(k, one)));
                estimated = _mm512_add_pd(
                    estimated, _mm512_max_pd(_mm512_add_pd(_mm512_sub_pd(last, first), one), zero));
                const __m512d ck = _mm512_mul_pd(k, _mm512_set1_pd(f.offset));
                for (int slot = 0; slot < slots; ++slot) {
                    // A scratch slot of its own for each lane and each of
                    // four slots in turn, so that no increment waits on
                    // another.
                    const __m256i scratch =
                        _mm256_add_epi32(_mm256_set1_epi32(bin_count + 8 * (slot & 3)), lanes);
                    const __m512d m = _mm512_add_pd(first, _mm512_set1_pd(slot));
                    const Lanes decided = decide(m, last, slope, ck, limit, bound, upper, scratch);
                    count_eight(counts, decided.where);
                    for (unsigned open = decided.open; open != 0; open &= open - 1) {
                        const int lane = __builtin_ctz(open);
                        alignas(64) double firsts[8];
                        _mm512_store_pd(firsts, first);
                        held.items[held.count++] = {static_cast<uint32_t>(firsts[lane]) + slot,
                                                    k0 + static_cast<uint32_t>(lane)};
                    }
                }
            }
            held.empty_into(undecided);
        }
        return static_cast<int64_t>(_mm512_reduce_add_pd(estimated));
    }

    // A long window, eight m at a time.
    [[gnu::target("avx512f,avx512dq,avx512vl,avx2,fma")]] static void count_long(
        const FamilyWindows& f, uint32_t k, int64_t first, int64_t last, int64_t* counts,
        Held& held, std::vector<Undecided>& undecided) {
        const __m512d slope = _mm512_set1_pd(f.slope);
        const __m512d ck = _mm512_set1_pd(static_cast<double>(k) * f.offset);
        const __m512d limit = _mm512_set1_pd(f.limit);
        const __m512d bound = _mm512_set1_pd(f.bound);
        const __m512d upper = _mm512_set1_pd(1 - f.bound);
        const __m512d end = _mm512_set1_pd(static_cast<double>(last));
        const __m256i scratch = _mm256_setr_epi32(bin_count, bin_count + 1, bin_count + 2,
                                                  bin_count + 3, bin_count + 4, bin_count + 5,
                                                  bin_count + 6, bin_count + 7);
        int64_t base = first;
        while (base <= last) {
            for (; base <= last && held.has_room(8); base += 8) {
                const __m512d m = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(base)),
                                                _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
                const Lanes decided = decide(m, end, slope, ck, limit, bound, upper, scratch);
                count_eight(counts, decided.where);
                for (unsigned open = decided.open; open != 0; open &= open - 1)
                    held.items[held.count++] = {static_cast<uint32_t>(base + __builtin_ctz(open)), k};
            }
            if (!held.has_room(8)) held.empty_into(undecided);
        }
    }
};

#endif

using Counter = int64_t (*)(const FamilyWindows&, int64_t*, std::vector<Undecided>&);

struct Way {
    Counter counter;
    const char* name;
};

const Way portable_way{Portable::count, "portable"};

#ifdef TONEBINS_X86
// What the processor offers, asked of it directly, and only when a quiet
// run first needs it: the compiler's own check would ask at every start of
// the program, which in a virtual machine costs more than a default run.
struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

Features features() {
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
#endif

// The processor's best way, looked at once.
Way pick() {
#ifdef TONEBINS_X86
    const Features offered = features();
    if (offered.avx512) return {count_in<Avx512>, "avx512"};
    if (offered.avx2) return {count_in<Avx2>, "avx2"};
#endif
    return portable_way;
}

const Way& best() {
    static const Way chosen = pick();
    return chosen;
}

}  // namespace

int64_t count_windows(const FamilyWindows& family, int64_t* counts,
                      std::vector<Undecided>& undecided) {
    // Long windows of a slowly turning line go run by run.
    if (!short_windows(family)) {
        const int64_t estimated = count_by_runs(family, counts, undecided);
        if (estimated >= 0) return estimated;
    }
    return best().counter(family, counts, undecided);
}

int64_t count_windows_in_lanes(const FamilyWindows& family, int64_t* counts,
                               std::vector<Undecided>& undecided) {
    return best().counter(family, counts, undecided);
}

const char* window_counter_name() { return best().name; }

std::vector<WindowCounter> window_counters() {
    std::vector<WindowCounter> ways{{portable_way.counter, portable_way.name}};
#ifdef TONEBINS_X86
    const Features offered = features();
    if (offered.avx2) ways.push_back({count_in<Avx2>, "avx2"});
    if (offered.avx512) ways.push_back({count_in<Avx512>, "avx512"});
#endif
    return ways;
}
