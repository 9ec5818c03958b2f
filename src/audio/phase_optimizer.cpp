#include "audio/phase_optimizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/crest_factor.h"
#include "audio/period_parts.h"
#include "audio/phase_methods.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"
#include "audio/task_pool.h"

namespace {

// The stages: p = 2^j for j from 3 (p = 8) to 12 (p = 4096).  Beyond
// 4096 the largest sample falls by less than 0.02 % on the bench's tones.
constexpr int first_exponent = 3;
constexpr int last_exponent = 12;
// Up to p = 16 the norm is taken over every sample, by FFT; from p = 32
// over the samples that can matter.
constexpr int last_whole_exponent = 4;
// Steps a stage may take: the whole-period stages are dear, and from a
// random start they need only bring the phases near a minimum.
constexpr int whole_stage_steps = 40;
constexpr int set_stage_steps = 150;
// A stage ends when a step lowers the norm by less than this share.
constexpr double tolerance = 1e-10;
// The samples left out of a set weigh at most this much in the sum of
// (|x| / peak)^p, against at least 1 for the peak itself.
constexpr double negligible = 1e-3;
// How far, in shares of the peak, a sample may rise before the set is
// taken afresh: the phases move until sum a_k |dphi_k| reaches this.
constexpr double reach = 0.1;
// Past this many rotors (samples times tones) a stage takes the whole
// period by FFT instead: 64 MB.
constexpr size_t rotor_limit = size_t{1} << 22;
// Limited-memory BFGS: the pairs of steps and gradient changes it keeps.
constexpr size_t memory = 8;
constexpr int halvings = 30;
constexpr double sufficient_decrease = 1e-4;
// The samples of a set are worked on in blocks of this many, each block a
// task of its own; the blocks' sums are taken together in order.
constexpr size_t set_block = 512;

using Clock = std::chrono::steady_clock;

// What the time limit allows; never consulted when there is none.
// The time limit, and the stop hook, which ends the search as the limit
// does.
class Deadline {
public:
    Deadline(const std::optional<double>& limit, std::function<bool()> stop)
        : limited_(limit.has_value()), stop_(std::move(stop)) {
        if (limited_)
            end_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*limit));
    }
    bool passed() const { return (limited_ && Clock::now() >= end_) || (stop_ && stop_()); }

private:
    bool limited_;
    Clock::time_point end_;
    std::function<bool()> stop_;
};

// (|x| / peak)^(2^j) by j - 1 squarings of (x / peak)^2.
inline double power_of(double ratio, int j) {
    double w = ratio * ratio;
    for (int i = 1; i < j; ++i) w *= w;
    return w;
}

// The Lp norm of samples x, p = 2^j, is peak * S^(1/p), with S the sum,
// in long double, of w_n = (|x_n| / peak)^p.  lp_sum gives the sum of w_n
// over count samples and puts the weights w_n / x_n into h, which the
// norm's gradient in the phases takes.  A period or a set is summed in
// pieces, one task each, each against its own peak, and the pieces' sums
// are scaled and added in order.
long double lp_sum(const double* x, size_t count, double peak, int j, double* h) {
    long double sum = 0;
    for (size_t n = 0; n < count; ++n) {
        const double ratio = x[n] / peak;
        const double w = power_of(ratio, j);
        sum += w;
        h[n] = ratio != 0 ? w / x[n] : 0.0;
    }
    return sum;
}

// The pool's threads, and the number of the caller that works with them.
struct Helpers {
    TaskPool& pool;
    unsigned caller;
    template <typename Task>
    void run(size_t count, Task&& task) const {
        pool.run(caller, count, std::forward<Task>(task));
    }
};

