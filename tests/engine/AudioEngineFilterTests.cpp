#include <gtest/gtest.h>

#include "tests/engine/AudioEngineTestSupport.h"

#include "engine/audio/AudioEngine.h"
#include "engine/filters/Biquad.h"
#include "engine/filters/CrossoverDesign.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace enginetest;

namespace
{
    constexpr double rate = 48000.0;
    using Gains = std::array<float, AudioEngine::numEqBands>;

    // A second-order section in double precision (a0 = 1), designed here from first
    // principles or taken from the shared crossover design.
    using Section = CrossoverDesign::Section;

    // RBJ bell: the peaking section of the equaliser and of the peaking list.
    Section peakingSection (double centre, double gainDb, double q)
    {
        const double w0 = 2.0 * juce::MathConstants<double>::pi * std::clamp (centre, 1.0, 0.98 * rate / 2) / rate;
        const double a = std::pow (10.0, gainDb / 40.0);
        const double alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1 + alpha / a;
        return { (1 + alpha * a) / a0, -2 * std::cos (w0) / a0, (1 - alpha * a) / a0, -2 * std::cos (w0) / a0, (1 - alpha / a) / a0 };
    }

    double responseDb (const std::vector<Section>& sections, double f)
    {
        double db = 0.0;
        for (auto& s : sections)
            db += 20.0 * std::log10 (std::abs (crossoverSectionResponse (s, f, rate)));
        return db;
    }

    // The signal through the sections, in double precision.
    std::vector<float> filtered (const std::vector<float>& x, const std::vector<Section>& sections)
    {
        std::vector<double> v (x.begin(), x.end());
        for (auto& s : sections)
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& sample : v)
            {
                const double y = s.b0 * sample + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
                x2 = x1; x1 = sample; y2 = y1; y1 = y;
                sample = y;
            }
        }
        return { v.begin(), v.end() };
    }

    std::vector<Section> equaliserSections (const std::array<float, AudioEngine::numEqBands>& gains)
    {
        std::vector<Section> sections;
        for (size_t b = 0; b < gains.size(); ++b)
            if (std::abs (gains[b]) >= 0.05f)
                sections.push_back (peakingSection (thirdOctaveCentres()[b], gains[b], 1.41));
        return sections;
    }

    class AudioEngineFilters : public ::testing::Test
    {
    protected:
        AudioEngine engine;
        FakeDevice device { rate, 256 };

        void SetUp() override { engine.audioDeviceAboutToStart (&device); }

        // Plays seeded pink noise for the given number of blocks; returns (reference, output).
        std::pair<std::vector<float>, std::vector<float>> playNoise (int blocks, juce::int64 seed = 11)
        {
            startPinkNoise (engine, device, seed);
            auto out = runOutput (engine, blocks);
            return { pinkReplica (seed, (int) out.size()), out };
        }
    };

    // Frequencies to compare responses at: 1/6 octave from 25 Hz to 18 kHz.
    std::vector<double> testFrequencies()
    {
        std::vector<double> f;
        for (double hz = 25.0; hz < 18000.0; hz *= std::pow (2.0, 1.0 / 6.0))
            f.push_back (hz);
        return f;
    }
}

TEST_F (AudioEngineFilters, GainsBelowTheThresholdLeaveTheSignalBitExact)
{
    Gains gains;
    gains.fill (0.049f);
    gains[3] = -0.049f;
    engine.setEQGains (gains.data());
    engine.eqEnabled = true;

    for (int i = 0; i < AudioEngine::numEqBands; ++i)
        EXPECT_TRUE (engine.getEQBand (i).isPassThrough()) << i;

    auto [x, y] = playNoise (16);
    EXPECT_EQ (x, y);

    // 0.05 dB designs a real section.
    gains[10] = 0.05f;
    engine.setEQGains (gains.data());
    EXPECT_FALSE (engine.getEQBand (10).isPassThrough());
    EXPECT_TRUE (engine.getEQBand (9).isPassThrough());
}

// The responses are measured on pink noise (H1 estimate) and compared with the same
// estimate of the designed sections run in double precision over the same noise, so the
// estimator's own smoothing cancels and the tolerance can be tight.

