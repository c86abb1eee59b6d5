/*
 * Checks the analog response functions behind the chart against tabulated levels, closed-form
 * values and, in the last test, the engine's digital filters. loadAnalogLevels reads one text file
 * into three lists, and each table test first asserts the exact length of its list, so a lost file
 * or row fails instead of quietly shrinking the test. The response functions return dB, so
 * responses in cascade are added. They take the frequency first and the corner second.
 */
#include "engine/filters/ChannelFilterSetting.h"
#include "engine/filters/CrossoverDesign.h"
#include "engine/filters/CrossoverResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Rows of tests/data/analog_filter_levels.txt, made with scipy
    // (tests/data/make_analog_filter_levels.py).
    struct FilterRow { int family, slope; bool highPass; float cornerHz, freqHz; double levelDb; };
    // band.freqHz is the centre of the peak; the outer freqHz is where the level is read.
    struct PeakingRow { PeakingBand band; float freqHz; double levelDb; };
    struct BesselQRow { int order, section; double q; };

    struct AnalogLevels
    {
        std::vector<FilterRow> filters;
        std::vector<PeakingRow> peaking;
        std::vector<BesselQRow> besselQ;
    };

    // The first word of a line selects its list and the fields to read. Lines of another kind,
    // blank ones included, are skipped, and a file that cannot be opened yields three empty lists.
    AnalogLevels loadAnalogLevels()
    {
        AnalogLevels out;
        std::ifstream in (std::string (TOLM_TEST_DATA_DIR) + "/analog_filter_levels.txt");
        std::string line;
        while (std::getline (in, line))
        {
            std::istringstream fields (line);
            std::string kind;
            fields >> kind;
            if (kind == "filter")
            {
                FilterRow r {};
                int hp = 0;
                fields >> r.family >> r.slope >> hp >> r.cornerHz >> r.freqHz >> r.levelDb;
                r.highPass = hp != 0;
                // Once one extraction fails, those after it fail too, so this single check covers
                // all six fields; a short or malformed row is dropped.
                if (fields)
                    out.filters.push_back (r);
            }
            else if (kind == "peaking")
            {
                PeakingRow r {};
                fields >> r.band.freqHz >> r.band.gainDb >> r.band.q >> r.freqHz >> r.levelDb;
                if (fields)
                    out.peaking.push_back (r);
            }
            else if (kind == "besselq")
            {
                BesselQRow r {};
                fields >> r.order >> r.section >> r.q;
                if (fields)
                    out.besselQ.push_back (r);
            }
        }
        return out;
    }

    // Single-precision arithmetic: a few 1e-4 dB near the corner, relative error far out.
    double tolerance (double levelDb) { return 2e-4 + 2e-5 * std::abs (levelDb); }
}

TEST (CrossoverResponse, CascadesMatchScipyAnalogPrototypes)
{
    const auto levels = loadAnalogLevels();
    // Exactly 546 rows: the loader drops bad rows silently, and this is where that shows.
    ASSERT_EQ (levels.filters.size(), 3u * 8u * 2u * 11u + 18u);

    for (const auto& r : levels.filters)
    {
        const float got = r.highPass ? highPassResponseDb (r.freqHz, r.cornerHz, r.slope, r.family)
                                     : lowPassResponseDb (r.freqHz, r.cornerHz, r.slope, r.family);
        EXPECT_NEAR (got, r.levelDb, tolerance (r.levelDb))
            << "family " << r.family << " slope " << r.slope << (r.highPass ? " HP " : " LP ")
            << r.cornerHz << " Hz at " << r.freqHz << " Hz";
    }
}

TEST (CrossoverResponse, PeakingMatchesScipyAnalogSection)
{
    const auto levels = loadAnalogLevels();
    ASSERT_EQ (levels.peaking.size(), 5u * 4u * 10u);

    for (const auto& r : levels.peaking)
        EXPECT_NEAR (peakingResponseDb (r.freqHz, r.band), r.levelDb, tolerance (r.levelDb))
            << r.band.gainDb << " dB Q " << r.band.q << " at " << r.freqHz << " Hz";
}