// The whole period, by FFT, in the interleaved parts of PeriodParts, which
// the helpers share out.
class WholePeriod {
public:
    WholePeriod(const Multitone& tones, PeriodParts& parts, const Helpers& helpers)
        : tones_(tones), helpers_(helpers), parts_(parts), x_(tones.points),
          halves_(tones.bins.size()), part_peaks_(parts_.parts()), part_sums_(parts_.parts()),
          shares_(parts_.parts() * tones.bins.size()) {}

    // Fills the parts and gives the sample peak.
    double synthesize(const std::vector<double>& phases) {
        parts_.coefficients(phases, halves_.data());
        const size_t length = parts_.part_points();
        helpers_.run(parts_.parts(), [&](size_t r, unsigned thread) {
            double* part = x_.data() + r * length;
            parts_.synthesize(r, halves_.data(), part, thread);
            part_peaks_[r] = sample_peak(part, length);
        });
        return *std::max_element(part_peaks_.begin(), part_peaks_.end());
    }

    // The samples of the last synthesis, sample r + P q at r * Q + q.
    const std::vector<double>& parts() const { return x_; }
    size_t part_count() const { return parts_.parts(); }

    // The Lp norm of the period, p = 2^j, and its gradient in the phases.
    //
    // f = peak * S^(1/p), S = sum of w_n = (|x_n| / peak)^p; df/dphi_k =
    // (f / S) sum of (w_n / x_n) dx_n/dphi_k, dx_n/dphi_k = -a_k sin(...).
    // Each part is synthesized, weighed against its own peak pk_r and
    // transformed in one task, in its thread's own storage: its weights
    // are those of the period times s_r = (pk_r / peak)^p, so S is the sum
    // of s_r times the parts' sums and the spectrum of the weights that of
    // s_r times the parts' spectra, which the caller takes together once
    // every part's peak is known.
    double norm(const std::vector<double>& phases, int j, std::vector<double>& gradient) {
        parts_.coefficients(phases, halves_.data());
        const size_t length = parts_.part_points();
        const size_t tones = tones_.bins.size();
        helpers_.run(parts_.parts(), [&](size_t r, unsigned thread) {
            double* part = parts_.samples_of(thread);
            double* weights = parts_.weights_of(thread);
            parts_.synthesize(r, halves_.data(), part, thread);
            const double peak = sample_peak(part, length);
            part_peaks_[r] = peak;
            if (peak == 0) {
                part_sums_[r] = 0;
                return;
            }
            part_sums_[r] = lp_sum(part, length, peak, j, weights);
            parts_.spectrum_share(r, weights, shares_.data() + r * tones, thread);
        });
        const double peak = *std::max_element(part_peaks_.begin(), part_peaks_.end());
        if (peak == 0) {
            std::fill(gradient.begin(), gradient.end(), 0.0);
            return 0;
        }
        long double sum = 0;
        for (size_t r = 0; r < parts_.parts(); ++r) {
            part_peaks_[r] = part_peaks_[r] == 0 ? 0.0 : power_of(part_peaks_[r] / peak, j);
            sum += part_sums_[r] * part_peaks_[r];
        }
        const double total = static_cast<double>(sum);
        const double value = peak * root_power_of_two(total, j);
        // sum of h_n sin(theta n + phi) = sin(phi) Re H[b] - cos(phi) Im H[b].
        for (size_t k = 0; k < tones; ++k) {
            std::complex<double> at = 0;
            for (size_t r = 0; r < parts_.parts(); ++r)
                if (part_peaks_[r] != 0) at += part_peaks_[r] * shares_[r * tones + k];
            const SinCos turn = sin_cos(phases[k]);
            const double projection = turn.sin * at.real() - turn.cos * at.imag();
            gradient[k] = -tones_.amplitudes[k] * projection * (value / total);
        }
        return value;
    }

private:
    const Multitone& tones_;
    const Helpers helpers_;
    PeriodParts& parts_;
    std::vector<double> x_;
    std::vector<std::complex<double>> halves_;
    std::vector<double> part_peaks_;  // then, in norm, s_r
    std::vector<long double> part_sums_;
    std::vector<std::complex<double>> shares_;  // [r * K + k]
};

