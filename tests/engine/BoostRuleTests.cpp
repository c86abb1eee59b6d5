#include <gtest/gtest.h>

#include "engine/tuning/BoostRule.h"

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

// Where a measured response lets a boost fill a deficit: between the roll-offs of the
// driver's own filters, read from closed-form responses on the sweep results' grid (8193
// points from 0 Hz to 24 kHz).
namespace
{
    constexpr double binHz = 48000.0 / 16384.0;

    std::vector<float> response (const std::function<double (double)>& db)
    {
        std::vector<float> out (8193);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (float) db (std::max ((double) i, 0.5) * binHz);
        return out;
    }

    // A Butterworth filter of the given order: |H|^2 = 1 / (1 + (fc / f)^2n) for a high-pass.
    double butterworthHighPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (fc / f, 2 * order)); }
    double butterworthLowPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (f / fc, 2 * order)); }
}

TEST (BoostRule, BoostRangeEndsWhereTheDriversOwnFilterRollsOff)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A Butterworth slope of order n is 6n / (1 + x^-2n) dB per octave at x = f / fc (high-
    // pass): it falls below 3 dB/octave, the pass band's, at x = 7^(1/8) = 1.275 for the
    // fourth order and 3^(1/4) = 1.316 for the second.
    struct Case { const char* name; std::function<double (double)> db; double lowHz, highHz; };
    const Case cases[] = {
        { "flat", [] (double) { return 0.0; }, 0.0, inf },
        { "4th-order high-pass 80 Hz", [] (double f) { return butterworthHighPassDb (f, 80.0, 4); }, 80.0 * 1.275, inf },
        { "2nd-order high-pass 80 Hz", [] (double f) { return butterworthHighPassDb (f, 80.0, 2); }, 80.0 * 1.316, inf },
        { "4th-order low-pass 3 kHz", [] (double f) { return butterworthLowPassDb (f, 3000.0, 4); }, 0.0, 3000.0 / 1.275 },
        { "band 80 Hz - 3 kHz", [] (double f) { return butterworthHighPassDb (f, 80.0, 4) + butterworthLowPassDb (f, 3000.0, 4); },
          80.0 * 1.275, 3000.0 / 1.275 },
        // A bass shelf down 9 dB rises at most 3.1 dB/octave: a lack, not a filter.
        { "bass shelf -9 dB", [] (double f) { return -9.0 / (1.0 + std::pow (f / 120.0, 2.0)); }, 0.0, inf },
        // A +9 dB peak on a level floor: its skirts fall steeply, but not to the ends.
        { "peak +9 dB at 700 Hz", [] (double f) { return 9.0 * std::exp (-std::pow (std::log2 (f / 700.0) / 0.25, 2.0)); }, 0.0, inf },
        // A sub's subsonic filter below the judged band leaves it whole.
        { "high-pass 20 Hz", [] (double f) { return butterworthHighPassDb (f, 20.0, 4); }, 0.0, inf },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto range = BoostRule::boostRange (response (c.db), binHz, 30.0, 18000.0);
        // Read on a grid of 24 points an octave, the response smoothed to 1/6 octave.
        if (c.lowHz > 0.0)
            EXPECT_NEAR (std::log2 (range.lowHz / c.lowHz), 0.0, 1.0 / 12.0) << range.lowHz << " Hz";
        else
            EXPECT_EQ (range.lowHz, 0.0);
        if (std::isfinite (c.highHz))
            EXPECT_NEAR (std::log2 (range.highHz / c.highHz), 0.0, 1.0 / 12.0) << range.highHz << " Hz";
        else
            EXPECT_TRUE (std::isinf (range.highHz)) << range.highHz << " Hz";
    }

    // What cannot be read is judged whole.
    for (const auto& bad : { std::vector<float> (8, 0.0f), std::vector<float> (8193, std::nanf ("")) })
    {
        const auto range = BoostRule::boostRange (bad, binHz, 30.0, 18000.0);
        EXPECT_EQ (range.lowHz, 0.0);
        EXPECT_TRUE (std::isinf (range.highHz));
    }
    EXPECT_TRUE (std::isinf (BoostRule::boostRange (response ([] (double) { return 0.0; }), 0.0, 30.0, 18000.0).highHz));
}
