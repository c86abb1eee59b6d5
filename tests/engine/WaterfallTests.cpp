#include "engine/analysis/Waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // Frequency of bin i of an n-bin half spectrum.
    double binFrequency (int i, int n, double sampleRate)
    {
        return i * (sampleRate * 0.5) / (n - 1);
    }

    // Peaking biquad of the audio-EQ cookbook (R. Bristow-Johnson): poles and zeros inside
    // the unit circle, so minimum phase.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;

        static Biquad peaking (double f0, double gainDb, double q, double fs)
        {
            const double a = std::pow (10.0, gainDb / 40.0);
            const double w = 2.0 * pi * f0 / fs;
            const double alpha = std::sin (w) / (2.0 * q);
            const double a0 = 1.0 + alpha / a;
            return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0,
                     -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0 };
        }

        std::complex<double> at (double f, double fs) const
        {
            const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
            const auto z2 = z1 * z1;
            return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        }
    };

    // Row-to-row level fall (dB) of an exponential decay of the given T60 over one step.
    double decayPerStepDb (double t60Ms, double stepMs)
    {
        return 60.0 * stepMs / t60Ms;
    }

    // Perceived brightness of an ARGB colour (Rec. 709 weights).
    double luma (uint32_t argb)
    {
        return 0.2126 * ((argb >> 16) & 0xff) + 0.7152 * ((argb >> 8) & 0xff) + 0.0722 * (argb & 0xff);
    }
}

// ---------------------------------------------------------------------------------------
// Slicing

TEST (WaterfallSlicing, HopFftSizeAndLowestFrequencyPerSetting)
{
    struct Case
    {
        double sampleRate;
        float stepMs, spanMs;
        int hop, slices, fftSize;
        float lowestHz;
    };

    const Case cases[] {
        // 48 kHz, the four steps: 4 x hop rounded up to a power of two, within 1024 .. 8192.
        { 48000.0, 5.0f, 2000.0f, 240, 400, 1024, 93.75f },
        { 48000.0, 10.0f, 500.0f, 480, 50, 2048, 46.875f },
        { 48000.0, 20.0f, 1000.0f, 960, 50, 4096, 23.4375f },
        { 48000.0, 50.0f, 200.0f, 2400, 4, 8192, 20.0f }, // 16384 limited; bin 2 at 11.7 Hz, held at 20
        // Other rates.
        { 44100.0, 10.0f, 500.0f, 441, 50, 2048, 43.06640625f },
        { 96000.0, 5.0f, 200.0f, 480, 40, 2048, 93.75f },
        { 192000.0, 50.0f, 2000.0f, 9600, 40, 8192, 46.875f },
        // A hop of 2 samples still gets the smallest FFT.
        { 400.0, 5.0f, 200.0f, 2, 40, 1024, 20.0f },
    };

    for (const auto& c : cases)
    {
        const auto s = waterfallSlicing (c.sampleRate, c.stepMs, c.spanMs);
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.stepMs << " ms of " << c.spanMs);
        ASSERT_TRUE (s.valid);
        EXPECT_EQ (s.hopSamples, c.hop);
        EXPECT_EQ (s.maxSlices, c.slices);
        EXPECT_EQ (s.fftSize, c.fftSize);
        EXPECT_FLOAT_EQ (s.lowestHz, c.lowestHz);
    }
}