TEST (CrossoverResponse, BesselSectionQsAreThoseOfScipysBesselPoles)
{
    const auto levels = loadAnalogLevels();
    // Orders 2 to 8 have 1 + 1 + 2 + 2 + 3 + 3 + 4 = 16 second-order sections.
    ASSERT_EQ (levels.besselQ.size(), 16u);

    // The table counts sections from 1, crossoverSectionQ from 0. The 6e-4 leaves room for a Q
    // rounded to three decimals, which can be off by 5e-4.
    for (const auto& r : levels.besselQ)
        EXPECT_NEAR (crossoverSectionQ (CrossoverDesign::bessel, r.order, r.section - 1), r.q, 6e-4)
            << "order " << r.order << " section " << r.section;
}

TEST (CrossoverResponse, ReferenceLevels)
{
    struct Case { const char* what; float got; double expected; double tol; };
    // A second-order section at its corner has gain Q, so a Q of 0.7071 gives -3.0103 dB, two give
    // -6.0206 and four -12.0412; the Bessel pair gives 0.5219 x 0.8055 = 0.4204, or -7.53 dB. An
    // octave below its corner the fourth-order Butterworth high-pass is at -10 log10(1 + 2^8) =
    // -24.1 dB. The peaking curve is symmetric on a log frequency axis, hence 1.88 dB an octave to
    // either side.
    const Case cases[] = {
        { "Butterworth 24 HP at fc",          highPassResponseDb (1000.0f, 1000.0f, 24, 1), -3.0103, 0.005 },
        { "Butterworth 24 HP octave below",   highPassResponseDb (500.0f, 1000.0f, 24, 1), -24.1, 0.05 },
        { "Linkwitz-Riley 24 HP at fc",       highPassResponseDb (1000.0f, 1000.0f, 24, 0), -6.0206, 0.005 },
        { "Linkwitz-Riley 24 LP at fc",       lowPassResponseDb (1000.0f, 1000.0f, 24, 0), -6.0206, 0.005 },
        { "Linkwitz-Riley 12 LP at fc",       lowPassResponseDb (80.0f, 80.0f, 12, 0), -3.0103, 0.005 },
        { "Linkwitz-Riley 48 LP at fc",       lowPassResponseDb (80.0f, 80.0f, 48, 0), -12.0412, 0.005 },
        { "Bessel 24 LP at fc",               lowPassResponseDb (2500.0f, 2500.0f, 24, 2), 20.0 * std::log10 (0.5219 * 0.8055), 0.005 },
        { "Bessel 24 at fc is -7.53",         highPassResponseDb (2500.0f, 2500.0f, 24, 2), -7.53, 0.005 },
        { "6 dB/oct LP at fc",                lowPassResponseDb (300.0f, 300.0f, 6, 1), -3.0103, 0.005 },
        { "+6 dB Q 1 at centre",              peakingResponseDb (100.0f, { 100.0f, 6.0f, 1.0f }), 6.0, 1e-4 },
        { "+6 dB Q 1 octave above",           peakingResponseDb (200.0f, { 100.0f, 6.0f, 1.0f }), 1.88, 0.005 },
        { "+6 dB Q 1 octave below",           peakingResponseDb (50.0f, { 100.0f, 6.0f, 1.0f }), 1.88, 0.005 },
        { "0 dB band is flat",                peakingResponseDb (137.0f, { 100.0f, 0.0f, 3.0f }), 0.0, 1e-6 },
        { "peaking at 0 Hz",                  peakingResponseDb (0.0f, { 100.0f, 9.0f, 2.0f }), 0.0, 1e-6 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.got, c.expected, c.tol) << c.what;

    // Well below the corner the Butterworth 24 falls 24 dB per octave.
    const float step = highPassResponseDb (50.0f, 1000.0f, 24, 1) - highPassResponseDb (100.0f, 1000.0f, 24, 1);
    // Fourth order: 4 x 20 log10(2) = 24.08 dB per octave, negative because the level at the
    // higher frequency is subtracted.
    EXPECT_NEAR (step, -24.08, 0.02);
}

// The order is slope / 6 without its fraction: 20 gives order 3, like 18, and 47 gives order 7,
// like 42. Both calls then compute the same cascade, so the comparisons are exact. Family 7 runs
// along to cover the fallback to Bessel.
TEST (CrossoverResponse, SlopesOffTheSixDbStepUseTheTruncatedOrder)
{
    for (int family : { 0, 1, 2, 7 })
        for (float f : { 100.0f, 700.0f, 1000.0f, 3000.0f })
        {
            EXPECT_EQ (highPassResponseDb (f, 1000.0f, 20, family), highPassResponseDb (f, 1000.0f, 18, family));
            EXPECT_EQ (lowPassResponseDb (f, 1000.0f, 47, family), lowPassResponseDb (f, 1000.0f, 42, family));
            // Below 12 dB/oct (0 and negative included) a single first-order section.
            EXPECT_EQ (lowPassResponseDb (f, 1000.0f, 0, family), lowPass1Db (f, 1000.0f));
            EXPECT_EQ (highPassResponseDb (f, 1000.0f, -12, family), highPass1Db (f, 1000.0f));
            // Steeper than 48 is built as 48, like the engine's filters.
            EXPECT_EQ (lowPassResponseDb (f, 1000.0f, 96, family), lowPassResponseDb (f, 1000.0f, 48, family));
        }

    // A family code other than 0 and 1 is Bessel.
    EXPECT_EQ (lowPassResponseDb (1500.0f, 1000.0f, 36, 9), lowPassResponseDb (1500.0f, 1000.0f, 36, 2));
}

TEST (CrossoverResponse, CornerNotAboveZeroIsNoFilter)
{
    // NaN compares false with everything, so a plain fc <= 0 check would let it through; it must
    // count as no filter just as zero and negative corners do.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float fc : { 0.0f, -100.0f, nan })
        for (float f : { 1.0f, 1000.0f, 20000.0f })
        {
            EXPECT_EQ (lowPassResponseDb (f, fc, 24, 0), 0.0f);
            EXPECT_EQ (highPassResponseDb (f, fc, 48, 1), 0.0f);
            EXPECT_EQ (lowPass2Db (f, fc, 0.7f), 0.0f);
            EXPECT_EQ (highPass1Db (f, fc), 0.0f);
            EXPECT_EQ (peakingResponseDb (f, { fc, 6.0f, 1.0f }), 0.0f);
        }

    // A Q of 0 or NaN is designed as the engine's smallest Q, never a NaN.
    for (float q : { 0.0f, -1.0f, nan })
        EXPECT_TRUE (std::isfinite (peakingResponseDb (1200.0f, { 1000.0f, 6.0f, q })));
}

TEST (CrossoverResponse, ChartAgreesWithTheEngineFiltersWellBelowNyquist)
{
    // The designer draws the analog prototype; the engine runs its bilinear version,
    // matched at the corner. Where the chart is above -30 dB they agree to 0.5 dB from
    // 20 Hz to 10 kHz as long as the corners stay well below Nyquist: at 48 kHz, low-pass
    // corners up to about 1.2 kHz and high-pass corners up to about 3 kHz. (Above that the
    // digital low-pass falls faster than the chart: a 24 dB/oct low-pass at 2.5 kHz is
    // 1.4 dB lower at the chart's -30 dB point.)
    const double fs = 48000.0;
    // hp and lp are corners in Hz; 0 leaves that side out, since the chart functions and the empty
    // design then both give 0 dB.
    struct Case { int family, slope; float hp, lp; };
    const Case cases[] = {
        { 0, 24, 80.0f, 1000.0f }, { 1, 18, 300.0f, 1000.0f }, { 2, 48, 50.0f, 400.0f },
        { 1, 6, 2000.0f, 0.0f },   { 2, 30, 0.0f, 1000.0f },   { 0, 12, 700.0f, 700.0f },
        { 1, 24, 2500.0f, 0.0f },  { 0, 48, 3000.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto hp = designCrossover (c.family, c.slope, c.hp, fs, true);
        const auto lp = designCrossover (c.family, c.slope, c.lp, fs, false);
        // Steps of 5 percent give about 128 points over the 500:1 range.
        for (float f = 20.0f; f <= 10000.0f; f *= 1.05f)
        {
            const float chart = highPassResponseDb (f, c.hp, c.slope, c.family) + lowPassResponseDb (f, c.lp, c.slope, c.family);
            // Skips the point rather than ending the sweep: a high-pass starts below -30 dB at 20
            // Hz and rises into the compared range later.
            if (chart < -30.0f)
                continue;
            const double engine = crossoverMagnitudeDb (hp, f, fs) + crossoverMagnitudeDb (lp, f, fs);
            EXPECT_NEAR (chart, engine, 0.5) << "family " << c.family << " slope " << c.slope << " at " << f << " Hz";
        }
    }
}
