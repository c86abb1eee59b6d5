#include "engine/tuning/PassBand.h"
#include "tests/engine/CarDriverCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The pass band read off the closed-form responses of the table of car drivers: each
// corner within a sixth of an octave of the driver's own or not read at all, no edge at an
// end the driver has no filter at, the band's edges holding nothing outside the driver's
// pass band (no advice boosts there), and the level that of the driver's pass band (0 dB),
// not pulled down by a noise floor, cabin modes or a reflection's comb.
namespace
{
    bool within (double read, double corner, double oct) { return read > 0.0 && std::abs (std::log2 (read / corner)) <= oct; }
}

namespace
{
    // Every row of one kind; outsideAllowed: how many rows' edges may still hold some of
    // what lies outside the driver's pass band (printed).
    void checkRows (bool reflections, int outsideAllowed)
    {
        int rows = 0, unread = 0, outside = 0;
        for (const auto& c : cardrivers::carDriverCases())
        {
            if ((c.condition == cardrivers::Condition::reflection) != reflections)
                continue;
            ++rows;
            const auto response = c.measured();
            const auto band = PassBand::read (response, cardrivers::binHz);
            ASSERT_TRUE (band.valid) << c.name();
            const std::string got = " read HP " + std::to_string (band.low.hz) + " LP " + std::to_string (band.high.hz)
                                    + " bounds " + std::to_string (band.low.boundHz()) + " / " + std::to_string (band.high.boundHz())
                                    + " level " + std::to_string (band.levelDb)
                                    + " fit " + std::to_string (band.low.fitRmsDb) + " / " + std::to_string (band.high.fitRmsDb);
            for (const auto& [corner, edge] : { std::pair { c.driver.hpHz, band.low }, std::pair { c.driver.lpHz, band.high } })
            {
                if (corner > 0.0)
                {
                    if (edge.exists())
                        EXPECT_TRUE (within (edge.hz, corner, 1.0 / 6.0)) << c.name() << got;
                    else
                    {
                        ++unread;
                        // Not read: stated so, with where the band ends.
                        EXPECT_TRUE (edge.unread && edge.dropHz > 0.0) << c.name() << got;
                    }
                }
                else
                    EXPECT_FALSE (edge.exists() || edge.unread) << c.name() << got;
            }
            // Nothing outside the driver's pass band (beyond a corner by more than a third
            // of an octave) lies inside the band's edges, where a deficit may be boosted.
            if ((c.driver.hpHz > 0.0 && PassBand::insideEdges (band, c.driver.hpHz / std::exp2 (1.0 / 3.0)))
                || (c.driver.lpHz > 0.0 && PassBand::insideEdges (band, c.driver.lpHz * std::exp2 (1.0 / 3.0))))
            {
                ++outside;
                std::printf ("  edges beyond the driver's band: %s%s\n", c.name().c_str(), got.c_str());
            }

            // The level of the pass band within a dB and a half: the median of the driver's
            // closed-form response between its corners, on a log scale.
            std::vector<double> inBand;
            for (double f = std::max (20.0, c.driver.hpHz); f <= (c.driver.lpHz > 0.0 ? c.driver.lpHz : 20000.0); f *= std::exp2 (1.0 / 48.0))
                inBand.push_back (c.exactDb (f));
            std::nth_element (inBand.begin(), inBand.begin() + (std::ptrdiff_t) (inBand.size() / 2), inBand.end());
            const float level = (float) inBand[inBand.size() / 2];
            // Cabin modes of +-3 dB move the median of so short a band as a subwoofer's.
            const float tolerance = c.condition == cardrivers::Condition::cabinModes ? 3.0f : 1.5f;
            EXPECT_NEAR (band.levelDb, level, tolerance) << c.name() << got;
        }
        std::printf ("%d rows, %d corners not read\n", rows, unread);
        EXPECT_LE (outside, outsideAllowed) << "rows whose band's edges hold some of what lies outside the driver's band";
    }
}

TEST (PassBand, EdgesAndLevelOfEveryDriverInTheTable)
{
    checkRows (false, 0);
}