TEST (WaterfallSlicing, UnusableSettingsAreNotValid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EXPECT_FALSE (waterfallSlicing (0.0, 10.0f, 500.0f).valid);
    EXPECT_FALSE (waterfallSlicing (-48000.0, 10.0f, 500.0f).valid);
    EXPECT_FALSE (waterfallSlicing ((double) nan, 10.0f, 500.0f).valid);
    EXPECT_FALSE (waterfallSlicing (48000.0, 0.0f, 500.0f).valid);
    EXPECT_FALSE (waterfallSlicing (48000.0, nan, 500.0f).valid);
    EXPECT_FALSE (waterfallSlicing (48000.0, 10.0f, 0.0f).valid);
    EXPECT_FALSE (waterfallSlicing (48000.0, 10.0f, inf).valid);
    EXPECT_FALSE (waterfallSlicing (48000.0, 10.0f, 5.0f).valid); // no whole slice
    EXPECT_FALSE (waterfallSlicing (100.0, 5.0f, 200.0f).valid);  // hop of half a sample

    EXPECT_FALSE (computeWaterfall (std::vector<float> (1000, 1.0f), 100.0, 5.0f, 200.0f).valid);
}

// ---------------------------------------------------------------------------------------
// The map

TEST (Waterfall, GridAndRowCountOfAMeasuredResponse)
{
    // A measured response: 5 ms before the peak to 250 ms after it at 48 kHz.
    std::vector<float> ir (12240, 0.0f);
    ir[240] = 1.0f;
    for (size_t i = 241; i < ir.size(); ++i)
        ir[i] = 0.5f * (float) std::exp (-(double) (i - 240) / 2000.0) * (float) std::sin (0.3 * (double) i);

    struct Case
    {
        float stepMs, spanMs;
        size_t rows;
    };
    const Case cases[] {
        { 5.0f, 2000.0f, 51 }, // 12240 / 240 = 51 starts inside the response
        { 10.0f, 200.0f, 20 }, // the span ends first
        { 50.0f, 2000.0f, 6 }, // starts 0, 2400 .. 12000
    };

    for (const auto& c : cases)
    {
        const auto map = computeWaterfall (ir, 48000.0, c.stepMs, c.spanMs);
        SCOPED_TRACE (testing::Message() << c.stepMs << " ms of " << c.spanMs);
        ASSERT_TRUE (map.valid);
        EXPECT_EQ (map.rows.size(), c.rows);
        EXPECT_EQ (map.stepMs, c.stepMs);

        const auto slicing = waterfallSlicing (48000.0, c.stepMs, c.spanMs);
        EXPECT_EQ (map.fftSize, slicing.fftSize);
        EXPECT_EQ (map.lowestHz, slicing.lowestHz);

        // 61 frequencies from the lowest to 20 kHz at equal ratios.
        ASSERT_EQ (map.freqs.size(), 61u);
        EXPECT_FLOAT_EQ (map.freqs.front(), slicing.lowestHz);
        EXPECT_NEAR (map.freqs.back(), 20000.0f, 0.01f);
        const double ratio = std::pow (20000.0 / slicing.lowestHz, 1.0 / 60.0);
        for (size_t j = 1; j < map.freqs.size(); ++j)
            ASSERT_NEAR (map.freqs[j] / map.freqs[j - 1], ratio, 1e-5) << j;

        // The loudest cell is 0 dB, every row has 61 values.
        float loudest = -1e30f;
        for (const auto& row : map.rows)
        {
            ASSERT_EQ (row.size(), 61u);
            for (auto v : row)
                loudest = std::max (loudest, v);
        }
        EXPECT_EQ (loudest, 0.0f);
    }
}