TEST_F (AudioEngineFilters, EqualiserBandPeaksAtItsThirdOctaveCentreWithItsGain)
{
    struct Case { int band; float gainDb; };
    const Case cases[] = { { 17, 9.0f }, { 0, 6.0f }, { 26, -12.0f }, { 30, 4.0f } };

    for (auto c : cases)
    {
        Gains gains {};
        gains[(size_t) c.band] = c.gainDb;
        engine.setEQGains (gains.data());
        engine.eqEnabled = true;

        auto [x, y] = playNoise (600);
        const double centre = thirdOctaveCentres()[(size_t) c.band];
        const std::vector<double> freqs { centre, std::max (centre / 2.0, 20.0), std::max (centre / 4.0, 20.0),
                                          std::min (centre * 2.0, 23000.0) };
        const auto bins = binsFor (freqs, rate);
        const auto measured = measureResponseDb (x, y, bins);
        const auto sections = equaliserSections (gains);
        const auto reference = measureResponseDb (x, filtered (x, sections), bins);

        for (size_t i = 0; i < freqs.size(); ++i)
            EXPECT_NEAR (measured[i], reference[i], 0.03) << "band " << c.band << " at " << binFrequency (bins[i], rate) << " Hz";

        // At its centre the bell reaches its gain.
        EXPECT_NEAR (measured[0], c.gainDb, 0.1) << "band " << c.band;
        EXPECT_NEAR (responseDb (sections, centre), c.gainDb, 1e-9);
    }
}

TEST_F (AudioEngineFilters, AllBandsTogetherFollowTheDesignedResponse)
{
    Gains gains;
    juce::Random r (31);
    for (auto& g : gains)
        g = (float) std::round ((r.nextFloat() * 24.0f - 12.0f) * 2.0f) / 2.0f;
    engine.setEQGains (gains.data());
    engine.eqEnabled = true;

    auto [x, y] = playNoise (600);
    const auto freqs = testFrequencies();
    const auto bins = binsFor (freqs, rate);
    const auto measured = measureResponseDb (x, y, bins);
    const auto sections = equaliserSections (gains);
    const auto reference = measureResponseDb (x, filtered (x, sections), bins);

    for (size_t i = 0; i < freqs.size(); ++i)
    {
        const double f = binFrequency (bins[i], rate);
        // Single-precision coefficients shift the lowest bands by a few hundredths of a dB.
        EXPECT_NEAR (measured[i], reference[i], 0.05) << f << " Hz";
        if (f >= 50.0) // below, the estimator's own smoothing is larger than this
        {
            EXPECT_NEAR (measured[i], responseDb (sections, f), 0.3) << f << " Hz";
        }
    }
}

TEST_F (AudioEngineFilters, EqualiserRedesignKeepsTheFilterMemory)
{
    // Redesigning with the same gains part way must not disturb the output at all: the
    // running sections keep their state.
    Gains gains {};
    gains[5] = 6.0f;
    gains[20] = -8.0f;
    engine.setEQGains (gains.data());
    engine.eqEnabled = true;

    startPinkNoise (engine, device, 21);
    auto out = runOutput (engine, 4);
    engine.setEQGains (gains.data());
    const auto more = runOutput (engine, 4);
    out.insert (out.end(), more.begin(), more.end());

    auto expected = pinkReplica (21, (int) out.size());
    Biquad b5 = engine.getEQBand (5), b20 = engine.getEQBand (20);
    b5.process (expected.data(), (int) expected.size());
    b20.process (expected.data(), (int) expected.size());
    EXPECT_EQ (out, expected);
}

