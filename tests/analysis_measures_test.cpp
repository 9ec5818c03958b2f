// What analyze measures beyond the levels, against physics: devices
// synthesized here in long double, through a known nonlinearity, filter or
// delay, with noise of a known variance, read by analyze_recorded_test
// from memory and held against closed forms or a direct DFT of the same
// samples.
//
// - the orders of an odd device (tanh) say that their even bins hold odd
//   orders, and the noise expected in them is the noise's closed form;
// - the response of a biquad behind a delay of 1234.5 samples: gain, phase
//   and delay from the filter's closed form;
// - the standard figures of y = x + a2 x^2 + a3 x^3, whose harmonics and
//   sidebands are closed forms for one and two tones;
// - several realisations: the nonlinear variance of a polynomial device
//   stands far above its noise variance, and a linear device's two agree.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/plan_analysis.h"
#include "audio_test_support.h"
#include "core/planner/fft_bins.h"

namespace {

constexpr long double two_pi = 6.283185307179586476925286766559L;
constexpr double rate = 48000;

// The tones of a test: bins, peak amplitudes and phases of their cosines.
struct ToneSet {
    std::vector<int64_t> bins;
    std::vector<long double> amplitudes;
    std::vector<long double> phases;
};

ToneSet tone_set(const std::vector<int64_t>& bins, long double amplitude, uint64_t seed) {
    ToneSet set{bins, std::vector<long double>(bins.size(), amplitude), {}};
    Gaussian random(seed);
    for (size_t t = 0; t < bins.size(); ++t) set.phases.push_back(std::fmod(std::fabs(random.next()) * 7, two_pi));
    return set;
}

// One period of sum A_k |H_k| cos(2 pi b_k n / N + phi_k + arg H_k), H_k
// the response given for each tone (1 when none).
std::vector<long double> period_of(const ToneSet& tones, size_t points,
                                   const std::vector<std::complex<long double>>& response = {}) {
    std::vector<long double> period(points, 0);
    for (size_t t = 0; t < tones.bins.size(); ++t) {
        const std::complex<long double> h = response.empty() ? 1.0L : response[t];
        const long double amplitude = tones.amplitudes[t] * std::abs(h);
        const long double phase = tones.phases[t] + std::arg(h);
        for (size_t n = 0; n < points; ++n) {
            const size_t m = static_cast<size_t>(tones.bins[t]) * n % points;
            period[n] += amplitude * std::cos(two_pi * static_cast<long double>(m) / points + phase);
        }
    }
    return period;
}

// periods periods of device(x) with white Gaussian noise of sigma a sample.
std::vector<double> recorded(const std::vector<long double>& x, size_t periods,
                             const std::function<long double(long double)>& device, long double sigma, uint64_t seed) {
    Gaussian noise(seed);
    std::vector<double> samples(x.size() * periods);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<double>(device(x[n % x.size()]) + sigma * noise.next());
    return samples;
}

PlanSettings plan_of(uint32_t points, uint16_t harmonics, uint16_t im) {
    PlanSettings plan;
    plan.mixing = Mixing::all;
    plan.fold = true;
    plan.points = points;
    plan.run.sample_rate = rate;
    plan.run.harmonic_order = harmonics;
    plan.run.im_order = im;
    return plan;
}

std::vector<long double> frequencies(const PlanSettings& plan, const std::vector<int64_t>& bins) {
    std::vector<long double> tones;
    for (int64_t b : bins) tones.push_back(Spectrum(plan).centre(b));
    return tones;
}

SamplesInMemory in_memory(const std::vector<double>& samples, const std::string& name = "samples") {
    SamplesInMemory memory;
    memory.doubles = samples.data();
    memory.frames = samples.size();
    memory.name = name;
    memory.format = "float64";
    return memory;
}

AnalyzeRequest request_of(const PlanSettings& plan, const std::vector<int64_t>& bins,
                          const std::vector<double>& samples) {
    AnalyzeRequest request;
    request.plan = plan;
    request.tones = frequencies(plan, bins);
    request.samples = in_memory(samples);
    request.max_rows = 0;
    return request;
}

// Bins spread over the band, log-spaced, none repeated.
std::vector<int64_t> log_bins(size_t count, int64_t low, int64_t high, bool odd = false) {
    std::vector<int64_t> bins;
    for (size_t t = 0; t < count; ++t) {
        int64_t b = std::llround(static_cast<double>(low) *
                                 std::pow(static_cast<double>(high) / static_cast<double>(low),
                                          static_cast<double>(t) / static_cast<double>(count - 1)));
        if (odd && b % 2 == 0) ++b;
        while (!bins.empty() && b <= bins.back()) b += odd ? 2 : 1;
        bins.push_back(b);
    }
    return bins;
}

const OrderLevel* order_of(const ChannelReport& channel, uint32_t order) {
    for (const OrderLevel& level : channel.orders)
        if (level.order == order) return &level;
    return nullptr;
}

// A perfectly odd device makes no even orders: on a 65536-point plan its
// even orders' bins hold its odd orders (those the plan forms and those
// beyond it), and every even figure that stands above its noise says so.
// With every tone on an odd bin, even and odd orders land apart: the even
// bins hold the noise alone.  In both, the noise expected in an order's
// bins is the closed form of white noise left in an average of P periods,
// 4 s^2 / (N P) a bin, within 1 dB.
TEST(AnalysisOrders, AnOddDeviceSEvenOrdersSayWhatTheyHold) {
    constexpr uint32_t points = 65536;
    constexpr long double sigma = 1e-6L;
    const auto odd_device = [](long double x) { return std::tanh(2 * x) / 2; };
    for (const bool odd_bins : {false, true}) {
        const std::vector<int64_t> bins = log_bins(10, 40, 20000, odd_bins);
        const PlanSettings plan = plan_of(points, 3, 3);
        const std::vector<double> samples =
            recorded(period_of(tone_set(bins, 0.08L, 3), points), 5, odd_device, sigma, 11);
        const AnalysisReport report = analyze_recorded_test(request_of(plan, bins, samples));
        ASSERT_EQ(report.fault, AnalysisFault::none) << report.error;
        const ChannelReport& channel = report.channels.front();
        ASSERT_EQ(report.periods, 4);
        double tone_power = 0;
        for (const MeasuredTone& tone : channel.tones) tone_power += std::pow(10.0, tone.level_dbfs / 10);
        const double bin_noise = 4 * static_cast<double>(sigma * sigma) / (static_cast<double>(points) * 4.0);
        for (uint32_t order : {2u, 3u}) {
            const OrderLevel* level = order_of(channel, order);
            ASSERT_NE(level, nullptr) << order;
            EXPECT_NEAR(level->noise_db, 10 * std::log10(static_cast<double>(level->bins) * bin_noise / tone_power), 1)
                << "order " << order << (odd_bins ? ", odd bins" : "");
        }
        const OrderLevel& second = *order_of(channel, 2);
        if (odd_bins) {
            // Nothing odd reaches an even bin: the noise alone.
            EXPECT_TRUE(second.at_noise) << second.level_db << " against " << second.noise_db;
            EXPECT_EQ(second.shared_bins, 0);
            EXPECT_EQ(second.higher_orders & 0xAAAAAAAAAAAAAAAAull, 0u);
            EXPECT_EQ(channel.sharing.even_odd_bins, 0);
            EXPECT_FALSE(shares_other_parity(second));
        } else {
            // Far above the noise, and qualified: its bins receive odd orders.
            EXPECT_GT(second.level_db, second.noise_db + 20);
            EXPECT_GT(second.shared_with_higher, 0);
            EXPECT_NE(second.higher_orders & (order_bit(5) | order_bit(7)), 0u) << order_list(second.higher_orders);
            EXPECT_GT(channel.sharing.even_odd_bins, 0);
            EXPECT_TRUE(shares_other_parity(second));
            for (const OrderLevel& level : channel.orders) {
                if (level.order % 2 != 0 || level.at_noise) continue;
                EXPECT_TRUE(level.shared_bins > 0 || (level.higher_orders & 0xAAAAAAAAAAAAAAAAull) != 0)
                    << "order " << level.order << " reads " << level.level_db << " dB unqualified";
            }
        }
        EXPECT_TRUE(channel.sharing.known);
        EXPECT_EQ(channel.sharing.im_order, 6u);
    }
}

// A linear device with noise: every order is at its noise, and the noise
// taken away leaves next to nothing.
TEST(AnalysisOrders, ALinearDeviceSOrdersAreItsNoise) {
    constexpr uint32_t points = 16384;
    const std::vector<int64_t> bins = log_bins(6, 20, 6000);
    const PlanSettings plan = plan_of(points, 3, 3);
    const std::vector<double> samples =
        recorded(period_of(tone_set(bins, 0.1L, 5), points), 9, [](long double x) { return 0.9L * x; }, 1e-5L, 2);
    const AnalysisReport report = analyze_recorded_test(request_of(plan, bins, samples));
    ASSERT_EQ(report.fault, AnalysisFault::none) << report.error;
    for (const OrderLevel& level : report.channels.front().orders) {
        EXPECT_TRUE(level.at_noise) << level.order << ": " << level.level_db << " against " << level.noise_db;
        EXPECT_NEAR(level.level_db, level.noise_db, 3) << level.order;
    }
}

// RBJ's peaking filter, +6 dB at 1 kHz, Q 0.7, at 48 kHz: its response at
// f in closed form.
struct Biquad {
    long double b0, b1, b2, a1, a2;
    Biquad() {
        const long double a = std::pow(10.0L, 6.0L / 40), w = two_pi * 1000 / rate, alpha = std::sin(w) / (2 * 0.7L);
        const long double a0 = 1 + alpha / a;
        b0 = (1 + alpha * a) / a0;
        b1 = -2 * std::cos(w) / a0;
        b2 = (1 - alpha * a) / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha / a) / a0;
    }
    std::complex<long double> at(long double hz) const {
        const std::complex<long double> z1 = std::polar(1.0L, -two_pi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0L + a1 * z1 + a2 * z1 * z1);
    }
};

