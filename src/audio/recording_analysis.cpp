/*
 * Turns a recording, given by path, already open or held in memory, into a result that holds
 * either an error or one entry for each averaged channel. Each way in checks the spur settings,
 * then averages, then hands the filled average to read_channels, which works out the occupied bins
 * and each channel's spectrum, noise floor and spurs. An error ends the work at that step, so
 * channels stays empty whenever error is set.
 */
#include "audio/recording_analysis.h"

#include "audio/real_fft.h"

namespace {

// Why the spur settings cannot be used, naming the recording; "" when
// they can.
std::string spur_problem(const std::string& path, const SpurSettings& spurs) {
    // Both ends are excluded, and a NaN fails both comparisons, so it gets the message too.
    if (spurs.false_alarm > 0 && spurs.false_alarm < 1) return "";
    return path + ": the false-alarm rate must lie between 0 and 1, not " + std::to_string(spurs.false_alarm);
}

// Transforms each channel of the average, which holds no error, with one
// FFT planned once for all of them, and reads the noise floor and the
// spurs.
void read_channels(RecordingAnalysis& analysis, const AnalysisSettings& settings, double rate) {
    const size_t points = analysis.average.points;
    // The occupied bins depend on the plan and the period's length, not on a channel, so one set
    // serves every channel.
    analysis.occupied = OccupiedBins(points, settings.occupied, settings.guard);
    RealFft fft(points);
    for (size_t s = 0; s < analysis.average.channels.size(); ++s) {
        ChannelAnalysis channel;
        channel.channel = analysis.average.channels[s];
        // The spectrum has to come first: the noise floor and the spur search both read it.
        channel.spectrum = MeasuredSpectrum(analysis.average.periods[s], fft);
        channel.noise = measure_noise_floor(channel.spectrum, analysis.occupied);
        channel.spurs = find_unexpected_spurs(channel.spectrum, analysis.occupied, rate, settings.spurs);
        analysis.channels.push_back(std::move(channel));
    }
}

}  // namespace

RecordingAnalysis analyze_recording(const std::string& path, const AnalysisSettings& settings) {
    RecordingAnalysis analysis;
    // Checked before the open, so that unusable settings do not cost opening a file; the overload
    // called below checks them again for callers who come with an open recording.
    analysis.error = spur_problem(path, settings.spurs);
    if (!analysis.error.empty()) return analysis;
    Recording recording = Recording::open(path);
    return analyze_recording(recording, settings);
}

RecordingAnalysis analyze_recording(Recording& recording, const AnalysisSettings& settings) {
    RecordingAnalysis analysis;
    analysis.error = spur_problem(recording.info().path, settings.spurs);
    if (!analysis.error.empty()) return analysis;
    analysis.average = average_recording(recording, settings.average);
    if (!analysis.average.error.empty()) {
        // Copied up so that a caller has one field to test, whichever step failed.
        analysis.error = analysis.average.error;
        return analysis;
    }
    read_channels(analysis, settings, analysis.average.recording.rate);
    return analysis;
}

namespace {

// One body for both sample types, so floats reach average_samples as floats. The rate comes as its
// own argument because about.rate is an int and would lose a fraction.
template <typename Sample>
RecordingAnalysis analyze_in_memory(const Sample* samples, size_t frames, size_t stride, const RecordingInfo& about,
                                    double rate, const AnalysisSettings& settings) {
    RecordingAnalysis analysis;
    analysis.error = spur_problem(about.path, settings.spurs);
    if (!analysis.error.empty()) return analysis;
    analysis.average = average_samples(samples, frames, stride, settings.average, about);
    if (!analysis.average.error.empty()) {
        analysis.error = analysis.average.error;
        return analysis;
    }
    read_channels(analysis, settings, rate);
    return analysis;
}

}  // namespace

RecordingAnalysis analyze_samples(const double* samples, size_t frames, size_t stride,
                                  const RecordingInfo& about, double rate, const AnalysisSettings& settings) {
    return analyze_in_memory(samples, frames, stride, about, rate, settings);
}

RecordingAnalysis analyze_samples(const float* samples, size_t frames, size_t stride,
                                  const RecordingInfo& about, double rate, const AnalysisSettings& settings) {
    return analyze_in_memory(samples, frames, stride, about, rate, settings);
}
