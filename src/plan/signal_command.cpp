#include "plan/signal_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/phase_optimizer.h"
#include "audio/portable_math.h"
#include "audio/signal_files.h"
#include "audio/sound_file.h"
#include "core/converter/general_format.h"
#include "core/converter/run_options.h"
#include "core/planner/components.h"
#include "core/planner/fft_bins.h"
#include "core/planner/plan_record.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/option_checks.h"
#include "plan/plan_input.h"
#include "plan/tone_files.h"
#include "plan/waveform_svg.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

using json = nlohmann::ordered_json;

// The phases file and the levels file are a few kilobytes; a larger file
// is not one of them.
constexpr size_t text_file_max = 1 << 20;
constexpr double level_dbfs_min = -200;
constexpr double default_seconds = 10;

std::string decimals(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

double db_of(double ratio) { return 20 * std::log10(ratio); }

// Nine significant digits: "0.341333333 s".
std::string format_seconds(double seconds) { return format_general(seconds, 0, 9) + " s"; }

// The bytes of a small text file, or the message.
bool read_small_file(const std::string& name, std::string& bytes, std::string& error) {
    InputFile input;
    if (!input.open(name)) {
        error = name + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char buffer[1 << 14];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.stream())) > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > text_file_max) {
            error = name + ": larger than 1 MiB, which no phases or levels file is";
            return false;
        }
    }
    if (std::ferror(input.stream())) {
        error = name + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

struct SignalPlan {
    std::string header;
    Multitone tones;
    std::vector<double> frequencies;
    SoundRequest sound;
};

// The tones of the .daf as bins: each on a bin centre, no two on one bin.
std::string read_tones(const SignalArguments& a, SignalPlan& plan) {
    const ToneFile file = read_daf_file(a.input);
    if (!file.error.empty()) return file.error;
    if (file.tones.empty()) return a.input + ": holds no tones";
    plan.header = read_plan_record(file.header).title;
    plan.tones.points = static_cast<size_t>(a.points);
    for (size_t i = 0; i < file.tones.size(); ++i) {
        // The reader scans each frequency as a double.
        const auto tone = static_cast<double>(file.tones[i]);
        uint32_t bin = 0;
        const std::string problem = signal_tone_problem(i, tone, a.rate, a.points, plan.tones.bins, bin);
        if (!problem.empty()) return a.input + ": line " + std::to_string(i + 2) + ": " + problem;
        plan.tones.bins.push_back(bin);
        plan.frequencies.push_back(tone);
    }
    return "";
}

std::string read_amplitudes(const SignalArguments& a, SignalPlan& plan) {
    const size_t count = plan.tones.bins.size();
    plan.tones.amplitudes.assign(count, 1.0);
    if (a.amplitudes.empty()) return "";
    std::string bytes, error;
    if (!read_small_file(a.amplitudes, bytes, error)) return error;
    const LevelsRead levels = read_levels(bytes, count);
    if (!levels.error.empty()) return a.amplitudes + ": " + levels.error;
    for (size_t k = 0; k < count; ++k) plan.tones.amplitudes[k] = amplitude_of_db(levels.levels_db[k]);
    return "";
}

// What the options ask of the sound file, checked.
std::string plan_sound(const SignalArguments& a, SignalPlan& plan) {
    SoundRequest& s = plan.sound;
    const std::optional<SoundContainer> container = container_of(a.output);
    if (!container) return a.output + ": ends in none of .wav, .flac, .aif and .aiff";
    s.container = *container;
    if (a.bits == "16")
        s.encoding = SampleEncoding::pcm16;
    else if (a.bits == "24")
        s.encoding = SampleEncoding::pcm24;
    else if (a.bits == "32f")
        s.encoding = SampleEncoding::float32;
    else
        return "--bits: 16, 24 or 32f, not " + a.bits;
    if (a.dither != "tpdf" && a.dither != "none") return "--dither: tpdf or none, not " + a.dither;
    s.dither = a.dither == "tpdf";
    if (!(a.level <= 0)) return "--level: " + decimals(a.level, 2) + " dBFS lies above full scale";
    if (!(a.level >= level_dbfs_min)) return "--level: below -200 dBFS";
    s.level_dbfs = a.level;
    s.rate = a.rate;
    s.channels = a.channels;
    s.seed = a.seed;
    const long double period_seconds = static_cast<long double>(a.points) / a.rate;
    if (a.periods) {
        if (*a.periods == 0) return "--periods: 0 periods hold no whole period";
        s.periods = *a.periods;
    } else {
        const double seconds = a.seconds.value_or(default_seconds);
        if (!(seconds > 0) || !std::isfinite(seconds))
            return "--seconds: " + exact_decimal(seconds) + " s holds no whole period";
        const long double periods = std::ceil(seconds / period_seconds);
        if (periods > 0x1p40L) return "--seconds: too long";
        s.periods = static_cast<uint64_t>(periods);
    }
    if (!(a.fade >= 0) || !std::isfinite(a.fade)) return "--fade: a finite number of ms from 0";
    const long double fade = std::round(static_cast<long double>(a.fade) * a.rate / 1000);
    if (fade > 0x1p50L) return "--fade: longer than the file";
    s.fade_samples = static_cast<uint64_t>(fade);
    const std::string problem = check_sound_request(s, plan.tones.points);
    if (!problem.empty()) return a.output + ": " + problem;
    return "";
}

// On a terminal, one line that keeps being rewritten.
class Progress {
public:
    Progress() : shown_(is_terminal(stderr)) {}
    ~Progress() {
        if (written_) print_err("\r" + std::string(72, ' ') + "\r");
    }
    void show(const PhaseProgress& p) {
        char line[128];
        std::snprintf(line, sizeof line, "\roptimising phases: start %llu of %llu, best crest factor %.4f   ",
                      static_cast<unsigned long long>(p.starts_done),
                      static_cast<unsigned long long>(p.starts), p.best_crest_factor);
        print_err(line);
        flush_errors();
        written_ = true;
    }
    bool active() const { return shown_; }

private:
    bool shown_;
    bool written_ = false;
};

struct Phases {
    std::vector<double> values;
    std::string method;
    std::optional<PhaseSearchResult> search;
};

std::string choose_phases(const SignalArguments& a, const SignalPlan& plan, Phases& phases) {
    const size_t count = plan.tones.bins.size();
    if (!a.phases_in.empty()) {
        std::string bytes, error;
        if (!read_small_file(a.phases_in, bytes, error)) return error;
        PhasesRead read = read_phases_csv(bytes, plan.tones.bins);
        if (!read.error.empty()) return a.phases_in + ": " + read.error;
        phases.values = std::move(read.phases);
        phases.method = "file";
        return "";
    }
    phases.method = a.phases;
    if (a.phases == "zero") {
        phases.values = zero_phases(count);
    } else if (a.phases == "random") {
        phases.values = random_phases(count, a.seed);
    } else if (a.phases == "schroeder") {
        phases.values = schroeder_phases(plan.tones.amplitudes);
    } else if (a.phases == "optimized") {
        PhaseSearchSettings settings;
        settings.seed = a.seed;
        settings.effort = a.effort.value_or(0);
        settings.time_limit = a.time_limit;
        settings.threads = threads_named(std::getenv("TONEBINS_THREADS"));
        Progress progress;
        if (progress.active()) settings.progress = [&](const PhaseProgress& p) { progress.show(p); };
        phases.search = optimize_phases(plan.tones, settings);
        phases.values = phases.search->phases;
    } else {
        return "--phases: optimized, schroeder, random or zero, not " + a.phases;
    }
    return "";
}

const char* container_name(SoundContainer container) {
    switch (container) {
        case SoundContainer::flac:
            return "FLAC";
        case SoundContainer::aiff:
            return "AIFF";
        case SoundContainer::wav:
            break;
    }
    return "WAV";
}

struct Summary {
    PeakMeasures measures;
    double peak_dbfs;
    double true_peak_dbfs;
    double rms_dbfs;
};

std::string text_summary(const SignalArguments& a, const SignalPlan& plan, const Phases& phases,
                         const Summary& s) {
    const SoundRequest& sound = plan.sound;
    const double period_seconds = static_cast<double>(a.points) / a.rate;
    const double duration = static_cast<double>(sound.periods) * period_seconds;
    std::string text = plan.header + "\n";
    text += std::to_string(plan.tones.bins.size()) + (plan.tones.bins.size() == 1 ? " tone" : " tones") +
            " on bins of a " + std::to_string(a.points) + "-point FFT at " + exact_decimal(a.rate) +
            " Hz\n";
    text += "period " + std::to_string(a.points) + " samples, " + format_seconds(period_seconds) +
            "; " + std::to_string(sound.periods) + (sound.periods == 1 ? " period, " : " periods, ") +
            format_seconds(duration) + ", " + std::to_string(sound.channels) +
            (sound.channels == 1 ? " channel" : " channels") + "\n";
    text += "phases " + phases.method;
    if (phases.method == "random") text += ", seed " + std::to_string(a.seed);
    if (phases.search) {
        text += ", seed " + std::to_string(a.seed) + ": " + std::to_string(phases.search->starts) +
                (phases.search->starts == 1 ? " start, " : " starts, ") +
                std::to_string(phases.search->iterations) + " steps";
        if (phases.search->stopped_early) text += ", stopped by the time limit";
    }
    if (phases.method == "file") text += " " + a.phases_in;
    text += "\n";
    text += "crest factor " + decimals(s.measures.crest_factor(), 4) + " (" +
            decimals(db_of(s.measures.crest_factor()), 2) + " dB) at the samples, " +
            decimals(s.measures.true_crest_factor(), 4) + " (" +
            decimals(db_of(s.measures.true_crest_factor()), 2) + " dB) at the true peak\n";
    text += "peak " + decimals(s.peak_dbfs, 2) + " dBFS, true peak " + decimals(s.true_peak_dbfs, 2) +
            " dBFS, RMS " + decimals(s.rms_dbfs, 2) + " dBFS\n";
    text += "wrote " + a.output + ": " + container_name(sound.container) + ", " +
            (sound.encoding == SampleEncoding::float32 ? "32-bit float"
                                                       : a.bits + "-bit, " +
                                                             (sound.dither ? "TPDF dither" : "no dither"));
    if (sound.fade_samples > 0) text += ", fades of " + exact_decimal(a.fade) + " ms";
    text += "\n";
    return text;
}

std::string json_summary(const SignalArguments& a, const SignalPlan& plan, const Phases& phases,
                         const Summary& s) {
    const SoundRequest& sound = plan.sound;
    const double period_seconds = static_cast<double>(a.points) / a.rate;
    json document{{"schema_version", 1},
                  {"input", a.input},
                  {"header", plan.header},
                  {"output", a.output},
                  {"tones", plan.tones.bins.size()},
                  {"rate_hz", a.rate},
                  {"points", a.points},
                  {"bin_width_hz", a.rate / static_cast<double>(a.points)},
                  {"period_samples", a.points},
                  {"period_seconds", period_seconds},
                  {"periods", sound.periods},
                  {"duration_seconds", static_cast<double>(sound.periods) * period_seconds},
                  {"channels", sound.channels},
                  {"container", container_name(sound.container)},
                  {"bits", a.bits},
                  {"dither", sound.encoding == SampleEncoding::float32 ? "none" : a.dither},
                  {"fade_ms", a.fade},
                  {"phases_method", phases.method},
                  {"seed", a.seed}};
    if (phases.search) {
        document["optimizer_starts"] = phases.search->starts;
        document["optimizer_steps"] = phases.search->iterations;
        document["optimizer_stopped_early"] = phases.search->stopped_early;
    }
    document["crest_factor"] = s.measures.crest_factor();
    document["crest_factor_db"] = db_of(s.measures.crest_factor());
    document["true_peak_crest_factor"] = s.measures.true_crest_factor();
    document["true_peak_crest_factor_db"] = db_of(s.measures.true_crest_factor());
    document["peak_dbfs"] = s.peak_dbfs;
    document["true_peak_dbfs"] = s.true_peak_dbfs;
    document["rms_dbfs"] = s.rms_dbfs;
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

BinCentre nearest_bin_centre(double frequency, double rate, uint64_t points) {
    // The plan's own spectrum decides the bin and its centre.
    const Spectrum spectrum(rate, static_cast<uint32_t>(points), false);
    const int64_t bin = spectrum.bin_of(frequency);
    BinCentre nearest;
    nearest.bin = static_cast<uint64_t>(bin == no_bin ? spectrum.last_bin() : std::max<int64_t>(bin, 1));
    nearest.centre = spectrum.centre(static_cast<int64_t>(nearest.bin));
    nearest.exact = nearest.centre == frequency;
    return nearest;
}

std::string signal_tone_problem(size_t index, double tone, double rate, uint64_t points,
                                const std::vector<uint32_t>& earlier, uint32_t& bin) {
    const std::string name = tone_name(index) + " ";
    if (!std::isfinite(tone)) return name + "is not a finite frequency (" + hz_text(tone) + ")";
    const uint64_t last = points / 2 - 1;
    const BinCentre nearest = nearest_bin_centre(tone, rate, points);
    const long double width = static_cast<long double>(rate) / static_cast<long double>(points);
    const long double position = tone / width;
    if (position < 0.5L)
        return name + "at " + hz_text(tone) + " lies below the first bin, 1 at " + exact_decimal(nearest.centre) +
               " Hz";
    if (position >= static_cast<long double>(last) + 0.5L)
        return name + "at " + hz_text(tone) + " lies beyond the last bin, " + std::to_string(last) + " at " +
               exact_decimal(nearest.centre) + " Hz";
    if (!nearest.exact)
        return name + "at " + exact_decimal(tone) + " Hz is not on a bin centre; the nearest is " +
               exact_decimal(nearest.centre) + " Hz, bin " + std::to_string(nearest.bin);
    for (size_t j = 0; j < earlier.size(); ++j)
        if (earlier[j] == nearest.bin)
            return name + "shares bin " + std::to_string(nearest.bin) + " with " + tone_name(j);
    bin = static_cast<uint32_t>(nearest.bin);
    return "";
}

CLI::App* add_signal_command(CLI::App& app, SignalArguments& a) {
    CLI::App* signal = app.add_subcommand(
        "signal", "write the test signal of FILE.daf as a sound file: every tone on a bin centre, "
                  "phases that keep the crest factor low, the peak at a level in dBFS");
    signal->add_option("FILE.daf", a.input, "the tone set; every tone on a bin centre")->required();
    signal->add_option("-o,--output", a.output,
                       "the sound file: OUT.wav, OUT.flac, OUT.aif or OUT.aiff, by its ending")
        ->required()
        ->type_name("OUT");
    signal->add_option("--rate", a.rate, "sampling rate in Hz, a whole number (default 48000)")
        ->check(finite_positive)
        ->type_name("HZ");
    signal->add_option("--points", a.points,
                       "the FFT length N, whose period the signal repeats: a power of two from 256 "
                       "to 16777216 (default 16384)")
        ->check(power_of_two_points)
        ->type_name("N");
    CLI::Option* method =
        signal->add_option("--phases", a.phases, "optimized (default), schroeder, random or zero")
            ->check(CLI::IsMember({"optimized", "schroeder", "random", "zero"}))
            ->type_name("METHOD");
    signal->add_option("--seed", a.seed, "random phases, and the optimiser's starts (default 1)")
        ->check(whole_number)
        ->type_name("N");
    signal->add_option("--effort", a.effort,
                       "how many starts the optimiser makes (default 16 up to 32768 points, "
                       "12 * 65536 / N above, at least 1)")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 32))
        ->type_name("N");
    signal->add_option("--time-limit", a.time_limit,
                       "stop the optimiser after this long, with the best phases so far")
        ->check(finite_positive)
        ->type_name("SEC");
    signal->add_option("--amplitudes", a.amplitudes,
                       "the tones' relative levels in dB, one a line, one for each tone")
        ->type_name("FILE");
    signal->add_option("--level", a.level, "the sample peak in dBFS, at most 0 (default -1)")
        ->check(finite_number)
        ->type_name("DBFS");
    CLI::Option* seconds =
        signal->add_option("--seconds", a.seconds, "the length, rounded up to whole periods (default 10)")
            ->check(finite_number)
            ->type_name("S");
    signal->add_option("--periods", a.periods, "the length in whole periods, in place of --seconds")
        ->check(whole_number)
        ->excludes(seconds)
        ->type_name("P");
    signal->add_option("--channels", a.channels, "1 (default) or 2, both alike")
        ->check(CLI::IsMember({1, 2}))
        ->type_name("C");
    signal->add_option("--fade", a.fade,
                       "a raised-cosine fade in and out of this many ms (default 0); the first and "
                       "the last period are then not exactly periodic")
        ->check(finite_number)
        ->type_name("MS");
    signal->add_option("--bits", a.bits, "16, 24 (default) or 32f for 32-bit float")
        ->check(CLI::IsMember({"16", "24", "32f"}))
        ->type_name("BITS");
    signal->add_option("--dither", a.dither, "tpdf (default) or none, for 16 and 24 bits")
        ->check(CLI::IsMember({"tpdf", "none"}))
        ->type_name("KIND");
    signal->add_option("--phases-out", a.phases_out, "write the phases to this CSV file")
        ->type_name("FILE.csv");
    signal->add_option("--phases-in", a.phases_in,
                       "take the phases from a CSV file that --phases-out wrote, in place of --phases")
        ->excludes(method)
        ->type_name("FILE.csv");
    signal->add_option("--plot", a.plot, "draw one period of the waveform into this SVG file")
        ->type_name("FILE.svg");
    signal->add_option("--format", a.format, "the summary as text (default) or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
    return signal;
}

int run_signal(const SignalArguments& a) {
    if (!(a.rate > 0) || !std::isfinite(a.rate)) return report_error("--rate: must be a finite number above 0");
    if (a.points < points_min || a.points > points_max || (a.points & (a.points - 1)) != 0)
        return report_error("--points: must be a power of two from 256 to 16777216");
    if (a.channels != 1 && a.channels != 2) return report_error("--channels: 1 or 2");
    if (a.format != "text" && a.format != "json") return report_error("--format: text or json, not " + a.format);
    SignalPlan plan;
    for (const auto& step : {read_tones, read_amplitudes, plan_sound}) {
        const std::string error = step(a, plan);
        if (!error.empty()) return report_error(error);
    }
    // Every file can be made beside its place before the phases are sought.
    std::string cause;
    for (const std::string* name : {&a.output, &a.phases_out, &a.plot})
        if (!name->empty() && !can_create_beside(*name, cause))
            return report_error(*name + ": cannot write: " + cause);

    Phases phases;
    const std::string error = choose_phases(a, plan, phases);
    if (!error.empty()) return report_error(error);

    RealFft fft(plan.tones.points);
    const std::vector<double> period = synthesize_period(plan.tones, phases.values, fft);
    Summary summary;
    summary.measures = measure_peaks(period);
    const double gain = level_gain(period, plan.sound.level_dbfs);
    summary.peak_dbfs = plan.sound.level_dbfs;
    summary.true_peak_dbfs = db_of(summary.measures.true_peak * gain);
    summary.rms_dbfs = db_of(summary.measures.rms * gain);

    // Every file is made complete under a temporary name first; only then
    // do they take their names, the sound file last.
    std::vector<std::pair<const std::string*, std::string>> small_files;
    if (!a.phases_out.empty())
        small_files.emplace_back(&a.phases_out, phases_csv(plan.tones.bins, plan.frequencies, phases.values));
    if (!a.plot.empty()) {
        std::vector<double> scaled(period.size());
        for (size_t n = 0; n < period.size(); ++n) scaled[n] = period[n] * gain;
        WaveformPicture picture;
        picture.title = plan.header;
        picture.subtitle = std::to_string(plan.tones.bins.size()) + " tones, phases " + phases.method +
                           ": crest factor " + decimals(db_of(summary.measures.crest_factor()), 2) +
                           " dB, one period of " + std::to_string(a.points) + " samples at " +
                           exact_decimal(a.rate) + " Hz";
        picture.rate = a.rate;
        small_files.emplace_back(&a.plot, waveform_svg(scaled, picture));
    }
    ReplacementFile sound;
    if (!sound.create(a.output, cause)) return report_error(a.output + ": cannot write: " + cause);
    if (!write_sound_file(sound, period, plan.sound, cause)) return report_error(a.output + ": " + cause);
    std::vector<ReplacementFile> made(small_files.size());
    for (size_t i = 0; i < small_files.size(); ++i) {
        const std::string& name = *small_files[i].first;
        if (!made[i].create(name, cause) || !made[i].write(small_files[i].second, cause))
            return report_error(name + ": cannot write: " + cause);
    }
    for (size_t i = 0; i < small_files.size(); ++i)
        if (!made[i].commit(cause)) return report_error(*small_files[i].first + ": cannot write: " + cause);
    if (!sound.commit(cause)) return report_error(a.output + ": cannot write: " + cause);

    print_out(a.format == "json" ? json_summary(a, plan, phases, summary)
                                 : text_summary(a, plan, phases, summary));
    if (summary.true_peak_dbfs > 0)
        print_err("tonebins-plan: warning: the true peak lies at " + decimals(summary.true_peak_dbfs, 2) +
                  " dBFS, above full scale, where a converter may clip\n");
    return 0;
}

int run_signal_from_plan(PlanArguments& arguments) {
    SignalArguments& signal = arguments.signal;
    signal.input = input_name(signal.input);
    // The title's record gives the rate and the FFT length the set was
    // planned for; an option given wins, with a note.
    const ToneFile file = read_daf_file(signal.input);
    if (file.error.empty()) {
        const RecordReading reading = read_plan_record(file.header);
        if (!reading.error.empty())
            return report_error(signal.input + ": line 1: the settings record: " + reading.error);
        PlanRecord spectrum_only;
        spectrum_only.rate = reading.record.rate;
        spectrum_only.points = reading.record.points;
        arguments.plan.run.sample_rate = signal.rate;
        arguments.plan.points = static_cast<uint32_t>(std::min<uint64_t>(signal.points, points_max));
        for (const std::string& note : take_record(arguments, spectrum_only)) report_note(signal.input + ": " + note);
        signal.rate = static_cast<double>(arguments.plan.run.sample_rate);
        if (spectrum_only.points && arguments.given.count("--points") == 0) signal.points = *spectrum_only.points;
    }
    return run_signal(signal);
}
