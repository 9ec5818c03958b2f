// One period of a multitone, by inverse FFT, against its cosines summed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/multitone.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"

namespace {

// The period is the sum of its cosines, evaluated here directly.
TEST(Multitone, PeriodIsTheSumOfItsTones) {
    const Multitone tones{512, {1, 7, 100, 255}, {1.0, 0.5, 0.25, 2.0}};
    // A phase beyond 2 pi is taken modulo two_pi, the double.
    const std::vector<double> phases{0.3, -2.0, 5.5, std::fmod(1e6, two_pi)};
    RealFft fft(512);
    const std::vector<double> period = synthesize_period(tones, phases, fft);
    for (size_t n = 0; n < 512; ++n) {
        long double sum = 0;
        for (size_t k = 0; k < 4; ++k)
            sum += tones.amplitudes[k] *
                   std::cos(2 * M_PI * static_cast<double>(tones.bins[k] * n % 512) / 512 + phases[k]);
        ASSERT_NEAR(period[n], static_cast<double>(sum), 1e-12) << "n = " << n;
    }
}

}  // namespace
