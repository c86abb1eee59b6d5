#include "engine/filters/CrossoverResponse.h"
#include "engine/tuning/EQRecommendation.h"
#include "engine/tuning/TargetCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    using namespace EQRecommendation;

    struct Feature { float hz, db; };

    // A measured response on the grid the time-alignment sweep hands over: n points from
    // 0 Hz to fs / 2, flat but for bell-shaped peaks and dips (Gaussian in log frequency,
    // 0.15 octave wide) at known frequencies.
    struct Measured
    {
        std::vector<float> freqs, db;
    };

    Measured makeMeasured (const std::vector<Feature>& features, size_t n = 8193, double fs = 48000.0)
    {
        Measured m;
        m.freqs.resize (n);
        m.db.assign (n, 0.0f);
        for (size_t i = 0; i < n; ++i)
        {
            const double f = (double) i * (fs / 2.0) / (double) (n - 1);
            m.freqs[i] = (float) f;
            if (i == 0)
                continue;
            for (const auto& ft : features)
            {
                const double oct = std::log2 (f / ft.hz) / 0.15;
                m.db[i] += (float) (ft.db * std::exp (-0.5 * oct * oct));
            }
        }
        return m;
    }

    Settings flatTarget (int bands = 7, float minDev = 1.0f, float maxGain = 6.0f)
    {
        Settings s;
        s.maxBands = bands;
        s.minDeviationDb = minDev;
        s.maxGainDb = maxGain;
        s.target = flat;
        return s;
    }

    // Q of the band that corrects a Gaussian feature of db (0.15 octave) after the level
    // match c: the deviation -db * g + c crosses half its peak -db + c where
    // g = (db + c) / (2 db); the width between those points gives the Q of a peaking bell
    // with the same half-gain bandwidth (1 / Q = 2 sinh (ln 2 / 2 * width)).
    double gaussianQ (double db, double c)
    {
        const double g = (db + c) / (2.0 * db);
        const double width = 2.0 * 0.15 * std::sqrt (-2.0 * std::log (g));
        return 1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * width));
    }

    void expectNoTwoWithinSixthOctave (const std::vector<Band>& bands)
    {
        for (size_t i = 0; i < bands.size(); ++i)
            for (size_t j = i + 1; j < bands.size(); ++j)
                EXPECT_GT (std::abs (std::log2 (bands[j].freq / bands[i].freq)), 1.0 / 6.0)
                    << bands[i].freq << " Hz and " << bands[j].freq << " Hz";
    }
}

TEST (EQRecommendation, FindsKnownPeaksAndDips)
{
    const std::vector<Feature> features { { 100.0f, 8.0f }, { 1000.0f, -5.0f }, { 5000.0f, 4.0f }, { 12000.0f, -2.0f } };
    const auto m = makeMeasured (features);
    const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget());
    // The level match: the median difference, which the flat stretches between the
    // features hold at 0 (a mean would move by the features' area).
    const double c = 0.0;
    EXPECT_NEAR (r.levelOffsetDb, c, 0.005);

    // The bands are fitted together: each feature is corrected to within 1 dB, the 8 dB
    // peak as far as cuts of Max reach.
    for (const auto& ft : features)
    {
        const auto i = (size_t) std::lround (ft.hz / (m.freqs[1] - m.freqs[0]));
        EXPECT_LE (std::abs (r.predictedDb[i] - r.levelOffsetDb), 1.0f) << ft.hz << " Hz";
    }
    EXPECT_LE (r.bands.size(), 7u);
    expectNoTwoWithinSixthOctave (r.bands);
}

