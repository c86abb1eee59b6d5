#include "engine/tuning/ChannelTarget.h"
#include "engine/audio/SpeakerChannels.h"
#include "engine/tuning/BoostSum.h"
#include "engine/tuning/LiveEQFit.h"
#include "engine/filters/GraphicEqualiser.h"
#include "engine/dsp/DspHelpers.h"
#include "tests/engine/CrossoverLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace ChannelTarget;

namespace
{
    constexpr double fs = 48000.0;
    constexpr size_t bins = 8193; // a 16384-point FFT

    double binFrequency (size_t k, size_t size, double sampleRate)
    {
        return (double) k * sampleRate * 0.5 / (double) (size - 1);
    }

    std::vector<float> flatSpectrum (float db, size_t size = bins)
    {
        return std::vector<float> (size, db);
    }

    Band band (float hpHz, float lpHz, int hpSlope = 24, int lpSlope = 24, int hpType = 0, int lpType = 0)
    {
        Band b;
        b.hpHz = hpHz;
        b.lpHz = lpHz;
        b.hpSlope = hpSlope;
        b.lpSlope = lpSlope;
        b.hpType = hpType;
        b.lpType = lpType;
        return b;
    }

    void expectBand (const Band& b, float hpHz, float lpHz)
    {
        EXPECT_EQ (b.hpHz, hpHz);
        EXPECT_EQ (b.lpHz, lpHz);
        EXPECT_EQ (b.hpSlope, 24);
        EXPECT_EQ (b.lpSlope, 24);
        EXPECT_EQ (b.hpType, 0);
        EXPECT_EQ (b.lpType, 0);
    }

    // A flat target at level 0 with narrow spikes: at each centre the target is -dev, so a
    // flat 0 dB measurement deviates by exactly dev there and by 0 at every other centre.
    struct Spike
    {
        float centreHz, deviationDb;
    };

    void spikedTarget (const std::vector<Spike>& spikes, std::vector<float>& freqs, std::vector<float>& db)
    {
        freqs = { 10.0f };
        db = { 0.0f };
        for (const auto& s : spikes)
        {
            freqs.insert (freqs.end(), { s.centreHz * 0.99f, s.centreHz, s.centreHz * 1.01f });
            db.insert (db.end(), { 0.0f, -s.deviationDb, 0.0f });
        }
        freqs.push_back (30000.0f);
        db.push_back (0.0f);
    }

    float centre (float hz)
    {
        for (float c : thirdOctaveCentres())
            if (std::abs (c - hz) < 0.01f * hz)
                return c;
        ADD_FAILURE() << "no centre at " << hz;
        return hz;
    }
}

//==============================================================================
TEST (ChannelTargetCrossover, MatchesReferenceLevelsPerFamilyAndSlope)
{
    const auto rows = loadCrossoverLevels();
    ASSERT_GT (rows.size(), 200u);
    for (const auto& r : rows)
        EXPECT_NEAR (crossoverResponseDb (r.freqHz, r.sampleRate, (float) r.cornerHz, r.slope, r.family, r.highPass),
                     r.levelDb, crossoverLevelTolerance (r.levelDb))
            << "family " << r.family << " slope " << r.slope << " hp " << r.highPass << " corner " << r.cornerHz
            << " fs " << r.sampleRate << " at " << r.freqHz;
}

TEST (ChannelTargetCrossover, LevelsAtTheCorner)
{
    // 24 dB/oct Linkwitz-Riley: two sections of Q 0.7071, each -3.01 dB at the corner.
    EXPECT_NEAR (crossoverResponseDb (1000.0, fs, 1000.0f, 24, linkwitzRiley, false), -6.0206, 1e-4);
    EXPECT_NEAR (crossoverResponseDb (80.0, fs, 80.0f, 24, linkwitzRiley, true), -6.0206, 1e-4);
    // Butterworth of any order: -3.01 dB.
    for (int slope = 6; slope <= 48; slope += 6)
        EXPECT_NEAR (crossoverResponseDb (2000.0, fs, 2000.0f, slope, butterworth, true), -3.0103, 1e-4) << slope;
    // 6 dB/oct is the first-order section alone, whatever the family.
    for (int type : { 0, 1, 2 })
        EXPECT_NEAR (crossoverResponseDb (500.0, fs, 500.0f, 6, type, false), -3.0103, 1e-4) << type;
}

