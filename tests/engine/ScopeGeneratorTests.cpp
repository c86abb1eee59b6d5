/*
 * Checks a signal generator numerically: waveforms sample by sample, frequency through zero
 * crossings and phase steps, harmonics through a single-frequency DFT, and noise through its
 * spectral slope. Rendering advances the phase and random sequence held in the generator, so
 * successive calls continue one signal and their order matters. Tests of absolute values therefore
 * start with a fresh generator, and a fixed seed makes the noise repeatable. Tests that skip
 * prepare rely on a default rate of 48 kHz.
 */
#include "engine/signals/ScopeGenerator.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The generator is taken by reference because its state moves on by n samples; a second call
    // does not start again at phase zero.
    std::vector<float> render (ScopeGenerator& generator, int waveform, float hz, int n, bool vibrato = false)
    {
        std::vector<float> out ((size_t) n);
        generator.render ({ waveform, hz, vibrato }, out.data(), n);
        return out;
    }

    // Rising zero crossings (out[i - 1] < 0 <= out[i]).
    int risingCrossings (const std::vector<float>& x)
    {
        int count = 0;
        // The first sample has no predecessor, so a sine that starts at exactly 0 does not count
        // its own start.
        for (size_t i = 1; i < x.size(); ++i)
            count += x[i - 1] < 0.0f && x[i] >= 0.0f;
        return count;
    }

    // Amplitude of the component at exactly `cycles` cycles over the whole signal.
    double dftAmplitude (const std::vector<float>& x, double cycles)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double a = 2.0 * pi * cycles * (double) i / (double) x.size();
            re += x[i] * std::cos (a);
            im += x[i] * std::sin (a);
        }
        // A real sine correlates to half its amplitude times the length, hence the factor 2. Other
        // components cancel only when they too make a whole number of cycles over the signal.
        return 2.0 * std::hypot (re, im) / (double) x.size();
    }

    // Slope in dB per octave of the averaged power density in the octave bands from
    // 62.5 Hz to 8 kHz, from Hann-windowed 4096-sample spectra at 48 kHz.
    double spectrumSlopeDbPerOctave (ScopeGenerator& generator, int waveform)
    {
        const int order = 12, size = 1 << order, segments = 96;
        juce::dsp::FFT fft (order);
        // The transform works in place and needs room for twice its size, although only the first
        // half is input.
        std::vector<float> buffer ((size_t) size * 2);
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        for (int s = 0; s < segments; ++s)
        {
            // The buffer still holds the previous spectrum; render overwrites only its first half.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            generator.render ({ waveform, 1000.0f, false }, buffer.data(), size);
            for (int i = 0; i < size; ++i)
                buffer[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / size));
            fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
            // The sum is left undivided by the number of segments, since a constant factor shifts
            // every band by the same dB and leaves the slope alone.
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) buffer[k] * (double) buffer[k];
        }

        const double binHz = 48000.0 / size;
        double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
        for (double centre = 62.5; centre <= 8000.0; centre *= 2.0)
        {
            // Band edges lie half an octave either side of the centre. With bins 11.72 Hz apart,
            // the 62.5 Hz band runs from 44.2 to 88.4 Hz, which is bins 4 to 7.
            const int lo = (int) std::ceil (centre / std::sqrt (2.0) / binHz);
            const int hi = (int) std::floor (centre * std::sqrt (2.0) / binHz);
            double sum = 0.0;
            for (int k = lo; k <= hi; ++k)
                sum += power[(size_t) k];
            // Dividing by the number of bins gives a density. Plain sums would rise 3 dB per
            // octave for white noise, because each band has twice the bins of the one before.
            const double x = std::log2 (centre), y = 10.0 * std::log10 (sum / (hi - lo + 1));
            sx += x; sy += y; sxx += x * x; sxy += x * y; n += 1;
        }
        // Least-squares slope of the band levels; x is in octaves, so the result is dB per octave.
        return (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
}