TEST (EQRecommendation, PeakAndNullReferredToTheNullsSkirt)
{
    // A car with a +6 dB peak at 250 Hz (Q 4) and a -10 dB null at 800 Hz (Q 5), the
    // analog peaking bells written out as the textbook formula, handed over referred to
    // 0 dB at 1 kHz (on the null's skirt), so 1.5 dB or so too high everywhere else.
    const auto bell = [] (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), x = f / f0, base = (1 - x * x) * (1 - x * x);
        return 10.0 * std::log10 ((base + std::pow (a * x / q, 2)) / (base + std::pow (x / (a * q), 2)));
    };
    auto m = makeMeasured ({});
    for (size_t i = 1; i < m.db.size(); ++i)
        m.db[i] = (float) (bell (m.freqs[i], 250.0, 6.0, 4.0) + bell (m.freqs[i], 800.0, -10.0, 5.0));
    const float at1k = m.db[(size_t) std::lround (1000.0 / (48000.0 / 16384.0))];
    ASSERT_LT (at1k, -1.0f);
    for (auto& v : m.db)
        v -= at1k;

    {
        const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget());
        ASSERT_FALSE (r.bands.empty());
        EXPECT_EQ (r.nullsLeft, 1);

        for (const auto& b : r.bands)
        {
            EXPECT_FALSE (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / 800.0f)) < 1.0f / 3.0f)
                << "+" << b.gainDb << " dB at " << b.freq << " Hz boosts the null";
            EXPECT_GT (b.freq, 150.0f) << "a band spent on the level offset";
            EXPECT_LE (b.gainDb, maxBoostDb);
        }
        // The peak is cut in full with the Q of the car's bell.
        const auto cut = std::find_if (r.bands.begin(), r.bands.end(), [] (const Band& b)
                                       { return std::abs (std::log2 (b.freq / 250.0f)) < 0.05f; });
        ASSERT_NE (cut, r.bands.end());
        EXPECT_NEAR (cut->gainDb, -6.0f, 0.3f);
        EXPECT_NEAR (cut->q, 4.0f, 0.4f);

        // The prediction, level-matched, follows the target but for the null.
        for (size_t i = 0; i < m.db.size(); ++i)
        {
            const float f = m.freqs[i];
            if (f < 40.0f || f > 16000.0f || std::abs (std::log2 (f / 800.0f)) < 2.0f / 3.0f)
                continue;
            ASSERT_NEAR (r.predictedDb[i] - r.levelOffsetDb, 0.0f, 1.0f) << f << " Hz";
        }
    }
}

TEST (EQRecommendation, NoBoostForNarrowOrDeepDips)
{
    // Dips on a flat response (Gaussian, sigma in octaves; half-gain width 2.35 sigma).
    struct Case { float db, sigmaOct; bool boosted; };
    const Case cases[] = {
        { -4.0f, 0.10f, false },  // 0.24 octave: narrower than a third
        { -4.0f, 0.20f, true },   // 0.47 octave
        { -8.0f, 0.30f, false },  // 8 dB below the target: deeper than 6
        { -5.5f, 0.30f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " dB, sigma " + juce::String (c.sigmaOct));
        Measured m = makeMeasured ({});
        for (size_t i = 1; i < m.db.size(); ++i)
        {
            const double x = std::log2 (m.freqs[i] / 1500.0) / c.sigmaOct;
            m.db[i] = (float) (c.db * std::exp (-0.5 * x * x));
        }
        const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 12.0f));
        EXPECT_EQ (r.bands.size(), c.boosted ? 1u : 0u);
        EXPECT_EQ (r.nullsLeft, c.boosted ? 0 : 1);
        for (const auto& b : r.bands)
            EXPECT_GT (b.gainDb, 3.5f);

        // The same shapes as peaks are always cut, to the Max of 12 dB.
        for (auto& v : m.db)
            v = -v;
        const auto cut = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 12.0f));
        ASSERT_EQ (cut.bands.size(), 1u);
        EXPECT_LT (cut.bands[0].gainDb, -3.5f);
    }
}

TEST (EQRecommendation, ABroadDeficitIsBoostedAsFarAsAllowedNotLeftAsANull)
{
    // Broad dips on a flat response (Gaussian, sigma in octaves), most deeper than a boost
    // of Max can fill: no null, bands that together boost by about the boost limit at most,
    // the deficit filled to within 1.5 dB of what that limit allows, and no overshoot.
    struct Case { float db, sigmaOct, maxGain; };
    const Case cases[] = { { -8.0f, 0.6f, 6.0f }, { -9.0f, 1.0f, 6.0f }, { -9.0f, 1.0f, 12.0f }, { -5.0f, 1.0f, 6.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " dB, sigma " + juce::String (c.sigmaOct) + ", Max " + juce::String (c.maxGain));
        Measured m = makeMeasured ({});
        for (size_t i = 1; i < m.db.size(); ++i)
        {
            const double x = std::log2 (m.freqs[i] / 400.0) / c.sigmaOct;
            m.db[i] = (float) (c.db * std::exp (-0.5 * x * x));
        }
        const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, c.maxGain));
        EXPECT_EQ (r.nullsLeft, 0);
        ASSERT_FALSE (r.bands.empty());
        // Boosts fill it; a cut may only trim the boosts' overshoot on a flank.
        for (const auto& b : r.bands)
            EXPECT_GT (b.gainDb, -1.5f) << b.freq << " Hz";
        for (size_t i = 1; i < m.db.size(); ++i)
        {
            const float f = m.freqs[i];
            if (f < 40.0f || f > 16000.0f)
                continue;
            const float boost = r.predictedDb[i] - m.db[i];
            const float reachable = std::min (-m.db[i], maxBoostDb);
            ASSERT_LE (boost, maxBoostDb + 0.5f) << f << " Hz"; // skirts beside a centre at the limit
            ASSERT_GE (boost, reachable - 1.5f) << f << " Hz";
            ASSERT_LE (r.predictedDb[i] - r.levelOffsetDb, 1.5f) << f << " Hz";
        }
    }
}