// Under one reflection (0.5 - 2 ms, 1 dB under the direct sound). A comb's first null just
// inside a steep high-pass took the curve under the drop line before the filter did, and
// the lobe beyond it climbed back: no drop qualified, the end was left open and the level
// read over the whole skirt (5 - 9 dB low), or the drop was taken at the null and the level
// read without the stretch beyond it (2 - 3 dB high). A first-order slope under the lobe the
// comb lifts the bass by reached the drop line an octave beyond its corner, and the band's
// edge let the advisers boost there. A gentle corner bent by the comb is not read rather
// than read an octave outward. Six rows' edges still reach past the driver's band (a
// first-order slope, or a second-order one at 2 ms, bent by the comb: its drop half an
// octave to an octave beyond the corner, no lobe to end it at, or less than half an octave
// of curve beyond it), though no adviser boosts there; a row more is a regression.
TEST (PassBand, EdgesAndLevelUnderAReflection)
{
    checkRows (true, 6);
}


// A peak standing on a level response, narrower than an octave: no edge, and the level
// that of the response, not of the peak (a peak higher than the core's 12 dB
// would otherwise be taken for the band, and everything else for a deficit too deep to fill).
TEST (PassBand, APeakStandingOnALevelResponseDoesNotSetTheLevel)
{
    for (const float peakDb : { 6.0f, 16.0f, 24.0f })
    {
        // Flat at 0 dB with a third-octave peak at 4 kHz, 8193 bins to 24 kHz.
        std::vector<float> response (cardrivers::points, 0.0f);
        for (size_t i = 0; i < response.size(); ++i)
        {
            const double f = (double) i * cardrivers::binHz;
            if (f >= 4000.0 / std::exp2 (1.0 / 6.0) && f <= 4000.0 * std::exp2 (1.0 / 6.0))
                response[i] = peakDb;
        }
        const auto band = PassBand::read (response, cardrivers::binHz);
        ASSERT_TRUE (band.valid);
        EXPECT_FALSE (band.low.exists() || band.low.unread || band.high.exists() || band.high.unread) << peakDb;
        EXPECT_NEAR (band.levelDb, 0.0f, 0.5f) << peakDb;
        EXPECT_TRUE (PassBand::mayBoost (band, response, cardrivers::binHz, 100.0)) << peakDb;
    }
}

// What is no edge: a level response, a bass shelf 9 dB down (a lack inside the band, which
// rises no more steeply than 3 dB an octave) and a +9 dB peak on a level floor (its skirts
// fall steeply, but not away from the band). A response that cannot be read lets nothing
// be boosted.
TEST (PassBand, ShelvesAndPeaksAreNoEdges)
{
    struct Case { const char* name; double (*db) (double); };
    const Case cases[] = {
        { "flat", [] (double) { return 0.0; } },
        { "bass shelf -9 dB", [] (double f) { return -9.0 / (1.0 + std::pow (f / 120.0, 2.0)); } },
        { "steep bass shelf -9 dB", [] (double f) { const double x = std::pow (f / 100.0, 4.0);
                                                    return 10.0 * std::log10 ((0.1259 + x * x) / (1.0 + x * x)); } },
        { "peak +9 dB at 700 Hz", [] (double f) { return 9.0 * std::exp (-std::pow (std::log2 (f / 700.0) / 0.25, 2.0)); } },
    };
    for (const auto& c : cases)
    {
        std::vector<float> response (cardrivers::points);
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = (float) c.db (std::max ((double) i, 0.5) * cardrivers::binHz);
        const auto band = PassBand::read (response, cardrivers::binHz);
        ASSERT_TRUE (band.valid) << c.name;
        EXPECT_FALSE (band.low.exists() || band.low.unread || band.high.exists() || band.high.unread)
            << c.name << ": " << band.low.boundHz() << " / " << band.high.boundHz();
        EXPECT_TRUE (PassBand::mayBoost (band, response, cardrivers::binHz, 60.0)) << c.name;
    }

    for (const auto& bad : { std::vector<float> (8, 0.0f), std::vector<float> (cardrivers::points, std::nanf ("")) })
    {
        const auto band = PassBand::read (bad, cardrivers::binHz);
        EXPECT_FALSE (band.valid);
        EXPECT_FALSE (PassBand::mayBoost (band, bad, cardrivers::binHz, 1000.0));
    }
    EXPECT_FALSE (PassBand::read (std::vector<float> (cardrivers::points, 0.0f), 0.0).valid);
}

