// The way of four lanes: AVX2 with fused multiply-add.
#include "core/converter/pairs/lanes.h"

#if defined(__x86_64__)

#include "core/converter/bin_rule.h"
#include "core/converter/pairs/simd.h"

TONEBINS_TARGET_BEGIN("avx2,fma")

namespace {

// Beyond 2^14 nothing counts: the cap keeps every conversion defined.
constexpr double position_cap = 16384;

struct Avx2 {
    static constexpr int width = 4;
    using Doubles = __m256d;
    using Mask = __m256d;
    using Bins = __m128i;
    struct Decided {
        __m128i where;  // bin, or the lane's scratch slot
        unsigned open;  // lanes only the exact steps can place
    };

    static __m256d splat(double x) { return _mm256_set1_pd(x); }
    static __m256d steps() { return _mm256_setr_pd(0, 1, 2, 3); }
    static __m256d load(const double* x) { return _mm256_loadu_pd(x); }
    static __m256d add(__m256d x, __m256d y) { return _mm256_add_pd(x, y); }
    static __m256d sub(__m256d x, __m256d y) { return _mm256_sub_pd(x, y); }
    static __m256d mul(__m256d x, __m256d y) { return _mm256_mul_pd(x, y); }
    static __m256d min(__m256d x, __m256d y) { return _mm256_min_pd(x, y); }
    static __m256d max(__m256d x, __m256d y) { return _mm256_max_pd(x, y); }
    static __m256d ceil(__m256d x) { return _mm256_ceil_pd(x); }
    static __m256d floor(__m256d x) { return _mm256_floor_pd(x); }
    static __m256d estimate(__m256d m, __m256d slope, __m256d ck) {
        return _mm256_fmadd_pd(m, slope, ck);
    }
    static __m256d at_most(__m256d x, __m256d y) { return _mm256_cmp_pd(x, y, _CMP_LE_OQ); }
    static __m256d all() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    static __m256d keep(__m256d x, __m256d mask) { return _mm256_and_pd(x, mask); }
    static double lane(__m256d x, int i) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, x);
        return lanes[i];
    }
    static double total(__m256d x) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, x);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    static __m128i scratch(int first) {
        return _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    }
    // Adds one to the count of each of the four bins, taken from the
    // register lane by lane rather than through memory, where a wide store
    // and narrow loads after it would wait on each other.
    static void count(int64_t* counts, __m128i where) {
        ++counts[_mm_cvtsi128_si32(where)];
        ++counts[_mm_extract_epi32(where, 1)];
        ++counts[_mm_extract_epi32(where, 2)];
        ++counts[_mm_extract_epi32(where, 3)];
    }
    static void store(__m128i where, int* bins) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins), where);
    }

    // decided_bin in four lanes.
    static Decided decide(__m256d estimate, __m256d mask, __m256d limit, __m256d bound,
                          __m256d upper, __m128i scratch) {
        const __m256d position = _mm256_min_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), estimate),
                                               _mm256_set1_pd(position_cap));
        const __m256d shifted = _mm256_add_pd(position, _mm256_set1_pd(0.5));
        const __m128i bin = _mm256_cvttpd_epi32(shifted);
        const __m256d fraction = _mm256_sub_pd(shifted, _mm256_cvtepi32_pd(bin));
        const __m256d inside = _mm256_and_pd(mask, _mm256_cmp_pd(position, limit, _CMP_LT_OQ));
        const __m256d sure = _mm256_and_pd(_mm256_cmp_pd(fraction, bound, _CMP_GT_OQ),
                                           _mm256_cmp_pd(fraction, upper, _CMP_LT_OQ));
        // The low half of each 64-bit mask, as four 32-bit masks.
        const __m128i counted = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(_mm256_and_pd(inside, sure)), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
        return {_mm_blendv_epi8(scratch, bin, counted),
                static_cast<unsigned>(_mm256_movemask_pd(_mm256_andnot_pd(sure, inside)))};
    }
};

}  // namespace

#include "core/converter/pairs/lane_loops.h"

int64_t count_avx2(const EstimateWindows& family, int64_t* counts, UndecidedSink& undecided) {
    return count_family<Avx2>(family, counts, undecided);
}

void decide_avx2(const double* estimates, int count, double bound, int* bins) {
    decide_estimates<Avx2>(estimates, count, bound, bins);
}

TONEBINS_TARGET_END

#endif