TEST (EQRecommendation, TopBandsByDeviationListedByFrequency)
{
    // Ten features an octave apart, deviation growing with the index; keep the 5 largest.
    std::vector<Feature> features;
    for (int k = 0; k < 10; ++k)
        features.push_back ({ 40.0f * std::pow (2.0f, (float) k), (k % 2 == 0 ? 1.0f : -1.0f) * (1.5f + 0.4f * (float) ((k * 7) % 10)) });
    const auto m = makeMeasured (features);
    const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget (5, 1.0f, 12.0f));

    std::vector<Feature> sorted = features;
    std::sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return std::abs (a.db) > std::abs (b.db); });
    sorted.resize (5);
    std::sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return a.hz < b.hz; });

    ASSERT_EQ (r.bands.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (r.bands[i].freq / sorted[i].hz, 1.0f, 0.03f) << i;
        // Fitted together, each corrects its feature to within 1 dB.
        const auto k = (size_t) std::lround (sorted[i].hz / (m.freqs[1] - m.freqs[0]));
        EXPECT_LE (std::abs (r.predictedDb[k] - r.levelOffsetDb), 1.0f) << i;
    }
}

TEST (EQRecommendation, FrequencyLimitsAndEndPoints)
{
    // Large deviations below 30 Hz and above 18 kHz are never chosen, nor are the edges of
    // their bells at the limits (the points beyond the limits still count as neighbours).
    {
        const auto m = makeMeasured ({ { 22.0f, -12.0f }, { 19500.0f, 12.0f }, { 400.0f, 3.0f } });
        const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget());
        ASSERT_FALSE (r.bands.empty());
        for (const auto& b : r.bands)
            EXPECT_TRUE (b.freq >= 30.0f && b.freq <= 18000.0f) << b.freq;
        EXPECT_TRUE (std::any_of (r.bands.begin(), r.bands.end(), [] (const Band& b) { return std::abs (b.freq / 400.0f - 1.0f) < 0.03f; }));
    }

    // The first two and last two points are never chosen, even with the largest deviation.
    {
        std::vector<float> freqs, db (12, 0.0f);
        for (int i = 0; i < 12; ++i)
            freqs.push_back (1000.0f * (float) i); // 0 .. 11 kHz
        db[1] = -20.0f;
        db[10] = 20.0f;
        db[11] = 30.0f;
        db[5] = 2.0f;
        const auto r = recommend (freqs, db, {}, {}, flatTarget (7, 1.0f, 12.0f));
        ASSERT_FALSE (r.bands.empty());
        for (const auto& b : r.bands)
            EXPECT_TRUE (b.freq >= 2000.0f && b.freq <= 9000.0f) << b.freq;
    }
}

TEST (EQRecommendation, PlateauGivesOneBandNotSeveral)
{
    // A peak with a flat top 20 Hz (0.14 octave) wide: every point of it is a local
    // maximum of |dev|, and seven bands on it would add up to -35 dB.
    auto m = makeMeasured ({});
    for (size_t i = 0; i < m.db.size(); ++i)
        if (m.freqs[i] >= 200.0f && m.freqs[i] <= 220.0f)
            m.db[i] = 5.0f;
    m.db[2000] = 3.0f; // and one other feature near 5.86 kHz

    const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 6.0f));
    // One cut on the plateau, near its middle, bringing it to within 1 dB.
    const auto onPlateau = [] (const std::vector<Band>& bands, float hiHz)
    {
        return std::count_if (bands.begin(), bands.end(), [hiHz] (const Band& b)
                              { return b.gainDb < -1.0f && b.freq >= 200.0f / 1.06f && b.freq <= hiHz * 1.06f; });
    };
    EXPECT_EQ (onPlateau (r.bands, 220.0f), 1) << r.bands.size();
    EXPECT_EQ (r.levelOffsetDb, 0.0f);
    EXPECT_LE (std::abs (r.predictedDb[(size_t) std::lround (210.0 / (m.freqs[1] - m.freqs[0]))]), 1.0f);
    expectNoTwoWithinSixthOctave (r.bands);

    // A wider plateau (0.38 octave) gets one band as wide as the plateau, not a band
    // every 1/6 octave whose bells would add up.
    for (size_t i = 0; i < m.db.size(); ++i)
        if (m.freqs[i] >= 200.0f && m.freqs[i] <= 260.0f)
            m.db[i] = 5.0f;
    const auto wide = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 6.0f));
    EXPECT_EQ (onPlateau (wide.bands, 260.0f), 1);
    expectNoTwoWithinSixthOctave (wide.bands);
}