TEST (ChannelTargetCrossover, SlopeZeroBehavesAsSix)
{
    for (double f : { 20.0, 200.0, 1000.0, 5000.0, 20000.0 })
        for (bool highPass : { false, true })
            EXPECT_EQ (crossoverResponseDb (f, fs, 1000.0f, 0, butterworth, highPass),
                       crossoverResponseDb (f, fs, 1000.0f, 6, butterworth, highPass));
}

TEST (ChannelTargetCrossover, NoFilterAndCornersBeyondNyquist)
{
    EXPECT_EQ (crossoverResponseDb (1000.0, fs, 0.0f, 24, 0, true), 0.0);
    EXPECT_EQ (crossoverResponseDb (1000.0, fs, -50.0f, 24, 0, false), 0.0);
    EXPECT_EQ (crossoverResponseDb (1000.0, 0.0, 1000.0f, 24, 0, false), 0.0);
    EXPECT_EQ (crossoverResponseDb (1000.0, -1.0, 1000.0f, 24, 0, false), 0.0);

    // A corner at or above Nyquist is designed at 0.98 x Nyquist: finite, and the same
    // response as a corner there.
    for (float corner : { 24000.0f, 30000.0f, 1.0e6f })
    {
        for (bool highPass : { false, true })
        {
            for (double f : { 100.0, 10000.0, 23999.0 })
            {
                const double db = crossoverResponseDb (f, fs, corner, 36, bessel, highPass);
                EXPECT_TRUE (std::isfinite (db)) << corner << " " << f;
                EXPECT_EQ (db, crossoverResponseDb (f, fs, 23520.0f, 36, bessel, highPass));
            }
        }
    }
}

//==============================================================================
// A channel's assumed band is its driver kind's usual band in the channel table, the one
// its tile shows; the kind is the table's, not read from the id's letters. (Before, the
// tiles showed one band per driver and the scoring assumed another: a mid-woofer's tile
// said 50-4kHz while it was scored from 70 Hz to 3 kHz; and "door_tw" was taken for a
// tweeter by its suffix.)
TEST (ChannelTargetDefaultBand, IsTheKindsUsualBandOfTheChannelTable)
{
    const struct { const char* id; float hp, lp; const char* tile; } cases[] = {
        { "fl_tw", 2500.0f, 0.0f, "2.5k-20kHz" },  { "rr_tw", 2500.0f, 0.0f, "2.5k-20kHz" },
        { "ce_tw", 2500.0f, 0.0f, "2.5k-20kHz" },  { "fr_mr", 300.0f, 5000.0f, "300-5kHz" },
        { "fl_mw", 70.0f, 3000.0f, "70-3kHz" },    { "fr_mw", 70.0f, 3000.0f, "70-3kHz" },
        { "rl_wf", 50.0f, 2000.0f, "50-2kHz" },    { "ce_wf", 50.0f, 2000.0f, "50-2kHz" },
        { "sub_l", 0.0f, 80.0f, "20-80Hz" },       { "sub_c", 0.0f, 80.0f, "20-80Hz" },
        // Ids outside the table have no kind, whatever their letters say.
        { "unknown", 0.0f, 0.0f, nullptr },        { "", 0.0f, 0.0f, nullptr },
        { "door_tw", 0.0f, 0.0f, nullptr },        { "sub_wf", 0.0f, 0.0f, nullptr },
        { "FL_TW", 0.0f, 0.0f, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto b = defaultBand (c.id);
        expectBand (b, c.hp, c.lp);
        EXPECT_EQ (b.hpSlope, 24);
        EXPECT_EQ (b.lpSlope, 24);
        EXPECT_EQ (b.hpType, (int) linkwitzRiley);
        if (c.tile == nullptr)
            continue;
        // The tile of the same channel shows the same band.
        bool found = false;
        for (const auto& group : channelGroups())
            for (const auto& tile : group.channels)
                if (tile.id == c.id)
                {
                    found = true;
                    EXPECT_EQ (tile.rangeText, c.tile);
                }
        EXPECT_TRUE (found);
    }
}

//==============================================================================
// The channel's crossover band of a measured response, as the scoring takes it
// (PassBand::make, then bandOf).
namespace
{
    Band measuredBand (const std::vector<float>& s, const PassBand::Known& known = {})
    {
        return bandOf (PassBand::make (s, fs * 0.5 / (double) (s.size() - 1), known));
    }
}

TEST (ChannelTargetMeasuredBand, FlatResponseIsFullRange)
{
    expectBand (measuredBand (flatSpectrum (-20.0f)), 0.0f, 0.0f);
}

TEST (ChannelTargetMeasuredBand, FindsTheCornersOfAFilteredDriver)
{
    // Drivers behind Linkwitz-Riley and Butterworth filters at 100 Hz and 5 kHz (the
    // engine's own filters, evaluated at the sample rate): corners within a sixth of an
    // octave.
    struct Case { int type, slope; };
    const Case cases[] = { { linkwitzRiley, 24 }, { butterworth, 12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.type) + " " + std::to_string (c.slope));
        std::vector<float> s (bins);
        for (size_t k = 1; k < bins; ++k)
        {
            const double f = binFrequency (k, bins, fs);
            s[k] = (float) (crossoverResponseDb (f, fs, 100.0f, c.slope, c.type, true)
                            + crossoverResponseDb (f, fs, 5000.0f, c.slope, c.type, false) - 10.0);
        }
        s[0] = s[1];
        const auto out = measuredBand (s);
        EXPECT_NEAR (std::log2 (out.hpHz / 100.0f), 0.0f, 1.0f / 6.0f) << out.hpHz;
        EXPECT_NEAR (std::log2 (out.lpHz / 5000.0f), 0.0f, 1.0f / 6.0f) << out.lpHz;
    }
}