TEST_F (AudioEngineFilters, ChannelFiltersStartFromZeroedMemory)
{
    // Ten peaking sections, then three: three remain and run from zeroed memory.
    std::vector<PeakingBand> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back ({ 100.0f * (float) (i + 1), (i % 2 ? 4.0f : -5.0f), 2.0f });
    const std::vector<PeakingBand> three { { 300.0f, 6.0f, 1.0f }, { 2000.0f, -3.0f, 4.0f }, { 9000.0f, 2.0f, 0.7f } };

    engine.setChannelFilters (120.0f, 24, 0, 4000.0f, 12, 1, ten);
    engine.crossoverEnabled = true;
    startPinkNoise (engine, device, 8);
    runOutput (engine, 6);

    engine.setChannelFilters (120.0f, 24, 0, 4000.0f, 12, 1, three);
    const auto sections = engine.getChannelFilters();
    ASSERT_EQ (sections.peaking.size(), 3u);
    ASSERT_EQ (sections.highPassCount, 2);
    ASSERT_EQ (sections.lowPassCount, 1);

    // Continue the replica past the six blocks already played and filter it from zero.
    auto all = pinkReplica (8, 10 * 256);
    std::vector<float> expected (all.begin() + 6 * 256, all.end());
    auto hp = sections.highPass;
    auto lp = sections.lowPass;
    auto peaks = sections.peaking;
    for (int i = 0; i < 2; ++i)
        hp[(size_t) i].process (expected.data(), (int) expected.size());
    lp[0].process (expected.data(), (int) expected.size());
    for (auto& p : peaks)
        p.process (expected.data(), (int) expected.size());

    EXPECT_EQ (runOutput (engine, 4), expected);
}

TEST_F (AudioEngineFilters, CascadeLayoutFollowsSlopeAndFamily)
{
    struct Case { float hz; int slope; int type; int count; bool lastIsFirstOrder; };
    const Case cases[] = {
        { 80.0f, 24, 0, 2, false },    // Linkwitz-Riley 24: two sections
        { 80.0f, 18, 1, 2, true },     // one second-order and one first-order section
        { 80.0f, 6, 1, 1, true },      // only the first-order section
        { 80.0f, 11, 2, 1, true },
        { 80.0f, 48, 2, 4, false },
        { 80.0f, 60, 1, 4, false },    // at most four sections
        { 0.0f, 24, 0, 0, false },     // off
        { -5.0f, 24, 0, 0, false },
    };

    for (auto c : cases)
    {
        engine.setChannelFilters (0.0f, 24, 0, c.hz, c.slope, c.type, {});
        const auto s = engine.getChannelFilters();
        EXPECT_EQ (s.highPassCount, 0);
        ASSERT_EQ (s.lowPassCount, c.count) << c.slope << " dB/oct, type " << c.type;
        if (c.count > 0)
        {
            const auto& last = s.lowPass[(size_t) c.count - 1];
            EXPECT_EQ (last.b2 == 0.0f && last.a2 == 0.0f, c.lastIsFirstOrder) << c.slope;
        }
    }
}

TEST_F (AudioEngineFilters, CrossoverAndPeakingResponsesFollowTheSharedDesign)
{
    struct Case
    {
        float hpHz; int hpSlope; int hpType;
        float lpHz; int lpSlope; int lpType;
        std::vector<PeakingBand> peaks;
    };
    const Case cases[] = {
        { 2000.0f, 24, 0, 0.0f, 24, 0, {} },
        { 0.0f, 24, 0, 80.0f, 24, 0, {} },
        { 500.0f, 18, 1, 5000.0f, 36, 2, { { 1000.0f, 6.0f, 2.0f }, { 3000.0f, -4.0f, 1.0f } } },
        { 100.0f, 6, 1, 12000.0f, 48, 1, { { 250.0f, 3.0f, 0.0f } } }, // q 0 is designed as 0.05
        { 40.0f, 30, 2, 30000.0f, 12, 0, {} },                         // corner above 0.98 x Nyquist
    };

    const auto freqs = testFrequencies();
    const auto bins = binsFor (freqs, rate);

    for (size_t n = 0; n < std::size (cases); ++n)
    {
        const auto& c = cases[n];
        engine.setChannelFilters (c.hpHz, c.hpSlope, c.hpType, c.lpHz, c.lpSlope, c.lpType, c.peaks);
        engine.crossoverEnabled = true;

        auto [x, y] = playNoise (600);
        const auto measured = measureResponseDb (x, y, bins);

        std::vector<Section> sections;
        for (bool highPass : { true, false })
        {
            const auto design = highPass ? designCrossover (c.hpType, c.hpSlope, c.hpHz, rate, true)
                                         : designCrossover (c.lpType, c.lpSlope, c.lpHz, rate, false);
            for (int k = 0; k < design.numSections(); ++k)
                sections.push_back (design.section (k));
        }
        for (auto& p : c.peaks)
            sections.push_back (peakingSection (p.freqHz, p.gainDb, std::max (p.q, 0.05f)));

        const auto reference = measureResponseDb (x, filtered (x, sections), bins);

        for (size_t i = 0; i < freqs.size(); ++i)
        {
            const double f = binFrequency (bins[i], rate);
            const double designed = responseDb (sections, f);
            if (designed < -45.0)
                continue; // too far down for a clean measurement on pink noise
            EXPECT_NEAR (measured[i], reference[i], designed > -20.0 ? 0.03 : 0.1) << "case " << n << " at " << f << " Hz";
        }
    }
}