// e^(2 pi i m / N) for any whole m, from two tables of about sqrt(N)
// entries each: E(m) = high[m >> s] * low[m & (2^s - 1)].
class Rotors {
public:
    explicit Rotors(size_t points) : mask_(points - 1) {
        while ((size_t{1} << (2 * shift_)) < points) ++shift_;
        low_ = table(size_t{1} << shift_, 1, points);
        high_ = table(points >> shift_, size_t{1} << shift_, points);
    }
    std::complex<double> at(size_t m) const {
        m &= mask_;
        return high_[m >> shift_] * low_[m & ((size_t{1} << shift_) - 1)];
    }

private:
    size_t mask_;
    unsigned shift_ = 0;
    std::vector<std::complex<double>> low_, high_;

    static std::vector<std::complex<double>> table(size_t count, size_t step, size_t points) {
        std::vector<std::complex<double>> entries(count);
        for (size_t i = 0; i < count; ++i) {
            // (i * step) / points is exact: points is a power of two.
            const SinCos turn =
                sin_cos(two_pi * (static_cast<double>(i * step) / static_cast<double>(points)));
            entries[i] = std::complex<double>(turn.cos, turn.sin);
        }
        return entries;
    }
};

// The samples that can matter at one p, with a rotor for each tone.  The
// set holds them in the order of the period's parts (sample r + P q by r,
// then q), which the tasks that pick them keep.
class SampleSet {
public:
    SampleSet(const Multitone& tones, const Rotors& rotors, const Helpers& helpers)
        : tones_(tones), rotors_(rotors), helpers_(helpers), re_(tones.bins.size()),
          im_(tones.bins.size()), cr_(tones.bins.size()), ci_(tones.bins.size()) {}

    // Takes the samples of period (of phases, with peak) that can matter at
    // p = 2^j while the phases stay within reach.  False when they are too
    // many to hold.
    bool take(const WholePeriod& period, double peak, const std::vector<double>& phases, int j) {
        const std::vector<double>& x = period.parts();
        const size_t parts = period.part_count();
        const size_t length = x.size() / parts;
        const double level = root_power_of_two(negligible / static_cast<double>(x.size()), j);
        const double threshold = (level - reach) * peak;
        // How many each part gives, then where its samples go.
        part_firsts_.assign(parts + 1, 0);
        helpers_.run(parts, [&](size_t r, unsigned) {
            size_t count = 0;
            for (size_t q = 0; q < length; ++q) count += std::fabs(x[r * length + q]) >= threshold;
            part_firsts_[r + 1] = count;
        });
        for (size_t r = 0; r < parts; ++r) part_firsts_[r + 1] += part_firsts_[r];
        const size_t count = part_firsts_[parts];
        if (count * tones_.bins.size() > rotor_limit) return false;
        samples_.resize(count);
        helpers_.run(parts, [&](size_t r, unsigned) {
            size_t* into = samples_.data() + part_firsts_[r];
            for (size_t q = 0; q < length; ++q)
                if (std::fabs(x[r * length + q]) >= threshold) *into++ = r + parts * q;
        });
        for (size_t k = 0; k < tones_.bins.size(); ++k) {
            re_[k].resize(count);
            im_[k].resize(count);
        }
        helpers_.run(tones_.bins.size(), [&](size_t k, unsigned) {
            for (size_t i = 0; i < count; ++i) {
                const std::complex<double> r = rotors_.at(size_t{tones_.bins[k]} * samples_[i]);
                re_[k][i] = r.real();
                im_[k][i] = r.imag();
            }
        });
        x_.assign(count, 0.0);
        h_.assign(count, 0.0);
        const size_t blocks = (count + set_block - 1) / set_block;
        block_peaks_.assign(blocks, 0.0);
        block_sums_.assign(blocks, 0.0L);
        block_dots_.assign(2 * blocks * tones_.bins.size(), 0.0);
        centre_ = phases;
        budget_ = reach * peak;
        return true;
    }

