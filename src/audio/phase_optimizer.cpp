#include "audio/phase_optimizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <utility>

#include "audio/crest_factor.h"
#include "audio/phase_methods.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"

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

// The Lp norm of count samples x, p = 2^j: peak * S^(1/p), with S the sum,
// in long double, of w_n = (|x_n| / peak)^p; and the weights w_n / x_n
// into h, which its gradient in the phases takes.
struct LpNorm {
    double value;
    double total;  // S
};

LpNorm lp_norm(const double* x, size_t count, double peak, int j, double* h) {
    long double sum = 0;
    for (size_t n = 0; n < count; ++n) {
        const double ratio = x[n] / peak;
        const double w = power_of(ratio, j);
        sum += w;
        h[n] = ratio != 0 ? w / x[n] : 0.0;
    }
    const double total = static_cast<double>(sum);
    return {peak * root_power_of_two(total, j), total};
}

// The whole period, by FFT.
class WholePeriod {
public:
    explicit WholePeriod(const Multitone& tones)
        : tones_(tones), fft_(tones.points), spectrum_(fft_.bins()), x_(tones.points),
          h_(tones.points) {}

    // Fills samples() and gives the sample peak.
    double synthesize(const std::vector<double>& phases) {
        synthesize_period(tones_, phases, fft_, spectrum_.data(), x_.data());
        return sample_peak(x_.data(), x_.size());
    }
    const std::vector<double>& samples() const { return x_; }

    // The Lp norm of the period, p = 2^j, and its gradient in the phases.
    double norm(const std::vector<double>& phases, int j, std::vector<double>& gradient) {
        const double peak = synthesize(phases);
        if (peak == 0) {
            std::fill(gradient.begin(), gradient.end(), 0.0);
            return 0;
        }
        // f = peak * S^(1/p), S = sum of w_n = (|x_n| / peak)^p; df/dphi_k =
        // (f / S) sum of (w_n / x_n) dx_n/dphi_k, dx_n/dphi_k = -a_k sin(...).
        const auto [value, total] = lp_norm(x_.data(), x_.size(), peak, j, h_.data());
        fft_.forward(h_.data(), spectrum_.data());
        // sum of h_n sin(theta n + phi) = sin(phi) Re H[b] - cos(phi) Im H[b].
        for (size_t k = 0; k < tones_.bins.size(); ++k) {
            const SinCos turn = sin_cos(phases[k]);
            const std::complex<double> at = spectrum_[tones_.bins[k]];
            const double projection = turn.sin * at.real() - turn.cos * at.imag();
            gradient[k] = -tones_.amplitudes[k] * projection * (value / total);
        }
        return value;
    }

private:
    const Multitone& tones_;
    RealFft fft_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> x_, h_;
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

// The samples that can matter at one p, with a rotor for each tone.
class SampleSet {
public:
    SampleSet(const Multitone& tones, const Rotors& rotors)
        : tones_(tones), rotors_(rotors), re_(tones.bins.size()), im_(tones.bins.size()) {}

