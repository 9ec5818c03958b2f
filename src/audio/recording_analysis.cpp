#include "audio/recording_analysis.h"

#include "audio/real_fft.h"

RecordingAnalysis analyze_recording(const std::string& path, const AnalysisSettings& settings) {
    RecordingAnalysis analysis;
    const SpurSettings& spurs = settings.spurs;
    if (!(spurs.false_alarm > 0 && spurs.false_alarm < 1)) {
        analysis.error = path + ": the false-alarm rate must lie between 0 and 1, not " +
                         std::to_string(spurs.false_alarm);
        return analysis;
    }
    analysis.average = average_recording(path, settings.average);
    if (!analysis.average.error.empty()) {
        analysis.error = analysis.average.error;
        return analysis;
    }
    const size_t points = analysis.average.points;
    analysis.occupied = OccupiedBins(points, settings.occupied, settings.guard);
    const double rate = analysis.average.recording.rate;
    RealFft fft(points);
    for (size_t s = 0; s < analysis.average.channels.size(); ++s) {
        ChannelAnalysis channel;
        channel.channel = analysis.average.channels[s];
        channel.spectrum = MeasuredSpectrum(analysis.average.periods[s], fft);
        channel.noise = measure_noise_floor(channel.spectrum, analysis.occupied);
        channel.spurs = find_unexpected_spurs(channel.spectrum, analysis.occupied, rate, spurs);
        analysis.channels.push_back(std::move(channel));
    }
    return analysis;
}
