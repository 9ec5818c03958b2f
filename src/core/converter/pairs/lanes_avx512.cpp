// The way of eight lanes: AVX-512 (F, DQ and VL), with AVX2 and fused
// multiply-add.
#include "core/converter/pairs/lanes.h"

#if defined(__x86_64__)

#include "core/converter/bin_rule.h"
#include "core/converter/pairs/simd.h"

TONEBINS_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx2,fma")

namespace {

// Beyond 2^14 nothing counts: the cap keeps every conversion defined.
constexpr double position_cap = 16384;

// Adds one to the count of each of four bins, taken from the register
// lane by lane rather than through memory, where a wide store and narrow
// loads after it would wait on each other.
[[gnu::always_inline]] inline void count_four(int64_t* counts, __m128i where) {
    ++counts[_mm_cvtsi128_si32(where)];
    ++counts[_mm_extract_epi32(where, 1)];
    ++counts[_mm_extract_epi32(where, 2)];
    ++counts[_mm_extract_epi32(where, 3)];
}

struct Avx512 {
    static constexpr int width = 8;
    using Doubles = __m512d;
    using Mask = __mmask8;
    using Bins = __m256i;
    struct Decided {
        __m256i where;  // bin, or the lane's scratch slot
        unsigned open;  // lanes only the exact steps can place
    };

    static __m512d splat(double x) { return _mm512_set1_pd(x); }
    static __m512d steps() { return _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7); }
    static __m512d load(const double* x) { return _mm512_loadu_pd(x); }
    static __m512d add(__m512d x, __m512d y) { return _mm512_add_pd(x, y); }
    static __m512d sub(__m512d x, __m512d y) { return _mm512_sub_pd(x, y); }
    static __m512d mul(__m512d x, __m512d y) { return _mm512_mul_pd(x, y); }
    static __m512d min(__m512d x, __m512d y) { return _mm512_min_pd(x, y); }
    static __m512d max(__m512d x, __m512d y) { return _mm512_max_pd(x, y); }
    static __m512d ceil(__m512d x) {
        return _mm512_roundscale_pd(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    }
    static __m512d floor(__m512d x) {
        return _mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static __m512d estimate(__m512d m, __m512d slope, __m512d ck) {
        return _mm512_fmadd_pd(m, slope, ck);
    }
    static __mmask8 at_most(__m512d x, __m512d y) { return _mm512_cmp_pd_mask(x, y, _CMP_LE_OQ); }
    static __mmask8 all() { return 0xFF; }
    static __m512d keep(__m512d x, __mmask8 mask) { return _mm512_maskz_mov_pd(mask, x); }
    static double lane(__m512d x, int i) {
        alignas(64) double lanes[8];
        _mm512_store_pd(lanes, x);
        return lanes[i];
    }
    static double total(__m512d x) { return _mm512_reduce_add_pd(x); }
    static __m256i scratch(int first) {
        return _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static void count(int64_t* counts, __m256i where) {
        count_four(counts, _mm256_castsi256_si128(where));
        count_four(counts, _mm256_extracti128_si256(where, 1));
    }
    static void store(__m256i where, int* bins) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins), where);
    }

    // decided_bin in eight lanes.
    static Decided decide(__m512d estimate, __mmask8 mask, __m512d limit, __m512d bound,
                          __m512d upper, __m256i scratch) {
        const __m512d position = _mm512_min_pd(_mm512_abs_pd(estimate), _mm512_set1_pd(position_cap));
        const __m512d shifted = _mm512_add_pd(position, _mm512_set1_pd(0.5));
        const __m256i bin = _mm512_cvttpd_epi32(shifted);
        const __m512d fraction = _mm512_sub_pd(shifted, _mm512_cvtepi32_pd(bin));
        const __mmask8 inside = mask & _mm512_cmp_pd_mask(position, limit, _CMP_LT_OQ);
        const __mmask8 sure = _mm512_cmp_pd_mask(fraction, bound, _CMP_GT_OQ) &
                              _mm512_cmp_pd_mask(fraction, upper, _CMP_LT_OQ);
        return {_mm256_mask_blend_epi32(inside & sure, scratch, bin),
                inside & static_cast<unsigned>(~sure) & 0xFFu};
    }
};

}  // namespace

#include "core/converter/pairs/lane_loops.h"

int64_t count_avx512(const EstimateWindows& family, int64_t* counts, UndecidedSink& undecided) {
    return count_family<Avx512>(family, counts, undecided);
}

void decide_avx512(const double* estimates, int count, double bound, int* bins) {
    decide_estimates<Avx512>(estimates, count, bound, bins);
}

TONEBINS_TARGET_END

#endif