// What is not read is taken from what the program knows: a designed corner before a
// measured one, the usual band of the driver's kind where no edge is read.
TEST (ChannelTargetMeasuredBand, DesignedBeforeMeasuredBeforeUsual)
{
    std::vector<float> s (bins);
    for (size_t k = 1; k < bins; ++k)
        s[k] = (float) crossoverResponseDb (binFrequency (k, bins, fs), fs, 150.0f, 24, linkwitzRiley, true);
    s[0] = s[1];

    const auto usual = usualKnown ("fl_mw");   // 70 Hz .. 3 kHz
    auto out = measuredBand (s, usual);
    EXPECT_NEAR (std::log2 (out.hpHz / 150.0f), 0.0f, 1.0f / 6.0f) << "measured before usual";
    EXPECT_EQ (out.lpHz, 3000.0f) << "usual where nothing is read";

    auto known = designedKnown (band (120.0f, 0.0f, 12, 24, butterworth, 0));
    out = measuredBand (s, known);
    EXPECT_EQ (out.hpHz, 120.0f);
    EXPECT_EQ (out.hpSlope, 12);
    EXPECT_EQ (out.hpType, (int) butterworth);
    EXPECT_EQ (out.lpHz, 0.0f);

    EXPECT_TRUE (PassBand::make ({}, 0.0, usual).valid) << "no response: the usual band alone";
    expectBand (bandOf (PassBand::make ({}, 0.0, usual)), 70.0f, 3000.0f);
    expectBand (bandOf (PassBand::make ({}, 0.0, usualKnown ("door_fr"))), 0.0f, 0.0f);
}