TEST (EQRecommendation, NoTwoBandsWithinASixthOfAnOctave)
{
    // Features 1/10 octave apart and a ripple: only the strongest of each cluster is kept.
    auto m = makeMeasured ({ { 300.0f, -6.0f }, { 321.5f, 5.0f }, { 2000.0f, 4.0f }, { 2100.0f, -3.5f } });
    for (size_t i = 1; i < m.db.size(); ++i)
        m.db[i] += 1.5f * std::sin ((float) i * 0.7f);
    const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget (31, 1.0f, 6.0f));
    ASSERT_GE (r.bands.size(), 2u);
    expectNoTwoWithinSixthOctave (r.bands);
}

TEST (EQRecommendation, GainClampQAndNote)
{
    struct Case { float gain; const char* note; };
    const Case cases[] = {
        { 1.0f, "Minor" },  { 3.0f, "Minor" },    { -3.0f, "Minor" },
        { 3.01f, "Moderate" }, { -6.0f, "Moderate" }, { 6.0f, "Moderate" },
        { 6.01f, "Major correction" }, { -9.0f, "Major correction" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteForGain (c.gain), juce::String (c.note)) << c.gain;

    // Q of a bell by its half-gain bandwidth: the usual octave-to-Q table, limited to
    // 0.5 .. 10.
    struct Width { double oct; float q; };
    const Width widths[] = { { 1.0 / 3.0, 4.318f }, { 2.0 / 3.0, 2.145f }, { 1.0, 1.414f }, { 2.0, 0.667f },
                             { 4.0, 0.5f }, { 0.05, 10.0f }, { 0.0, 10.0f } };
    for (const auto& w : widths)
        EXPECT_NEAR (qForWidth (w.oct), w.q, 0.002f) << w.oct;

    // A +9 dB peak: -6 dB Moderate with Max 6, about -9 dB Major with Max 12.
    const auto m = makeMeasured ({ { 700.0f, 9.0f } });
    const double c = 0.0; // the level match: the median, 0 on a flat response
    const auto r6 = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 6.0f));
    // (Cuts beside it may take what one cut of Max leaves.)
    const auto at700 = [] (const std::vector<Band>& bands)
    {
        return std::find_if (bands.begin(), bands.end(), [] (const Band& b) { return std::abs (std::log2 (b.freq / 700.0f)) < 1.0f / 12.0f; });
    };
    ASSERT_NE (at700 (r6.bands), r6.bands.end());
    EXPECT_NEAR (at700 (r6.bands)->gainDb, -6.0f, 1.0e-3f);
    EXPECT_EQ (at700 (r6.bands)->note, juce::String ("Moderate"));
    for (const auto& b : r6.bands)
        EXPECT_GE (b.gainDb, -6.0f);

    const auto r12 = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 1.0f, 12.0f));
    ASSERT_EQ (r12.bands.size(), 1u);
    // One bell fitted over the whole feature, not matched at its top alone.
    EXPECT_NEAR (r12.bands[0].gainDb, -9.0f + c, 1.0f);
    EXPECT_NEAR (r12.bands[0].q, gaussianQ (9.0, c), 0.3f * r12.bands[0].q);
    EXPECT_EQ (r12.bands[0].note, juce::String ("Major correction"));

    // Below Min nothing is proposed.
    const auto small = recommend (m.freqs, m.db, {}, {}, flatTarget (7, 10.0f, 12.0f));
    EXPECT_TRUE (small.bands.empty());
}