TEST_F (AudioEngineFilters, StagesOffPassTheSignalAndUnusableDesignsStaySilentOrFinite)
{
    // Designs exist but both stages are off: bit-exact.
    Gains gains;
    gains.fill (6.0f);
    engine.setEQGains (gains.data());
    engine.setChannelFilters (200.0f, 24, 0, 2000.0f, 24, 0, { { 1000.0f, 6.0f, 1.0f } });
    {
        auto [x, y] = playNoise (8);
        EXPECT_EQ (x, y);
    }

    // Switching a stage on before any design passes the signal unchanged.
    {
        AudioEngine fresh;
        fresh.audioDeviceAboutToStart (&device);
        fresh.eqEnabled = true;
        fresh.crossoverEnabled = true;
        startPinkNoise (fresh, device, 4);
        EXPECT_EQ (runOutput (fresh, 8), pinkReplica (4, 8 * 256));
    }

    // Values that are not numbers never reach the audio as NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    gains.fill (nan);
    engine.setEQGains (gains.data());
    engine.setChannelFilters (nan, 24, 0, nan, 24, 1, { { nan, 6.0f, 1.0f }, { 1000.0f, nan, 1.0f }, { 1000.0f, 3.0f, nan } });
    engine.eqEnabled = true;
    engine.crossoverEnabled = true;
    auto [x, y] = playNoise (8);
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));
}

// Gains set while one device runs, then a device at another rate: the bands are designed
// again at the new rate (a band designed for 48 kHz and run at 96 kHz sits an octave
// higher: its 1 kHz cut at 2 kHz), also after several switches, and gains set later are
// designed at the running rate.
TEST_F (AudioEngineFilters, EqualiserIsDesignedAgainWhenADeviceStartsAtAnotherRate)
{
    Gains gains {};
    gains[17] = -6.0f;   // 1 kHz
    gains[27] = 4.0f;    // 10 kHz
    engine.setEQGains (gains.data());
    for (const double next : { 96000.0, 44100.0, 48000.0, 96000.0 })
    {
        FakeDevice other { next, 256 };
        engine.audioDeviceAboutToStart (&other);
        const auto one = engine.getEQBand (17), ten = engine.getEQBand (27);
        EXPECT_NEAR (one.magnitudeDb (1000.0, next), -6.0, 0.01) << next;
        EXPECT_NEAR (ten.magnitudeDb (10000.0, next), 4.0, 0.01) << next;
        EXPECT_TRUE (engine.getEQBand (5).isPassThrough()) << next;
    }
    gains[5] = 3.0f;   // 63 Hz
    engine.setEQGains (gains.data());
    EXPECT_NEAR (engine.getEQBand (5).magnitudeDb (63.0, 96000.0), 3.0, 0.01);
    EXPECT_NEAR (engine.getEQBand (17).magnitudeDb (1000.0, 96000.0), -6.0, 0.01);
}