// A resonance is no band edge: the skirts of a peak fall as steeply as a filter at first
// but level out within an octave, where a filter's roll-off keeps falling. Drivers behind
// fourth-order slopes at 80 Hz and 3 kHz (Linkwitz-Riley and Butterworth) with one peak
// each (the peaking biquad of the audio EQ cookbook, evaluated at the sample rate): the
// band read is 80 Hz .. 3 kHz within a sixth of an octave whatever the peak.
TEST (ChannelTargetMeasuredBand, APeaksSkirtsAreNoBandEdges)
{
    const auto peakDb = [] (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * juce::MathConstants<double>::pi * f0 / fs;
        const double alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0);
        const std::complex<double> z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
        const auto num = (1.0 + alpha * a) + (-2.0 * c) * z + (1.0 - alpha * a) * z * z;
        const auto den = (1.0 + alpha / a) + (-2.0 * c) * z + (1.0 - alpha / a) * z * z;
        return 20.0 * std::log10 (std::abs (num / den));
    };
    struct Case { double f0, gainDb, q; };
    const Case peaks[] = { { 1000.0, 6.0, 4.0 }, { 1000.0, 8.0, 5.0 }, { 1000.0, 10.0, 6.0 }, { 1000.0, 6.0, 8.0 },
                           { 300.0, 8.0, 5.0 },  { 1600.0, 8.0, 5.0 } };
    const float sixthOctave = std::pow (2.0f, 1.0f / 6.0f);
    for (const int type : { (int) linkwitzRiley, (int) butterworth })
    {
        for (const auto& p : peaks)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + ", peak " + std::to_string (p.f0) + " Hz "
                          + std::to_string (p.gainDb) + " dB Q " + std::to_string (p.q));
            std::vector<float> s (bins);
            for (size_t k = 1; k < bins; ++k)
            {
                const double f = binFrequency (k, bins, fs);
                s[k] = (float) (crossoverResponseDb (f, fs, 80.0f, 24, type, true)
                                + crossoverResponseDb (f, fs, 3000.0f, 24, type, false) + peakDb (f, p.f0, p.gainDb, p.q));
            }
            s[0] = s[1];
            // Each edge within a sixth of an octave, or stated as not read and bounded
            // inside the corner (never outward, where the driver does not play).
            const auto read = PassBand::make (s, fs * 0.5 / (double) (s.size() - 1), {});
            for (const auto& [edge, corner, low] : { std::tuple { read.low, 80.0, true }, std::tuple { read.high, 3000.0, false } })
            {
                if (edge.exists())
                {
                    EXPECT_NEAR (std::log2 (edge.hz / corner), 0.0, 1.0 / 6.0) << edge.hz;
                }
                else
                {
                    ASSERT_TRUE (edge.unread) << corner;
                    const double inward = low ? std::log2 (edge.boundHz() / corner) : std::log2 (corner / edge.boundHz());
                    EXPECT_GT (inward, -1.0 / 6.0) << edge.boundHz();
                    EXPECT_LT (inward, 1.0) << edge.boundHz();
                }
            }
        }
    }
}

TEST (ChannelTargetMeasuredBand, TooShortOrNoSampleRate)
{
    EXPECT_FALSE (PassBand::make (flatSpectrum (0.0f, 15), fs / 28.0, {}).valid);
    EXPECT_FALSE (PassBand::make (flatSpectrum (0.0f), 0.0, {}).valid);
    EXPECT_FALSE (PassBand::make (flatSpectrum (0.0f), std::nan (""), {}).valid);
}

//==============================================================================
TEST (ChannelTargetCurve, GridAndDefaultTarget)
{
    std::vector<float> freqs, db;
    targetCurveFor ({}, {}, Band {}, TiltLevel {}, fs, freqs, db);
    ASSERT_EQ (freqs.size(), 240u);
    ASSERT_EQ (db.size(), 240u);
    EXPECT_FLOAT_EQ (freqs.front(), 20.0f);
    EXPECT_FLOAT_EQ (freqs.back(), 20000.0f);
    for (size_t i = 1; i < freqs.size(); ++i)
        EXPECT_NEAR (freqs[i] / freqs[i - 1], std::pow (1000.0, 1.0 / 239.0), 1e-5);

    // Without a usable target: flat to 2 kHz, then -3 dB per octave.
    for (size_t i = 0; i < freqs.size(); ++i)
        EXPECT_NEAR (db[i], freqs[i] <= 2000.0f ? 0.0 : -3.0 * std::log2 (freqs[i] / 2000.0), 1e-4) << freqs[i];
    EXPECT_NEAR (db.back(), -9.9658, 1e-4);

    // Targets whose two vectors differ in size are not usable either.
    std::vector<float> f2, db2;
    targetCurveFor ({ 100.0f, 1000.0f, 5000.0f }, { 5.0f, 5.0f }, Band {}, TiltLevel {}, fs, f2, db2);
    EXPECT_EQ (db2, db);
}

