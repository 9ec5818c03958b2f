#include "plan/signal_report.h"

#include <cmath>
#include <cstdio>

#include "audio/portable_math.h"
#include "core/converter/general_format.h"
#include "core/planner/components.h"
#include "plan/tone_files.h"
#include "plan/waveform_svg.h"

namespace {

std::string decimals(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Nine significant digits: "0.341333333 s".
std::string format_seconds(double seconds) { return format_general(seconds, 0, 9) + " s"; }

// "file" for phases read from a file, else the method's name.
std::string method_word(const SignalRequest& request, const SignalFiles* files) {
    if (request.method == PhaseMethod::given && files != nullptr && !files->phases_in.empty()) return "file";
    return phase_method_name(request.method);
}

// The phase of a tone's cosine as the arg of its FFT bin: from -180 to 180.
double phase_degrees(double radians) {
    double phase = normal_phase(radians);
    if (phase > pi) phase -= two_pi;
    // + 0.0: a phase of -0 reads 0.
    return phase * 180 / pi + 0.0;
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

const char* bits_word(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::pcm16:
            return "16";
        case SampleEncoding::float32:
            return "32f";
        case SampleEncoding::pcm24:
            break;
    }
    return "24";
}

std::string text_report(const SignalRequest& request, const TestSignal& signal, const SignalFiles& files) {
    const SoundRequest& sound = signal.sound;
    const std::string method = method_word(request, &files);
    const size_t count = signal.tones.bins.size();
    const double period_seconds = static_cast<double>(request.points) / request.rate;
    const double duration = static_cast<double>(sound.periods) * period_seconds;
    std::string text = files.title + "\n";
    text += std::to_string(count) + (count == 1 ? " tone" : " tones") + " on bins of a " +
            std::to_string(request.points) + "-point FFT at " + exact_decimal(request.rate) + " Hz\n";
    text += "period " + std::to_string(request.points) + " samples, " + format_seconds(period_seconds) + "; " +
            std::to_string(sound.periods) + (sound.periods == 1 ? " period, " : " periods, ") +
            format_seconds(duration) + ", " + std::to_string(sound.channels) +
            (sound.channels == 1 ? " channel" : " channels") + "\n";
    text += "phases " + method;
    if (request.method == PhaseMethod::random) text += ", seed " + std::to_string(request.seed);
    if (signal.search) {
        text += ", seed " + std::to_string(request.seed) + ": " + std::to_string(signal.search->starts) +
                (signal.search->starts == 1 ? " start, " : " starts, ") +
                std::to_string(signal.search->iterations) + " steps";
        if (signal.search->stopped_early) text += ", stopped by the time limit";
    }
    if (method == "file") text += " " + files.phases_in;
    text += "\n";
    text += "crest factor " + decimals(signal.crest_factor, 4) + " (" + decimals(signal.crest_factor_db, 2) +
            " dB) at the samples, " + decimals(signal.true_peak_crest_factor, 4) + " (" +
            decimals(signal.true_peak_crest_factor_db, 2) + " dB) at the true peak\n";
    text += "peak " + decimals(signal.peak_dbfs, 2) + " dBFS, true peak " + decimals(signal.true_peak_dbfs, 2) +
            " dBFS, RMS " + decimals(signal.rms_dbfs, 2) + " dBFS\n";
    text += "wrote " + request.file->name + ": " + container_name(sound.container) + ", " +
            (sound.encoding == SampleEncoding::float32
                 ? std::string("32-bit float")
                 : std::string(bits_word(sound.encoding)) + "-bit, " + (sound.dither ? "TPDF dither" : "no dither"));
    if (sound.fade_samples > 0) text += ", fades of " + exact_decimal(request.file->fade_ms) + " ms";
    text += "\n";
    return text;
}

}  // namespace

json signal_report_json(const PlanSettings& plan, const SignalRequest& request, const TestSignal& signal,
                        const SignalFiles* files) {
    const bool written = files != nullptr && request.file;
    const SoundRequest& sound = signal.sound;
    const double period_seconds = static_cast<double>(request.points) / request.rate;
    json document;
    document["schema_version"] = signal_schema_version;
    if (files != nullptr) document["title"] = files->title;
    if (written) {
        document["input"] = files->input;
        document["output"] = request.file->name;
    }
    document["settings"] = settings_json(plan);
    json tones = json::array();
    for (size_t k = 0; k < signal.tones.bins.size(); ++k)
        tones.push_back({{"name", tone_name(k)},
                         {"index", k},
                         {"frequency_hz", signal.frequencies[k]},
                         {"bin", signal.tones.bins[k]},
                         {"level_db", signal.levels_db[k]},
                         {"level_dbfs", signal.levels_dbfs[k]},
                         {"phase_degrees", phase_degrees(signal.phases[k])}});
    document["tones"] = std::move(tones);
    document["period_samples"] = request.points;
    document["period_seconds"] = period_seconds;
    if (written) {
        document["periods"] = sound.periods;
        document["duration_seconds"] = static_cast<double>(sound.periods) * period_seconds;
        document["channels"] = sound.channels;
        document["container"] = container_name(sound.container);
        document["bits"] = bits_word(sound.encoding);
        document["dither"] = sound.encoding != SampleEncoding::float32 && sound.dither ? "tpdf" : "none";
        document["fade_ms"] = request.file->fade_ms;
    }
    document["phases_method"] = method_word(request, files);
    document["seed"] = request.seed;
    if (signal.search) {
        document["optimizer_starts"] = signal.search->starts;
        document["optimizer_steps"] = signal.search->iterations;
        document["optimizer_stopped_early"] = signal.search->stopped_early;
    }
    document["crest_factor"] = signal.crest_factor;
    document["crest_factor_db"] = signal.crest_factor_db;
    document["true_peak_crest_factor"] = signal.true_peak_crest_factor;
    document["true_peak_crest_factor_db"] = signal.true_peak_crest_factor_db;
    document["peak_dbfs"] = signal.peak_dbfs;
    document["true_peak_dbfs"] = signal.true_peak_dbfs;
    document["rms_dbfs"] = signal.rms_dbfs;
    return document;
}

std::string signal_report(ReportFormat format, const PlanSettings& plan, const SignalRequest& request,
                          const TestSignal& signal, const SignalFiles& files) {
    if (format == ReportFormat::json) return dump(signal_report_json(plan, request, signal, &files));
    return text_report(request, signal, files);
}

std::string signal_plot(const SignalRequest& request, const TestSignal& signal, const SignalFiles& files) {
    WaveformPicture picture;
    picture.title = files.title;
    picture.subtitle = std::to_string(signal.tones.bins.size()) + " tones, phases " + method_word(request, &files) +
                       ": crest factor " + decimals(signal.crest_factor_db, 2) + " dB, one period of " +
                       std::to_string(request.points) + " samples at " + exact_decimal(request.rate) + " Hz";
    picture.rate = request.rate;
    return waveform_svg(signal.samples, picture);
}

std::string signal_warning(const TestSignal& signal) {
    if (!(signal.true_peak_dbfs > 0)) return "";
    return "the true peak lies at " + decimals(signal.true_peak_dbfs, 2) +
           " dBFS, above full scale, where a converter may clip";
}