namespace
{
    // Closed forms of the designed stages. Every section is the bilinear transform of its
    // analogue prototype with the design frequency prewarped, so at f the digital response
    // is the prototype's at w = tan (pi f / fs) / tan (pi f0 / fs).
    double warped (double f, double f0, double fs)
    {
        const double pi = juce::MathConstants<double>::pi;
        return std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
    }

    // Butterworth of the given order, |H|^2 = 1 / (1 + w^2n) (low-pass; w -> 1/w high-pass);
    // a Linkwitz-Riley of order 2n is two of order n.
    double butterworthDb (int order, double w, bool highPass)
    {
        const double x = highPass ? 1.0 / w : w;
        return -10.0 * std::log10 (1.0 + std::pow (x, 2.0 * order));
    }

    // Constant-Q bell (s^2 + s A/Q + 1) / (s^2 + s / (A Q) + 1), A = 10^(gain/40).
    double bellDb (double w, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0);
        const double d = (1.0 - w * w) * (1.0 - w * w);
        return 10.0 * std::log10 ((d + std::pow (w * a / q, 2.0)) / (d + std::pow (w / (a * q), 2.0)));
    }
}

// Every filter stage set while one device runs, then a device at another rate: what the
// engine plays follows the closed forms of the stages designed at the running rate (a
// crossover designed at 48 kHz and run at 96 kHz sits an octave higher, at 44.1 kHz 8 %
// lower: a high-pass that lets bass through to a tweeter). Measured on pink noise
// through the equaliser, the high-pass, the peaking list and the low-pass together.
TEST_F (AudioEngineFilters, EveryStageIsDesignedAgainWhenADeviceStartsAtAnotherRate)
{
    constexpr double hpHz = 500.0, lpHz = 10000.0, peakHz = 4000.0, peakDb = 4.0, peakQ = 2.0;
    constexpr int eqBand = 20;   // 2 kHz
    constexpr double eqDb = -6.0;
    const double eqHz = thirdOctaveCentres()[(size_t) eqBand];

    auto closedFormDb = [&] (double f, double fs)
    {
        return 2.0 * butterworthDb (2, warped (f, hpHz, fs), true)       // Linkwitz-Riley 24 dB/oct
               + butterworthDb (3, warped (f, lpHz, fs), false)          // Butterworth 18 dB/oct
               + bellDb (warped (f, peakHz, fs), peakDb, peakQ)
               + bellDb (warped (f, eqHz, fs), eqDb, 1.41);
    };

    const std::vector<double> freqs { hpHz / 2, hpHz, hpHz * 2, eqHz, peakHz, lpHz, lpHz * 1.4 };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };

    for (const double setAt : rates)
        for (const double runAt : rates)
        {
            FakeDevice first { setAt, 256 };
            engine.audioDeviceAboutToStart (&first);

            Gains gains {};
            gains[(size_t) eqBand] = (float) eqDb;
            engine.setEQGains (gains.data());
            engine.setChannelFilters ((float) hpHz, 24, 0, (float) lpHz, 18, 1, { { (float) peakHz, (float) peakDb, (float) peakQ } });
            engine.eqEnabled = true;
            engine.crossoverEnabled = true;

            FakeDevice running { runAt, 256 };
            startPinkNoise (engine, running, 17);
            auto y = runOutput (engine, runAt > 50000.0 ? 1200 : 600);
            const auto x = pinkReplica (17, (int) y.size());

            const auto bins = binsFor (freqs, runAt);
            const auto measured = measureResponseDb (x, y, bins);
            for (size_t i = 0; i < freqs.size(); ++i)
            {
                const double f = binFrequency (bins[i], runAt);
                const double expected = closedFormDb (f, runAt);
                EXPECT_NEAR (measured[i], expected, expected > -20.0 ? 0.05 : 0.2)
                    << "set at " << setAt << ", run at " << runAt << ": " << f << " Hz";
            }

            // The high-pass sections have their corner where it was set: -3 dB each.
            const auto sections = engine.getChannelFilters();
            ASSERT_EQ (sections.highPassCount, 2);
            EXPECT_NEAR (sections.highPass[0].magnitudeDb (hpHz, runAt), -3.0103, 0.01) << setAt << " -> " << runAt;
        }
}
