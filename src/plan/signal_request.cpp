#include "plan/signal_request.h"

#include <optional>

#include "audio/portable_math.h"
#include "audio/signal_files.h"

namespace {

std::optional<SampleEncoding> encoding_of(const std::string& bits) {
    if (bits == "16") return SampleEncoding::pcm16;
    if (bits == "24") return SampleEncoding::pcm24;
    if (bits == "32f") return SampleEncoding::float32;
    return std::nullopt;
}

}  // namespace

SignalRequestRead signal_request_of(const PlanArguments& a, const PlanInput& input) {
    SignalRequestRead read;
    if (!input.error.empty()) {
        read.error = input.error;
        return read;
    }
    const SignalArguments& o = a.signal;
    SignalRequest& r = read.request;
    r.rate = static_cast<double>(a.plan.run.sample_rate);
    r.points = a.plan.points;
    const SignalTones tones = signal_tones(input.tones, r.rate, r.points);
    if (!tones.problem.empty()) {
        const std::string line = tones.tone ? "line " + std::to_string(*tones.tone + 2) + ": " : "";
        read.error = input.name + ": " + line + tones.problem;
        return read;
    }
    r.bins = tones.bins;
    if (!o.amplitudes.empty()) {
        const LevelsRead levels = read_levels_file(o.amplitudes, r.bins.size());
        if (!levels.error.empty()) {
            read.error = levels.error;
            return read;
        }
        for (double level : levels.levels_db) r.amplitudes.push_back(amplitude_of_db(level));
    }
    if (!o.phases_in.empty()) {
        PhasesRead phases = read_phases_file(o.phases_in, r.bins);
        if (!phases.error.empty()) {
            read.error = phases.error;
            return read;
        }
        r.method = PhaseMethod::given;
        r.phases = std::move(phases.phases);
    } else {
        const std::optional<PhaseMethod> method = phase_method_named(o.phases);
        if (!method || *method == PhaseMethod::given) {
            read.error = "--phases: optimized, schroeder, random or zero, not " + o.phases;
            return read;
        }
        r.method = *method;
    }
    r.seed = a.seed;
    r.effort = o.effort;
    r.time_limit = o.time_limit;
    r.level_dbfs = o.level;

    SignalFileRequest file;
    file.name = a.output;
    const std::optional<SampleEncoding> encoding = encoding_of(o.bits);
    if (!encoding) {
        read.error = "--bits: 16, 24 or 32f, not " + o.bits;
        return read;
    }
    file.encoding = *encoding;
    if (o.dither != "tpdf" && o.dither != "none") {
        read.error = "--dither: tpdf or none, not " + o.dither;
        return read;
    }
    file.dither = o.dither == "tpdf";
    file.channels = o.channels;
    file.seconds = o.seconds;
    file.periods = o.periods;
    file.fade_ms = o.fade;
    r.file = file;
    for (const std::string* name : {&o.phases_out, &o.plot})
        if (!name->empty()) r.outputs.push_back(*name);
    return read;
}

std::string signal_problem_text(const SignalProblem& problem, const PlanArguments& a, const PlanInput& input) {
    std::string place;
    switch (problem.field) {
        case SignalField::rate:
            place = "--rate: ";
            break;
        case SignalField::points:
            place = "--points: ";
            break;
        case SignalField::tones:
            place = input.name + ": ";
            break;
        case SignalField::amplitudes:
            place = a.signal.amplitudes + ": ";
            break;
        case SignalField::phases:
            place = a.signal.phases_in + ": ";
            break;
        case SignalField::effort:
            place = "--effort: ";
            break;
        case SignalField::time_limit:
            place = "--time-limit: ";
            break;
        case SignalField::level:
            place = "--level: ";
            break;
        case SignalField::seconds:
            place = "--seconds: ";
            break;
        case SignalField::periods:
            place = "--periods: ";
            break;
        case SignalField::fade:
            place = "--fade: ";
            break;
        case SignalField::file:
            break;
    }
    return place + problem.text;
}