TEST (Waterfall, ShortResponseEndsTheSlicesEarlyAndIsWindowedOverItsOwnLength)
{
    // 300 samples and a hop of 480 (10 ms): one slice, under a Hann window of period 300.
    std::vector<float> ir (300);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (float) (std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0) + 0.3 * std::cos (0.9 * (double) i));

    const auto map = computeWaterfall (ir, 48000.0, 10.0f, 500.0f);
    ASSERT_TRUE (map.valid);
    ASSERT_EQ (map.rows.size(), 1u);
    ASSERT_EQ (map.fftSize, 2048);

    // Reference: the windowed samples' DFT at the bin below each grid frequency.
    std::vector<double> reference;
    for (auto f : map.freqs)
    {
        const int bin = std::clamp ((int) std::trunc ((double) f / (48000.0 / 2048.0)), 1, 1024);
        std::complex<double> sum;
        for (size_t k = 0; k < ir.size(); ++k)
        {
            const double w = 0.5 * (1.0 - std::cos (2.0 * pi * (double) k / 300.0));
            sum += w * (double) ir[k] * std::polar (1.0, -2.0 * pi * (double) bin * (double) k / 2048.0);
        }
        reference.push_back (20.0 * std::log10 (std::abs (sum)));
    }
    const double referenceMax = *std::max_element (reference.begin(), reference.end());

    // Cells more than 90 dB down meet the float transform's rounding.
    for (size_t j = 0; j < reference.size(); ++j)
        EXPECT_NEAR (map.rows[0][j], reference[j] - referenceMax, reference[j] - referenceMax > -90.0 ? 0.01 : 1.0)
            << map.freqs[j] << " Hz";
}

TEST (Waterfall, ExponentialDecayFallsByItsRatePerRow)
{
    // A 1 kHz tone dying away with a T60 of 200 ms: each 10 ms slice is the previous one
    // scaled by the decay (the hop is a whole number of periods), so every cell falls by
    // 60 x 10 / 200 = 3 dB per row.
    const double fs = 48000.0;
    const double t60Ms = 200.0;
    std::vector<float> ir (48000);
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const double t = (double) i / fs;
        ir[i] = (float) (std::pow (10.0, -3.0 * t * 1000.0 / t60Ms) * std::sin (2.0 * pi * 1000.0 * t));
    }

    const auto map = computeWaterfall (ir, fs, 10.0f, 500.0f);
    ASSERT_TRUE (map.valid);
    ASSERT_EQ (map.rows.size(), 50u);

    const double fall = decayPerStepDb (t60Ms, 10.0);
    for (size_t r = 1; r < 20; ++r)
        for (size_t j = 0; j < map.freqs.size(); ++j)
        {
            if (map.rows[r][j] > -90.0f)
            {
                ASSERT_NEAR (map.rows[r - 1][j] - map.rows[r][j], fall, 0.05) << "row " << r << ", " << map.freqs[j] << " Hz";
            }
        }

    // The tone's own cell is the loudest of the first row.
    const auto& first = map.rows[0];
    const auto top = (size_t) (std::max_element (first.begin(), first.end()) - first.begin());
    EXPECT_NEAR (map.freqs[top], 1000.0f, 1000.0f * 0.06f);
}

TEST (Waterfall, SilenceAndNearSilenceGiveNoMap)
{
    EXPECT_FALSE (computeWaterfall ({}, 48000.0, 10.0f, 500.0f).valid);

    // All zeros: every cell at the -200 dB floor, which normalisation would lift to 0 dB.
    const auto silent = computeWaterfall (std::vector<float> (12240, 0.0f), 48000.0, 10.0f, 500.0f);
    EXPECT_FALSE (silent.valid);
    EXPECT_TRUE (silent.rows.empty());
    EXPECT_TRUE (silent.freqs.empty());
    EXPECT_EQ (silent.fftSize, 0);

    // An impulse of 1e-9 peaks at -180 dB: still no map; one of 1e-6 (-120 dB) is a map.
    std::vector<float> quiet (12240, 0.0f);
    quiet[240] = 1e-9f;
    EXPECT_FALSE (computeWaterfall (quiet, 48000.0, 10.0f, 500.0f).valid);
    quiet[240] = 1e-6f;
    const auto faint = computeWaterfall (quiet, 48000.0, 10.0f, 500.0f);
    ASSERT_TRUE (faint.valid);
    EXPECT_EQ (faint.rows.size(), 26u);
}

