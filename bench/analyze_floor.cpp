// The floor of an analysis, for the bench to time beside it: what any
// coherent average of a recording must do at the least, and nothing more.
//
//   tonebins_analyze_floor FILE POINTS
//
// Reads every frame of FILE through libsndfile as floats, in blocks, adds
// each channel's samples into a running sum of POINTS doubles at their
// place in the period, and transforms each channel's sum once with FFTW
// (planned by estimate, without SIMD, as the analysis plans): one thread,
// no resampling, no period judged, no spectrum per period.  Prints the
// power of the strongest bin of each channel, so that nothing is optimised
// away.  Bench only.
#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tonebins_analyze_floor FILE POINTS\n");
        return 2;
    }
    const size_t points = std::strtoull(argv[2], nullptr, 10);
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<std::vector<double>> sums(channels, std::vector<double>(points, 0.0));
    const sf_count_t block = 8192;
    std::vector<float> frames(static_cast<size_t>(block) * channels);
    size_t place = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, frames.data(), block);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got;) {
            const size_t run = std::min(static_cast<size_t>(got - i), points - place);
            for (size_t c = 0; c < channels; ++c) {
                double* sum = sums[c].data() + place;
                const float* in = frames.data() + static_cast<size_t>(i) * channels + c;
                for (size_t n = 0; n < run; ++n) sum[n] += static_cast<double>(in[n * channels]);
            }
            place = (place + run) % points;
            i += static_cast<sf_count_t>(run);
        }
    }
    sf_close(file);
    double* time = fftw_alloc_real(points);
    fftw_complex* spectrum = fftw_alloc_complex(points / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(points), time, spectrum, FFTW_ESTIMATE | FFTW_NO_SIMD);
    for (size_t c = 0; c < channels; ++c) {
        std::copy(sums[c].begin(), sums[c].end(), time);
        fftw_execute(plan);
        double best = 0;
        for (size_t k = 1; k <= points / 2; ++k) best = std::max(best, spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
        std::printf("channel %zu: strongest bin %.6g\n", c + 1, best);
    }
    fftw_destroy_plan(plan);
    fftw_free(time);
    fftw_free(spectrum);
    return 0;
}
