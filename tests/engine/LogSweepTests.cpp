#include "engine/signals/LogSweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace
{
    constexpr double fs = 48000.0;
    constexpr double f1 = 20.0;
    constexpr double f2 = 20000.0;
    constexpr double pi = 3.14159265358979323846;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    // The sweep as a system returns it: delayed by `delay` samples, passed through `system`
    // sample by sample, followed by `tail` samples of silence.
    std::vector<float> recordingOf (const LogSweep& sweep, int delay, int tail,
                                    const std::function<double (double)>& system = [] (double x) { return x; })
    {
        std::vector<float> recording ((std::size_t) delay + sweep.sweep.size() + (std::size_t) tail, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            recording[(std::size_t) delay + i] = (float) system (sweep.sweep[i]);
        return recording;
    }

    std::size_t nextPowerOfTwo (std::size_t n)
    {
        std::size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    // |sum x[n] e^(-j 2 pi f n / fs)|, by a rotating phasor in double precision.
    double dtftMagnitude (const std::vector<float>& x, double hz)
    {
        const std::complex<double> step = std::polar (1.0, -2.0 * pi * hz / fs);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (float v : x)
        {
            sum += (double) v * phasor;
            phasor *= step;
        }
        return std::abs (sum);
    }

    // Band-limited peak of the deconvolved 1 s sweep. The inverse filter is the reversed
    // sweep weighted by e^(t/L) and divided by N, so at zero lag the convolution is
    // sum g(t)^2 sin^2(phi(t)) e^(t/L) / N = mean of g(t)^2 e^(t/L) / 2, g being the
    // sweep's gain. Without a fade that is (f2/f1 - 1) / (2 ln(f2/f1)): 72.31 for
    // 20 Hz..20 kHz; the 5 ms raised-cosine fade-out (g = (1 + cos)/2 over the last
    // 240 samples, where e^(t/L) is near f2/f1) takes away 240 * 5/8 * (f2/f1) / 2 / N
    // of it, less the growth within the fade: summed here sample by sample.
    double expectedPeak (double startHz, double endHz)
    {
        const int n = (int) fs;
        const int fade = 240;
        const double L = 1.0 / std::log (endHz / startHz);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const int k = i - (n - fade);
            const double g = k < 0 ? 1.0 : 0.5 * (1.0 + std::cos (pi * (k + 1) / fade));
            sum += g * g * std::exp (i / fs / L);
        }
        return sum / (2.0 * n);
    }

    // Its pass-band gain: both spectra by stationary phase, |S| = fs/2 sqrt(L/f) and
    // |I| = |S| (f/f1) / N, so |S I| = fs / (4 f1 ln(f2/f1)) at every frequency of the band.
    double expectedPassBandGain (double startHz, double endHz)
    {
        return fs / (4.0 * startHz * std::log (endHz / startHz));
    }

    // Hann weight of sample i in a segment of len samples, as the distortion analysis
    // windows each impulse-response segment.
    double hann (int i, int len)
    {
        return 0.5 * (1.0 - std::cos (2.0 * pi * i / (len - 1)));
    }

    // Timing of the harmonic responses of a sweep: harmonic k arrives L ln k before the
    // linear response, with L = T / ln(f2/f1); H is the analysis half-window.
    struct HarmonicTiming
    {
        explicit HarmonicTiming (const LogSweep& sweep)
            : samplesPerE (sweep.durationSec / std::log (sweep.endHz / sweep.startHz) * sweep.sampleRate),
              halfWidth ((int) (std::clamp (0.45 * samplesPerE / sweep.sampleRate * std::log (1.5), 0.002, 0.03) * sweep.sampleRate))
        {
        }

        int delayOf (int k) const { return (int) std::lround (std::log ((double) k) * samplesPerE); }

        // Half-width of harmonic k's own window: 0.45 of the gap to harmonic k + 1.
        int harmonicHalfWidth (int k) const { return (int) (0.45 * samplesPerE * std::log ((k + 1.0) / k)); }

        double samplesPerE;
        int halfWidth;
    };
}

//==============================================================================
struct SweepLengthCase
{
    double sampleRate;
    int durationMs;
    std::size_t length;
};

TEST (LogSweepMake, LengthIsTheRequestedDurationButAtLeast16Samples)
{
    const SweepLengthCase cases[] = {
        { 48000.0, 1000, 48000 },
        { 44100.0, 250, 11025 },
        { 48000.0, 1, 48 },
        { 8000.0, 1, 16 }, // 8 samples asked
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.durationMs) + " ms");
        const auto sweep = makeLogSweep (c.sampleRate, c.durationMs, f1, f2);

        EXPECT_EQ (sweep.sweep.size(), c.length);
        EXPECT_EQ (sweep.inverse.size(), c.length);
        EXPECT_DOUBLE_EQ (sweep.sampleRate, c.sampleRate);
        EXPECT_DOUBLE_EQ (sweep.durationSec, c.durationMs / 1000.0); // nominal, not length / rate
        EXPECT_DOUBLE_EQ (sweep.startHz, f1);
        EXPECT_DOUBLE_EQ (sweep.endHz, f2);

        for (std::size_t i = 0; i < c.length; ++i)
        {
            ASSERT_TRUE (std::isfinite (sweep.sweep[i]) && std::abs (sweep.sweep[i]) <= 1.0f) << i;
            ASSERT_TRUE (std::isfinite (sweep.inverse[i])) << i;
        }
        EXPECT_NE (*std::max_element (sweep.sweep.begin(), sweep.sweep.end()), 0.0f);
    }
}

TEST (LogSweepMake, FrequencyGrowsExponentiallyFromStartToEnd)
{
    // Phase phi(t) = 2 pi f1 L (e^(t/L) - 1): phi / pi zero crossings up to t. Over the
    // whole sweep 2 L (f2 - f1); by half time, where an exponential sweep is only at
    // sqrt(f1 f2) = 632 Hz, 2 f1 L (sqrt(f2/f1) - 1).
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const double L = 1.0 / std::log (f2 / f1);

    auto crossingsBefore = [&] (std::size_t end)
    {
        int count = 0;
        for (std::size_t i = 1; i < end; ++i)
            count += (sweep.sweep[i - 1] < 0.0f) != (sweep.sweep[i] < 0.0f) ? 1 : 0;
        return count;
    };

    EXPECT_NEAR (crossingsBefore (sweep.sweep.size()), 2.0 * L * (f2 - f1), 2.0);
    EXPECT_NEAR (crossingsBefore (sweep.sweep.size() / 2), 2.0 * f1 * L * (std::sqrt (f2 / f1) - 1.0), 2.0);
}