TEST (ScopeGenerator, NamesAndFrequencyTexts)
{
    // The order matters: waveforms are selected by number, and each index must keep its name.
    const char* names[] { "Sine", "Square", "Triangle", "Saw Up", "Saw Down",
                          "White Noise", "Pink Noise", "Mountain", "Ocean", "Volcano" };
    for (int i = 0; i < ScopeGenerator::numWaveforms; ++i)
        EXPECT_EQ (ScopeGenerator::waveformName (i), names[i]);
    EXPECT_EQ (ScopeGenerator::waveformName (10), "");
    EXPECT_EQ (ScopeGenerator::waveformName (-1), "");

    // Below 1000 the text is in whole Hz, from 1000 on in kHz with one decimal, so 1440 shows as
    // 1.4.
    const std::pair<double, const char*> texts[] { { 20.0, "20Hz" }, { 999.0, "999Hz" }, { 1000.0, "1.0kHz" },
                                                   { 1440.0, "1.4kHz" }, { 20000.0, "20.0kHz" } };
    for (auto [hz, text] : texts)
        EXPECT_EQ (ScopeGenerator::frequencyText (hz), text) << hz;

    // A one-sided skew s maps the travel proportion p to 20 + 19980 p^(1/s): 1000 Hz at p = 1/2.
    const double s = ScopeGenerator::frequencySkewFactor();
    // Half travel must give 980 / 19980 = 0.049 of the range, which makes 1/s about 4.35 and s
    // about 0.23.
    EXPECT_NEAR (20.0 + 19980.0 * std::pow (0.5, 1.0 / s), 1000.0, 1e-9);
}

TEST (ScopeGenerator, PeriodicWaveformsOverOnePeriodOfA1kHzToneAt48kHz)
{
    // 48 samples per period; sample 12 is a quarter period, 24 a half.
    struct Case { int waveform; float first, quarter, threeQuarter; int monotonic; };
    // The last field is the direction of travel within a period, with 0 for shapes that are not
    // tested for it. The triangle starts at its upper peak, so it passes zero at both quarter
    // points.
    const Case cases[] {
        { ScopeGenerator::sine,     0.0f,  0.5f,  -0.5f,  0 },
        { ScopeGenerator::square,   0.5f,  0.5f,  -0.5f,  0 },
        { ScopeGenerator::triangle, 0.5f,  0.0f,   0.0f,  0 },
        { ScopeGenerator::sawUp,    0.5f,  0.25f, -0.25f, -1 }, // falls over the period
        { ScopeGenerator::sawDown, -0.5f, -0.25f,  0.25f, +1 }, // rises over the period
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (ScopeGenerator::waveformName (c.waveform));
        ScopeGenerator generator (1);
        generator.prepare (48000.0);
        const auto x = render (generator, c.waveform, 1000.0f, 48 * 200);

        EXPECT_NEAR (x[0], c.first, 1e-5f);
        EXPECT_NEAR (x[12], c.quarter, 1e-4f);
        EXPECT_NEAR (x[36], c.threeQuarter, 1e-4f);
        // The limits start at the opposite ends, so the first sample replaces both.
        float lo = 1.0f, hi = -1.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            lo = std::min (lo, x[i]);
            hi = std::max (hi, x[i]);
            // At a jump, a tiny phase rounding can move the value from one end to the other, which
            // no small tolerance would absorb.
            if (i >= 48 && i % 24 != 0) // the square and the saws jump at these samples
            {
                ASSERT_NEAR (x[i], x[i - 48], 2e-3f) << i; // repeats every 48 samples
            }
        }
        // Amplitude 0.5 of full scale (the saws miss one end by their last step, 1/48).
        EXPECT_NEAR (hi, 0.5f, c.monotonic > 0 ? 0.022f : 1e-4f);
        // The falling saw ends its period at 0.5 - 47/48 = -0.479, which is 0.021 short of -0.5
        // and needs the wider tolerance.
        EXPECT_NEAR (lo, -0.5f, c.monotonic < 0 ? 0.022f : 1e-4f);
        for (int i = 1; i < 47 && c.waveform == ScopeGenerator::square; ++i)
        {
            if (i != 24)
            {
                EXPECT_EQ (x[(size_t) i], i < 24 ? 0.5f : -0.5f) << i;
            }
        }
        // Multiplying by the direction makes one test serve both saws: each step inside the first
        // period must go strictly the right way.
        for (int i = 1; i < 48 && c.monotonic != 0; ++i)
        {
            EXPECT_GT ((x[(size_t) i] - x[(size_t) i - 1]) * (float) c.monotonic, 0.0f) << i;
        }
    }
}

TEST (ScopeGenerator, SineFrequencyFromItsZeroCrossings)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (float hz : { 20.0f, 997.0f, 1000.0f, 15000.0f })
        {
            ScopeGenerator generator (1);
            generator.prepare (rate);
            // Two seconds hold 2 * hz cycles; the tolerance of one covers the uncounted start and
            // a crossing cut off at the end.
            const auto x = render (generator, ScopeGenerator::sine, hz, (int) rate * 2);
            EXPECT_NEAR (risingCrossings (x), 2.0 * hz, 1.0) << rate << " " << hz;
        }

    // Out of range frequencies are held at the ends.
    ScopeGenerator generator (1);
    // 5 Hz is raised to 20 Hz, giving 20 cycles in the second, and the one that starts at sample 0
    // is not counted.
    EXPECT_EQ (risingCrossings (render (generator, ScopeGenerator::sine, 5.0f, 48000)), 19);
}