TEST (EQRecommendation, PredictedIsMeasuredPlusEveryBandsBell)
{
    const auto m = makeMeasured ({ { 100.0f, 8.0f }, { 110.0f, 2.0f }, { 3000.0f, -4.0f } });
    const auto r = recommend (m.freqs, m.db, {}, {}, flatTarget());
    ASSERT_EQ (r.predictedDb.size(), m.db.size());
    ASSERT_FALSE (r.bands.empty());

    const double bin = 48000.0 / 16384.0;
    for (size_t i = 0; i < m.db.size(); ++i)
    {
        double expected = m.db[i];
        if (i > 0)
            for (const auto& b : r.bands)
            {
                // The analog peaking section, written out here as the textbook formula.
                const double a = std::pow (10.0, b.gainDb / 40.0), x = (double) i * bin / b.freq;
                const double base = (1 - x * x) * (1 - x * x);
                expected += 10.0 * std::log10 ((base + std::pow (a * x / b.q, 2)) / (base + std::pow (x / (a * b.q), 2)));
            }
        ASSERT_NEAR (r.predictedDb[i], expected, 2e-3) << "point " << i;
    }

    // A bell, not a one-point spike: a sixth of an octave from the 100 Hz band the
    // prediction still differs from the measurement by more than a decibel.
    const auto& b = r.bands.front();
    const size_t k = (size_t) std::lround (b.freq * std::pow (2.0f, 1.0f / 6.0f) / bin);
    EXPECT_LT (r.predictedDb[k] - m.db[k], -1.0f);
}

TEST (EQRecommendation, TargetChoices)
{
    const double bin = 100.0;
    const std::vector<float> tf { 100.0f, 1000.0f }, td { 6.0f, -3.0f };

    const auto flatT = targetAtPoints (50, bin, flat, tf, td);
    for (float v : flatT)
        EXPECT_EQ (v, 0.0f);

    // Harman In-Car, no choice, or "Current Target" without a usable curve: the in-car target.
    for (int choice : { (int) harmanInCar, (int) none, (int) currentTarget })
    {
        const auto t = targetAtPoints (100, bin, choice, {}, {});
        EXPECT_EQ (t[0], 0.0f);
        EXPECT_EQ (t[20], 0.0f);
        EXPECT_NEAR (t[80], -6.0f, 1e-5f);
        EXPECT_EQ (targetAtPoints (100, bin, choice, tf, { 1.0f }), t) << "sizes differ";
    }

    // The applied curve, linearly interpolated and held beyond its ends.
    const auto cur = targetAtPoints (20, bin, currentTarget, tf, td);
    EXPECT_EQ (cur[0], 6.0f);
    EXPECT_EQ (cur[1], 6.0f);
    EXPECT_NEAR (cur[4], 6.0f - 9.0f * 3.0f / 9.0f, 1e-5f);
    EXPECT_EQ (cur[15], -3.0f);

    // Bin width from the frequencies, 48000/16384 when they do not give one.
    EXPECT_EQ (binWidth ({ 0.0f, 5.0f, 10.0f }), 5.0);
    EXPECT_EQ (binWidth ({ 7.0f }), 48000.0 / 16384.0);
    EXPECT_EQ (binWidth ({ 5.0f, 5.0f }), 48000.0 / 16384.0);
    EXPECT_EQ (binWidth ({ 5.0f, NAN }), 48000.0 / 16384.0);
}

TEST (EQRecommendation, TooLittleData)
{
    const auto none = recommend ({}, {}, {}, {}, Settings {});
    EXPECT_TRUE (none.bands.empty());
    EXPECT_TRUE (none.predictedDb.empty());

    const std::vector<float> f { 0.0f, 50.0f, 100.0f, 150.0f }, db { 0.0f, -10.0f, -20.0f, -10.0f };
    const auto r = recommend (f, db, {}, {}, flatTarget());
    EXPECT_TRUE (r.bands.empty());
    EXPECT_EQ (r.predictedDb, db);
}

TEST (EQRecommendation, CsvText)
{
    EXPECT_EQ (toCsv ({}), juce::String ("Freq(Hz),Gain(dB),Q,Note\n"));

    std::vector<Band> bands { { 99.9f, -3.456f, 1.5f, "Moderate" }, { 1500.0f, 2.0f, 1.0f, "Minor" },
                              { 12000.7f, 7.0f, 2.0f, "Major correction" } };
    EXPECT_EQ (toCsv (bands), juce::String ("Freq(Hz),Gain(dB),Q,Note\n"
                                            "99,-3.46,1.50,Moderate\n"
                                            "1500,2.00,1.00,Minor\n"
                                            "12000,7.00,2.00,Major correction\n"));
}