    // sum a_k |phi_k - phi_k at the take|: a bound on how far any sample
    // has moved since.
    double moved(const std::vector<double>& phases) const {
        double sum = 0;
        for (size_t k = 0; k < phases.size(); ++k)
            sum += tones_.amplitudes[k] * std::fabs(phases[k] - centre_[k]);
        return sum;
    }
    bool within_reach(const std::vector<double>& phases) const { return moved(phases) <= budget_; }
    bool half_spent(const std::vector<double>& phases) const { return moved(phases) > 0.5 * budget_; }

    double norm(const std::vector<double>& phases, int j, std::vector<double>& gradient) {
        const size_t count = samples_.size();
        const size_t tones = tones_.bins.size();
        for (size_t k = 0; k < tones; ++k) {
            const SinCos turn = sin_cos(phases[k]);
            cr_[k] = tones_.amplitudes[k] * turn.cos;
            ci_[k] = tones_.amplitudes[k] * turn.sin;
        }
        // Each block's samples, weighed against the block's own peak, and
        // its share of every tone's two sums, in one task; then scaled by
        // (block peak / peak)^p, as the parts of WholePeriod::norm are.
        const size_t blocks = block_peaks_.size();
        helpers_.run(blocks, [&](size_t b, unsigned) {
            const size_t first = b * set_block;
            const size_t length = std::min(count, first + set_block) - first;
            double* x = x_.data() + first;
            double* h = h_.data() + first;
            std::fill(x, x + length, 0.0);
            for (size_t k = 0; k < tones; ++k) {
                const double cr = cr_[k];
                const double ci = ci_[k];
                const double* re = re_[k].data() + first;
                const double* im = im_[k].data() + first;
                // x_n += Re(c_k e^(i theta_k n)), each sample summed tone by tone.
                for (size_t i = 0; i < length; ++i) x[i] += cr * re[i] - ci * im[i];
            }
            const double block_peak = sample_peak(x, length);
            block_peaks_[b] = block_peak;
            if (block_peak == 0) return;
            block_sums_[b] = lp_sum(x, length, block_peak, j, h);
            double* dots_of_block = block_dots_.data() + 2 * b * tones;
            for (size_t k = 0; k < tones; ++k)
                dots(h, re_[k].data() + first, im_[k].data() + first, length, dots_of_block[2 * k],
                     dots_of_block[2 * k + 1]);
        });
        const double peak =
            blocks == 0 ? 0.0 : *std::max_element(block_peaks_.begin(), block_peaks_.end());
        if (peak == 0) {
            std::fill(gradient.begin(), gradient.end(), 0.0);
            return 0;
        }
        long double sum = 0;
        for (size_t b = 0; b < blocks; ++b) {
            block_peaks_[b] = block_peaks_[b] == 0 ? 0.0 : power_of(block_peaks_[b] / peak, j);
            sum += block_sums_[b] * block_peaks_[b];
        }
        const double total = static_cast<double>(sum);
        const double value = peak * root_power_of_two(total, j);
        for (size_t k = 0; k < tones; ++k) {
            double along_re = 0, along_im = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const double scale = block_peaks_[b];
                if (scale == 0) continue;
                along_re += scale * block_dots_[2 * (b * tones + k)];
                along_im += scale * block_dots_[2 * (b * tones + k) + 1];
            }
            // a_k sin(theta n + phi) = ci cos(theta n) + cr sin(theta n).
            gradient[k] = -(ci_[k] * along_re + cr_[k] * along_im) * (value / total);
        }
        return value;
    }