TEST (Waterfall, SummaryText)
{
    std::vector<float> ir (24000, 0.0f);
    ir[100] = 1.0f;

    struct Case
    {
        double sampleRate;
        float stepMs, spanMs;
        const char* text;
    };
    const Case cases[] {
        { 48000.0, 10.0f, 500.0f, "50 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)" },
        { 48000.0, 5.0f, 2000.0f, "100 slices  |  5 ms/slice  |  1024-pt window (93.75 Hz min)" },
        { 48000.0, 50.0f, 2000.0f, "10 slices  |  50 ms/slice  |  8192-pt window (20 Hz min)" },
        { 44100.0, 20.0f, 200.0f, "10 slices  |  20 ms/slice  |  4096-pt window (21.533203 Hz min)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatWaterfallSummary (computeWaterfall (ir, c.sampleRate, c.stepMs, c.spanMs)), juce::String (c.text));

    EXPECT_EQ (formatWaterfallSummary (WaterfallMap {}), juce::String());
}

TEST (Waterfall, LevelColourRunsFromDarkVioletToBrightGreen)
{
    // Ends and middle of the polynomial map, channels truncated after x 255.
    EXPECT_EQ (waterfallLevelColour (0.0f), 0xff440153u);
    EXPECT_EQ (waterfallLevelColour (0.5f), 0xff6b8e8fu);
    EXPECT_EQ (waterfallLevelColour (1.0f), 0xff45f37fu);

    // Levels outside 0 .. 1 (cells beyond 0 or below -60 dB) take the ends.
    EXPECT_EQ (waterfallLevelColour (-0.5f), waterfallLevelColour (0.0f));
    EXPECT_EQ (waterfallLevelColour (1.5f), waterfallLevelColour (1.0f));
    EXPECT_EQ (waterfallLevelColour (std::numeric_limits<float>::quiet_NaN()), waterfallLevelColour (0.0f));

    // Louder is always brighter, so the map reads as a level scale.
    for (int i = 1; i <= 100; ++i)
        ASSERT_GT (luma (waterfallLevelColour ((float) i / 100.0f)), luma (waterfallLevelColour ((float) (i - 1) / 100.0f))) << i;
}

// ---------------------------------------------------------------------------------------
// Phase view

TEST (WaterfallPhaseView, ExcessPhaseOfAMinimumPhaseSystemAndItsDelay)
{
    // The time-alignment screen's bins: 65537 from 0 Hz to 24 kHz. The system is two
    // peaking filters (minimum phase), followed by a pure delay.
    const int n = 65537;
    const double fs = 48000.0;
    const auto boost = Biquad::peaking (1000.0, 9.0, 2.0, fs);
    const auto cut = Biquad::peaking (5000.0, -6.0, 1.0, fs);

    struct Case
    {
        double delayMs;
        const char* label;
    };
    const Case cases[] {
        { 0.0, "지연 보정 +0.000 ms" },
        { 0.5, "지연 보정 +0.500 ms" },
        { -0.25, "지연 보정 -0.250 ms" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms");
        std::vector<float> magnitudeDb ((size_t) n), phaseDeg ((size_t) n), ownPhaseDeg ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double f = binFrequency (i, n, fs);
            const auto h = boost.at (f, fs) * cut.at (f, fs);
            magnitudeDb[(size_t) i] = (float) (20.0 * std::log10 (std::abs (h)));
            ownPhaseDeg[(size_t) i] = (float) (std::arg (h) * 180.0 / pi);
            phaseDeg[(size_t) i] = (float) (std::arg (h * std::polar (1.0, -2.0 * pi * f * c.delayMs / 1000.0)) * 180.0 / pi);
        }

        const auto excess = waterfallPhaseView (magnitudeDb, phaseDeg, fs, WaterfallPhaseMode::excess);
        ASSERT_EQ (excess.curve, WaterfallPhaseView::Curve::excess);
        ASSERT_TRUE (excess.showsDelay);
        EXPECT_NEAR (excess.medianExcessDelayMs, c.delayMs, 1e-3);
        EXPECT_EQ (formatExcessDelayLabel (excess.medianExcessDelayMs), utf8 (c.label));

        // The excess phase is the delay's phase alone: zero for the system by itself.
        ASSERT_EQ (excess.phaseDeg.size(), (size_t) n);
        for (int i = 1; i < n; i += 97)
        {
            const double expected = -360.0 * binFrequency (i, n, fs) * c.delayMs / 1000.0;
            ASSERT_NEAR (std::remainder (excess.phaseDeg[(size_t) i] - expected, 360.0), 0.0, 0.05) << "bin " << i;
        }

        // The minimum phase is the system's own phase, whatever the delay.
        const auto minimum = waterfallPhaseView (magnitudeDb, phaseDeg, fs, WaterfallPhaseMode::minimum);
        ASSERT_EQ (minimum.curve, WaterfallPhaseView::Curve::minimum);
        EXPECT_TRUE (minimum.showsDelay);
        EXPECT_NEAR (minimum.medianExcessDelayMs, c.delayMs, 1e-3);
        for (int i = 1; i < n; i += 97)
            ASSERT_NEAR (std::remainder (minimum.phaseDeg[(size_t) i] - ownPhaseDeg[(size_t) i], 360.0), 0.0, 0.05) << "bin " << i;

        // As measured: the curve itself and no delay.
        const auto measured = waterfallPhaseView (magnitudeDb, phaseDeg, fs, WaterfallPhaseMode::measured);
        EXPECT_EQ (measured.curve, WaterfallPhaseView::Curve::measured);
        EXPECT_EQ (measured.phaseDeg, phaseDeg);
        EXPECT_FALSE (measured.showsDelay);
    }
}

TEST (WaterfallPhaseView, WithoutAUsableAnalysisTheMeasuredPhaseAndNoDelay)
{
    const std::vector<float> seven (7, 10.0f), eight (8, 10.0f), nine (9, 10.0f);

    struct Case
    {
        const char* what;
        std::vector<float> magnitude, phase;
        double sampleRate;
        WaterfallPhaseView::Curve curve;
    };
    const Case cases[] {
        { "fewer than 8 bins", seven, seven, 48000.0, WaterfallPhaseView::Curve::measured },
        { "no magnitude", {}, eight, 48000.0, WaterfallPhaseView::Curve::measured },
        // The previous channel's delay must not stay next to this channel's phase.
        { "magnitude of another length", nine, eight, 48000.0, WaterfallPhaseView::Curve::measured },
        { "no sample rate", eight, eight, 0.0, WaterfallPhaseView::Curve::measured },
        { "no phase", eight, {}, 48000.0, WaterfallPhaseView::Curve::none },
    };

    for (const auto& c : cases)
        for (auto mode : { WaterfallPhaseMode::minimum, WaterfallPhaseMode::excess })
        {
            SCOPED_TRACE (c.what);
            const auto view = waterfallPhaseView (c.magnitude, c.phase, c.sampleRate, mode);
            EXPECT_EQ (view.curve, c.curve);
            EXPECT_EQ (view.phaseDeg, c.phase);
            EXPECT_FALSE (view.showsDelay);
        }
}

TEST (WaterfallPhaseView, DelayLabelSign)
{
    EXPECT_EQ (formatExcessDelayLabel (0.0f), utf8 ("지연 보정 +0.000 ms"));
    EXPECT_EQ (formatExcessDelayLabel (-0.0f), utf8 ("지연 보정 +0.000 ms"));
    EXPECT_EQ (formatExcessDelayLabel (-0.25f), utf8 ("지연 보정 -0.250 ms"));
    EXPECT_EQ (formatExcessDelayLabel (0.412f), utf8 ("지연 보정 +0.412 ms"));
    EXPECT_EQ (formatExcessDelayLabel (12.3456f), utf8 ("지연 보정 +12.346 ms"));
    EXPECT_EQ (formatExcessDelayLabel (std::numeric_limits<float>::quiet_NaN()), juce::String());
}
