#include "engine/analysis/DistortionSummary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // A result with points 1/12 octave apart from fromHz to toHz; THD and rub & buzz of
    // point i are i and i / 10.
    SweepDistortion resultWithPoints (double fromHz, double toHz, float strongFromHz = 0.0f)
    {
        SweepDistortion r;
        r.valid = true;
        int i = 0;
        for (double f = fromHz; f <= toHz * 1.0001; f *= std::exp2 (1.0 / 12.0), ++i)
        {
            r.freqs.push_back ((float) f);
            r.thdPct.push_back ((float) i);
            r.rubBuzzPct.push_back ((float) i / 10.0f);
        }
        r.strongFromHz = strongFromHz;
        return r;
    }
}

TEST (DistortionSummary, OctaveTablePicksTheNearestPointWithinAQuarter)
{
    // Points from 24 Hz to 4 kHz (the analysis of a 20 Hz .. 20 kHz sweep), representative
    // band from 100 Hz: 31.5 and 63 Hz are below it.
    const auto r = resultWithPoints (24.0, 4000.0, 100.0f);
    const auto table = distortionOctaveTable (r);

    const float centres[] = { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f };
    for (std::size_t c = 0; c < 8; ++c)
    {
        const auto& cell = table[c];
        EXPECT_EQ (cell.centreHz, centres[c]);
        if (centres[c] < 100.0f)
        {
            EXPECT_FALSE (cell.hasValue) << centres[c];
            continue;
        }
        ASSERT_TRUE (cell.hasValue) << centres[c];
        // The nearest point by brute force.
        int nearest = 0;
        for (std::size_t i = 1; i < r.freqs.size(); ++i)
            if (std::abs (r.freqs[i] - centres[c]) < std::abs (r.freqs[(std::size_t) nearest] - centres[c]))
                nearest = (int) i;
        EXPECT_EQ (cell.pointIndex, nearest) << centres[c];
        EXPECT_EQ (cell.thdPct, (float) nearest);
        EXPECT_EQ (cell.rubBuzzPct, (float) nearest / 10.0f);
    }

    // Without a representative band the low columns have values too.
    EXPECT_TRUE (distortionOctaveTable (resultWithPoints (24.0, 4000.0))[0].hasValue);

    // The harmonics separated only from 36 Hz (a 1 s sweep), the first point at 37.9 Hz
    // and no representative band: the 31.5 Hz column would show the 37.9 Hz point, which
    // stands for a frequency that was not measured.
    auto shortSweep = resultWithPoints (37.9, 4000.0);
    shortSweep.cleanFromHz = 36.0f;
    const auto shortTable = distortionOctaveTable (shortSweep);
    EXPECT_FALSE (shortTable[0].hasValue);
    EXPECT_TRUE (shortTable[1].hasValue);

    // Points only from 600 Hz to 1.2 kHz: 500 Hz is 20 % away from 600 Hz (a value),
    // 2 kHz 40 % away from 1.2 kHz (none), 250 Hz far away (none).
    const auto narrow = distortionOctaveTable (resultWithPoints (600.0, 1200.0));
    EXPECT_FALSE (narrow[3].hasValue);
    EXPECT_TRUE (narrow[4].hasValue);
    EXPECT_EQ (narrow[4].pointIndex, 0);
    EXPECT_TRUE (narrow[5].hasValue);
    EXPECT_FALSE (narrow[6].hasValue);

    // Exactly 25 % away is too far.
    SweepDistortion edge;
    edge.freqs = { 1250.0f };
    edge.thdPct = { 1.0f };
    edge.rubBuzzPct = { 0.1f };
    EXPECT_FALSE (distortionOctaveTable (edge)[5].hasValue);

    // Equal distances: the first point.
    SweepDistortion tie;
    tie.freqs = { 900.0f, 1100.0f };
    tie.thdPct = { 1.0f, 2.0f };
    tie.rubBuzzPct = { 0.1f, 0.2f };
    EXPECT_EQ (distortionOctaveTable (tie)[5].pointIndex, 0);

    // No points, or curves that do not match the frequencies: no values.
    for (const auto& cell : distortionOctaveTable (SweepDistortion {}))
        EXPECT_FALSE (cell.hasValue);
    auto broken = resultWithPoints (24.0, 4000.0);
    broken.rubBuzzPct.pop_back();
    for (const auto& cell : distortionOctaveTable (broken))
        EXPECT_FALSE (cell.hasValue);
}

TEST (DistortionSummary, HighOrderHint)
{
    struct Case { float worstRub, worstThd; bool hint; };
    const Case cases[] = {
        { 0.0f, 2.0f, false },
        { 1.5f, 2.0f, true },
        { 1.5f, 3.0f, false },   // not above half of 3.0
        { 1.0f, 1.0f, false },   // not above 1 %
        { 1.01f, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SweepDistortion r;
        r.worstRubPct = c.worstRub;
        r.worstThdPct = c.worstThd;
        EXPECT_EQ (distortionHighOrderHint (r), c.hint) << c.worstRub << " / " << c.worstThd;
    }
}

// A limit is written rounded up, so that the distortion stays below the text, and never
// as 0; a reading is rounded; a group with nothing measured, or a column without a value,
// is "-".
TEST (DistortionSummary, CellTexts)
{
    struct Case
    {
        bool hasValue, measured, atNoise;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { true, true, false, 1.234f, "1.23" },
        { true, true, false, 0.0f, "0.00" },
        { true, true, true, 1.2345f, "<1.24" },
        { true, true, true, 0.3f, "<0.30" },
        { true, true, true, 0.004f, "<0.01" },
        { true, false, true, 0.0f, "-" },
        { false, true, false, 1.0f, "-" },
    };
    for (const auto& c : cases)
    {
        for (const bool rubBuzz : { false, true })
        {
            DistortionOctaveCell cell;
            cell.hasValue = c.hasValue;
            (rubBuzz ? cell.rubBuzzMeasured : cell.thdMeasured) = c.measured;
            (rubBuzz ? cell.rubBuzzAtNoise : cell.thdAtNoise) = c.atNoise;
            (rubBuzz ? cell.rubBuzzPct : cell.thdPct) = c.value;
            EXPECT_EQ (distortionCellText (cell, rubBuzz), c.text) << c.value << (rubBuzz ? " rub & buzz" : " THD");
        }
    }

    // From a result: a point's limit replaces its reading; a group at the noise with
    // nothing to bound it was not measured.
    SweepDistortion r;
    r.freqs = { 1000.0f, 2000.0f };
    r.thdPct = { 1.28f, 0.5f };
    r.rubBuzzPct = { 0.0f, 0.2f };
    r.thdAtNoise = { false, false };
    r.rubBuzzAtNoise = { true, false };
    r.thdLimitPct = { 2.05f, 0.0f };
    r.rubBuzzLimitPct = { 0.0f, 0.0f };
    const auto table = distortionOctaveTable (r);
    EXPECT_EQ (distortionCellText (table[5], false), "<2.05");
    EXPECT_EQ (distortionCellText (table[5], true), "-");
    EXPECT_EQ (distortionCellText (table[6], false), "0.50");
    EXPECT_EQ (distortionCellText (table[6], true), "0.20");
}