TEST (ScopeGenerator, VibratoSwingsHalfAPercentFiveTimesASecond)
{
    ScopeGenerator generator (1);
    generator.prepare (48000.0);
    // The instantaneous frequency from the phase step of each sample.
    std::vector<double> hz;
    float before = generator.getPhase();
    for (int i = 0; i < 48000; ++i)
    {
        float sample = 0.0f;
        // Rendering one sample at a time lets the phase be read between samples. The output uses
        // the phase from before the step, as the next check requires.
        generator.render ({ ScopeGenerator::sine, 1000.0f, true }, &sample, 1);
        EXPECT_NEAR (sample, 0.5f * std::sin (before), 1e-6f);
        double step = generator.getPhase() - before;
        // The phase is kept within one turn, so a negative difference means it wrapped.
        if (step < 0.0)
            step += 2.0 * pi;
        hz.push_back (step * 48000.0 / (2.0 * pi));
        before = generator.getPhase();
    }

    // Half a percent of 1000 Hz is 5 Hz either way.
    EXPECT_NEAR (*std::max_element (hz.begin(), hz.end()), 1005.0, 0.05);
    EXPECT_NEAR (*std::min_element (hz.begin(), hz.end()), 995.0, 0.05);
    // Five swings up in the second (counted with hysteresis, as the steps are quantised).
    int state = 0, swingsUp = 0;
    for (double v : hz)
    {
        // Readings from 998 to 1002 leave the state alone, so jitter around 1000 cannot count one
        // swing twice.
        if (v > 1002.0 && state != 1)
        {
            state = 1;
            ++swingsUp;
        }
        else if (v < 998.0)
            state = -1;
    }
    EXPECT_EQ (swingsUp, 5);
}

TEST (ScopeGenerator, ChangingFrequencyOrWaveformKeepsThePhase)
{
    ScopeGenerator generator (1);
    auto a = render (generator, ScopeGenerator::sine, 1000.0f, 30);
    const float phase = generator.getPhase();
    auto b = render (generator, ScopeGenerator::sine, 3000.0f, 1);
    EXPECT_NEAR (b[0], 0.5f * std::sin (phase), 1e-6f);
    // The new frequency acts only on later steps, so this sample is one 1000 Hz step after the
    // last: at most 0.5 * 0.131 = 0.065 away. A phase reset could jump much further.
    EXPECT_LT (std::abs (b[0] - a.back()), 0.1f);

    // The noises advance the phase too.
    render (generator, ScopeGenerator::whiteNoise, 1000.0f, 12);
    // One sample at 3000 Hz adds 0.393 and twelve at 1000 Hz add 1.571, all on top of the phase
    // read earlier.
    EXPECT_NEAR (generator.getPhase(), std::fmod (phase + 3000.0f * 6.2831855f / 48000.0f + 12.0f * 0.1308997f,
                                                  6.2831855f), 1e-4f);
}

TEST (ScopeGenerator, NoisesFollowTheSeededWhiteNoiseAndThePinkFilter)
{
    ScopeGenerator white (77), pink (77);
    // Each generator draws from its own sequence, so each needs its own reference with the same
    // seed.
    juce::Random r1 (77), r2 (77);
    PinkNoiseFilter filter;
    const auto w = render (white, ScopeGenerator::whiteNoise, 1000.0f, 4096);
    const auto p = render (pink, ScopeGenerator::pinkNoise, 1000.0f, 4096);
    double sumSquares = 0.0;
    for (size_t i = 0; i < w.size(); ++i)
    {
        // The match is exact, which holds only while both sides draw one number per sample and
        // round in the same order. An extra draw would shift all later samples.
        ASSERT_EQ (w[i], (float) nextWhiteNoise (r1) * 0.5f);
        ASSERT_EQ (p[i], filter.next (nextWhiteNoise (r2)) * 0.5f);
        sumSquares += (double) w[i] * w[i];
    }
    // Uniform in [-0.5, 0.5): RMS 0.5 / sqrt 3.
    EXPECT_NEAR (std::sqrt (sumSquares / (double) w.size()), 0.5 / std::sqrt (3.0), 0.005);

    // Two unseeded generators differ.
    ScopeGenerator a, b;
    EXPECT_NE (render (a, ScopeGenerator::whiteNoise, 1000.0f, 16), render (b, ScopeGenerator::whiteNoise, 1000.0f, 16));
}