struct UnusableSweepCase
{
    const char* name;
    double sampleRate;
    int durationMs;
    double startHz;
    double endHz;
    std::size_t length;
};

TEST (LogSweepMake, RequestThatMakesNoSweepGivesSilenceThatDeconvolvesToNothing)
{
    const UnusableSweepCase cases[] = {
        { "zero duration", fs, 0, f1, f2, 16 },
        { "negative duration", fs, -100, f1, f2, 16 },
        { "zero rate", 0.0, 1000, f1, f2, 16 },
        { "negative rate", -fs, 1000, f1, f2, 16 },
        { "NaN rate", notANumber, 1000, f1, f2, 16 },
        { "infinite rate", infinity, 1000, f1, f2, 16 },
        { "zero start", fs, 1000, 0.0, f2, 48000 },
        { "negative start", fs, 1000, -20.0, f2, 48000 },
        { "end equals start", fs, 1000, f1, f1, 48000 },
        { "end below start", fs, 1000, f2, f1, 48000 },
        { "NaN start", fs, 1000, notANumber, f2, 48000 },
        { "infinite end", fs, 1000, f1, infinity, 48000 },
        { "exponent overflows", 1.0, 1, f1, f2, 16 }, // 16 samples of a 1 ms sweep at 1 Hz
    };

    using ::testing::NanSensitiveDoubleEq;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sweep = makeLogSweep (c.sampleRate, c.durationMs, c.startHz, c.endHz);

        EXPECT_EQ (sweep.sweep.size(), c.length);
        EXPECT_EQ (sweep.inverse.size(), c.length);
        EXPECT_TRUE (std::all_of (sweep.sweep.begin(), sweep.sweep.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_TRUE (std::all_of (sweep.inverse.begin(), sweep.inverse.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_THAT (sweep.sampleRate, NanSensitiveDoubleEq (c.sampleRate));
        EXPECT_DOUBLE_EQ (sweep.durationSec, c.durationMs / 1000.0);
        EXPECT_THAT (sweep.startHz, NanSensitiveDoubleEq (c.startHz));
        EXPECT_THAT (sweep.endHz, NanSensitiveDoubleEq (c.endHz));

        const std::vector<float> recording (c.length + 100, 0.5f);
        const auto impulse = deconvolveSweep (recording, sweep);
        EXPECT_FALSE (impulse.valid);
        EXPECT_TRUE (impulse.ir.empty());
        EXPECT_THAT (impulse.sampleRate, NanSensitiveDoubleEq (c.sampleRate));
    }
}

//==============================================================================
TEST (LogSweepDeconvolve, DelayedSweepPeaksAtDelayPlusSweepLengthMinusOne)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto n = sweep.sweep.size();

    for (int delay : { 0, 1, 137, 1000 })
    {
        SCOPED_TRACE ("delay " + std::to_string (delay));
        const auto recording = recordingOf (sweep, delay, 2000);
        const auto impulse = deconvolveSweep (recording, sweep);

        ASSERT_TRUE (impulse.valid);
        EXPECT_DOUBLE_EQ (impulse.sampleRate, fs);
        EXPECT_EQ (impulse.ir.size(), nextPowerOfTwo (recording.size() + n - 1));
        EXPECT_EQ (impulse.peakIndex, delay + (int) n - 1);
        // The main lobe is symmetric: refinement stays on the sample.
        EXPECT_NEAR (impulse.peakPosition, (float) impulse.peakIndex, 0.01f);
        EXPECT_NEAR (impulse.ir[(std::size_t) impulse.peakIndex], expectedPeak (f1, f2), 1e-3 * expectedPeak (f1, f2));
    }
}

TEST (LogSweepDeconvolve, ImpulseIsFlatOverTheBandAndCompact)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto impulse = deconvolveSweep (recordingOf (sweep, 137, 2000), sweep);
    ASSERT_TRUE (impulse.valid);

    // Flat within the ripple that a sweep without fades leaves (measured about 0.4 dB
    // from 100 Hz to 15 kHz), and nothing above the sweep's end.
    const double gain = expectedPassBandGain (f1, f2);
    for (double hz = 100.0; hz <= 15000.0; hz *= 1.25)
        EXPECT_NEAR (20.0 * std::log10 (dtftMagnitude (impulse.ir, hz) / gain), 0.0, 0.5) << hz << " Hz";
    for (double hz : { 21000.0, 22500.0 })
        EXPECT_LT (dtftMagnitude (impulse.ir, hz), gain * 0.0316) << hz << " Hz"; // 30 dB down

    // A band-limited unit impulse scaled by the peak: a 20 Hz..20 kHz band has sidelobes
    // of about 1 / (pi n 2B/fs) = 0.4 % of the peak at n = 100 samples.
    const float peak = impulse.ir[(std::size_t) impulse.peakIndex];
    float largestAway = 0.0f;
    for (std::size_t i = 0; i < impulse.ir.size(); ++i)
        if (std::abs ((long) i - (long) impulse.peakIndex) > 100)
            largestAway = std::max (largestAway, std::abs (impulse.ir[i]));
    EXPECT_LT (largestAway, 0.01f * peak);
}

TEST (LogSweepDeconvolve, RecordingGainScalesTheImpulseAndPolarityFlipsIt)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto reference = deconvolveSweep (recordingOf (sweep, 137, 2000), sweep);
    ASSERT_TRUE (reference.valid);
    const float referencePeak = reference.ir[(std::size_t) reference.peakIndex];

    for (double g : { 0.5, 2.0, -1.0, -0.25 })
    {
        SCOPED_TRACE ("gain " + std::to_string (g));
        const auto impulse = deconvolveSweep (recordingOf (sweep, 137, 2000, [g] (double x) { return g * x; }), sweep);

        ASSERT_TRUE (impulse.valid);
        EXPECT_EQ (impulse.peakIndex, reference.peakIndex);
        EXPECT_NEAR (impulse.ir[(std::size_t) impulse.peakIndex] / referencePeak, g, 1e-5);

        float largestDifference = 0.0f;
        for (std::size_t i = 0; i < impulse.ir.size(); ++i)
            largestDifference = std::max (largestDifference, std::abs (impulse.ir[i] - (float) g * reference.ir[i]));
        EXPECT_LT (largestDifference, 1e-5f * std::abs ((float) g * referencePeak));
    }
}

