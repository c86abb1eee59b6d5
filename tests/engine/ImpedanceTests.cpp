#include "engine/analysis/Impedance.h"
#include "engine/signals/LogSweep.h"
#include <juce_dsp/juce_dsp.h>

#include "tests/engine/ImpedanceModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double refOhms = 10.0;

    struct Recordings
    {
        std::vector<float> speaker, reference;
    };

    // The two voltages of the measuring circuit (R_ref in series with the model) for a
    // 2 s sweep at half scale that starts `delay` samples into a recording of the sweep
    // plus 0.3 s. Made in the frequency domain from the model's impedance, with a
    // transform long enough (22 s) that the circuit's response has died away.
    Recordings circuitRecordings (const ImpedanceModel& model, int delay, double noiseRms = 0.0)
    {
        const auto sweep = makeLogSweep (rate, 2000, 20.0, 20000.0);
        const std::size_t length = sweep.sweep.size() + (std::size_t) (0.3 * rate);

        const int order = 20;
        const std::size_t size = (std::size_t) 1 << order;
        std::vector<float> drive (2 * size, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            drive[(std::size_t) delay + i] = 0.5f * sweep.sweep[i];

        // JUCE's own transform, not the engine's, makes the recordings.
        const auto fft = std::make_unique<juce::dsp::FFT> (order);
        fft->performRealOnlyForwardTransform (drive.data(), true);

        std::vector<float> speaker (2 * size), reference (2 * size);
        for (std::size_t k = 0; k <= size / 2; ++k)
        {
            const std::complex<double> x (drive[2 * k], drive[2 * k + 1]);
            const auto z = model.impedanceAt ((double) k * rate / (double) size);
            auto vs = x * z / (z + refOhms);
            auto vr = x * refOhms / (z + refOhms);
            if (k == size / 2)
            {
                vs = vs.real();
                vr = vr.real();
            }
            speaker[2 * k] = (float) vs.real();
            speaker[2 * k + 1] = (float) vs.imag();
            reference[2 * k] = (float) vr.real();
            reference[2 * k + 1] = (float) vr.imag();
        }
        fft->performRealOnlyInverseTransform (speaker.data());
        fft->performRealOnlyInverseTransform (reference.data());

        Recordings r;
        r.speaker.assign (speaker.begin(), speaker.begin() + (std::ptrdiff_t) length);
        r.reference.assign (reference.begin(), reference.begin() + (std::ptrdiff_t) length);

        if (noiseRms > 0.0)
        {
            juce::Random random (19);
            auto gaussian = [&]
            {
                const double u1 = std::max (1e-12, (double) random.nextDouble()), u2 = random.nextDouble();
                return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * 3.14159265358979323846 * u2);
            };
            for (auto& v : r.speaker)
                v += (float) (noiseRms * gaussian());
            for (auto& v : r.reference)
                v += (float) (noiseRms * gaussian());
        }
        return r;
    }

    // The measured curve at hz, interpolated between the two bins around it (extrapolated
    // from the first or last two at the ends).
    std::complex<double> measuredAt (const ImpedanceCurve& c, double hz)
    {
        const auto it = std::lower_bound (c.freqs.begin(), c.freqs.end(), (float) hz);
        const auto i = (std::size_t) std::clamp<std::ptrdiff_t> (it - c.freqs.begin(), 1, (std::ptrdiff_t) c.freqs.size() - 1);
        const double f0 = c.freqs[i - 1], f1 = c.freqs[i];
        const double t = (hz - f0) / (f1 - f0); // a little beyond the first or last bin at the ends
        const auto z0 = std::polar ((double) c.ohms[i - 1], c.phaseDeg[i - 1] * 3.14159265358979323846 / 180.0);
        const auto z1 = std::polar ((double) c.ohms[i], c.phaseDeg[i] * 3.14159265358979323846 / 180.0);
        return z0 + t * (z1 - z0);
    }

    const ImpedanceModel& model (const std::string& name)
    {
        static const auto models = loadImpedanceModels();
        const auto it = models.find (name);
        EXPECT_NE (it, models.end()) << name;
        static const ImpedanceModel none;
        return it != models.end() ? it->second : none;
    }
}