    // Takes the samples of period (of phases, with peak) that can matter at
    // p = 2^j while the phases stay within reach.  False when they are too
    // many to hold.
    bool take(const std::vector<double>& period, double peak, const std::vector<double>& phases,
              int j) {
        const double level = root_power_of_two(negligible / static_cast<double>(period.size()), j);
        const double threshold = (level - reach) * peak;
        samples_.clear();
        for (size_t n = 0; n < period.size(); ++n)
            if (std::fabs(period[n]) >= threshold) samples_.push_back(n);
        if (samples_.size() * tones_.bins.size() > rotor_limit) return false;
        const size_t count = samples_.size();
        for (size_t k = 0; k < tones_.bins.size(); ++k) {
            re_[k].resize(count);
            im_[k].resize(count);
            for (size_t i = 0; i < count; ++i) {
                const std::complex<double> r = rotors_.at(size_t{tones_.bins[k]} * samples_[i]);
                re_[k][i] = r.real();
                im_[k][i] = r.imag();
            }
        }
        x_.assign(count, 0.0);
        h_.assign(count, 0.0);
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
        std::fill(x_.begin(), x_.end(), 0.0);
        for (size_t k = 0; k < tones; ++k) {
            const SinCos turn = sin_cos(phases[k]);
            const double cr = tones_.amplitudes[k] * turn.cos;
            const double ci = tones_.amplitudes[k] * turn.sin;
            const double* re = re_[k].data();
            const double* im = im_[k].data();
            // x_n += Re(c_k e^(i theta_k n)), each sample summed tone by tone.
            for (size_t i = 0; i < count; ++i) x_[i] += cr * re[i] - ci * im[i];
        }
        const double peak = sample_peak(x_.data(), count);
        if (peak == 0) {
            std::fill(gradient.begin(), gradient.end(), 0.0);
            return 0;
        }
        const auto [value, total] = lp_norm(x_.data(), count, peak, j, h_.data());
        for (size_t k = 0; k < tones; ++k) {
            const SinCos turn = sin_cos(phases[k]);
            const double cr = tones_.amplitudes[k] * turn.cos;
            const double ci = tones_.amplitudes[k] * turn.sin;
            double along_re, along_im;
            dots(h_.data(), re_[k].data(), im_[k].data(), count, along_re, along_im);
            // a_k sin(theta n + phi) = ci cos(theta n) + cr sin(theta n).
            gradient[k] = -(ci * along_re + cr * along_im) * (value / total);
        }
        return value;
    }

private:
    const Multitone& tones_;
    const Rotors& rotors_;
    std::vector<size_t> samples_;
    std::vector<std::vector<double>> re_, im_;
    std::vector<double> x_, h_, centre_;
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

class Search {
public:
    Search(const Multitone& tones, const PhaseSearchSettings& settings)
        : tones_(tones), deadline_(settings.time_limit, settings.stop), period_(tones), rotors_(tones.points),
          set_(tones, rotors_) {}

    // One descent from phases through every stage; false when the time
    // limit cut it short.
    bool descend(std::vector<double>& phases, PhaseSearchResult& result) {
        for (int j = first_exponent; j <= last_exponent; ++j)
            if (stage(phases, j, result) == Outcome::out_of_time) return false;
        return true;
    }

    double crest_factor(const std::vector<double>& phases) {
        const double peak = period_.synthesize(phases);
        return peak / rms_of(period_.samples().data(), tones_.points);
    }

private:
    const Multitone& tones_;
    Deadline deadline_;
    WholePeriod period_;
    Rotors rotors_;
    SampleSet set_;

    Outcome stage(std::vector<double>& phases, int j, PhaseSearchResult& result) {
        Descent descent(phases.size(), deadline_, result.evaluations);
        int steps = 0;
        const Objective whole{
            [&](const std::vector<double>& at, double& value, std::vector<double>& gradient) {
                value = period_.norm(at, j, gradient);
                return true;
            },
            [](const std::vector<double>&) { return false; }};
        if (j <= last_whole_exponent)
            return descent.run(whole, phases, steps, whole_stage_steps, result.iterations);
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
            if (!set_.take(period_.samples(), peak, phases, j))
                return descent.run(whole, phases, steps, set_stage_steps, result.iterations);
            const Outcome outcome = descent.run(in_set, phases, steps, set_stage_steps, result.iterations);
            if (outcome != Outcome::refresh) return outcome;
        }
    }
};

}  // namespace

uint64_t default_effort(size_t points) {
    // A start costs about 0.1 s at 16384 points and 0.5 s at 65536 on the
    // bench's machine, mostly in the FFTs of its first two stages.
    const uint64_t starts = (uint64_t{12} << 16) / std::max<size_t>(points, 1);
    return std::clamp<uint64_t>(starts, 1, 16);
}

PhaseSearchResult optimize_phases(const Multitone& tones, const PhaseSearchSettings& settings) {
    const uint64_t starts = settings.effort > 0 ? settings.effort : default_effort(tones.points);
    PhaseSearchResult result;
    Search search(tones, settings);
    for (uint64_t s = 0; s < starts; ++s) {
        std::vector<double> phases = random_phases(tones.bins.size(), settings.seed + s);
        const bool whole = search.descend(phases, result);
        ++result.starts;
        for (double& phase : phases) phase = normal_phase(phase);
        const double crest = search.crest_factor(phases);
        if (result.phases.empty() || crest < result.crest_factor) {
            result.phases = phases;
            result.crest_factor = crest;
        }
        if (!whole) {
            result.stopped_early = true;
            result.interrupted = settings.stop && settings.stop();
            break;
        }
        if (settings.progress) settings.progress({result.starts, starts, result.crest_factor});
    }
    return result;
}