TEST (ChannelTargetCurve, InterpolatesTargetAndAppliesTiltAndLevel)
{
    std::vector<float> freqs, db;
    TiltLevel tl;
    tl.tilt = 2.0f;
    tl.level = -1.0f;
    targetCurveFor ({ 100.0f, 1000.0f }, { -6.0f, 4.0f }, Band {}, tl, fs, freqs, db);
    ASSERT_EQ (db.size(), 240u);
    for (size_t i = 0; i < freqs.size(); ++i)
    {
        const double f = freqs[i];
        const double base = f <= 100.0 ? -6.0 : f >= 1000.0 ? 4.0 : -6.0 + 10.0 * (f - 100.0) / 900.0;
        EXPECT_NEAR (db[i], base + 2.0 * std::log2 (f / 1000.0) - 1.0, 1e-4) << f;
    }
}

TEST (ChannelTargetCurve, ShapedByTheBandsFilters)
{
    const Band b = band (100.0f, 5000.0f, 24, 12, linkwitzRiley, butterworth);
    std::vector<float> freqs, db, freqsDefaultRate, dbDefaultRate;
    targetCurveFor ({ 20.0f, 20000.0f }, { 0.0f, 0.0f }, b, TiltLevel {}, 48000.0, freqs, db);
    targetCurveFor ({ 20.0f, 20000.0f }, { 0.0f, 0.0f }, b, TiltLevel {}, 0.0, freqsDefaultRate, dbDefaultRate);
    EXPECT_EQ (dbDefaultRate, db); // no sample rate means 48 kHz

    for (size_t i = 0; i < freqs.size(); ++i)
    {
        const double f = freqs[i];
        EXPECT_NEAR (db[i], crossoverResponseDb (f, 48000.0, 100.0f, 24, 0, true)
                                + crossoverResponseDb (f, 48000.0, 5000.0f, 12, 1, false), 1e-4) << f;
    }

    // At 20 Hz the Linkwitz-Riley high-pass is the analog -20 log10(1 + (100/20)^4).
    EXPECT_NEAR (db.front(), -20.0 * std::log10 (1.0 + std::pow (5.0, 4.0)), 0.01);
}

TEST (ChannelTargetCurve, CombinedCurveIsThePowerSum)
{
    const std::vector<float> tf { 20.0f, 1000.0f, 20000.0f }, td { 3.0f, 0.0f, -6.0f };
    const Band b = band (80.0f, 3000.0f, 18, 36, bessel, linkwitzRiley);
    TiltLevel tl;
    tl.tilt = -0.5f;
    tl.level = 1.5f;

    std::vector<float> singleFreqs, singleDb;
    targetCurveFor (tf, td, b, tl, fs, singleFreqs, singleDb);

    std::vector<float> freqs { 1.0f }, db { 1.0f };
    combinedTargetCurve (tf, td, {}, tl, fs, freqs, db);
    EXPECT_TRUE (freqs.empty());
    EXPECT_TRUE (db.empty());

    combinedTargetCurve (tf, td, { b }, tl, fs, freqs, db);
    EXPECT_EQ (freqs, singleFreqs);
    EXPECT_EQ (db, singleDb);

    combinedTargetCurve (tf, td, { b, b }, tl, fs, freqs, db);
    EXPECT_EQ (freqs, singleFreqs);
    ASSERT_EQ (db.size(), singleDb.size());
    for (size_t i = 0; i < db.size(); ++i)
        EXPECT_NEAR (db[i] - singleDb[i], 3.0103, 1e-4) << freqs[i];

    // Two drivers that never overlap: the sum follows each in its own range.
    combinedTargetCurve ({}, {}, { band (0.0f, 200.0f, 48, 48, butterworth, butterworth), band (5000.0f, 0.0f, 48, 48, butterworth, butterworth) }, TiltLevel {}, fs, freqs, db);
    ASSERT_EQ (db.size(), 240u);
    EXPECT_NEAR (db.front(), 0.0, 1e-3);                              // low driver alone
    EXPECT_NEAR (db.back(), -3.0 * std::log2 (20000.0 / 2000.0), 1e-3); // high driver alone
}