TEST (LogSweepDeconvolve, RecordingShorterThanTheSweepIsInvalidWithTheSweepsRate)
{
    const auto sweep = makeLogSweep (44100.0, 100, f1, f2);
    const auto n = sweep.sweep.size();

    const auto tooShort = deconvolveSweep (std::vector<float> (n - 1, 0.5f), sweep);
    EXPECT_FALSE (tooShort.valid);
    EXPECT_TRUE (tooShort.ir.empty());
    EXPECT_DOUBLE_EQ (tooShort.sampleRate, 44100.0);
    EXPECT_EQ (tooShort.peakIndex, 0);

    const auto exact = deconvolveSweep (recordingOf (sweep, 0, 0), sweep);
    EXPECT_TRUE (exact.valid);
    EXPECT_EQ (exact.peakIndex, (int) n - 1);

    LogSweep noInverse;
    noInverse.sampleRate = 44100.0;
    const auto withoutFilter = deconvolveSweep (std::vector<float> (100, 0.5f), noInverse);
    EXPECT_FALSE (withoutFilter.valid);
    EXPECT_TRUE (withoutFilter.ir.empty());
    EXPECT_DOUBLE_EQ (withoutFilter.sampleRate, 44100.0);
}

struct PeakCase
{
    const char* name;
    std::vector<float> recording;
    int peakIndex;
    float peakPosition;
};