private:
    const Multitone& tones_;
    const Rotors& rotors_;
    const Helpers helpers_;
    std::vector<size_t> samples_;
    std::vector<size_t> part_firsts_;  // where each part's samples begin in samples_
    std::vector<std::vector<double>> re_, im_;
    std::vector<double> x_, h_, centre_;
    std::vector<double> cr_, ci_;  // a_k cos phi_k and a_k sin phi_k of the phases in hand
    std::vector<double> block_peaks_;  // then, in norm, (block peak / peak)^p
    std::vector<long double> block_sums_;
    std::vector<double> block_dots_;  // [2 (b K + k)]: a block's sums of h re and h im
    double budget_ = 0;

    // sum of h_n re_n and of h_n im_n in one pass, each in four running
    // sums joined in a fixed order: the same bits whether or not the
    // compiler vectorises.
    static void dots(const double* h, const double* re, const double* im, size_t count,
                     double& along_re, double& along_im) {
        double r0 = 0, r1 = 0, r2 = 0, r3 = 0, i0 = 0, i1 = 0, i2 = 0, i3 = 0;
        size_t n = 0;
        for (; n + 4 <= count; n += 4) {
            r0 += h[n] * re[n];
            r1 += h[n + 1] * re[n + 1];
            r2 += h[n + 2] * re[n + 2];
            r3 += h[n + 3] * re[n + 3];
            i0 += h[n] * im[n];
            i1 += h[n + 1] * im[n + 1];
            i2 += h[n + 2] * im[n + 2];
            i3 += h[n + 3] * im[n + 3];
        }
        for (; n < count; ++n) {
            r0 += h[n] * re[n];
            i0 += h[n] * im[n];
        }
        along_re = (r0 + r1) + (r2 + r3);
        along_im = (i0 + i1) + (i2 + i3);
    }
};

enum class Outcome { converged, step_cap, stalled, refresh, out_of_time };

// An objective: its value and gradient at phases, or false when the
// phases lie beyond what it can tell (a set out of reach).
struct Objective {
    std::function<bool(const std::vector<double>&, double&, std::vector<double>&)> evaluate;
    // Whether a step that left the reach should end the round (the phases
    // have gone far enough that a fresh set helps) or only be shortened.
    std::function<bool(const std::vector<double>&)> refresh_due;
};

double inner(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
    return sum;
}

// Limited-memory BFGS with a backtracking line search (Nocedal and Wright,
// algorithm 7.4); its memory lives from one round of a stage to the next.
class Descent {
public:
    Descent(size_t tones, const Deadline& deadline, uint64_t& evaluations)
        : deadline_(deadline), evaluations_(evaluations), g_(tones), trial_g_(tones), d_(tones),
          trial_(tones) {}

    void forget() {
        steps_.clear();
        changes_.clear();
        rho_.clear();
    }

    Outcome run(const Objective& objective, std::vector<double>& phases, int& steps, int cap,
                uint64_t& iterations) {
        const size_t tones = phases.size();
        double f = 0;
        if (deadline_.passed()) return Outcome::out_of_time;
        ++evaluations_;
        if (!objective.evaluate(phases, f, g_)) return Outcome::refresh;
        while (steps < cap) {
            direction();
            double slope = inner(g_, d_);
            if (!(slope < 0)) {
                forget();
                direction();
                slope = inner(g_, d_);
                if (!(slope < 0)) return Outcome::converged;  // a zero gradient
            }
            double t = 1;
            double trial_f = 0;
            bool accepted = false;
            for (int halving = 0; halving < halvings && !accepted; ++halving, t *= 0.5) {
                for (size_t k = 0; k < tones; ++k) trial_[k] = phases[k] + t * d_[k];
                if (deadline_.passed()) return Outcome::out_of_time;
                ++evaluations_;
                if (!objective.evaluate(trial_, trial_f, trial_g_)) {
                    if (objective.refresh_due(phases)) return Outcome::refresh;
                    continue;
                }
                accepted = trial_f <= f + sufficient_decrease * t * slope;
            }
            if (!accepted) return Outcome::stalled;
            ++steps;
            ++iterations;
            remember(phases);
            const double decrease = f - trial_f;
            phases = trial_;
            g_ = trial_g_;
            f = trial_f;
            if (decrease < tolerance * f) return Outcome::converged;
        }
        return Outcome::step_cap;
    }

private:
    const Deadline& deadline_;
    uint64_t& evaluations_;
    std::vector<double> g_, trial_g_, d_, trial_;
    std::vector<std::vector<double>> steps_, changes_;  // oldest first
    std::vector<double> rho_;