//==============================================================================
TEST (ChannelTargetEvaluate, InvalidInputs)
{
    const std::vector<float> tf { 20.0f, 20000.0f }, td { 0.0f, 0.0f };
    EXPECT_FALSE (evaluate ({}, fs, tf, td, Band {}).valid);
    EXPECT_FALSE (evaluate (flatSpectrum (0.0f), fs, tf, {}, Band {}).valid);
    EXPECT_FALSE (evaluate (flatSpectrum (0.0f), fs, { 20.0f }, td, Band {}).valid);
    EXPECT_FALSE (evaluate (flatSpectrum (0.0f), 0.0, tf, td, Band {}).valid);

    const auto e = evaluate (flatSpectrum (0.0f), -1.0, tf, td, Band {});
    EXPECT_FALSE (e.valid);
    EXPECT_EQ (e.score, 0.0f);
    EXPECT_TRUE (e.corrections.empty());
}

TEST (ChannelTargetEvaluate, ValuesThatAreNotNumbersGiveNoScore)
{
    // A sample rate of 1e100 once gave a valid evaluation with a score that was not a
    // number (jlimit passes NaN through).
    const std::vector<float> tf { 20.0f, 20000.0f }, td { 0.0f, 0.0f };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    auto withBin = [] (float v) { auto s = flatSpectrum (0.0f); s[s.size() / 10] = v; return s; };

    struct Case { const char* name; std::vector<float> spectrum; double rate; std::vector<float> targetDb; };
    const Case cases[] = {
        { "rate 1e100", flatSpectrum (0.0f), 1e100, td },
        { "rate 1e-40", flatSpectrum (0.0f), 1e-40, td },
        { "rate 7999", flatSpectrum (0.0f), 7999.0, td },
        { "rate infinite", flatSpectrum (0.0f), std::numeric_limits<double>::infinity(), td },
        { "rate NaN", flatSpectrum (0.0f), std::numeric_limits<double>::quiet_NaN(), td },
        { "a NaN bin", withBin (nan), fs, td },
        { "an infinite bin", withBin (inf), fs, td },
        { "a target NaN", flatSpectrum (0.0f), fs, { 0.0f, nan } },
        { "a target infinite", flatSpectrum (0.0f), fs, { -inf, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = evaluate (c.spectrum, c.rate, tf, c.targetDb, Band {});
        EXPECT_FALSE (e.valid);
        EXPECT_TRUE (std::isfinite (e.score));
    }

    // One bin without power (minus infinity) among others is a value, not damage.
    const auto e = evaluate (withBin (-inf), fs, tf, td, Band {});
    EXPECT_TRUE (e.valid);
    EXPECT_TRUE (std::isfinite (e.score) && e.score >= 0.0f && e.score <= 100.0f) << e.score;
}

TEST (ChannelTargetEvaluate, BandNarrowerThanAnOctaveIsInvalidButCarriesTheBand)
{
    const auto e = evaluate (flatSpectrum (0.0f), fs, { 20.0f, 20000.0f }, { 0.0f, 0.0f }, band (5000.0f, 8000.0f));
    EXPECT_FALSE (e.valid);
    EXPECT_NEAR (e.lowHz, 5000.0 * std::cbrt (2.0), 0.01);
    EXPECT_NEAR (e.highHz, 8000.0 / std::cbrt (2.0), 0.01);
    EXPECT_EQ (e.score, 0.0f);
    EXPECT_TRUE (e.corrections.empty());
}

TEST (ChannelTargetEvaluate, ScoreFollowsRmsDeviation)
{
    // Flat 0 dB measured against flat targets: the RMS deviation is the target's level.
    const struct { float targetDb, rms, score; } cases[] = {
        { 0.0f, 0.0f, 100.0f },
        { 0.99f, 0.99f, 91.75f },
        { -3.0f, 3.0f, 75.0f },
        { 6.0f, 6.0f, 50.0f },
        { 12.0f, 12.0f, 0.0f },
        { -15.0f, 15.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.targetDb);
        const auto e = evaluate (flatSpectrum (0.0f), fs, { 20.0f, 20000.0f }, { c.targetDb, c.targetDb }, Band {});
        EXPECT_TRUE (e.valid);
        EXPECT_EQ (e.lowHz, 20.0f);
        EXPECT_EQ (e.highHz, 20000.0f);
        EXPECT_NEAR (e.rmsDeviationDb, c.rms, 1e-5);
        EXPECT_NEAR (e.score, c.score, 1e-4);
    }

    // The same level for measurement and target: a perfect score and nothing to correct.
    const auto e = evaluate (flatSpectrum (-23.5f), fs, { 20.0f, 20000.0f }, { -23.5f, -23.5f }, Band {});
    EXPECT_TRUE (e.valid);
    EXPECT_FLOAT_EQ (e.score, 100.0f);
    EXPECT_TRUE (e.corrections.empty());
}

TEST (ChannelTargetEvaluate, OnlyTheBandIsJudged)
{
    // 20 dB too loud below 500 Hz, but the band starts a third-octave above 1 kHz.
    auto s = flatSpectrum (0.0f);
    for (size_t k = 0; k < bins; ++k)
        if (binFrequency (k, bins, fs) < 500.0)
            s[k] = 20.0f;
    const auto e = evaluate (s, fs, { 20.0f, 20000.0f }, { 0.0f, 0.0f }, band (1000.0f, 0.0f));
    EXPECT_TRUE (e.valid);
    EXPECT_NEAR (e.lowHz, 1259.921f, 0.01f);
    EXPECT_EQ (e.highHz, 20000.0f);
    EXPECT_FLOAT_EQ (e.score, 100.0f);
    EXPECT_TRUE (e.corrections.empty());

    // Judged over the whole range instead, it is far off.
    EXPECT_LT (evaluate (s, fs, { 20.0f, 20000.0f }, { 0.0f, 0.0f }, Band {}).score, 50.0f);
}

namespace
{
    // The live equaliser's sections (the engine's) at the corrections' centres, summed at hz.
    double summedAtCentre (const std::vector<ChannelTarget::Correction>& corrections, float hz)
    {
        GraphicEqualiser::Gains gains {};
        for (const auto& c : corrections)
            if (const int band = LiveEQFit::bandAt (c.frequencyHz); band >= 0)
                gains[(size_t) band] = c.gainDb;
        return GraphicEqualiser::responseDb (gains, hz, 48000.0);
    }
}

// The gains are those the live equaliser takes, solved together so that their sum meets
// the opposite of each deviation at its centre, rounded towards 0 to 0.1 dB. (Before,
// each gain was its own deviation rounded to 0.5 dB, and neighbours summed several times
// over.)
TEST (ChannelTargetEvaluate, CorrectionGainsRoundToHalfDecibels)
{
    // Flat 0 dB measured against flat targets: every centre deviates by -target.
    const struct { float deviation; bool corrected; float gain; } cases[] = {
        { 0.99f, false, 0.0f },
        { -0.99f, false, 0.0f },
        { 1.0f, true, -1.0f },
        { 1.24f, true, -1.0f },
        { 1.25f, true, -1.5f },  // halves round away from zero
        { 1.26f, true, -1.5f },
        { -2.25f, true, 2.5f },
        { 2.74f, true, -2.5f },
        { -6.1f, true, 6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deviation);
        const auto e = evaluate (flatSpectrum (0.0f), fs, { 20.0f, 20000.0f }, { -c.deviation, -c.deviation }, Band {});
        ASSERT_TRUE (e.valid);
        if (! c.corrected)
        {
            EXPECT_TRUE (e.corrections.empty());
            continue;
        }
        ASSERT_FALSE (e.corrections.empty());
        // (Five centres side by side, solved together: a band whose share comes to
        // nothing is dropped.)
        EXPECT_LE (e.corrections.size(), 5u);
        std::vector<std::pair<float, float>> boosts;
        for (const auto& corr : e.corrections)
        {
            EXPECT_FLOAT_EQ (corr.deviationDb, c.deviation);
            EXPECT_FLOAT_EQ (corr.gainDb * 10.0f, std::round (corr.gainDb * 10.0f));
            EXPECT_EQ (corr.gainDb > 0.0f, c.gain > 0.0f);
            if (c.gain < 0.0f)
            {
                EXPECT_NEAR (summedAtCentre (e.corrections, corr.frequencyHz), -c.deviation, 0.2);
                continue;
            }
            boosts.emplace_back (corr.frequencyHz, corr.gainDb);
        }
        if (! boosts.empty())
        {
            EXPECT_LE (BoostSum::peakDb (boosts, 1.41, fs), 6.01f);
        }
    }
}

TEST (ChannelTargetEvaluate, KeepsTheFiveLargestDeviations)
{
    std::vector<float> tf, td;
    // (The deviations are cuts: a deficit this narrow is a null, never boosted.)
    spikedTarget ({ { centre (100), 2.0f }, { centre (250), 7.0f }, { centre (630), 3.0f },
                    { centre (1600), 4.0f }, { centre (4000), 5.0f }, { centre (10000), 6.0f } },
                  tf, td);
    const auto e = evaluate (flatSpectrum (0.0f), fs, tf, td, Band {});
    ASSERT_TRUE (e.valid);
    ASSERT_EQ (e.corrections.size(), 5u);

    const struct { float hz, deviation, gain; } expected[] = {
        { 250, 7.0f, -7.0f }, { 10000, 6.0f, -6.0f }, { 4000, 5.0f, -5.0f }, { 1600, 4.0f, -4.0f }, { 630, 3.0f, -3.0f },
    };
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (e.corrections[i].frequencyHz, centre (expected[i].hz));
        EXPECT_FLOAT_EQ (e.corrections[i].deviationDb, expected[i].deviation);
        // The gains are the live equaliser's, solved together: their sum at each centre
        // is the opposite of the deviation (within the 0.1 dB they are rounded to).
        EXPECT_NEAR (summedAtCentre (e.corrections, e.corrections[i].frequencyHz), expected[i].gain, 0.2);
    }
}

TEST (ChannelTargetEvaluate, CorrectionsOnlyInsideTheBand)
{
    // Band 100 Hz .. 1 kHz is judged from 126 Hz to 794 Hz: 125 Hz and 800 Hz lie outside.
    std::vector<float> tf, td;
    spikedTarget ({ { centre (125), 3.0f }, { centre (160), 2.0f }, { centre (630), 2.5f }, { centre (800), 4.0f } },
                  tf, td);
    const auto e = evaluate (flatSpectrum (0.0f), fs, tf, td, band (100.0f, 1000.0f));
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.lowHz, 125.9921f, 1e-3f);
    EXPECT_NEAR (e.highHz, 793.7008f, 1e-3f);
    ASSERT_EQ (e.corrections.size(), 2u);
    EXPECT_EQ (e.corrections[0].frequencyHz, centre (630));
    EXPECT_NEAR (summedAtCentre (e.corrections, centre (630)), -2.5, 0.2);
    EXPECT_EQ (e.corrections[1].frequencyHz, centre (160));
    EXPECT_NEAR (summedAtCentre (e.corrections, centre (160)), -2.0, 0.2);
}

TEST (ChannelTargetEvaluate, DamagedSpectrumSuggestsNoCorrection)
{
    // Bins that are not numbers once gave a valid evaluation whose score was not a number;
    // such a spectrum is refused, with nothing suggested.
    auto s = flatSpectrum (3.0f);
    for (size_t k = 0; k < bins; ++k)
        if (binFrequency (k, bins, fs) < 21.0)
            s[k] = std::numeric_limits<float>::quiet_NaN();
    const auto e = evaluate (s, fs, { 20.0f, 20000.0f }, { 0.0f, 0.0f }, Band {});
    EXPECT_FALSE (e.valid);
    EXPECT_TRUE (std::isfinite (e.score));
    EXPECT_TRUE (e.corrections.empty());
}