// A sweep's own roll-off at the ends of the curve (steep, below 25 Hz and above 19 kHz) is
// no filter's edge hidden in the band: a -9 dB bass shelf over it is still a deficit inside
// the band, and the band still reaches the top. (Taken for a hidden edge, it ended the band
// at 80 Hz; taken for a gentle slope, at 34 Hz and 16 kHz.)
TEST (PassBand, ASweepsOwnRollOffIsNoEdge)
{
    std::vector<float> response (cardrivers::points);
    for (size_t i = 0; i < response.size(); ++i)
    {
        const double f = std::max ((double) i, 0.5) * cardrivers::binHz;
        response[i] = (float) (-9.0 / (1.0 + std::pow (f / 120.0, 2.0)) + cardrivers::butterworthDb (25.0 / f, 8)
                               + cardrivers::butterworthDb (f / 21000.0, 8));
    }
    const auto band = PassBand::read (response, cardrivers::binHz);
    ASSERT_TRUE (band.valid);
    const std::string got = std::to_string (band.low.boundHz()) + " / " + std::to_string (band.high.boundHz());
    EXPECT_LT (band.low.boundHz(), 30.0) << got;
    EXPECT_TRUE (band.high.boundHz() <= 0.0 || band.high.boundHz() > 18000.0) << got;
    for (const double hz : { 40.0, 60.0, 12000.0 })
        EXPECT_TRUE (PassBand::mayBoost (band, response, cardrivers::binHz, hz)) << hz << " Hz: " << got;
}

// A full-range driver behind a first-order 60 Hz high-pass whose curve lies a little under
// it around the corner (a -1 to -2 dB dip there, as a live curve's noise puts it): an
// octave below the drop the curve lies only about 5.5 dB under the level, no drop
// qualifies as an edge, yet the curve keeps falling at the filter's slope to the end of
// the range. The end is stated as not read and bounds the band; nothing below the corner
// may be boosted, the band itself still may. (Left open, 25 Hz was boosted: a boost
// 1.3 octaves below the corner, where the filter has the driver 8 dB down.)
TEST (PassBand, AFirstOrderSlopeToTheEndOfTheRangeEndsTheBand)
{
    const auto bellDb = [] (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), x = f / f0, base = (1.0 - x * x) * (1.0 - x * x);
        return 10.0 * std::log10 ((base + std::pow (a * x / q, 2.0)) / (base + std::pow (x / (a * q), 2.0)));
    };
    struct Case { double dipHz, dipDb; };
    const Case cases[] = { { 60.0, -1.0 }, { 70.0, -1.5 }, { 80.0, -1.0 }, { 60.0, -2.0 }, { 80.0, -2.0 } };
    for (const auto& c : cases)
    {
        std::vector<float> response (cardrivers::points);
        for (size_t i = 0; i < response.size(); ++i)
        {
            const double f = std::max ((double) i, 0.5) * cardrivers::binHz;
            response[i] = (float) (cardrivers::butterworthDb (60.0 / f, 1) + bellDb (f, c.dipHz, c.dipDb, 1.4));
        }
        const auto band = PassBand::read (response, cardrivers::binHz);
        const std::string got = "dip " + std::to_string (c.dipDb) + " dB at " + std::to_string (c.dipHz) + " Hz: bound "
                                + std::to_string (band.low.boundHz()) + " / " + std::to_string (band.high.boundHz());
        ASSERT_TRUE (band.valid) << got;
        EXPECT_TRUE (band.low.exists() || band.low.unread) << got;
        EXPECT_FALSE (band.high.exists() || band.high.unread) << got;
        for (const double hz : { 25.0, 31.5, 40.0 })
            EXPECT_FALSE (PassBand::mayBoost (band, response, cardrivers::binHz, hz)) << hz << " Hz, " << got;
        for (const double hz : { 200.0, 1000.0 })
            EXPECT_TRUE (PassBand::mayBoost (band, response, cardrivers::binHz, hz)) << hz << " Hz, " << got;
    }
}