    // d = -H g by the two-loop recursion; with no memory, a steepest step
    // of 0.1 rad in length.
    void direction() {
        const size_t tones = g_.size();
        d_ = g_;
        std::vector<double> alpha(steps_.size());
        for (size_t i = steps_.size(); i-- > 0;) {
            alpha[i] = rho_[i] * inner(steps_[i], d_);
            for (size_t k = 0; k < tones; ++k) d_[k] -= alpha[i] * changes_[i][k];
        }
        double gamma;
        if (steps_.empty()) {
            const double length = std::sqrt(inner(g_, g_));
            gamma = length > 0 ? 0.1 / length : 0.0;
        } else {
            gamma = inner(steps_.back(), changes_.back()) / inner(changes_.back(), changes_.back());
        }
        for (double& v : d_) v *= gamma;
        for (size_t i = 0; i < steps_.size(); ++i) {
            const double beta = rho_[i] * inner(changes_[i], d_);
            for (size_t k = 0; k < tones; ++k) d_[k] += steps_[i][k] * (alpha[i] - beta);
        }
        for (double& v : d_) v = -v;
    }

    void remember(const std::vector<double>& phases) {
        const size_t tones = phases.size();
        std::vector<double> s(tones), y(tones);
        for (size_t k = 0; k < tones; ++k) {
            s[k] = trial_[k] - phases[k];
            y[k] = trial_g_[k] - g_[k];
        }
        const double sy = inner(s, y);
        if (!(sy > 0)) return;  // no curvature to learn from
        if (steps_.size() == memory) {
            steps_.erase(steps_.begin());
            changes_.erase(changes_.begin());
            rho_.erase(rho_.begin());
        }
        steps_.push_back(std::move(s));
        changes_.push_back(std::move(y));
        rho_.push_back(1 / sy);
    }
};

// What one start gives.
struct StartOutcome {
    std::vector<double> phases;  // in [0, 2 pi)
    double crest_factor = 0;
    uint64_t iterations = 0;
    uint64_t evaluations = 0;
    bool whole = false;  // not cut short by the time limit
};

// What every caller's starts share, made once: the parts' tables and their
// threads' FFTs, the rotors, and one whole-period FFT for the crest
// factor of each start's phases, which the callers take in turn.
struct Shared {
    Shared(const Multitone& tones, unsigned threads)
        : parts(tones, threads), rotors(tones.points), whole_fft(tones.points),
          spectrum(whole_fft.bins()), samples(tones.points) {}

    PeriodParts parts;
    Rotors rotors;
    std::mutex crest_lock;
    RealFft whole_fft;
    std::vector<std::complex<double>> spectrum;
    std::vector<double> samples;
};

// One caller's working storage for its starts, one after another.
class Search {
public:
    Search(const Multitone& tones, const Deadline& deadline, const Helpers& helpers, Shared& shared)
        : tones_(tones), deadline_(deadline), shared_(shared), period_(tones, shared.parts, helpers),
          set_(tones, shared.rotors, helpers) {}

    // One descent from phases through every stage; false when the time
    // limit cut it short.
    bool descend(std::vector<double>& phases, StartOutcome& outcome) {
        for (int j = first_exponent; j <= last_exponent; ++j)
            if (stage(phases, j, outcome) == Outcome::out_of_time) return false;
        return true;
    }

