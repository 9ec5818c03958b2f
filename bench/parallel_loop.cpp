// The machine's own parallel loop: a fixed amount of compute-bound work,
// shared among a number of threads, each with its own registers and
// nothing in memory.  The work is handed out in chunks of about a
// millisecond as threads finish, as tonebins hands out its pairs, so that
// a thread the system holds up a while costs the loop only what it costs
// the machine.  How much faster it runs on every thread than on one
// is as far as this machine scales work that shares nothing: the clock it
// holds with every core busy, and whatever else its cores share, are in
// it.  tonebins_bench_runs times it beside tonebins on the same thread
// counts.  A figure, not a test.
//
//   tonebins_parallel_loop KIND THREADS ITERATIONS
//
// KIND: spin (one chain of dependent integer steps a thread), fma256
// (eight chains of fused multiply-adds in AVX2 registers) or fma512 (the
// same in AVX-512 registers, the width tonebins counts in where the
// processor has it).  ITERATIONS in all, shared among THREADS.
// Prints nothing; a kind the processor lacks exits with status 3.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {


double spin(long count) {
    unsigned long x = 1;
    for (long i = 0; i < count; ++i) {
        x = x * 6364136223846793005ul + 1442695040888963407ul;
        __asm__ volatile("" : "+r"(x));
    }
    return static_cast<double>(x);
}

#if defined(__x86_64__)
// Eight chains, as many as two units of four cycles' latency keep busy.
#define EIGHT_CHAINS(Vector, fmadd, set1)                                                      \
    Vector a0 = set1(1), a1 = set1(2), a2 = set1(3), a3 = set1(4), a4 = set1(5), a5 = set1(6), \
           a6 = set1(7), a7 = set1(8);                                                         \
    const Vector m = set1(0.999999), c = set1(1e-7);                                           \
    for (long i = 0; i < count; ++i) {                                                         \
        a0 = fmadd(a0, m, c);                                                                  \
        a1 = fmadd(a1, m, c);                                                                  \
        a2 = fmadd(a2, m, c);                                                                  \
        a3 = fmadd(a3, m, c);                                                                  \
        a4 = fmadd(a4, m, c);                                                                  \
        a5 = fmadd(a5, m, c);                                                                  \
        a6 = fmadd(a6, m, c);                                                                  \
        a7 = fmadd(a7, m, c);                                                                  \
    }

__attribute__((target("avx2,fma"))) double fma256(long count) {
    EIGHT_CHAINS(__m256d, _mm256_fmadd_pd, _mm256_set1_pd)
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)),
                                      _mm256_add_pd(_mm256_add_pd(a4, a5), _mm256_add_pd(a6, a7)));
    return _mm256_cvtsd_f64(sum);
}

__attribute__((target("avx512f"))) double fma512(long count) {
    EIGHT_CHAINS(__m512d, _mm512_fmadd_pd, _mm512_set1_pd)
    const __m512d sum = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)),
                                      _mm512_add_pd(_mm512_add_pd(a4, a5), _mm512_add_pd(a6, a7)));
    return _mm512_cvtsd_f64(sum);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tonebins_parallel_loop spin|fma256|fma512 THREADS ITERATIONS\n");
        return 2;
    }
    double (*loop)(long) = nullptr;
    if (std::strcmp(argv[1], "spin") == 0) loop = spin;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (std::strcmp(argv[1], "fma256") == 0 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        loop = fma256;
    if (std::strcmp(argv[1], "fma512") == 0 && __builtin_cpu_supports("avx512f")) loop = fma512;
#endif
    if (loop == nullptr) return 3;
    const long threads = std::atol(argv[2]);
    const long iterations = std::atol(argv[3]);
    if (threads < 1 || iterations < 1) return 2;
    constexpr long chunk = 1 << 20;
    const long chunks = (iterations + chunk - 1) / chunk;
    std::atomic<long> next{0};
    // Each thread's results, stored where the compiler must keep them.
    std::vector<double> kept(static_cast<size_t>(threads));
    const auto work = [&](size_t t) {
        double sum = 0;
        for (long c = next++; c < chunks; c = next++) sum += loop(chunk);
        kept[t] = sum;
    };
    std::vector<std::thread> running;
    for (long t = 1; t < threads; ++t) running.emplace_back(work, static_cast<size_t>(t));
    work(0);
    for (std::thread& thread : running) thread.join();
    volatile double total = 0;
    for (double sum : kept) total = total + sum;
    return 0;
}
