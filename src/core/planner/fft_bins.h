// The spectrum of a plan: the FFT length, its bins, and which bin a
// component falls into.
//
// Bin b, for b from 0 to N/2 - 1, is centred on b * rate / N.  A component
// of value f goes to the bin nearest |f| / (rate / N), taken in extended
// precision and rounded to a double, halves going up, as tonebins bins on
// its 16384 points; one whose position rounds to N/2 or beyond lies past
// the last bin and is dropped.  With fold, |f| is first taken into 0 ..
// rate/2 as a sampled signal sees it: r = |f| mod rate, then rate - r when
// r lies above rate/2.  Both steps are exact in floating point (fmod is
// exact, and rate - r for r in [rate/2, rate] is exact by Sterbenz's
// lemma), so folding adds no rounding; a component folded onto Nyquist
// itself rounds to bin N/2 and is dropped, one folded onto DC is in bin 0.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/converter/bin_rule.h"
#include "core/converter/extended.h"
#include "core/planner/plan_settings.h"

// What spectrum_bin gives for a component past the last bin.
constexpr int64_t no_bin = -1;

struct Spectrum {
    long double rate;
    uint32_t points;
    bool fold;
    long double width;  // rate / N, exact: N is a power of two

    explicit Spectrum(const PlanSettings& plan) : Spectrum(plan.run.sample_rate, plan.points, plan.fold) {}
    Spectrum(long double sample_rate, uint32_t fft_points, bool folded)
        : rate(sample_rate),
          points(fft_points),
          fold(folded),
          width(std::ldexp(sample_rate, -std::ilogb(static_cast<double>(fft_points)))) {}

    long double bin_width() const { return width; }

    // The number of bins, N/2: bins 0 to N/2 - 1.
    int64_t bins() const { return points / 2; }

    int64_t last_bin() const { return bins() - 1; }

    // The bin of a component of this value, or no_bin.  NaN and infinite
    // values have no bin.
    int64_t bin_of(long double value) const {
        long double magnitude = std::fabs(value);
        if (fold && std::isfinite(magnitude) && rate > 0) {
            magnitude = std::fmod(magnitude, rate);
            if (magnitude > rate / 2) magnitude = rate - magnitude;
        }
        // tonebins' rule, over bins() bins.
        const int64_t bin = position_bin_of(bin_position(magnitude, bin_width()), static_cast<double>(bins()) - 0.5);
        return bin < 0 ? no_bin : bin;
    }

    // The double nearest to bin * rate / N: the frequency a .daf line
    // holding its shortest decimal reads back as.
    double centre(int64_t bin) const {
        return static_cast<double>(static_cast<long double>(bin) * bin_width());
    }

    // The bin whose centre a tone sits on exactly, or no_bin when it sits
    // on none: an off-centre tone leaks into its neighbours under any
    // window.
    int64_t centre_bin(long double tone) const {
        const int64_t bin = bin_of(tone);
        if (bin == no_bin || tone < 0 || static_cast<long double>(centre(bin)) != tone) return no_bin;
        return bin;
    }
};