    // As synthesize_period and measure_peaks give it.
    double crest_factor(const std::vector<double>& phases) {
        const std::lock_guard<std::mutex> hold(shared_.crest_lock);
        std::vector<double>& samples = shared_.samples;
        synthesize_period(tones_, phases, shared_.whole_fft, shared_.spectrum.data(), samples.data());
        return sample_peak(samples.data(), samples.size()) / rms_of(samples.data(), samples.size());
    }

private:
    const Multitone& tones_;
    const Deadline& deadline_;
    Shared& shared_;
    WholePeriod period_;
    SampleSet set_;

    Outcome stage(std::vector<double>& phases, int j, StartOutcome& outcome) {
        Descent descent(phases.size(), deadline_, outcome.evaluations);
        int steps = 0;
        const Objective whole{
            [&](const std::vector<double>& at, double& value, std::vector<double>& gradient) {
                value = period_.norm(at, j, gradient);
                return true;
            },
            [](const std::vector<double>&) { return false; }};
        if (j <= last_whole_exponent)
            return descent.run(whole, phases, steps, whole_stage_steps, outcome.iterations);
        const Objective in_set{
            [&](const std::vector<double>& at, double& value, std::vector<double>& gradient) {
                if (!set_.within_reach(at)) return false;
                value = set_.norm(at, j, gradient);
                return true;
            },
            [&](const std::vector<double>& at) { return set_.half_spent(at); }};
        for (;;) {
            if (deadline_.passed()) return Outcome::out_of_time;
            const double peak = period_.synthesize(phases);
            if (!set_.take(period_, peak, phases, j))
                return descent.run(whole, phases, steps, set_stage_steps, outcome.iterations);
            const Outcome outcome_of_round =
                descent.run(in_set, phases, steps, set_stage_steps, outcome.iterations);
            if (outcome_of_round != Outcome::refresh) return outcome_of_round;
        }
    }
};

// The starts, handed out in the order of their numbers, and what each gave.
class Starts {
public:
    Starts(const Multitone& tones, const PhaseSearchSettings& settings, uint64_t count,
           const Deadline& deadline, Shared& shared)
        : tones_(tones), settings_(settings), outcomes_(count), deadline_(deadline), shared_(shared) {}

    // Works through starts until none is left, as caller of the pool;
    // tells progress after each start when report is set (the calling
    // thread, the only caller).  Then, unless it is the only caller, lends
    // its thread to the others until the pool stops.
    void work(TaskPool& pool, unsigned caller, bool report) {
        try {
            Search search(tones_, deadline_, Helpers{pool, caller}, shared_);
            for (uint64_t s; take(s);) {
                StartOutcome outcome;
                outcome.phases = random_phases(tones_.bins.size(), settings_.seed + s);
                outcome.whole = search.descend(outcome.phases, outcome);
                for (double& phase : outcome.phases) phase = normal_phase(phase);
                outcome.crest_factor = search.crest_factor(outcome.phases);
                const PhaseProgress progress = finish(s, std::move(outcome));
                if (report && progress.starts_done != 0 && settings_.progress) settings_.progress(progress);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!failure_) failure_ = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ++ended_callers_;
            changed_.notify_all();
        }
        if (!report) pool.help(caller);
    }

    // On the calling thread while the callers work: tells progress as
    // starts end, until the given number of callers have run out of starts.
    void report_until_done(size_t callers) {
        std::unique_lock<std::mutex> hold(lock_);
        uint64_t told = 0;
        for (;;) {
            changed_.wait(hold, [&] { return whole_ > told || ended_callers_ == callers; });
            if (whole_ > told && settings_.progress) {
                const PhaseProgress progress{whole_, outcomes_.size(), best_so_far_};
                hold.unlock();
                settings_.progress(progress);
                hold.lock();
                told = progress.starts_done;
            } else if (ended_callers_ == callers) {
                return;
            } else {
                told = whole_;
            }
        }
    }

