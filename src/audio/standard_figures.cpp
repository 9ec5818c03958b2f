#include "audio/standard_figures.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/planner/fft_bins.h"

namespace {

// A figure of the amplitude ratio r.
StandardFigure figure(const std::string& name, double ratio, const std::string& definition) {
    return {name, 100 * ratio, 20 * std::log10(ratio), definition};
}

// "20 Hz to 20 kHz (bins 7 to 6826)": the band of THD+N and TD+N at this
// spectrum, and its bins.
struct Band {
    int64_t first = 0;
    int64_t last = -1;
    std::string words;
};

Band figure_band(const Spectrum& spectrum) {
    Band band;
    const long double width = spectrum.bin_width();
    band.first = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(figure_band_low_hz / width)));
    band.last = std::min<int64_t>(spectrum.last_bin(), static_cast<int64_t>(std::floor(figure_band_high_hz / width)));
    const bool full = static_cast<long double>(band.last) * width >= figure_band_high_hz - width;
    band.words = std::string("20 Hz to ") + (full ? "20 kHz" : "the last bin below Nyquist") + " (bins " +
                 std::to_string(band.first) + " to " + std::to_string(band.last) + ")";
    return band;
}

class Reading {
public:
    explicit Reading(const FigureInputs& in) : in_(in), spectrum_(*in.plan) {}

    // The amplitude at the bin of value (Hz, as a component forms it), or
    // -1 when it lands in no bin.
    double amplitude(long double value) const {
        const int64_t bin = spectrum_.bin_of(value);
        return bin == no_bin ? -1 : in_.spectrum->amplitude(bin);
    }

    // The power of bin with the noise of one period in it.
    double one_period_power(int64_t bin) const {
        double power = in_.spectrum->power(bin);
        if (!in_.noise_power->empty())
            power += static_cast<double>(in_.periods - 1) * (*in_.noise_power)[static_cast<size_t>(bin)];
        return power;
    }

    // The band's power, bins of excluded aside.
    double band_power(const Band& band, const std::set<int64_t>& excluded) const {
        double total = 0;
        for (int64_t b = band.first; b <= band.last; ++b)
            if (excluded.count(b) == 0) total += one_period_power(b);
        return total;
    }

    std::string noise_words() const {
        return in_.noise_power->empty() && in_.periods > 1 ? " (the noise of the periods not known: the average's)"
                                                           : "";
    }

    const Spectrum& spectrum() const { return spectrum_; }

private:
    const FigureInputs& in_;
    Spectrum spectrum_;
};

void one_tone(const FigureInputs& in, const Reading& reading, std::vector<StandardFigure>& figures) {
    const long double f1 = in.tones->front();
    const int64_t b1 = reading.spectrum().bin_of(f1);
    const double a1 = in.spectrum->amplitude(b1);
    if (!(a1 > 0)) return;
    const HarmonicSeries series = harmonic_series(in.plan->run);
    std::set<int64_t> bins;
    for (uint32_t h = series.first; series.holds(h); h += series.step) {
        const int64_t bin = reading.spectrum().bin_of(static_cast<long double>(h) * f1);
        if (bin != no_bin && bin != 0 && bin != b1) bins.insert(bin);
    }
    if (!bins.empty()) {
        double power = 0;
        for (int64_t b : bins) power += in.spectrum->power(b);
        figures.push_back(figure("thd", std::sqrt(power) / a1,
                                 "THD = sqrt(sum of A(h f1)^2 over the harmonics h = " + std::to_string(series.first) +
                                     " to " + std::to_string(series.order) + (series.odd ? ", odd" : "") +
                                     ") / A(f1): referred to the fundamental (IEC 60268-3)"));
    }
    const Band band = figure_band(reading.spectrum());
    if (band.last < band.first) return;
    const double power = reading.band_power(band, {0, b1});
    figures.push_back(figure("thd_n", std::sqrt(power) / a1,
                             "THD+N = sqrt(P) / A(f1), P the power of every bin from " + band.words +
                                 " but the tone's, with the noise of one period: referred to the fundamental "
                                 "(AES17)" + reading.noise_words()));
}