TEST (ImpedanceAnalysis, ResistorEqualToTheReferenceReadsFlatWithoutResonance)
{
    const auto& resistor = model ("resistor");
    ASSERT_EQ (resistor.re, refOhms);

    const auto r = circuitRecordings (resistor, 0);
    const auto curve = analyseImpedance (r.speaker, r.reference, rate, refOhms);
    ASSERT_TRUE (curve.valid);

    // 2 s sweep plus 0.3 s: 110400 samples, a 262144-point transform, bins 0.183 Hz
    // apart, 109117 of them from 20 Hz to 20 kHz.
    ASSERT_EQ (curve.freqs.size(), 109117u);
    EXPECT_GE (curve.freqs.front(), 20.0f);
    EXPECT_LT (curve.freqs.front(), 20.2f);
    EXPECT_LE (curve.freqs.back(), 20000.0f);
    EXPECT_NEAR (curve.freqs[1] - curve.freqs[0], 48000.0 / 262144.0, 1e-3);
    ASSERT_EQ (curve.ohms.size(), curve.freqs.size());
    ASSERT_EQ (curve.phaseDeg.size(), curve.freqs.size());

    for (std::size_t i = 0; i < curve.freqs.size(); ++i)
    {
        ASSERT_NEAR (curve.ohms[i], refOhms, 1e-3 * refOhms) << curve.freqs[i];
        ASSERT_NEAR (curve.phaseDeg[i], 0.0, 0.01) << curve.freqs[i];
    }
    EXPECT_NEAR (curve.zMinOhms, refOhms, 1e-3 * refOhms);
    EXPECT_EQ (curve.resonanceIndex, -1);
}

// Each model against scipy's impedance: the complex value within 1 % (so |Z| within 1 %
// and the phase within 0.6 degrees) at every reference point from 20 Hz to 20 kHz, and the
// resonance within 2 % of Fs. A recording that starts 20 ms late still holds the top of
// the band.
TEST (ImpedanceAnalysis, LoudspeakerModelsMatchTheReference)
{
    struct Case { const char* model; int delay; double noiseRms; };
    const Case cases[] = {
        { "woofer", 0, 0.0 },
        { "woofer", 960, 0.0 },
        { "tweeter", 0, 0.0 },
        { "tweeter", 960, 0.0 },
        { "subwoofer", 0, 0.0 },
        // Noise 60 dB below the sweep (RMS) on both inputs: a ragged raw curve, the same
        // resonance.
        { "woofer", 480, 0.5e-3 * 0.7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.model) + ", delay " + std::to_string (c.delay) + ", noise " + std::to_string (c.noiseRms));
        const auto& m = model (c.model);
        ASSERT_GT (m.fs, 0.0);
        ASSERT_GT (m.points.size(), 100u);

        const auto r = circuitRecordings (m, c.delay, c.noiseRms);
        const auto curve = analyseImpedance (r.speaker, r.reference, rate, refOhms);
        ASSERT_TRUE (curve.valid);

        if (c.noiseRms == 0.0)
        {
            for (const auto& p : m.points)
            {
                const auto z = measuredAt (curve, p.hz);
                EXPECT_LE (std::abs (z - p.z()), 0.01 * p.ohms)
                    << p.hz << " Hz: " << std::abs (z) << " ohm " << std::arg (z) * 180.0 / 3.14159265358979323846
                    << " deg, reference " << p.ohms << " ohm " << p.phaseDeg << " deg";
            }

            double smallest = 1e9;
            for (const auto& p : m.points)
                smallest = std::min (smallest, p.ohms);
            EXPECT_LE (curve.zMinOhms, smallest * 1.001);
            EXPECT_GE (curve.zMinOhms, m.re * 0.99);
        }

        ASSERT_GE (curve.resonanceIndex, 0);
        const double found = curve.freqs[(std::size_t) curve.resonanceIndex];
        EXPECT_NEAR (found, m.fs, 0.02 * m.fs);
        EXPECT_NEAR (found, m.peakHz, 0.005 * m.peakHz);
    }
}