    // The starts up to the first that the time limit cut short, the best
    // of them by crest factor and then by number.
    PhaseSearchResult result() {
        if (failure_) std::rethrow_exception(failure_);
        PhaseSearchResult result;
        for (uint64_t s = 0; s < outcomes_.size(); ++s) {
            StartOutcome& outcome = outcomes_[s];
            if (outcome.phases.empty()) break;  // never started: a start before it was cut short
            ++result.starts;
            result.iterations += outcome.iterations;
            result.evaluations += outcome.evaluations;
            if (result.phases.empty() || outcome.crest_factor < result.crest_factor) {
                result.phases = std::move(outcome.phases);
                result.crest_factor = outcome.crest_factor;
            }
            if (!outcome.whole) {
                result.stopped_early = true;
                result.interrupted = settings_.stop && settings_.stop();
                break;
            }
        }
        return result;
    }

private:
    const Multitone& tones_;
    const PhaseSearchSettings& settings_;
    std::vector<StartOutcome> outcomes_;
    const Deadline& deadline_;
    Shared& shared_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Under lock_:
    uint64_t next_ = 0;
    bool cut_ = false;  // a start has been cut short: no more are handed out
    uint64_t whole_ = 0;  // starts ended whole
    double best_so_far_ = 0;
    size_t ended_callers_ = 0;
    std::exception_ptr failure_;

    bool take(uint64_t& s) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (cut_ || failure_ || next_ == outcomes_.size()) return false;
        s = next_++;
        return true;
    }

    // Keeps what start s gave; gives the progress to tell, with no starts
    // done when the start was cut short.
    PhaseProgress finish(uint64_t s, StartOutcome&& outcome) {
        const std::lock_guard<std::mutex> hold(lock_);
        const bool whole = outcome.whole;
        const double crest = outcome.crest_factor;
        outcomes_[s] = std::move(outcome);
        if (!whole) {
            cut_ = true;
            return {};
        }
        if (whole_ == 0 || crest < best_so_far_) best_so_far_ = crest;
        ++whole_;
        changed_.notify_all();
        return {whole_, outcomes_.size(), best_so_far_};
    }
};

}  // namespace

uint64_t default_effort(size_t points) {
    // A start costs about 0.04 s at 16384 points, 0.12 s at 65536 and
    // 0.55 s at 262144 on one thread of the bench's machine.
    const uint64_t starts = (uint64_t{12} << 16) / std::max<size_t>(points, 1);
    return std::clamp<uint64_t>(starts, 1, 16);
}

PhaseSearchResult optimize_phases(const Multitone& tones, const PhaseSearchSettings& settings) {
    const uint64_t starts = settings.effort > 0 ? settings.effort : default_effort(tones.points);
    const unsigned threads = settings.threads != 0 ? settings.threads
                                                   : std::max(1u, std::thread::hardware_concurrency());
    const Deadline deadline(settings.time_limit, settings.stop);
    // A caller for each start that can run at once, the other threads
    // helping them: every thread's work is in a start, never waiting for
    // one to be handed out.
    const auto callers = static_cast<unsigned>(std::min<uint64_t>(starts, threads));
    TaskPool pool(callers, threads - callers);
    Shared shared(tones, pool.threads());
    Starts work(tones, settings, starts, deadline, shared);
    if (callers == 1) {
        work.work(pool, 0, true);
        return work.result();
    }
    // Each caller on a thread of its own; this one tells the progress.  A
    // caller that cannot be started leaves its starts to the others, and
    // if none can, this thread works through them all.
    std::vector<std::thread> running;
    running.reserve(callers);
    for (unsigned caller = 0; caller < callers; ++caller) {
        try {
            running.emplace_back([&work, &pool, caller] { work.work(pool, caller, false); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (running.empty()) {
        work.work(pool, 0, true);
    } else {
        work.report_until_done(running.size());
    }
    pool.stop();
    for (std::thread& thread : running) thread.join();
    return work.result();
}