void two_tones(const FigureInputs& in, const Reading& reading, std::vector<StandardFigure>& figures) {
    long double fa = (*in.tones)[0], fb = (*in.tones)[1];
    if (fa > fb) std::swap(fa, fb);
    const double aa = reading.amplitude(fa), ab = reading.amplitude(fb);
    if (!(aa > 0) || !(ab > 0)) return;
    const uint32_t order = in.plan->run.im_order;
    const double ratio = aa / ab;
    if (ratio >= modulation_ratio_min && ratio <= modulation_ratio_max && fb >= modulation_spread_min * fa &&
        order >= 2) {
        double sum = 0;
        for (uint32_t n = 2; n <= order; ++n) {
            const long double side = static_cast<long double>(n - 1) * fa;
            const double lower = reading.amplitude(fb - side), upper = reading.amplitude(fb + side);
            if (lower < 0 || upper < 0) continue;
            const double md = (lower + upper) / ab;
            sum += md * md;
            const std::string k = n == 2 ? "f1" : std::to_string(n - 1) + " f1";
            figures.push_back(figure("modulation_distortion_" + std::to_string(n), md,
                                     "MD" + std::to_string(n) + " = (A(f2 - " + k + ") + A(f2 + " + k +
                                         ")) / A(f2), f1 the low tone, f2 the high (SMPTE RP120, DIN IEC 60268-3 "
                                         "modulation method)"));
        }
        if (sum > 0)
            figures.push_back(figure("modulation_distortion", std::sqrt(sum),
                                     "MD = sqrt(sum of MDn^2, n = 2 to " + std::to_string(order) +
                                         "): the orders' sidebands combined (SMPTE RP120, DIN IEC 60268-3)"));
        return;
    }
    const double apart_db = std::fabs(20 * std::log10(ratio));
    if (apart_db <= difference_level_db && fb - fa <= difference_spacing_max * fa) {
        if (order >= 2) {
            const double d = reading.amplitude(fb - fa);
            if (d >= 0)
                figures.push_back(figure("difference_frequency_distortion_2", d / (2 * ab),
                                         "d2 = A(f2 - f1) / (2 A(f2)), f2 the upper tone (IEC 60268-3 "
                                         "difference-frequency distortion, CCIF)"));
        }
        if (order >= 3) {
            const double low = reading.amplitude(2 * fa - fb), high = reading.amplitude(2 * fb - fa);
            if (low >= 0 && high >= 0)
                figures.push_back(figure("difference_frequency_distortion_3", (low + high) / (2 * ab),
                                         "d3 = (A(2 f1 - f2) + A(2 f2 - f1)) / (2 A(f2)) (IEC 60268-3 "
                                         "difference-frequency distortion, CCIF)"));
        }
    }
}

void multitone(const FigureInputs& in, const Reading& reading, std::vector<StandardFigure>& figures) {
    std::set<int64_t> tone_bins{0};
    double tones = 0;
    for (long double tone : *in.tones) {
        const int64_t bin = reading.spectrum().bin_of(tone);
        if (tone_bins.insert(bin).second) tones += in.spectrum->power(bin);
    }
    if (!(tones > 0)) return;
    double planned = 0;
    const BinOrders& orders = *in.planned;
    for (size_t b = 1; b < orders.components.size(); ++b)
        if (orders.components[b] > 0 && tone_bins.count(static_cast<int64_t>(b)) == 0)
            planned += in.spectrum->power(static_cast<int64_t>(b));
    figures.push_back(figure("total_distortion", std::sqrt(planned / tones),
                             "TD = sqrt(P_planned / P_tones): the power of every bin holding a planned component "
                             "(DC and the tones' aside) against the tones'"));
    const Band band = figure_band(reading.spectrum());
    if (band.last < band.first) return;
    figures.push_back(figure("total_distortion_noise", std::sqrt(reading.band_power(band, tone_bins) / tones),
                             "TD+N = sqrt(P / P_tones), P the power of every bin from " + band.words +
                                 " but the tones', with the noise of one period" + reading.noise_words()));
}

}  // namespace

std::vector<StandardFigure> standard_figures(const FigureInputs& in) {
    std::vector<StandardFigure> figures;
    const Reading reading(in);
    if (in.tones->size() == 1) one_tone(in, reading, figures);
    if (in.tones->size() == 2) two_tones(in, reading, figures);
    if (in.tones->size() >= 3) multitone(in, reading, figures);
    return figures;
}
