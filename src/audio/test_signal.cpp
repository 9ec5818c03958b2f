/*
 * Turns a request for a multitone into one synthesized period and its level figures, refusing bad
 * requests before the phases are chosen. make_test_signal checks the plain values, the sound
 * file's settings and whether the files can be created, then chooses phases, synthesizes and
 * scales. Frequencies become bins beforehand, in signal_tones, whose bins a request then carries.
 * A set of random realisations takes two passes through the same maker: realization_set makes each
 * signal without a level to find one shared gain, and make_realization makes it again from the
 * same seed and applies that gain. Failures come back as values, to be read before the figures.
 */
#include "audio/test_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "audio/phase_methods.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"
#include "audio/signal_files.h"
#include "core/converter/general_format.h"
#include "core/planner/components.h"
#include "core/planner/fft_bins.h"
#include "core/planner/plan_settings.h"
#include "platform/files.h"

namespace {

// A frequency in a message: nine significant digits and " Hz".
std::string hz_words(double value) { return format_general(value, 0, 9) + " Hz"; }

// Text longer than the buffer is cut at 63 characters, never written past its end.
std::string decimals(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Takes a ratio of amplitudes, not of powers: 2 gives about 6.02 dB, and 0 gives minus infinity.
double decibels(double ratio) { return 20 * std::log10(ratio); }

// The factor that brings the period's sample peak to the level.
double level_gain(const std::vector<double>& period, double level_dbfs) {
    const double peak = sample_peak(period.data(), period.size());
    // A silent period has no peak to divide by and gets gain 0, so its samples stay zero instead
    // of becoming NaN.
    return peak > 0 ? amplitude_of_db(level_dbfs) / peak : 0.0;
}

// What is wrong with the request's own values, before any file: the
// front ends check them in their words first, so these are the library's
// last word.
std::optional<SignalProblem> value_problem(const SignalRequest& r) {
    const auto refuse = [](SignalField field, std::string text) {
        return std::optional<SignalProblem>(SignalProblem{field, std::move(text)});
    };
    // Written as a negation so that a NaN rate, for which every comparison is false, is refused
    // too.
    if (!(r.rate > 0) || !std::isfinite(r.rate)) return refuse(SignalField::rate, "must be a finite number above 0");
    // This must pass before the bins are looked at: their upper limit, points / 2 - 1, is unsigned
    // and would wrap for 0 points.
    if (!valid_points(r.points))
        return refuse(SignalField::points, "must be a power of two from " + std::to_string(points_min) + " to " +
                                               std::to_string(points_max));
    const size_t count = r.bins.size();
    if (count == 0) return refuse(SignalField::tones, "holds no tones");
    for (size_t k = 0; k < count; ++k) {
        // Bin 0 (DC) and bin N / 2 (Nyquist) are both shut out: at 16384 points the tones may use
        // 1 to 8191.
        if (r.bins[k] < 1 || r.bins[k] > r.points / 2 - 1)
            return refuse(SignalField::tones, tone_name(k) + "'s bin " + std::to_string(r.bins[k]) +
                                                  " lies outside 1 to " + std::to_string(r.points / 2 - 1));
        for (size_t j = 0; j < k; ++j)
            if (r.bins[j] == r.bins[k])
                return refuse(SignalField::tones, tone_name(k) + " shares bin " + std::to_string(r.bins[k]) +
                                                      " with " + tone_name(j));
    }
    // Checks one list of per-tone values. The count comes first, so the loop cannot index past a
    // short list; positive is set for amplitudes but not for phases, which may be zero or
    // negative.
    const auto per_tone = [&](SignalField field, const std::vector<double>& values, bool positive) {
        if (values.size() != count)
            return refuse(field, "holds " + std::to_string(values.size()) + " values for " + std::to_string(count) +
                                     (count == 1 ? " tone" : " tones"));
        for (size_t k = 0; k < count; ++k)
            if (!std::isfinite(values[k]) || (positive && !(values[k] > 0)))
                return refuse(field, "the value of " + tone_name(k) + " must be a finite number" +
                                         (positive ? " above 0" : ""));
        return std::optional<SignalProblem>();
    };
    if (!r.amplitudes.empty())
        if (auto problem = per_tone(SignalField::amplitudes, r.amplitudes, true)) return problem;
    if (r.ratio) {
        if (!r.amplitudes.empty()) return refuse(SignalField::ratio, "takes the place of the amplitudes: give one");
        // make_test_signal compares bins[0] with bins[1] when a ratio is given, and relies on this
        // check for both to exist.
        if (count != 2)
            return refuse(SignalField::ratio, "is for two tones, and the set holds " + std::to_string(count));
        if (!std::isfinite(*r.ratio) || !(*r.ratio > 0)) return refuse(SignalField::ratio, "must be a finite number above 0");
    }
    // The other methods ignore r.phases, so a list left there is not checked or refused.
    if (r.method == PhaseMethod::given)
        if (auto problem = per_tone(SignalField::phases, r.phases, false)) return problem;
    if (r.effort && (*r.effort < 1 || *r.effort > effort_max))
        return refuse(SignalField::effort, "must be a whole number from 1 to " + std::to_string(effort_max));
    if (r.time_limit && (!(*r.time_limit > 0) || !std::isfinite(*r.time_limit)))
        return refuse(SignalField::time_limit, "must be a finite number above 0");
    return std::nullopt;
}

// The sound file of the request, checked and filled in, with the level
// between its container and its length, in the order a reader of the
// command line meets them.
std::optional<SignalProblem> sound_problem(const SignalRequest& r, SoundRequest& sound) {
    const auto refuse = [](SignalField field, std::string text) {
        return std::optional<SignalProblem>(SignalProblem{field, std::move(text)});
    };
    if (r.file) {
        const std::optional<SoundContainer> container = container_of(r.file->name);
        if (!container) return refuse(SignalField::file, r.file->name + ": ends in none of .wav, .flac, .aif and .aiff");
        sound.container = *container;
    }
    // The level is checked even when no sound file is asked. realization_set depends on this: its
    // probe has the file removed and only the level left to judge.
    if (r.level_dbfs) {
        // Both limits are negated comparisons, so a NaN level fails the first one.
        if (!(*r.level_dbfs <= signal_level_max_dbfs))
            return refuse(SignalField::level, decimals(*r.level_dbfs, 2) + " dBFS lies above full scale");
        if (!(*r.level_dbfs >= signal_level_min_dbfs))
            return refuse(SignalField::level, "below " + shortest_decimal(signal_level_min_dbfs) + " dBFS");
    }
    // Without a file, sound keeps its default values and nothing further here applies.
    if (!r.file) return std::nullopt;
    const SignalFileRequest& f = *r.file;
    sound.encoding = f.encoding;
    sound.dither = f.dither;
    sound.rate = r.rate;
    sound.channels = f.channels;
    sound.seed = r.seed;
    const long double period_seconds = static_cast<long double>(r.points) / r.rate;
    if (f.periods) {
        if (*f.periods == 0) return refuse(SignalField::periods, "0 periods hold no whole period");
        sound.periods = *f.periods;
    } else {
        const double seconds = f.seconds.value_or(signal_seconds_default);
        if (!(seconds > 0) || !std::isfinite(seconds))
            return refuse(SignalField::seconds, shortest_decimal(seconds) + " s holds no whole period");
        // Rounds up, so the file is never shorter than asked. At 48000 Hz and 16384 points a
        // period lasts 0.3413 s; 10 s is 29.3 periods and becomes 30, or 10.24 s.
        const long double periods = std::ceil(seconds / period_seconds);
        // Beyond 2^40 periods no container could hold the file, and the
        // count still fits a uint64_t with room to multiply.
        if (periods > 0x1p40L) return refuse(SignalField::seconds, "too long");
        sound.periods = static_cast<uint64_t>(periods);
    }
    if (!(f.fade_ms >= 0) || !std::isfinite(f.fade_ms)) return refuse(SignalField::fade, "a finite number of ms from 0");
    // Milliseconds to the nearest whole sample: 10 ms at 48000 Hz is 480 samples.
    const long double fade = std::round(static_cast<long double>(f.fade_ms) * r.rate / 1000);
    // Bounds the value before the cast below, since converting a floating value too large for
    // uint64_t is undefined.
    if (fade > 0x1p50L) return refuse(SignalField::fade, "longer than the file");
    sound.fade_samples = static_cast<uint64_t>(fade);
    // Comes last because it judges the request as a whole, with the container, length and fade all
    // filled in.
    const std::string problem = check_sound_request(sound, static_cast<size_t>(r.points));
    if (!problem.empty()) return refuse(SignalField::file, f.name + ": " + problem);
    return std::nullopt;
}

// Gives one phase a tone. Only the optimized method touches s, leaving its result in s.search,
// where the caller looks for an interrupted search before using the phases.
std::vector<double> chosen_phases(const SignalRequest& r, const Multitone& tones, TestSignal& s) {
    const size_t count = tones.bins.size();
    switch (r.method) {
        case PhaseMethod::zero:
            return zero_phases(count);
        case PhaseMethod::random:
            return random_phases(count, r.seed);
        case PhaseMethod::schroeder:
            return schroeder_phases(tones.amplitudes);
        case PhaseMethod::given:
            return r.phases;
        case PhaseMethod::optimized:
            break;
    }
    PhaseSearchSettings settings;
    settings.seed = r.seed;
    // An effort of 0 given outright was refused by value_problem, so a 0 here can only mean that
    // none was asked.
    settings.effort = r.effort.value_or(0);
    settings.time_limit = r.time_limit;
    settings.threads = r.threads;
    settings.progress = r.progress;
    settings.stop = r.stop;
    s.search = optimize_phases(tones, settings);
    return s.search->phases;
}

}  // namespace

BinCentre nearest_bin_centre(double frequency, double rate, uint64_t points) {
    // The plan's own spectrum decides the bin and its centre.
    const Spectrum spectrum(rate, static_cast<uint32_t>(points), false);
    const int64_t bin = spectrum.bin_of(frequency);
    BinCentre nearest;
    // A frequency without a bin is given the last one and bin 0 is raised to 1, so the result is a
    // usable bin even for a tone out of range. Callers that must refuse such tones need a range
    // test of their own, as signal_tone_problem has.
    nearest.bin = static_cast<uint64_t>(bin == no_bin ? spectrum.last_bin() : std::max<int64_t>(bin, 1));
    nearest.centre = spectrum.centre(static_cast<int64_t>(nearest.bin));
    nearest.exact = nearest.centre == frequency;
    return nearest;
}

std::string signal_tone_problem(size_t index, double tone, double rate, uint64_t points,
                                const std::vector<uint32_t>& earlier, uint32_t& bin) {
    const std::string name = tone_name(index) + " ";
    if (!std::isfinite(tone)) return name + "is not a finite frequency (" + hz_words(tone) + ")";
    if (tone < 0) return negative_tone_text(index, tone);
    const uint64_t last = points / 2 - 1;
    const BinCentre nearest = nearest_bin_centre(tone, rate, points);
    const long double width = static_cast<long double>(rate) / static_cast<long double>(points);
    // The tone's place in bins, before any clamping. At 48000 Hz and 16384 points a bin is
    // 2.9296875 Hz wide: 1 Hz lies at 0.34 and is below the first bin, while 1.5 Hz lies at 0.51
    // and passes on, to be refused as off the centre of bin 1.
    const long double position = tone / width;
    if (position < 0.5L)
        return name + "at " + hz_words(tone) + " lies below the first bin, 1 at " + shortest_decimal(nearest.centre) +
               " Hz";
    if (position >= static_cast<long double>(last) + 0.5L)
        return name + "at " + hz_words(tone) + " lies beyond the last bin, " + std::to_string(last) + " at " +
               shortest_decimal(nearest.centre) + " Hz";
    if (!nearest.exact)
        return name + "at " + shortest_decimal(tone) + " Hz is not on a bin centre; the nearest is " +
               shortest_decimal(nearest.centre) + " Hz, bin " + std::to_string(nearest.bin);
    // earlier must hold one bin for each preceding tone, in order, since its index is used to name
    // the tone that already has the bin.
    for (size_t j = 0; j < earlier.size(); ++j)
        if (earlier[j] == nearest.bin)
            return name + "shares bin " + std::to_string(nearest.bin) + " with " + tone_name(j);
    // Written only on success; after any refusal the caller's bin is unchanged.
    bin = static_cast<uint32_t>(nearest.bin);
    return "";
}

SignalTones signal_tones(const std::vector<long double>& tones, double rate, uint64_t points) {
    SignalTones found;
    // The signal is made in doubles: a plan's rate beyond them (a record's
    // rate=1e309, which a long double holds) has no bins to put tones on.
    if (!(rate > 0) || !std::isfinite(rate)) {
        found.problem = "its rate is no finite double above 0: a signal is made in doubles, at rates below "
                        "1.8e308 Hz";
        return found;
    }
    // With no tones the loop below does not run, so this text survives and found.tone stays unset.
    if (tones.empty()) found.problem = "holds no tones";
    for (size_t i = 0; i < tones.size(); ++i) {
        uint32_t bin = 0;
        // A tone is the double its reading rounds to, as a .daf's reader
        // scans it.
        found.problem = signal_tone_problem(i, static_cast<double>(tones[i]), rate, points, found.bins, bin);
        if (!found.problem.empty()) {
            found.tone = i;
            break;
        }
        found.bins.push_back(bin);
    }
    // A set with a bad tone gives no bins at all, so the tones accepted before it cannot be
    // mistaken for the whole set.
    if (!found.problem.empty()) found.bins.clear();
    return found;
}

const char* phase_method_name(PhaseMethod method) {
    switch (method) {
        case PhaseMethod::schroeder:
            return "schroeder";
        case PhaseMethod::random:
            return "random";
        case PhaseMethod::zero:
            return "zero";
        case PhaseMethod::given:
            return "given";
        case PhaseMethod::optimized:
            // Leaves the switch for the return after it, which gives every path a value.
            break;
    }
    return "optimized";
}

// Searches through phase_method_name, so the two directions cannot disagree. The match is exact,
// case included; a new method must be added to this list as well as to the switch.
std::optional<PhaseMethod> phase_method_named(const std::string& name) {
    for (PhaseMethod method : {PhaseMethod::optimized, PhaseMethod::schroeder, PhaseMethod::random,
                               PhaseMethod::zero, PhaseMethod::given})
        if (name == phase_method_name(method)) return method;
    return std::nullopt;
}

// Neighbouring seeds share realisations: the second of seed 1 and the first of seed 2 both use
// seed 2.
uint64_t realization_seed(uint64_t seed, uint64_t realization) { return seed + (realization - 1); }

namespace {

// Both passes over a set build their requests here, which is what makes the signal measured and
// the signal delivered the same. The new seed also reaches the file's dither, through
// sound_problem.
SignalRequest realization_request(const SignalRequest& request, uint64_t realization) {
    SignalRequest one = request;
    one.method = PhaseMethod::random;
    one.seed = realization_seed(request.seed, realization);
    // With a level left in, each signal would be scaled to its own peak and the realisations would
    // no longer share their amplitudes.
    one.level_dbfs.reset();
    return one;
}

}  // namespace

RealizationSet realization_set(const SignalRequest& request, uint64_t count) {
    RealizationSet set;
    set.count = count;
    double loudest = 0;
    for (uint64_t k = 1; k <= count; ++k) {
        SignalRequest one = realization_request(request, k);
        // The measuring pass writes nothing, so the file checks are left to make_realization,
        // which keeps the file and the outputs.
        one.file.reset();
        one.outputs.clear();
        const TestSignal signal = make_test_signal(one);
        if (signal.problem) {
            set.problem = signal.problem;
            return set;
        }
        // Only the running maximum is kept, so one signal at a time is in memory, whatever the
        // count.
        for (double x : signal.samples) loudest = std::max(loudest, std::fabs(x));
    }
    if (request.level_dbfs) {
        // The level is checked as make_test_signal checks it.
        SignalRequest checked = request;
        checked.file.reset();
        checked.outputs.clear();
        // Zero phases need no search, which keeps this probe cheap even when the request names the
        // optimized method.
        checked.method = PhaseMethod::zero;
        const TestSignal probe = make_test_signal(checked);
        if (probe.problem) {
            set.problem = probe.problem;
            return set;
        }
        // At -20 dBFS with a loudest peak of 4 the gain is 0.1 / 4 = 0.025. A realisation peaking
        // at 3.2 then reaches 0.08, about -21.9 dBFS: only the loudest meets the level.
        set.gain = std::pow(10.0, *request.level_dbfs / 20) / loudest;
    }
    return set;
}

// The set must come from the same request, or the gain belongs to other signals.
TestSignal make_realization(const SignalRequest& request, uint64_t realization, const RealizationSet& set) {
    TestSignal s = make_test_signal(realization_request(request, realization));
    if (s.problem) return s;
    for (double& x : s.samples) x *= set.gain;
    // A gain adds the same number of dB to every absolute level: 0.025 adds about -32.04. The
    // crest factors and levels_db are ratios within the signal and stay as they are.
    const double db = 20 * std::log10(set.gain);
    s.peak_dbfs += db;
    s.true_peak_dbfs += db;
    s.rms_dbfs += db;
    for (double& level : s.levels_dbfs) level += db;
    return s;
}

TestSignal make_test_signal(const SignalRequest& r) {
    TestSignal s;
    if ((s.problem = value_problem(r))) return s;
    if ((s.problem = sound_problem(r, s.sound))) return s;
    // Every file can be made beside its place before the phases are sought.
    std::vector<std::string> names = r.outputs;
    // The sound file goes first, so its failure is the one reported when several files cannot be
    // made.
    if (r.file) names.insert(names.begin(), r.file->name);
    for (const std::string& name : names) {
        std::string cause;
        if (!name.empty() && !can_create_beside(name, cause)) {
            s.problem = SignalProblem{SignalField::file, name + ": cannot write: " + cause};
            return s;
        }
    }

    const size_t count = r.bins.size();
    s.tones.points = static_cast<size_t>(r.points);
    s.tones.bins = r.bins;
    s.tones.amplitudes = r.amplitudes.empty() ? std::vector<double>(count, 1.0) : r.amplitudes;
    // The ratio goes to the lower bin, in whichever order the tones were given, and the other tone
    // keeps 1: bins 2389 and 20 with ratio 4 get amplitudes 1 and 4.
    if (r.ratio) s.tones.amplitudes[r.bins[0] < r.bins[1] ? 0 : 1] = *r.ratio;
    const Spectrum spectrum(r.rate, static_cast<uint32_t>(r.points), false);
    // The same centres that nearest_bin_centre compares with, so a tone accepted by signal_tones
    // at this rate and length comes back as the identical double.
    for (uint32_t bin : r.bins) s.frequencies.push_back(spectrum.centre(bin));
    s.phases = chosen_phases(r, s.tones, s);
    if (s.search && s.search->interrupted) {
        // A fresh signal drops the tones, frequencies and phases already filled in, so that only
        // interrupted is set.
        TestSignal stopped;
        stopped.interrupted = true;
        return stopped;
    }

    RealFft fft(s.tones.points);
    s.samples = synthesize_period(s.tones, s.phases, fft);
    // Measured before the scaling below, so the absolute figures further down are multiplied by
    // gain, while the crest factors need no correction.
    const PeakMeasures measures = measure_peaks(s.samples);
    double gain = 1;
    if (r.level_dbfs) {
        gain = level_gain(s.samples, *r.level_dbfs);
        for (double& sample : s.samples) sample = gain * sample;
    }
    s.crest_factor = measures.crest_factor();
    s.crest_factor_db = decibels(s.crest_factor);
    s.true_peak_crest_factor = measures.true_crest_factor();
    s.true_peak_crest_factor_db = decibels(s.true_peak_crest_factor);
    // An asked level is reported as given, free of the rounding that measuring the scaled samples
    // would bring.
    s.peak_dbfs = r.level_dbfs ? *r.level_dbfs : decibels(measures.sample_peak);
    s.true_peak_dbfs = decibels(measures.true_peak * gain);
    s.rms_dbfs = decibels(measures.rms * gain);
    // value_problem has refused an empty set, so there is a largest element to read.
    const double loudest = *std::max_element(s.tones.amplitudes.begin(), s.tones.amplitudes.end());
    for (double amplitude : s.tones.amplitudes) {
        // The loudest tone reads 0 dB and the rest are negative: amplitudes 4 and 1 give 0 and
        // about -12.04.
        s.levels_db.push_back(decibels(amplitude / loudest));
        s.levels_dbfs.push_back(decibels(amplitude * gain));
    }
    return s;
}