TEST (ImpedanceAnalysis, UnusableRecordingsGiveNoCurve)
{
    const std::vector<float> some (4800, 0.1f);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> spoiled = some;
    spoiled[100] = nan;

    struct Case { const char* what; std::vector<float> speaker, reference; double rate, refOhms; };
    const Case cases[] = {
        { "empty speaker", {}, some, rate, refOhms },
        { "empty reference", some, {}, rate, refOhms },
        { "no sample rate", some, some, 0.0, refOhms },
        { "sample rate not finite", some, some, std::numeric_limits<double>::infinity(), refOhms },
        { "no reference resistor", some, some, rate, 0.0 },
        { "negative reference resistor", some, some, rate, -10.0 },
        { "not a number", spoiled, some, rate, refOhms },
        // 8 samples at 192 kHz: a 16-point transform, bins 12 kHz apart, none from
        // 20 Hz to 20 kHz but the one at 12 kHz ... and 4 samples: 8 points, 24 kHz apart.
        { "no bin in the band", std::vector<float> (4, 0.1f), std::vector<float> (4, 0.1f), 192000.0, refOhms },
    };

    for (const auto& c : cases)
    {
        const auto curve = analyseImpedance (c.speaker, c.reference, c.rate, c.refOhms);
        EXPECT_FALSE (curve.valid) << c.what;
        EXPECT_TRUE (curve.freqs.empty()) << c.what;
        EXPECT_EQ (curve.resonanceIndex, -1) << c.what;
    }

    // Unequal lengths: the common length is analysed.
    const auto woofer = circuitRecordings (model ("woofer"), 0);
    auto longer = woofer.reference;
    longer.resize (longer.size() + 5000, 0.0f);
    const auto curve = analyseImpedance (woofer.speaker, longer, rate, refOhms);
    const auto same = analyseImpedance (woofer.speaker, woofer.reference, rate, refOhms);
    ASSERT_TRUE (curve.valid);
    EXPECT_EQ (curve.ohms, same.ohms);
}

TEST (ImpedanceAnalysis, ResonanceSearch)
{
    // A curve on the bins of a 262144-point transform at 48 kHz: 4 ohm with a bump of
    // the given height (times 4 ohm) and width (octaves, Gaussian in log frequency) at
    // peakHz, plus an optional rise towards the top (a voice coil's inductance).
    std::vector<float> freqs;
    for (double f = 48000.0 / 262144.0 * 110.0; f <= 20000.0; f += 48000.0 / 262144.0)
        freqs.push_back ((float) f);

    auto curve = [&] (std::vector<std::pair<double, double>> bumps, double widthOct, double riseAt10k)
    {
        std::vector<float> z (freqs.size());
        for (std::size_t i = 0; i < z.size(); ++i)
        {
            double v = 4.0 + riseAt10k * freqs[i] / 10000.0;
            for (auto [hz, height] : bumps)
            {
                const double octaves = std::log2 (freqs[i] / hz);
                v += 4.0 * height * std::exp (-0.5 * octaves * octaves / (widthOct * widthOct));
            }
            z[i] = (float) v;
        }
        return z;
    };

    auto foundHz = [&] (const std::vector<float>& z)
    {
        const int i = findImpedanceResonance (freqs, z);
        return i < 0 ? -1.0 : (double) freqs[(std::size_t) i];
    };

    struct Case { const char* what; std::vector<std::pair<double, double>> bumps; double widthOct, rise, expectedHz; };
    const Case cases[] = {
        { "flat", {}, 0.1, 0.0, -1.0 },
        { "rising only (inductance)", {}, 0.1, 20.0, -1.0 },
        { "bump below 1.15 x the minimum", { { 100.0, 0.1 } }, 0.1, 0.0, -1.0 },
        { "woofer", { { 45.0, 5.0 } }, 0.2, 10.0, 45.0 },
        { "subwoofer near the bottom", { { 23.0, 5.0 } }, 0.1, 0.0, 23.0 },
        { "closer to the bottom than 1/6 octave", { { 21.0, 5.0 } }, 0.05, 0.0, -1.0 },
        { "tweeter", { { 900.0, 2.0 } }, 0.2, 5.0, 900.0 },
        { "the larger of two", { { 60.0, 2.0 }, { 2000.0, 3.0 } }, 0.1, 0.0, 2000.0 },
    };

    for (const auto& c : cases)
    {
        const double hz = foundHz (curve (c.bumps, c.widthOct, c.rise));
        if (c.expectedHz < 0.0)
            EXPECT_EQ (hz, -1.0) << c.what;
        else
            EXPECT_NEAR (hz, c.expectedHz, 0.005 * c.expectedHz) << c.what;
    }

    // Unusable input.
    EXPECT_EQ (findImpedanceResonance ({}, {}), -1);
    EXPECT_EQ (findImpedanceResonance (freqs, std::vector<float> (freqs.size() - 1, 4.0f)), -1);
    EXPECT_EQ (findImpedanceResonance ({ 100.0f, 101.0f, 102.0f }, { 1.0f, 5.0f, 1.0f }), -1);
    EXPECT_EQ (findImpedanceResonance (freqs, std::vector<float> (freqs.size(), 0.0f)), -1);
}