TEST (LogSweepDeconvolve, PeakIsTheFirstLargestSampleRefinedByAParabola)
{
    // A one-tap inverse filter passes the recording through unchanged. Each recording
    // has no content at the Nyquist frequency (alternating sum 0), which the
    // deconvolution drops; the 4-point transforms of small integers are exact.
    LogSweep identity;
    identity.sweep = { 1.0f };
    identity.inverse = { 1.0f };
    identity.sampleRate = fs;

    const PeakCase cases[] = {
        { "equal pair: the earlier, refined to their middle", { 0.0f, 1.0f, 1.0f, 0.0f }, 1, 1.5f },
        { "equal negative pair", { 0.0f, -1.0f, -1.0f, 0.0f }, 1, 1.5f },
        { "equal at both ends: the first, unrefined", { 1.0f, 0.0f, 0.0f, 1.0f }, 0, 0.0f },
        { "at the last index: unrefined", { 1.0f, 0.0f, 2.0f, 3.0f }, 3, 3.0f },
        // 10 - (n - 5.3)^2 at n = 4, 5, 6: vertex at 5.3; sample 0 cancels the Nyquist content.
        { "parabola", { -7.91f, 0.0f, 0.0f, 0.0f, 8.31f, 9.91f, 9.51f, 0.0f }, 5, 5.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto impulse = deconvolveSweep (c.recording, identity);

        ASSERT_TRUE (impulse.valid);
        ASSERT_EQ (impulse.ir.size(), c.recording.size());
        for (std::size_t i = 0; i < c.recording.size(); ++i)
            EXPECT_NEAR (impulse.ir[i], c.recording[i], 1e-5f) << i;
        EXPECT_EQ (impulse.peakIndex, c.peakIndex);
        EXPECT_NEAR (impulse.peakPosition, c.peakPosition, 1e-4f);
    }
}

//==============================================================================
struct SegmentCase
{
    const char* name;
    int centre;
    int halfWidth;
    int fftSize;
    std::size_t expectedSize;
};

TEST (LogSweepSegmentSpectrum, SegmentsOfEightSamplesOrFewerAndBadSizesGiveNothing)
{
    const std::vector<float> signal (100, 1.0f);

    const SegmentCase cases[] = {
        { "8 samples", 50, 4, 64, 0 },
        { "10 samples", 50, 5, 64, 33 },
        { "clipped at the start to 9 samples", 4, 5, 64, 33 },
        { "clipped at the end to 7 samples", 98, 5, 64, 0 },
        { "beyond the end", 500, 20, 64, 0 },
        { "negative half-width", 50, -3, 64, 0 },
        { "size not a power of two", 50, 20, 48, 0 },
        { "size 0", 50, 20, 0, 0 },
        { "negative size", 50, 20, -8, 0 },
        { "size 2", 50, 20, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (segmentSpectrum (signal, c.centre, c.halfWidth, c.fftSize).size(), c.expectedSize);
    }
}

TEST (LogSweepSegmentSpectrum, HannWindowSpansTheSegmentsOwnLength)
{
    // A unit impulse has a flat spectrum equal to the window's weight at its place.
    auto impulseAt = [] (std::size_t at)
    {
        std::vector<float> signal (1000, 0.0f);
        signal[at] = 1.0f;
        return signal;
    };

    struct Case { const char* name; std::size_t impulse; int centre; double weight; };
    const Case cases[] = {
        { "at the centre of 200 samples", 500, 500, hann (100, 200) },
        { "at the segment's first sample", 400, 500, 0.0 },
        { "just past the segment", 600, 500, 0.0 },
        { "in a segment clipped to 150 samples", 75, 50, hann (75, 150) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto magnitude = segmentSpectrum (impulseAt (c.impulse), c.centre, 100, 256);
        ASSERT_EQ (magnitude.size(), 129u);
        for (std::size_t bin = 0; bin < magnitude.size(); ++bin)
            ASSERT_NEAR (magnitude[bin], c.weight, 1e-5) << bin;
    }
}

TEST (LogSweepSegmentSpectrum, SineOnABinPeaksAtAmplitudeTimesHalfTheWindowSum)
{
    // A sine of amplitude A on bin k0 over a segment of the transform's length: |X[k0]| =
    // A/2 * sum(w) = A (len - 1) / 4, and a Hann window puts half of that on each
    // neighbouring bin.
    constexpr int size = 1024;
    constexpr int k0 = 64;
    constexpr double amplitude = 2.0;
    std::vector<float> signal (2000, 0.0f);
    for (int n = 0; n < size; ++n)
        signal[(std::size_t) (300 + n)] = (float) (amplitude * std::sin (2.0 * pi * k0 * n / size + 0.3));

    const auto magnitude = segmentSpectrum (signal, 300 + size / 2, size / 2, size);
    ASSERT_EQ (magnitude.size(), (std::size_t) size / 2 + 1);

    const double expected = amplitude * (size - 1) / 4.0;
    EXPECT_NEAR (magnitude[k0], expected, 1e-3 * expected);
    EXPECT_NEAR (magnitude[k0 - 1] / magnitude[k0], 0.5, 0.01);
    EXPECT_NEAR (magnitude[k0 + 1] / magnitude[k0], 0.5, 0.01);
    EXPECT_LT (magnitude[k0 + 4], 1e-3 * expected);
}

//==============================================================================
TEST (LogSweepMagnitudeAt, LargerOfTheTwoBinsAroundTheFrequency)
{
    const std::vector<float> magnitude { 5.0f, 1.0f, 2.0f, 3.0f, 9.0f };

    struct Case { double hz; double binHz; float expected; };
    const Case cases[] = {
        { 5.0, 10.0, 0.0f },  // below one bin width: 0, not bin 0
        { 0.0, 10.0, 0.0f },
        { -15.0, 10.0, 0.0f },
        { 10.0, 10.0, 2.0f }, // bins 1 and 2
        { 19.9, 10.0, 2.0f },
        { 25.0, 10.0, 3.0f }, // bins 2 and 3
        { 30.0, 10.0, 9.0f }, // bins 3 and 4, the last
        { 40.0, 10.0, 0.0f }, // at the last bin
        { 1e30, 10.0, 0.0f },
        { notANumber, 10.0, 0.0f },
        { 25.0, 0.0, 0.0f },
        { 25.0, -10.0, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (magnitudeAt (magnitude, c.hz, c.binHz), c.expected) << c.hz << " Hz, bins " << c.binHz << " Hz";

    EXPECT_EQ (magnitudeAt ({ 7.0f }, 0.5, 1.0), 0.0f);
    EXPECT_EQ (magnitudeAt ({}, 10.0, 1.0), 0.0f);
}

//==============================================================================
namespace
{
    // An impulse response made by hand: the linear response of 1 at `peak` and the
    // response of harmonic k, of amplitude ratio[k], L ln k before it.
    SweepImpulse handMadeImpulse (const LogSweep& sweep, int peak, std::vector<std::pair<int, float>> harmonics)
    {
        const HarmonicTiming timing (sweep);
        SweepImpulse impulse;
        impulse.ir.assign (65536, 0.0f);
        impulse.ir[(std::size_t) peak] = 1.0f;
        for (const auto& [k, amplitude] : harmonics)
            impulse.ir[(std::size_t) (peak - timing.delayOf (k))] = amplitude;
        impulse.peakIndex = peak;
        impulse.peakPosition = (float) peak;
        impulse.valid = true;
        impulse.sampleRate = sweep.sampleRate;
        return impulse;
    }

    void expectAllNear (const std::vector<float>& values, float expected, float tolerance, const char* what)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR (values[i], expected, tolerance) << what << " at point " << i;
    }

    // With a 1 s sweep from 20 Hz to 20 kHz at 48 kHz the grid runs from 1.2 * 20 Hz to
    // 20 kHz / 5 at twelve per octave: 12 log2(4000 / 24) = 88.56, so 89 grid points,
    // 24 (4000 / 24)^(j / 88) Hz. The sweep starts abruptly, so it reaches its full level
    // only an octave up, at 40 Hz; the 2nd harmonic's window (L = 1 / ln 1000 = 144.8 ms,
    // half-width 0.45 L ln 1.5 = 1267 samples) reads the fundamental through a window of
    // 2 x 1267 samples either side, whose bin is 48000 / 5068 = 9.47 Hz: points from
    // 49.47 Hz. The first is j = 13 (51.1 Hz), so 76 points are listed.
    constexpr std::size_t pointsOfOneSecondSweep = 76;
    const float firstPointOfOneSecondSweep = (float) (24.0 * std::pow (4000.0 / 24.0, 13.0 / 88.0));
}

TEST (LogSweepDistortion, InvalidOrEmptyImpulseGivesTheDefaultRecord)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);

    SweepImpulse emptyButValid;
    emptyButValid.valid = true;

    for (const auto& impulse : { SweepImpulse(), emptyButValid })
    {
        const auto d = analyseSweepDistortion (impulse, sweep);
        EXPECT_FALSE (d.valid);
        EXPECT_FALSE (d.tooFewPoints);
        EXPECT_TRUE (d.freqs.empty());
        EXPECT_TRUE (d.thdPct.empty());
        EXPECT_EQ (d.worstThdPct, 0.0f);
        EXPECT_EQ (d.noiseFloorPct, 0.0f);
    }
}

TEST (LogSweepDistortion, BandTooNarrowForTheFifthHarmonicIsInvalidWithoutTooFewPoints)
{
    // endHz / 5 below 1.05 * max(20, 1.2 * startHz): no point loop at all.
    struct Case { double startHz; double endHz; };
    for (const auto& c : { Case { 20.0, 100.0 }, Case { 100.0, 600.0 }, Case { 500.0, 3000.0 } })
    {
        SCOPED_TRACE (std::to_string (c.startHz) + " .. " + std::to_string (c.endHz));
        const auto sweep = makeLogSweep (fs, 1000, c.startHz, c.endHz);
        const auto impulse = deconvolveSweep (recordingOf (sweep, 100, 2000), sweep);
        ASSERT_TRUE (impulse.valid);

        const auto d = analyseSweepDistortion (impulse, sweep);
        EXPECT_FALSE (d.valid);
        EXPECT_FALSE (d.tooFewPoints);
        EXPECT_TRUE (d.freqs.empty());
    }
}

TEST (LogSweepDistortion, HarmonicResponsesAreReadAtTheirDelays)
{
    // Every response sits at the centre of its window, so each harmonic's spectrum is its
    // amplitude times the fundamental's: the percentages are exact.
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto d = analyseSweepDistortion (handMadeImpulse (sweep, 40000, { { 2, 0.03f }, { 3, 0.02f }, { 4, 0.01f }, { 5, 0.005f } }), sweep);

    ASSERT_TRUE (d.valid);
    EXPECT_FALSE (d.tooFewPoints);
    ASSERT_EQ (d.freqs.size(), pointsOfOneSecondSweep);
    EXPECT_NEAR (d.cleanFromHz, 49.47f, 0.01f);
    EXPECT_FLOAT_EQ (d.freqs.front(), firstPointOfOneSecondSweep);
    EXPECT_FLOAT_EQ (d.freqs.back(), 4000.0f);
    EXPECT_TRUE (std::is_sorted (d.freqs.begin(), d.freqs.end()));
    EXPECT_FLOAT_EQ (d.firstHz, firstPointOfOneSecondSweep);
    EXPECT_FLOAT_EQ (d.lastHz, 4000.0f);
    EXPECT_FLOAT_EQ (d.strongFromHz, firstPointOfOneSecondSweep);

    for (const auto* v : { &d.thdPct, &d.h2Pct, &d.h3Pct, &d.h4Pct, &d.h5Pct, &d.rubBuzzPct })
        EXPECT_EQ (v->size(), pointsOfOneSecondSweep);

    const float thd = std::sqrt (3.0f * 3.0f + 2.0f * 2.0f + 1.0f * 1.0f + 0.5f * 0.5f);
    expectAllNear (d.h2Pct, 3.0f, 1e-3f, "h2");
    expectAllNear (d.h3Pct, 2.0f, 1e-3f, "h3");
    expectAllNear (d.h4Pct, 1.0f, 1e-3f, "h4");
    expectAllNear (d.h5Pct, 0.5f, 1e-3f, "h5");
    expectAllNear (d.thdPct, thd, 1e-3f, "THD");
    expectAllNear (d.rubBuzzPct, 0.0f, 1e-4f, "rub & buzz");

    EXPECT_NEAR (d.worstThdPct, thd, 1e-3f);
    EXPECT_THAT (d.freqs, ::testing::Contains (d.worstThdHz));
    EXPECT_EQ (d.worstRubPct, 0.0f);
    EXPECT_EQ (d.noiseFloorPct, 0.0f); // the noise window holds nothing
}

TEST (LogSweepDistortion, RubAndBuzzSumsHarmonicsSixToTen)
{
    // A 10th-harmonic response of 1 %. Each harmonic's window ends short of its
    // neighbours' responses: the 9th window (half-width 0.45 of the 9th-10th gap) does
    // not see the 10th response, 732 samples away. (With one window for every harmonic,
    // 1267 samples either side, the 9th window read it too, as 0.34 % of 9th harmonic.)
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const HarmonicTiming timing (sweep);
    ASSERT_LT (timing.harmonicHalfWidth (9), timing.delayOf (10) - timing.delayOf (9));
    ASSERT_LT (timing.harmonicHalfWidth (10), timing.delayOf (11) - timing.delayOf (10));

    const auto d = analyseSweepDistortion (handMadeImpulse (sweep, 40000, { { 10, 0.01f } }), sweep);

    ASSERT_TRUE (d.valid);
    expectAllNear (d.thdPct, 0.0f, 1e-4f, "THD");

    // Harmonics above the sweep's end (and so above half the sample rate) were never
    // excited: they are not read.
    for (std::size_t i = 0; i < d.freqs.size(); ++i)
    {
        const double f = d.freqs[i];
        EXPECT_NEAR (d.rubBuzzPct[i], 10.0 * f <= std::min (fs / 2.0, f2) ? 1.0 : 0.0, 1e-3) << f << " Hz";
    }
    EXPECT_NEAR (d.worstRubPct, 1.0, 1e-3);
}

TEST (LogSweepDistortion, PeakTooEarlyForHarmonicsStillListsThePoints)
{
    // Peak at 3000: the 2nd harmonic's window would start before sample 0, so no harmonic
    // has a spectrum; the noise window [0, 2H) ends before the peak.
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const HarmonicTiming timing (sweep);
    ASSERT_LT (3000, timing.delayOf (2) + timing.halfWidth);
    ASSERT_GE (3000, 2 * timing.halfWidth);

    const auto d = analyseSweepDistortion (handMadeImpulse (sweep, 3000, {}), sweep);

    ASSERT_TRUE (d.valid);
    EXPECT_EQ (d.freqs.size(), pointsOfOneSecondSweep);
    for (const auto* v : { &d.thdPct, &d.h2Pct, &d.h3Pct, &d.h4Pct, &d.h5Pct, &d.rubBuzzPct })
        EXPECT_TRUE (std::all_of (v->begin(), v->end(), [] (float x) { return x == 0.0f; }));
    EXPECT_EQ (d.worstThdPct, 0.0f);
    EXPECT_EQ (d.worstThdHz, 0.0f);
}

TEST (LogSweepDistortion, ThdAbove100PercentIsListedButNeverTheWorst)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto d = analyseSweepDistortion (handMadeImpulse (sweep, 40000, { { 2, 1.5f } }), sweep);

    ASSERT_TRUE (d.valid);
    expectAllNear (d.thdPct, 150.0f, 0.05f, "THD");
    EXPECT_FLOAT_EQ (d.strongFromHz, firstPointOfOneSecondSweep);
    EXPECT_EQ (d.worstThdPct, 0.0f);
    EXPECT_EQ (d.worstThdHz, 0.0f);
}

struct NonlinearityCase
{
    const char* name;
    double a2; // y = x + a2 x^2 + a3 x^3
    double a3;
};

TEST (LogSweepDistortion, StaticNonlinearityGivesItsHarmonicPercentages)
{
    // For x = sin(wt): x^2 = (1 - cos 2wt) / 2 and x^3 = (3 sin wt - sin 3wt) / 4, so
    // y = x + a2 x^2 + a3 x^3 has a fundamental of 1 + 3 a3 / 4, a 2nd harmonic of a2 / 2
    // and a 3rd of a3 / 4. An exponential sweep turns each harmonic into an impulse
    // response with the linear one's pass-band gain (the harmonic sweep is the sweep moved
    // L ln k earlier), so their spectra stand in the same ratios.
    //
    // Checked from 100 Hz to 1 kHz: there the ratio of the two windowed spectra is exact
    // but for the ripple that a sweep without fades leaves (measured under 0.1 % of the
    // ratio; 1 % allowed). Below, the 53 ms window is short against the period; above, the
    // truncated sweep end leaves a faint chirp before the peak that the k-th window meets
    // near endHz / k^2 (2222 Hz for the 3rd harmonic).
    const NonlinearityCase cases[] = {
        { "quadratic 0.1", 0.1, 0.0 },
        { "quadratic 0.02", 0.02, 0.0 },
        { "cubic 0.1", 0.0, 0.1 },
        { "cubic 0.4", 0.0, 0.4 },
        { "both 0.1", 0.1, 0.1 },
    };

    const auto sweep = makeLogSweep (fs, 1000, f1, f2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto system = [c] (double x) { return x + c.a2 * x * x + c.a3 * x * x * x; };
        const auto impulse = deconvolveSweep (recordingOf (sweep, 500, 24000, system), sweep);
        const auto d = analyseSweepDistortion (impulse, sweep);
        ASSERT_TRUE (d.valid);
        ASSERT_EQ (d.freqs.size(), pointsOfOneSecondSweep);

        const double fundamental = 1.0 + 0.75 * c.a3;
        const double h2 = 100.0 * c.a2 / 2.0 / fundamental;
        const double h3 = 100.0 * c.a3 / 4.0 / fundamental;

        int checked = 0;
        for (std::size_t i = 0; i < d.freqs.size(); ++i)
        {
            if (d.freqs[i] < 100.0f || d.freqs[i] > 1000.0f)
                continue;
            ++checked;
            EXPECT_NEAR (d.h2Pct[i], h2, 0.01 * h2 + 0.01) << d.freqs[i] << " Hz";
            EXPECT_NEAR (d.h3Pct[i], h3, 0.01 * h3 + 0.01) << d.freqs[i] << " Hz";
        }
        EXPECT_EQ (checked, 40); // 12 points per octave over log2(10) octaves
    }
}

TEST (LogSweepDistortion, LinearSystemHasNoDistortion)
{
    // Away from the end-of-sweep chirp (see above: harmonics 2..5 meet it at 5000, 2222,
    // 1250 and 800 Hz, harmonics 6..10 between 555 and 200 Hz) a linear system reads
    // 0.0016 % at most; 0.01 % allowed.
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto d = analyseSweepDistortion (deconvolveSweep (recordingOf (sweep, 500, 24000), sweep), sweep);
    ASSERT_TRUE (d.valid);
    ASSERT_EQ (d.freqs.size(), pointsOfOneSecondSweep);

    for (std::size_t i = 0; i < d.freqs.size(); ++i)
    {
        if (d.freqs[i] >= 100.0f && d.freqs[i] <= 600.0f)
        {
            EXPECT_LT (d.thdPct[i], 0.01f) << d.freqs[i] << " Hz";
        }
        if (d.freqs[i] >= 750.0f)
        {
            EXPECT_LT (d.rubBuzzPct[i], 0.01f) << d.freqs[i] << " Hz";
        }
    }
}

//==============================================================================
// The fade-out at the end of the sweep. A sweep that stops abruptly leaves copies of its
// end click inside the harmonic windows (phantom distortion at endHz / k^2 for harmonic k)
// and ripple at both ends of every deconvolved magnitude.
namespace
{
    // |H(f)| / |H(1 kHz)| in dB of a deconvolved impulse.
    double relativeToOneKilohertz (const std::vector<float>& ir, double hz, double sampleRate)
    {
        auto dtft = [&] (double f)
        {
            const std::complex<double> step = std::polar (1.0, -2.0 * pi * f / sampleRate);
            std::complex<double> phasor = 1.0, sum = 0.0;
            for (float v : ir)
            {
                sum += (double) v * phasor;
                phasor *= step;
            }
            return std::abs (sum);
        };
        return 20.0 * std::log10 (dtft (hz) / dtft (1000.0));
    }
}

TEST (LogSweepFade, SweepEndsInARaisedCosineFadeOutAndTheInverseIsMadeFromIt)
{
    const auto sweep = makeLogSweep (fs, 1000, f1, f2);
    const auto n = sweep.sweep.size();
    const double L = 1.0 / std::log (f2 / f1);
    const int fade = 240; // 5 ms

    for (std::size_t i = 0; i < n; ++i)
    {
        const double k = (double) i - (double) (n - fade);
        const double gain = k < 0.0 ? 1.0 : 0.5 * (1.0 + std::cos (pi * (k + 1.0) / fade));
        const double s = std::sin (2.0 * pi * f1 * L * (std::exp (i / (fs * L)) - 1.0)) * gain;
        ASSERT_NEAR (sweep.sweep[i], s, 2e-5) << i;
    }
    EXPECT_EQ (sweep.sweep[n - 1], 0.0f);
    EXPECT_NE (sweep.sweep[n - 1 - fade], 0.0f);

    for (std::size_t i = 0; i < n; ++i)
    {
        const double growth = std::exp ((n - 1 - i) / fs / L);
        ASSERT_NEAR (sweep.inverse[i], sweep.sweep[n - 1 - i] * growth / (double) n, 1e-6 * growth) << i;
    }
}

struct FadeFigureCase
{
    int durationMs;
};

TEST (LogSweepFade, LinearSystemReadsNoDistortionAndAFlatResponse)
{
    // With the faded end a linear system reads below 0.1 % THD from 100 Hz to 4 kHz
    // (measured 0.011 % at most with 0.5 s, 0.0016 % with 1 s), and its deconvolved
    // magnitude stays within 0.5 dB of its 1 kHz value up to 18 kHz, for every sweep
    // length the screens use. (Without the fade: 1.5 % THD at
    // 24 Hz with a 4 s sweep, phantom H3..H5 of 0.6 % near 2.24 kHz, 1.25 kHz and 785 Hz,
    // and +2.8 dB at 19.8 kHz.)
    for (int durationMs : { 500, 1000, 2000, 4000 })
    {
        SCOPED_TRACE (std::to_string (durationMs) + " ms");
        const auto sweep = makeLogSweep (fs, durationMs, f1, f2);
        const auto impulse = deconvolveSweep (recordingOf (sweep, 500, 24000), sweep);
        ASSERT_TRUE (impulse.valid);

        const auto d = analyseSweepDistortion (impulse, sweep);
        ASSERT_TRUE (d.valid);
        float worstBelow100 = 0.0f, worstInBand = 0.0f;
        for (std::size_t i = 0; i < d.freqs.size(); ++i)
        {
            if (d.freqs[i] >= 100.0f && d.freqs[i] <= 4000.0f)
            {
                EXPECT_LT (d.thdPct[i], 0.1f) << d.freqs[i] << " Hz";
                worstInBand = std::max (worstInBand, d.thdPct[i]);
            }
            else if (d.freqs[i] < 100.0f)
                worstBelow100 = std::max (worstBelow100, d.thdPct[i]);
        }

        // Only the stretch around the peak matters for the magnitude (the rest is below
        // -80 dB); it keeps the direct transforms short.
        const auto first = (std::size_t) std::max (0, impulse.peakIndex - 24000);
        const auto last = std::min (impulse.ir.size(), (std::size_t) impulse.peakIndex + 24000);
        const std::vector<float> ir (impulse.ir.begin() + (long) first, impulse.ir.begin() + (long) last);

        // From 56 Hz up the response is flat within 0.5 dB. Below, the abrupt start of
        // the sweep at 20 Hz leaves a ripple that shorter sweeps show more (measured
        // 0.91 dB at 47 Hz with 0.5 s, 0.69 dB with 1 s, 0.49 dB with 2 s, 0.51 dB with
        // 4 s); the fade-out cannot change it.
        double worstFlat = 0.0, worstLow = 0.0, worst40 = 0.0;
        for (double hz = 40.0; hz <= 18000.0; hz *= 1.0905) // 1/8 octave
        {
            const double db = relativeToOneKilohertz (ir, hz, fs);
            EXPECT_NEAR (db, 0.0, hz >= 56.0 ? 0.5 : 1.0) << hz << " Hz";
            auto& worst = hz >= 56.0 ? worstFlat : worst40;
            worst = std::max (worst, std::abs (db));
        }
        for (double hz = 20.0; hz < 40.0; hz *= 1.0905)
            worstLow = std::max (worstLow, std::abs (relativeToOneKilohertz (ir, hz, fs)));

        std::printf ("[fade %d ms] THD 100 Hz-4 kHz max %.4f %%, below 100 Hz max %.3f %%; "
                     "flat 56 Hz-18 kHz within %.3f dB, 40-56 Hz within %.3f dB, 20-40 Hz within %.2f dB\n",
                     durationMs, worstInBand, worstBelow100, worstFlat, worst40, worstLow);
    }
}

//==============================================================================
// The band sweep: started an octave below the band and faded in over that octave, so that
// the band itself is clean from its first frequency.
TEST (LogSweepBand, StartsAnOctaveBelowTheBandAndFadesInOverThatOctave)
{
    const auto sweep = makeBandSweep (fs, 1000, f1, f2);
    EXPECT_DOUBLE_EQ (sweep.startHz, f1 / 2.0);
    EXPECT_DOUBLE_EQ (sweep.fadeInEndHz, f1);
    EXPECT_DOUBLE_EQ (sweep.endHz, f2);
    ASSERT_EQ (sweep.sweep.size(), 48000u);

    // The octave from 10 to 20 Hz takes L ln 2 seconds; the gain rises as a raised cosine
    // over it, and the inverse is the faded sweep reversed.
    const double L = 1.0 / std::log (f2 / (f1 / 2.0));
    const double fade = std::log (2.0) * L * fs;
    const auto n = sweep.sweep.size();
    for (std::size_t i = 0; i < n - 240; i += 7)
    {
        const double gain = i < fade ? 0.5 * (1.0 - std::cos (pi * (double) i / fade)) : 1.0;
        const double s = std::sin (2.0 * pi * (f1 / 2.0) * L * (std::exp ((double) i / (fs * L)) - 1.0)) * gain;
        ASSERT_NEAR (sweep.sweep[i], s, 2e-5) << i;
        const double growth = std::exp ((double) i / fs / L);
        ASSERT_NEAR (sweep.inverse[n - 1 - i], sweep.sweep[i] * growth / (double) n, 1e-6 * growth) << i;
    }
}

TEST (LogSweepBand, LinearSystemReadsNoDistortionWhereTheHarmonicsAreSeparatedAndAFlatResponseDownTo20Hz)
{
    // The plain sweep starts abruptly at 20 Hz: a linear system read 3.0 % THD at 24 Hz
    // with 2 s and 1.5 % with 4 s, and its magnitude rippled by up to 0.9 dB at 40-56 Hz.
    // Started an octave lower and faded in, it read 0.08 % at 20 Hz with 2 s and 0.015 %
    // with 4 s, but a 1 s sweep still read 1 % at 20 Hz: the fundamental's ringing at
    // the end of the fade-in lies in the 2nd harmonic's window, only L ln 2 = 91 ms away.
    // The points now start where the sweep separates the harmonics (36 Hz for 1 s, 25 Hz
    // for 2 s, 22.6 Hz for 4 s), and every one of them reads below 0.1 %. The magnitude
    // is flat within 0.3 dB from 28 Hz (1 dB at 20-26 Hz).
    struct Case { int durationMs; float cleanFromHz; };
    for (const auto c : { Case { 1000, 36.04f }, Case { 2000, 25.21f }, Case { 4000, 22.60f } })
    {
        SCOPED_TRACE (std::to_string (c.durationMs) + " ms");
        const auto sweep = makeBandSweep (fs, c.durationMs, f1, f2);
        const auto impulse = deconvolveSweep (recordingOf (sweep, 500, 24000), sweep);
        ASSERT_TRUE (impulse.valid);

        const auto d = analyseSweepDistortion (impulse, sweep);
        ASSERT_TRUE (d.valid);
        EXPECT_FALSE (d.noSignal);

        // The bound of the 2nd harmonic (see distortionCleanFromHz): its reading at 2 f
        // lies 2.5 bins of its window (48000 / (2 h2)) above the end of the fade-in, or
        // the fundamental's window, 2 h2 samples either side, smooths less than a bin
        // (48000 / (4 h2)) below f. h2 = 0.45 L ln 1.5, L = T / ln 2000.
        const int h2 = HarmonicTiming (sweep).harmonicHalfWidth (2);
        const double expected = std::max ((20.0 + 2.5 * fs / (2.0 * h2)) / 2.0, 20.0 + fs / (4.0 * h2));
        EXPECT_NEAR (d.cleanFromHz, expected, 0.01);
        EXPECT_NEAR (d.cleanFromHz, c.cleanFromHz, 0.01f);
        EXPECT_NEAR (distortionCleanFromHz (sweep), d.cleanFromHz, 1e-4f);

        // The grid from 20 Hz to 4 kHz in P = trunc(12 log2 200) = 91 steps, from
        // cleanFromHz on.
        const double step = std::log (200.0) / 91.0;
        const float first = (float) (20.0 * std::exp (std::ceil (std::log (d.cleanFromHz / 20.0) / step - 1e-6) * step));
        EXPECT_NEAR (d.firstHz, first, 0.01f);
        for (std::size_t i = 0; i < d.freqs.size(); ++i)
        {
            if (d.freqs[i] <= 4000.0f)
            {
                EXPECT_LT (d.thdPct[i], 0.1f) << d.freqs[i] << " Hz";
            }
        }
        EXPECT_LT (d.worstThdPct, 0.1f) << d.worstThdHz << " Hz";

        const auto firstSample = (std::size_t) std::max (0, impulse.peakIndex - 24000);
        const auto last = std::min (impulse.ir.size(), (std::size_t) impulse.peakIndex + 24000);
        const std::vector<float> ir (impulse.ir.begin() + (long) firstSample, impulse.ir.begin() + (long) last);
        for (double hz = 28.0; hz <= 18000.0; hz *= 1.0905)
            EXPECT_NEAR (relativeToOneKilohertz (ir, hz, fs), 0.0, 0.3) << hz << " Hz";
    }
}

TEST (LogSweepBand, ThdOfAStaticNonlinearityAndNoiseAloneIsNoSignal)
{
    // y = x + a3 x^3 at the sweep's amplitude 0.7: a 3rd harmonic of a3 A^3 / 4 against a
    // fundamental of A + 3 a3 A^3 / 4, at every frequency. One window for every harmonic
    // read up to 3.0 % for 2.28 % below 40 Hz: the 3rd harmonic at 3 f was averaged over
    // fundamentals three times narrower than the fundamental it was divided by, which
    // near the fade-in's end is not flat over that width. Read at matched widths, from
    // where the harmonics are separated, every point holds within 2 %.
    const double A = 0.7, a3 = 0.2;
    const double expected = 100.0 * (a3 * A * A * A / 4.0) / (A + 0.75 * a3 * A * A * A);
    for (int durationMs : { 1000, 2000, 4000 })
    {
        SCOPED_TRACE (std::to_string (durationMs) + " ms");
        const auto sweep = makeBandSweep (fs, durationMs, f1, f2);
        const auto recording = recordingOf (sweep, 500, 24000, [&] (double x) { x *= A; return x + a3 * x * x * x; });
        const auto d = analyseSweepDistortion (deconvolveSweep (recording, sweep), sweep);
        ASSERT_TRUE (d.valid);
        for (std::size_t i = 0; i < d.freqs.size(); ++i)
            EXPECT_NEAR (d.thdPct[i], expected, 0.02 * expected) << d.freqs[i] << " Hz";
        EXPECT_NEAR (d.worstThdPct, expected, 0.01 * expected);
    }

    // Nothing connected: only noise reaches the microphone. A sweep heard through noise
    // 27 dB below it is a signal.
    std::mt19937 rng (7);
    std::normal_distribution<double> hiss (0.0, 0.01);
    const auto sweep = makeBandSweep (fs, 2000, f1, f2);
    std::vector<float> noise (sweep.sweep.size() + 24000);
    for (auto& v : noise)
        v = (float) hiss (rng);
    const auto none = analyseSweepDistortion (deconvolveSweep (noise, sweep), sweep);
    EXPECT_FALSE (none.valid);
    EXPECT_TRUE (none.noSignal);

    auto noisy = recordingOf (sweep, 500, 24000, [] (double x) { return 0.7 * x; });
    for (auto& v : noisy)
        v += (float) (3.0 * hiss (rng));
    const auto heard = analyseSweepDistortion (deconvolveSweep (noisy, sweep), sweep);
    EXPECT_TRUE (heard.valid);
    EXPECT_FALSE (heard.noSignal);
}

// The stretch a sweep measures cleanly, over which a driver's band is read: a response
// sweep's band, where a straight wire reads flat (within 0.5 dB of its level at 1 kHz);
// for an abrupt start a third of an octave above it (the start itself reads more than
// 3 dB down, and the ripple of the abrupt start, up to 2 dB unsmoothed, runs for an
// octave above it), up to an eighth of an octave under the fade-out.
TEST (LogSweepMake, CleanStretchLeavesTheSweepsOwnEdgesOut)
{
    const auto response = makeResponseSweep (fs, 2000, f1, f2);
    EXPECT_NEAR (sweepCleanLowHz (response), f1, 1.0e-6);
    EXPECT_NEAR (sweepCleanHighHz (response), f2, 1.0e-6);
    const auto wire = deconvolveSweep (recordingOf (response, 137, 2000), response);
    ASSERT_TRUE (wire.valid);
    const double reference = dtftMagnitude (wire.ir, 1000.0);
    for (double hz = f1; hz <= f2 * 1.0001; hz *= std::exp2 (1.0 / 12.0))
        EXPECT_NEAR (20.0 * std::log10 (dtftMagnitude (wire.ir, hz) / reference), 0.0, 0.5) << hz << " Hz";

    const auto abrupt = makeLogSweep (fs, 2000, f1, f2);
    EXPECT_NEAR (sweepCleanLowHz (abrupt), f1 * std::exp2 (1.0 / 3.0), 1.0e-6);
    EXPECT_NEAR (sweepCleanHighHz (abrupt), f2 / std::exp2 (0.125), 1.0e-6);
    const auto impulse = deconvolveSweep (recordingOf (abrupt, 137, 2000), abrupt);
    ASSERT_TRUE (impulse.valid);
    EXPECT_LT (20.0 * std::log10 (dtftMagnitude (impulse.ir, f1) / dtftMagnitude (impulse.ir, 1000.0)), -3.0);

    EXPECT_EQ (sweepCleanLowHz (makeLogSweep (fs, 2000, 0.0, f2)), 0.0) << "no sweep, no stretch";
}