// x taken into (-180, 180] degrees.
long double wrapped_degrees(long double radians) {
    long double d = std::remainder(radians, two_pi) * 360 / two_pi;
    return d <= -180 ? d + 360 : d;
}

// The delay of the least-squares line through the phases against
// frequency, as the manual defines it, here of the closed form's phases
// unwrapped as they are: the filter's own (within a quarter turn) less
// 2 pi f d / rate.
long double line_delay(const std::vector<long double>& hz, const std::vector<long double>& phases) {
    long double mx = 0, my = 0;
    for (size_t i = 0; i < hz.size(); ++i) {
        mx += hz[i];
        my += phases[i];
    }
    mx /= hz.size();
    my /= hz.size();
    long double sxx = 0, sxy = 0;
    for (size_t i = 0; i < hz.size(); ++i) {
        sxx += (hz[i] - mx) * (hz[i] - mx);
        sxy += (hz[i] - mx) * (phases[i] - my);
    }
    return -sxy / sxx / two_pi * rate;
}

// A biquad behind a delay of 1234.5 samples, against the stimulus it was
// fed: gain within 0.01 dB and phase within 0.1 degrees of the closed form
// at every tone, the delay within 0.01 samples of the line through the
// closed-form phases; a pure delay reads 1234.5 itself, an inverted one
// reads inverted, and a skip that is no whole number of periods changes
// nothing.  Against the stimulus recorded beside the output (a reference)
// the same.
TEST(AnalysisResponse, ABiquadBehindADelayReadsItsClosedForm) {
    constexpr uint32_t points = 16384;
    constexpr long double delay = 1234.5L;
    const std::vector<int64_t> bins = log_bins(16, 7, 6800);
    const PlanSettings plan = plan_of(points, 3, 3);
    const ToneSet tones = tone_set(bins, 0.05L, 9);
    const std::vector<long double> x = period_of(tones, points);
    std::vector<double> stimulus(x.begin(), x.end());
    const Biquad biquad;
    struct Case {
        const char* name;
        bool filtered;
        long double sign;
        std::optional<double> skip_seconds;
        bool reference;
    };
    const Case cases[] = {
        {"biquad and delay", true, 1, std::nullopt, false},
        {"pure delay", false, 1, std::nullopt, false},
        {"inverted", false, -1, std::nullopt, false},
        {"skip of 1000 frames", true, 1, 1000 / rate, false},
        {"against a reference", true, 1, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::vector<std::complex<long double>> response;
        std::vector<long double> hz, phases, unwrapped;
        for (int64_t b : bins) {
            const long double f = static_cast<long double>(b) * rate / points;
            const std::complex<long double> h =
                c.sign * (c.filtered ? biquad.at(f) : 1.0L) * std::polar(1.0L, -two_pi * f * delay / rate);
            response.push_back(h);
            hz.push_back(f);
            phases.push_back(std::arg(h));
            unwrapped.push_back((c.filtered ? std::arg(biquad.at(f)) : 0) - two_pi * f * delay / rate);
        }
        const std::vector<double> samples =
            recorded(period_of(tones, points, response), 4, [](long double y) { return y; }, 1e-7L, 4);
        const std::vector<double> reference = recorded(x, 4, [](long double y) { return y; }, 1e-7L, 8);
        AnalyzeRequest request = request_of(plan, bins, samples);
        request.skip_seconds = c.skip_seconds;
        if (c.reference)
            request.reference = in_memory(reference, "reference");
        else
            request.stimulus.samples = in_memory(stimulus, "stimulus");
        const AnalysisReport report = analyze_recorded_test(request);
        ASSERT_EQ(report.fault, AnalysisFault::none) << c.name << ": " << report.error;
        ASSERT_TRUE(report.channels.front().response.has_value()) << c.name;
        const DeviceResponse& measured = *report.channels.front().response;
        for (size_t t = 0; t < bins.size(); ++t) {
            EXPECT_NEAR(measured.tones[t].gain_db, static_cast<double>(20 * std::log10(std::abs(response[t]))), 0.01)
                << c.name << " F" << t + 1;
            const long double off = wrapped_degrees((measured.tones[t].phase_degrees - wrapped_degrees(phases[t])) *
                                                    two_pi / 360);
            EXPECT_NEAR(static_cast<double>(off), 0, 0.1) << c.name << " F" << t + 1;
        }
        ASSERT_TRUE(measured.delay_known) << c.name;
        const long double expected = c.filtered ? line_delay(hz, unwrapped) : delay;
        EXPECT_NEAR(measured.delay_samples, static_cast<double>(expected), 0.01) << c.name;
        EXPECT_NEAR(measured.delay_s, static_cast<double>(expected / rate), 0.01 / rate) << c.name;
        EXPECT_EQ(measured.polarity, c.sign > 0 ? 1 : -1) << c.name;
        if (c.filtered) continue;
        for (const ToneResponse& tone : measured.tones)
            EXPECT_NEAR(std::fabs(tone.phase_less_delay_degrees), c.sign > 0 ? 0 : 180, 0.1) << c.name;
    }
}

// The standard figures of y = x + a2 x^2 + a3 x^3 against their closed
// forms.  Of one tone A cos: the fundamental A + 3/4 a3 A^3, the second
// harmonic a2 A^2 / 2, the third a3 A^3 / 4.  Of two, A1 cos + A2 cos: the
// pair f2 +- f1 a2 A1 A2 each, f2 +- 2 f1 3/4 a3 A1^2 A2, 2 f2 - f1
// 3/4 a3 A1 A2^2, and the tone f2 itself A2 + a3 (3/4 A2^3 + 3/2 A1^2 A2).
struct FigureCase {
    const char* name;
    std::vector<int64_t> bins;  // at 16384 points
    std::vector<long double> amplitudes;
    std::map<std::string, long double> expected;  // ratios
};

std::vector<FigureCase> figure_cases(long double a2, long double a3) {
    std::vector<FigureCase> cases;
    {
        const long double a = 0.5L, h1 = a + 0.75L * a3 * a * a * a, h2 = a2 * a * a / 2, h3 = a3 * a * a * a / 4;
        cases.push_back({"one tone", {341}, {a}, {{"thd", std::sqrt(h2 * h2 + h3 * h3) / h1}}});
    }
    const auto pair = [&](long double a1, long double b) {  // A(f2) of the pair
        return b + a3 * (0.75L * b * b * b + 1.5L * a1 * a1 * b);
    };
    {
        // SMPTE: 58.6 Hz and 6999 Hz on bins, 4:1.
        const long double l = 0.4L, h = 0.1L, f2 = pair(l, h);
        const long double md2 = 2 * a2 * l * h / f2, md3 = 2 * 0.75L * a3 * l * l * h / f2;
        cases.push_back({"SMPTE", {20, 2389}, {l, h},
                         {{"modulation_distortion_2", md2}, {"modulation_distortion_3", md3},
                          {"modulation_distortion", std::sqrt(md2 * md2 + md3 * md3)}}});
    }
    {
        // DIN: 249 Hz and 8001 Hz, 4:1.
        const long double l = 0.3L, h = 0.075L, f2 = pair(l, h);
        const long double md2 = 2 * a2 * l * h / f2, md3 = 2 * 0.75L * a3 * l * l * h / f2;
        cases.push_back({"DIN", {85, 2731}, {l, h},
                         {{"modulation_distortion_2", md2}, {"modulation_distortion_3", md3},
                          {"modulation_distortion", std::sqrt(md2 * md2 + md3 * md3)}}});
    }
    {
        // CCIF: 18999 Hz and 20001 Hz, equal.
        const long double a = 0.25L, f2 = pair(a, a);
        cases.push_back({"CCIF", {6485, 6827}, {a, a},
                         {{"difference_frequency_distortion_2", a2 * a * a / (2 * f2)},
                          {"difference_frequency_distortion_3", 0.75L * a3 * a * a * a * 2 / (2 * f2)}}});
    }
    return cases;
}

TEST(AnalysisFigures, TheStandardFiguresAreTheirClosedForms) {
    constexpr uint32_t points = 16384;
    constexpr long double a2 = 0.02L, a3 = 0.01L;
    const auto device = [&](long double x) { return x + a2 * x * x + a3 * x * x * x; };
    for (const FigureCase& c : figure_cases(a2, a3)) {
        ToneSet tones = tone_set(c.bins, 0, 21);
        tones.amplitudes = c.amplitudes;
        const PlanSettings plan = plan_of(points, 5, 3);
        const std::vector<double> samples = recorded(period_of(tones, points), 3, device, 0, 1);
        const AnalysisReport report = analyze_recorded_test(request_of(plan, c.bins, samples));
        ASSERT_EQ(report.fault, AnalysisFault::none) << c.name << ": " << report.error;
        std::map<std::string, StandardFigure> found;
        for (const StandardFigure& figure : report.channels.front().figures) found[figure.name] = figure;
        for (const auto& [name, ratio] : c.expected) {
            ASSERT_EQ(found.count(name), 1u) << c.name << ": " << name;
            EXPECT_NEAR(found[name].value_db, static_cast<double>(20 * std::log10(ratio)), 0.01) << c.name << ": " << name;
            EXPECT_NEAR(found[name].value_percent / static_cast<double>(100 * ratio), 1, 0.001) << c.name << ": " << name;
            EXPECT_FALSE(found[name].definition.empty());
        }
        // Only the figures the tones fit.
        for (const auto& [name, figure] : found)
            EXPECT_TRUE(c.expected.count(name) > 0 || name == "thd_n") << c.name << " gave " << name;
    }
}

// THD+N with noise, and the multitone's TD and TD+N, against the device's
// period without noise, its DFT summed directly in long double: the bins
// of the band (20 Hz to 20 kHz) but the tones' and DC, each with the noise
// one period holds, whose closed form for white noise of s^2 a sample is
// 4 s^2 / N a bin.  The noise is about 1 % of the distortion (0.04 dB of
// the figure: its share is seen); the noise left in the average moves
// each harmonic's amplitude by about sqrt(share / (bins P)), well under
// the 0.01 dB allowed.
TEST(AnalysisFigures, TotalsHoldTheBandAndTheNoiseOfOnePeriod) {
    constexpr uint32_t points = 8192;
    constexpr size_t periods = 16;
    constexpr long double a2 = 0.02L, a3 = 0.01L, sigma = 2e-4L;
    const auto device = [&](long double x) { return x + a2 * x * x + a3 * x * x * x; };
    struct Case {
        const char* name;
        std::vector<int64_t> bins;
        long double amplitude;
        const char* total;
    };
    const Case cases[] = {{"one tone", {171}, 0.5L, "thd_n"}, {"five tones", {9, 65, 289, 951, 2200}, 0.15L, "total_distortion_noise"}};
    for (const Case& c : cases) {
        const ToneSet tones = tone_set(c.bins, c.amplitude, 5);
        const PlanSettings plan = plan_of(points, 3, 3);
        const std::vector<long double> clean = period_of(tones, points);
        const std::vector<double> samples = recorded(clean, periods + 1, device, sigma, 6);
        const AnalysisReport report = analyze_recorded_test(request_of(plan, c.bins, samples));
        ASSERT_EQ(report.fault, AnalysisFault::none) << report.error;
        std::vector<double> distorted(points);
        for (size_t n = 0; n < points; ++n) distorted[n] = static_cast<double>(device(clean[n]));
        const auto power = [&](int64_t bin) {
            return std::norm(2.0L * direct_dft(distorted, bin) / static_cast<long double>(points));
        };
        std::set<int64_t> tone_bins(c.bins.begin(), c.bins.end());
        long double tone_power = 0, band = 0;
        for (int64_t b : c.bins) tone_power += power(b);
        const int64_t first = static_cast<int64_t>(std::ceil(20 / (rate / points)));
        const int64_t last = static_cast<int64_t>(std::floor(20000 / (rate / points)));
        for (int64_t b = first; b <= last; ++b)
            if (tone_bins.count(b) == 0) band += power(b) + 4 * sigma * sigma / points;
        std::map<std::string, double> found;
        for (const StandardFigure& figure : report.channels.front().figures) found[figure.name] = figure.value_db;
        ASSERT_EQ(found.count(c.total), 1u) << c.name;
        EXPECT_NEAR(found[c.total], static_cast<double>(10 * std::log10(band / tone_power)), 0.01) << c.name;
        if (c.bins.size() >= 3) {
            // TD: the planned bins alone, the noise in them the average's.
            std::set<int64_t> planned;
            for (int64_t i : c.bins)
                for (int64_t j : c.bins)
                    for (int64_t k : c.bins)
                        for (int64_t s : {1, -1})
                            for (int64_t u : {1, -1}) {
                                planned.insert(std::llabs(i + s * j));
                                planned.insert(std::llabs(i + s * j + u * k));
                            }
            long double distortion = 0;
            for (int64_t b : planned) {
                const int64_t folded = std::min<int64_t>(b % points, points - b % points);
                if (folded != 0 && tone_bins.count(folded) == 0 && folded < points / 2) distortion += power(folded);
            }
            ASSERT_EQ(found.count("total_distortion"), 1u);
            EXPECT_NEAR(found["total_distortion"], static_cast<double>(10 * std::log10(distortion / tone_power)), 0.01);
        }
    }
}

// Several realisations, 8 of 4 periods each (the period before them
// skipped), of 16 tones: through a static polynomial with noise the
// nonlinear variance stands far above the noise variance at every tone;
// through a linear device with the same noise the total variance agrees
// with the noise variance, within the spread the 8 realisations allow:
// each tone's ratio has a relative variance of about 1 / (M - 1) + 1 / (M
// (P - 1)), their mean over T tones that over T; three standard
// deviations are allowed.  The best linear approximation of the linear
// device is its gain.
TEST(AnalysisRealizations, TheNonlinearVarianceIsWhatTheRealizationsAdd) {
    constexpr uint32_t points = 4096;
    constexpr size_t m = 8, p = 4, count = 16;
    constexpr long double sigma = 3e-6L;
    // Every other bin of a band: the products of the tones land on tones.
    std::vector<int64_t> bins;
    for (size_t t = 0; t < count; ++t) bins.push_back(static_cast<int64_t>(10 + 2 * t));
    const PlanSettings plan = plan_of(points, 3, 3);
    struct Device {
        const char* name;
        std::function<long double(long double)> f;
        bool linear;
    };
    const Device devices[] = {
        {"polynomial", [](long double x) { return 0.9L * x + 0.05L * x * x + 0.1L * x * x * x; }, false},
        {"linear", [](long double x) { return 0.9L * x; }, true},
    };
    for (const Device& device : devices) {
        std::vector<std::vector<double>> stimuli, recordings;
        for (size_t r = 0; r < m; ++r) {
            const std::vector<long double> x = period_of(tone_set(bins, 0.06L, 100 + r), points);
            stimuli.emplace_back(x.begin(), x.end());
            recordings.push_back(recorded(x, p + 1, device.f, sigma, 200 + r));
        }
        AnalyzeRequest request = request_of(plan, bins, recordings[0]);
        request.stimulus.samples = in_memory(stimuli[0], "stimulus 1");
        for (size_t r = 1; r < m; ++r) {
            Realization realization;
            realization.samples = in_memory(recordings[r], "recording " + std::to_string(r + 1));
            realization.stimulus.samples = in_memory(stimuli[r], "stimulus " + std::to_string(r + 1));
            request.realizations.push_back(realization);
        }
        const AnalysisReport report = analyze_recorded_test(request);
        ASSERT_EQ(report.fault, AnalysisFault::none) << device.name << ": " << report.error;
        ASSERT_TRUE(report.channels.front().approximation.has_value());
        const BestLinearApproximation& bla = *report.channels.front().approximation;
        ASSERT_EQ(bla.realizations, static_cast<int>(m));
        ASSERT_EQ(bla.tones.size(), count);
        double ratios = 0;
        for (const ToneApproximation& tone : bla.tones) {
            ratios += tone.total_variance / tone.noise_variance;
            if (!device.linear) {
                EXPECT_GT(tone.nonlinear_variance, 10 * tone.noise_variance) << device.name;
            } else {
                EXPECT_NEAR(tone.gain_db, 20 * std::log10(0.9), 0.01);
            }
        }
        const double mean = ratios / count;
        if (device.linear) {
            const double spread = std::sqrt((1.0 / (m - 1) + 1.0 / (m * (p - 1))) / count);
            EXPECT_NEAR(mean, 1, 3 * spread) << device.name;
            EXPECT_LT(bla.nonlinear_db, bla.noise_db + 3);
        } else {
            EXPECT_GT(bla.nonlinear_db, bla.noise_db + 20);
        }
    }
}

}  // namespace