TEST (ScopeGenerator, NoiseSpectraWhiteFlatPinkMinus3dBPerOctave)
{
    // Halving the power density each octave is 10 log10 (1/2) = -3.01 dB.
    const std::pair<int, double> cases[] { { ScopeGenerator::whiteNoise, 0.0 }, { ScopeGenerator::pinkNoise, -3.01 } };
    for (auto [waveform, slope] : cases)
    {
        ScopeGenerator generator (20240101);
        EXPECT_NEAR (spectrumSlopeDbPerOctave (generator, waveform), slope, 0.2) << waveform;
    }
}

TEST (ScopeGenerator, ProgramWaveformsHarmonicsAndShapes)
{
    // Mountain: the partials 1, 2, 3, 5, 7, 11 at 0.5, 0.3, 0.2, 0.12, 0.07, 0.04 (times
    // the amplitude 0.5); the small ripples restart every period and leak a little.
    {
        ScopeGenerator generator (1);
        const auto x = render (generator, ScopeGenerator::mountain, 1000.0f, 48 * 100);
        const std::pair<int, double> partials[] { { 1, 0.5 }, { 2, 0.3 }, { 3, 0.2 }, { 4, 0.0 }, { 5, 0.12 },
                                                  { 7, 0.07 }, { 11, 0.04 } };
        // The signal holds 100 periods, so harmonic k makes 100 k cycles. Harmonic 1 should
        // measure 0.5 * 0.5 = 0.25, and the fourth is listed to show that it is absent.
        for (auto [k, a] : partials)
            EXPECT_NEAR (dftAmplitude (x, 100.0 * k), 0.5 * a, 0.008) << "harmonic " << k;
    }

    // Ocean: a signed squared sine, with a ripple only in 0.2 < p < 0.45.
    {
        const float twoPi = 6.2831855f;
        for (float p : { 0.05f, 0.1f, 0.15f, 0.5f, 0.6f, 0.75f, 0.9f })
        {
            // Multiplying by the absolute value squares the sine but keeps its sign: at p = 0.75
            // the result is -1, not 1. These values are at full scale, without the 0.5 that render
            // applies.
            const double s = std::sin (twoPi * p);
            EXPECT_NEAR (ScopeGenerator::periodicValue (ScopeGenerator::ocean, twoPi * p), s * std::abs (s), 1e-5) << p;
        }
        const float p = 0.3f;
        // Here s squared is 0.905 and the ripple is 0.25 * -0.309 = -0.077, so about 0.827 is
        // expected.
        const double s = std::sin (twoPi * p);
        EXPECT_NEAR (ScopeGenerator::periodicValue (ScopeGenerator::ocean, twoPi * p),
                     s * s + 0.25 * std::sin (8.0 * twoPi * p + 0.9424779), 1e-5);
    }

    // Volcano: from -1 up to the peak at p = 0.15 (less the burst), an exponential decay
    // to exp(-4.5) at p = 0.9, then a small tail.
    {
        // The raw shape is mapped by x / 1.5 * 2 - 1, which puts 0 at -1 and 1.5 at +1. Halfway up
        // the rise, at p = 0.075, the raw 0.5 becomes -0.333.
        auto v = [] (float p) { return ScopeGenerator::periodicValue (ScopeGenerator::volcano, 6.2831855f * p); };
        EXPECT_NEAR (v (0.0f), -1.0f, 1e-6f);
        EXPECT_NEAR (v (0.075f), 0.5f / 1.5f * 2.0f - 1.0f, 1e-5f);
        // The decay starts at 0.15 and lasts 0.75, so p = 0.5 is 0.35 into it: exp(-2.1) = 0.122,
        // which maps to -0.837.
        EXPECT_NEAR (v (0.5f), (float) (std::exp (-4.5 * 0.35 / 0.75) / 1.5 * 2.0 - 1.0), 1e-5f);
        EXPECT_NEAR (v (0.8999f), (float) (std::exp (-4.5 * 0.7499 / 0.75) / 1.5 * 2.0 - 1.0), 1e-4f);
        for (float p = 0.23f; p < 0.89f; p += 0.01f)
            EXPECT_LT (v (p + 0.01f), v (p)) << p;
        // The tail may stray from the floor by a raw 0.08, which the mapping turns into 0.107.
        for (float p = 0.9f; p < 1.0f; p += 0.01f)
            EXPECT_NEAR (v (p), -1.0f, 0.08f / 1.5f * 2.0f + 1e-5f);
    }
    // Noise has no value as a function of phase, so it gives 0 here, as does an unknown waveform
    // number.
    EXPECT_EQ (ScopeGenerator::periodicValue (ScopeGenerator::whiteNoise, 1.0f), 0.0f);
    EXPECT_EQ (ScopeGenerator::periodicValue (42, 1.0f), 0.0f);
}
