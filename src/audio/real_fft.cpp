/*
 * Runs real transforms both ways through two FFTW plans that share one pair of buffers, one of
 * samples and one of bins. A transform fills one buffer, executes its plan and leaves the result
 * in the other, so two threads must not use the same object at once. Separate objects can
 * transform in parallel, since the lock is held just for making and destroying plans.
 */
#include "audio/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// FFTW's planner is not reentrant; its transforms are.  Every plan of the
// process is made and destroyed under this one lock.
std::mutex& planner_lock() {
    static std::mutex lock;
    return lock;
}

// The transforms may overwrite their input, so forward and inverse work on copies and the caller's
// arrays survive.
constexpr unsigned plan_flags = FFTW_ESTIMATE | FFTW_NO_SIMD | FFTW_DESTROY_INPUT;

}  // namespace

RealFft::RealFft(size_t points) : points_(points) {
    const std::lock_guard<std::mutex> hold(planner_lock());
    time_ = fftw_alloc_real(points);
    fftw_complex* frequency = fftw_alloc_complex(bins());
    frequency_ = frequency;
    const int n = static_cast<int>(points);
    forward_plan_ = time_ && frequency ? fftw_plan_dft_r2c_1d(n, time_, frequency, plan_flags) : nullptr;
    inverse_plan_ = time_ && frequency ? fftw_plan_dft_c2r_1d(n, frequency, time_, plan_flags) : nullptr;
    // A constructor that throws gets no destructor call, so whatever was obtained is released
    // here, still under the lock.
    if (forward_plan_ == nullptr || inverse_plan_ == nullptr) {
        if (forward_plan_) fftw_destroy_plan(static_cast<fftw_plan>(forward_plan_));
        if (inverse_plan_) fftw_destroy_plan(static_cast<fftw_plan>(inverse_plan_));
        fftw_free(time_);
        fftw_free(frequency);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    const std::lock_guard<std::mutex> hold(planner_lock());
    fftw_destroy_plan(static_cast<fftw_plan>(forward_plan_));
    fftw_destroy_plan(static_cast<fftw_plan>(inverse_plan_));
    fftw_free(time_);
    fftw_free(frequency_);
}

void RealFft::forward(const double* samples, std::complex<double>* spectrum) {
    std::copy(samples, samples + points_, time_);
    fftw_execute(static_cast<fftw_plan>(forward_plan_));
    // fftw_complex is laid out as std::complex<double>, which FFTW documents.
    const auto* out = reinterpret_cast<const std::complex<double>*>(frequency_);
    std::copy(out, out + bins(), spectrum);
}

const std::complex<double>* RealFft::forward_in_place() {
    fftw_execute(static_cast<fftw_plan>(forward_plan_));
    return reinterpret_cast<const std::complex<double>*>(frequency_);
}

void RealFft::inverse(const std::complex<double>* spectrum, double* samples) {
    auto* in = reinterpret_cast<std::complex<double>*>(frequency_);
    std::copy(spectrum, spectrum + bins(), in);
    // Bins 0 and N/2 have no conjugate partner, so a real signal needs them real: with 8 points,
    // in[0] and in[4] of the 5 bins.
    in[0].imag(0);
    in[bins() - 1].imag(0);
    fftw_execute(static_cast<fftw_plan>(inverse_plan_));
    std::copy(time_, time_ + points_, samples);
}
