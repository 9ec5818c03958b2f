#include "audio/tone_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "audio/real_fft.h"

namespace {

constexpr double pi = 3.14159265358979323846;

double degrees(double radians) { return radians * 180 / pi; }

struct Point {
    int64_t bin;
    double phase;  // arg H
};

// The whole delay d_0, 0 .. N - 1, at which the tones' phasors add up
// most nearly in step: ties (tones whose bins share a factor, whose sum
// repeats) go to the one nearest 0, taken within half a period either
// side.
int64_t whole_delay(const std::vector<Point>& points, size_t n) {
    RealFft fft(n);
    std::vector<std::complex<double>> spectrum(fft.bins());
    std::vector<double> real(n), imaginary(n);
    for (const Point& p : points) spectrum[static_cast<size_t>(p.bin)] = std::polar(1.0, p.phase);
    // inverse gives 2 Re(sum X_k e^(2 pi i k t / N)): of X, the real part,
    // of -i X, the imaginary part.
    fft.inverse(spectrum.data(), real.data());
    for (std::complex<double>& x : spectrum) x *= std::complex<double>(0, -1);
    fft.inverse(spectrum.data(), imaginary.data());
    double best = -1;
    int64_t at = 0;
    const double tolerance = 1e-9 * static_cast<double>(points.size() * points.size());
    const auto distance = [n](int64_t t) { return std::min<int64_t>(t, static_cast<int64_t>(n) - t); };
    for (size_t t = 0; t < n; ++t) {
        const double size = real[t] * real[t] + imaginary[t] * imaginary[t];
        if (size > best + tolerance || (size > best - tolerance && distance(static_cast<int64_t>(t)) < distance(at))) {
            best = std::max(best, size);
            at = static_cast<int64_t>(t);
        }
    }
    // The phasors peak where arg H_k = phi_0 - 2 pi b_k d / N: the sum of
    // e^(i (arg H_k + 2 pi b_k t / N)) is largest at t = d.
    return at;
}

// The least-squares line phase = a - 2 pi b delta / N through the phases
// left once d samples are taken out, unwrapped from the lowest bin up:
// delta, and a.
std::pair<double, double> fitted_line(const std::vector<Point>& points, size_t n, double d) {
    std::vector<std::pair<double, double>> xy;
    double previous = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        double r = wrap_phase(points[i].phase + 2 * pi * static_cast<double>(points[i].bin) * d / static_cast<double>(n));
        if (i > 0) r += 2 * pi * std::round((previous - r) / (2 * pi));
        previous = r;
        xy.push_back({static_cast<double>(points[i].bin), r});
    }
    double mx = 0, my = 0;
    for (const auto& [x, y] : xy) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(xy.size());
    my /= static_cast<double>(xy.size());
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : xy) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    const double slope = sxy / sxx;
    return {-slope * static_cast<double>(n) / (2 * pi), my - slope * mx};
}

}  // namespace

double wrap_phase(double x) {
    x = std::remainder(x, 2 * pi);
    return x <= -pi ? x + 2 * pi : x;
}

DeviceResponse measure_response(const MeasuredSpectrum& output, const MeasuredSpectrum& stimulus,
                                const std::vector<int64_t>& tone_bins, double rate, int64_t shift) {
    DeviceResponse response;
    const size_t n = output.points();
    const double points = static_cast<double>(n);
    std::vector<Point> heard;
    for (size_t t = 0; t < tone_bins.size(); ++t) {
        const int64_t bin = tone_bins[t];
        ToneResponse tone;
        tone.tone = static_cast<int>(t);
        tone.bin = bin;
        tone.frequency_hz = static_cast<double>(bin) * rate / points;
        const std::complex<double> x = stimulus.coefficient(bin);
        // The output's period began shift samples late: its phase ran
        // ahead by 2 pi b shift / N.
        const double back = -2 * pi * static_cast<double>(bin) * static_cast<double>(shift % static_cast<int64_t>(n)) / points;
        const std::complex<double> y = output.coefficient(bin) * std::polar(1.0, back);
        if (std::abs(x) > 0) {
            const std::complex<double> h = y / x;
            tone.gain_db = 20 * std::log10(std::abs(h));
            tone.phase_degrees = degrees(std::arg(h));
            if (std::abs(h) > 0) heard.push_back({bin, std::arg(h)});
        } else {
            tone.gain_db = -std::numeric_limits<double>::infinity();
        }
        tone.phase_less_delay_degrees = tone.phase_degrees;
        response.tones.push_back(tone);
    }
    std::sort(heard.begin(), heard.end(), [](const Point& a, const Point& b) { return a.bin < b.bin; });
    if (heard.size() < 2) return response;
    double d = 0;
    double intercept = 0;
    if (heard.size() == 2) {
        // The line through both phases: of the delays it allows, N / (b_2 -
        // b_1) apart, the one nearest 0.
        const double apart = static_cast<double>(heard[1].bin - heard[0].bin);
        d = -wrap_phase(heard[1].phase - heard[0].phase) * points / (2 * pi * apart);
        intercept = heard[0].phase + 2 * pi * static_cast<double>(heard[0].bin) * d / points;
    } else {
        d = static_cast<double>(whole_delay(heard, n));
        for (int step = 0; step < 2; ++step) {
            const auto [delta, a] = fitted_line(heard, n, d);
            d += delta;
            intercept = a;
        }
    }
    // Within half a period either side of 0.
    d = std::fmod(d, points);
    if (d > points / 2) d -= points;
    if (d <= -points / 2) d += points;
    response.delay_known = true;
    response.delay_samples = d;
    response.delay_s = d / rate;
    const double zero = wrap_phase(intercept);
    response.phase_at_zero_degrees = degrees(zero);
    response.polarity = std::fabs(zero) <= pi / 2 ? 1 : -1;
    for (ToneResponse& tone : response.tones) {
        if (!std::isfinite(tone.gain_db)) continue;
        const double phase = tone.phase_degrees * pi / 180;
        tone.phase_less_delay_degrees =
            degrees(wrap_phase(phase + 2 * pi * static_cast<double>(tone.bin) * d / points));
    }
    return response;
}
