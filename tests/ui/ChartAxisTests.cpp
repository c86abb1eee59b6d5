/*
 * These tests check the arithmetic behind the frequency charts: how a frequency becomes a pixel on
 * a logarithmic axis and back, how the visible range moves, and how long curves are thinned before
 * drawing. LogFrequencyAxis does the mapping and the plain zoom and pan sums, and FrequencyView
 * applies those gestures to a stored range and holds the result inside limits. PolylineReducer is
 * tested from two sides, on finished points and on raw positions and values where it returns the
 * indices to keep. Expected numbers are mostly worked out by hand; the largest reducer test
 * compares against a slow search written in the test itself.
 */
#include <gtest/gtest.h>

#include "panels/charts/FrequencyView.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "panels/charts/WaterfallDisplay.h"
#include "panels/charts/XoverAlignChart.h"
#include "panels/charts/PolylineReducer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

// The axis spans three decades over 1126 pixels from x = 52, so one decade is 375.33 pixels and
// 200 Hz lands at 427.33. Frequencies outside the range still map, 2 Hz to -323.33, and just the
// clamped variant stops at the edges.
TEST (LogFrequencyAxis, MapsDecadesEvenly)
{
    const LogFrequencyAxis axis (20.0f, 20000.0f, 52.0f, 1126.0f);
    ASSERT_TRUE (axis.isUsable());

    struct Case { float hz, x; };
    const Case cases[] = { { 20.0f, 52.0f }, { 200.0f, 52.0f + 1126.0f / 3 }, { 2000.0f, 52.0f + 2 * 1126.0f / 3 },
                           { 20000.0f, 1178.0f }, { 2.0f, 52.0f - 1126.0f / 3 }, { 200000.0f, 1178.0f + 1126.0f / 3 } };
    for (auto c : cases)
    {
        EXPECT_NEAR (axis.toX (c.hz), c.x, 1e-2f) << c.hz;
        // A pixel error turns into a relative frequency error on a logarithmic axis, so the
        // tolerance grows with the frequency.
        EXPECT_NEAR (axis.toFrequency (c.x), c.hz, c.hz * 1e-5f) << c.hz;
        EXPECT_NEAR (axis.toXClamped (c.hz), juce::jlimit (52.0f, 1178.0f, c.x), 1e-2f) << c.hz;
    }

    // Zero, negative and not-a-number frequencies have no usable logarithm. Both mappings answer
    // with the left edge, so a drawing path never receives a non-finite x from them.
    for (float bad : { 0.0f, -100.0f, std::nanf ("") })
    {
        EXPECT_EQ (axis.toX (bad), 52.0f);
        EXPECT_EQ (axis.toXClamped (bad), 52.0f);
    }

    // Both ends belong to the axis, and not-a-number belongs to no range.
    EXPECT_TRUE (axis.contains (20.0f));
    EXPECT_TRUE (axis.contains (20000.0f));
    EXPECT_FALSE (axis.contains (19.99f));
    EXPECT_FALSE (axis.contains (std::nanf ("")));
}

TEST (LogFrequencyAxis, AxisWithoutRangeOrWidthNeverDivides)
{
    struct Case { float minHz, maxHz, width; };
    // In turn: equal ends, reversed ends, a zero and a negative minimum, no width, a negative
    // width, and a non-finite end on either side. Each makes the axis unusable, and the mappings
    // then fall back to the left edge and to the minimum frequency.
    const Case cases[] = { { 1000, 1000, 500 }, { 2000, 1000, 500 }, { 0, 1000, 500 }, { -20, 1000, 500 },
                           { 20, 20000, 0 }, { 20, 20000, -5 }, { std::nanf (""), 20000, 500 }, { 20, INFINITY, 500 } };

    for (auto c : cases)
    {
        const LogFrequencyAxis axis (c.minHz, c.maxHz, 10.0f, c.width);
        EXPECT_FALSE (axis.isUsable());
        EXPECT_EQ (axis.toX (1000.0f), 10.0f);
        const float f = axis.toFrequency (300.0f);
        // Not-a-number never equals itself, so the case whose minimum is not-a-number needs its
        // own test.
        EXPECT_TRUE (f == c.minHz || (std::isnan (f) && std::isnan (c.minHz)));
    }
}

TEST (LogFrequencyAxis, GridLabels)
{
    struct Case { float hz; const char* text; };
    // Below 1000 the label is a whole number, and 31.5 gives 31 rather than 32. From 1000 on it
    // counts in thousands, with a decimal just where there is one: 1500 is 1.5k but 2000 is 2k.
    const Case cases[] = { { 10, "10" }, { 20, "20" }, { 31.5f, "31" }, { 500, "500" }, { 999, "999" }, { 1000, "1k" },
                           { 1500, "1.5k" }, { 2000, "2k" }, { 12500, "12.5k" }, { 15000, "15k" }, { 20000, "20k" },
                           { 50000, "50k" } };
    for (auto c : cases)
        EXPECT_EQ (LogFrequencyAxis::gridLabel (c.hz), juce::String (c.text)) << c.hz;
}

TEST (LogFrequencyAxis, ZoomAboutAnAnchorKeepsItInPlace)
{
    struct Case { float minHz, maxHz, anchor, factor; };
    // The factor scales the width of the range in logarithmic terms, so below 1 zooms in. With the
    // anchor on the lower end, 50 .. 500 at 0.5 keeps 50 and brings the top to 50 * sqrt (10),
    // about 158.
    const Case cases[] = { { 20, 20000, 632.4555f, 0.8f }, { 20, 20000, 100, 0.8f }, { 100, 10000, 5000, 1.25f }, { 50, 500, 50, 0.5f } };

    for (auto c : cases)
    {
        const auto [lo, hi] = LogFrequencyAxis::zoomedAbout (c.minHz, c.maxHz, c.anchor, c.factor);
        const LogFrequencyAxis before (c.minHz, c.maxHz, 0, 1000), after (lo, hi, 0, 1000);
        EXPECT_NEAR (after.toX (c.anchor), before.toX (c.anchor), 1e-2f);
        EXPECT_NEAR (std::log (hi / lo), c.factor * std::log (c.maxHz / c.minHz), 1e-4f);
    }
}

// A drag moves the view so that the frequency under the mouse follows it: a third of a
// three-decade plot is one decade.
TEST (LogFrequencyAxis, PanFollowsTheMouse)
{
    struct Case { float dx, lo, hi; };
    // A drag to the right is positive and lowers the range. 50 of 300 pixels is half a decade, so
    // 20 becomes 20 / sqrt (10) = 6.3246. No limits apply at this level, which is why 200000 Hz is
    // a valid answer.
    const Case cases[] = { { 100.0f, 2.0f, 2000.0f }, { -100.0f, 200.0f, 200000.0f }, { 0.0f, 20.0f, 20000.0f },
                           { 50.0f, 6.3245553f, 6324.5553f } };
    for (auto c : cases)
    {
        const auto [lo, hi] = LogFrequencyAxis::pannedBy (20.0f, 20000.0f, c.dx, 300.0f);
        EXPECT_NEAR (lo, c.lo, c.lo * 1e-5f) << c.dx;
        EXPECT_NEAR (hi, c.hi, c.hi * 1e-5f) << c.dx;
        const LogFrequencyAxis before (20.0f, 20000.0f, 0.0f, 300.0f), after (lo, hi, 0.0f, 300.0f);
        EXPECT_NEAR (after.toX (1000.0f), before.toX (1000.0f) + c.dx, 1e-2f) << c.dx;
    }
}

TEST (LogFrequencyAxis, ViewLimitsHoldBothEnds)
{
    // As the cases show, the lower end is held to 10 .. 19000, the upper end to at most 24000, and
    // the upper end must be at least 1.05 times the lower: 1000 .. 1010 widens to 1050. That ratio
    // counts from the lower end after it was held. 22000 .. 23000 becomes 19000 .. 23000, whereas
    // counting from 22000 would have pushed the top to 23100.
    const LogFrequencyAxis::ViewLimits limits { 10.0f, 19000.0f, 24000.0f, 1.05f };
    struct Case { float lo, hi, heldLo, heldHi; };
    const Case cases[] = { { 20, 20000, 20, 20000 },   { 5, 20000, 10, 20000 },      { 20, 30000, 20, 24000 },
                           { 19500, 30000, 19000, 24000 }, { 1000, 1010, 1000, 1050 }, { 22000, 23000, 19000, 23000 } };
    for (auto c : cases)
    {
        const auto [lo, hi] = limits.hold (c.lo, c.hi);
        EXPECT_FLOAT_EQ (lo, c.heldLo) << c.lo << " .. " << c.hi;
        EXPECT_FLOAT_EQ (hi, c.heldHi) << c.lo << " .. " << c.hi;
    }
}

TEST (FrequencyView, DragPansFromThePressAndZoomsAreHeld)
{
    FrequencyView view ({ 10.0f, 19000.0f, 24000.0f, 1.05f }, 100.0f, 1000.0f);

    // One decade over 600 pixels: a drag of the whole width to the left shows the next
    // decade up; each drag starts again from the range at the press.
    view.press();
    view.dragBy (-600.0f, 600.0f);
    EXPECT_NEAR (view.getMinHz(), 1000.0f, 0.01f);
    EXPECT_NEAR (view.getMaxHz(), 10000.0f, 0.1f);
    // The offset is the total since the press, not a step since the last drag. Half a decade up
    // from 100 is 316.23; adding to the previous drag would have given 3162.
    view.dragBy (-300.0f, 600.0f);
    EXPECT_NEAR (view.getMinHz(), 316.23f, 0.01f);
    EXPECT_NEAR (view.getMaxHz(), 3162.3f, 0.1f);

    // Zooms about an anchor and about the geometric middle.
    view.set (100.0f, 10000.0f);
    // 1000 is also the geometric middle of 100 .. 10000, so halving two decades leaves half a
    // decade on each side. Doubling about the middle then restores the range.
    view.zoomAbout (1000.0f, 0.5f);
    EXPECT_NEAR (view.getMinHz(), 316.23f, 0.01f);
    EXPECT_NEAR (view.getMaxHz(), 3162.3f, 0.1f);
    view.zoomAboutMiddle (2.0f);
    EXPECT_NEAR (view.getMinHz(), 100.0f, 0.01f);
    EXPECT_NEAR (view.getMaxHz(), 10000.0f, 0.1f);

    // Gestures stay inside the limits; a reset shows its range as it is.
    view.zoomAboutMiddle (10.0f);
    // Ten times two decades overshoots both limits, so the ends are the limit values themselves
    // and can be compared exactly.
    EXPECT_EQ (view.getMinHz(), 10.0f);
    EXPECT_EQ (view.getMaxHz(), 24000.0f);
    view.press();
    // At 3.38 decades per 600 pixels this drag asks for about 28 decades down. The lower end stops
    // at 10, and the 1.05 ratio keeps the upper end from collapsing onto it.
    view.dragBy (5000.0f, 600.0f);
    EXPECT_EQ (view.getMinHz(), 10.0f);
    EXPECT_GE (view.getMaxHz(), 10.5f);
    // Setting a range directly bypasses the limits, here on both sides.
    view.set (5.0f, 30000.0f);
    EXPECT_EQ (view.getMinHz(), 5.0f);
    EXPECT_EQ (view.getMaxHz(), 30000.0f);
}

TEST (FrequencyView, ChartsZoomAndResetTheirFrequencyRange)
{
    WaterfallDisplay waterfall;
    XoverAlignChart align;
    waterfall.setSize (700, 300);
    align.setSize (700, 300);

    waterfall.zoomX (0.8f);
    align.zoomX (0.8f);
    // With no anchor given, the zoom works about the geometric middle. 31.623 is sqrt (1000), half
    // the range as a ratio; raised to 0.8 it is 15.85, which gives about 39.9 .. 10024 Hz.
    for (const auto* view : { &waterfall.frequencies, &align.frequencies })
    {
        // 20 .. 20000 Hz scaled to 0.8 of its three decades about 632 Hz.
        EXPECT_NEAR (view->getMinHz(), 632.46f / std::pow (31.623f, 0.8f), 0.05f);
        EXPECT_NEAR (view->getMaxHz(), 632.46f * std::pow (31.623f, 0.8f), 1.0f);
    }

    waterfall.resetView();
    align.resetView();
    for (const auto* view : { &waterfall.frequencies, &align.frequencies })
    {
        EXPECT_EQ (view->getMinHz(), 20.0f);
        EXPECT_EQ (view->getMaxHz(), 20000.0f);
    }
}

TEST (PolylineReducer, KeepsTheExtremesOfEachColumnInOrder)
{
    using P = juce::Point<float>;
    std::vector<P> points { { 0.1f, 5 }, { 0.2f, 1 }, { 0.5f, 9 }, { 0.7f, 4 }, { 0.9f, 6 },  // column 0
                            { 1.5f, 3 },                                                     // column 1
                            { 2.0f, 7 }, { 2.5f, 7.5f }, { 2.6f, 7.9f },                     // column 2, within 1 px
                            { 3.1f, 8 }, { 3.2f, 2 }, { 3.3f, 5 } };                         // column 3, falling first
    PolylineReducer::reduceColumns (points);

    // A column is the whole-number part of x. Each keeps its lowest and highest point in their
    // original order, so column 3 falls from 8 to 2 and loses the closing 5. Column 2 is just 0.9
    // high and keeps its first point alone. The curve's own first and last points get no special
    // treatment.
    const std::vector<P> expected { { 0.2f, 1 }, { 0.5f, 9 },
                                    { 1.5f, 3 },
                                    { 2.0f, 7 },
                                    { 3.1f, 8 }, { 3.2f, 2 } };
    EXPECT_EQ (points, expected);

    // All four points share column 0, so a reduction would have left two of them.
    std::vector<P> few { { 0, 1 }, { 0.1f, 5 }, { 0.2f, 9 }, { 0.3f, 2 } };
    const auto before = few;
    PolylineReducer::reduceColumns (few); // too few to be worth it
    EXPECT_EQ (few, before);
}

TEST (PolylineReducer, DenseCurveKeepsItsEnvelope)
{
    // 8193 samples of a fast wobble over 500 pixels.
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < 8193; ++i)
        points.emplace_back (500.0f * (float) i / 8192.0f, 100.0f + 50.0f * std::sin ((float) i * 0.7f));

    // The extremes are taken first because the reduction overwrites the points in place.
    float lo = 1e9f, hi = -1e9f;
    for (auto p : points) { lo = juce::jmin (lo, p.y); hi = juce::jmax (hi, p.y); }

    PolylineReducer::reduceColumns (points);
    // x runs from 0 to 500 inclusive, which makes 501 columns with at most two points each.
    EXPECT_LE (points.size(), (size_t) 501 * 2);

    float lo2 = 1e9f, hi2 = -1e9f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        lo2 = juce::jmin (lo2, points[i].y);
        hi2 = juce::jmax (hi2, points[i].y);
        if (i > 0)
        {
            // The kept points must not run backwards in x, or the drawn line would double back on
            // itself.
            ASSERT_GE (points[i].x, points[i - 1].x);
        }
    }
    // Exact equality holds because points are selected, never averaged.
    EXPECT_EQ (lo, lo2);
    EXPECT_EQ (hi, hi2);
    EXPECT_LT (points.front().x, 1.0f);
    EXPECT_GE (points.back().x, 499.0f);
}

TEST (PolylineReducer, DropsOnlyPointsThatDoNotBendTheLine)
{
    using P = juce::Point<float>;
    struct Case { const char* name; std::vector<P> in, out; };
    // A point goes when it lies close enough to the line between its kept neighbours: 0.15 off is
    // dropped, 0.3 off stays. The doubling-back points lie on one vertical line, yet the turn at 5
    // must stay or the peak would vanish.
    const Case cases[] = {
        { "straight", { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 } }, { { 0, 0 }, { 4, 4 } } },
        { "corner", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 2 } }, { { 0, 0 }, { 2, 0 }, { 4, 2 } } },
        { "within tolerance", { { 0, 0 }, { 1, 0.1f }, { 2, 0 }, { 3, -0.15f }, { 4, 0 } }, { { 0, 0 }, { 4, 0 } } },
        { "beyond tolerance", { { 0, 0 }, { 1, 0.3f }, { 2, 0 } }, { { 0, 0 }, { 1, 0.3f }, { 2, 0 } } },
        { "doubling back", { { 0, 0 }, { 0, 5 }, { 0, 2 } }, { { 0, 0 }, { 0, 5 }, { 0, 2 } } },
        { "two points", { { 0, 0 }, { 7, 3 } }, { { 0, 0 }, { 7, 3 } } },
    };

    for (const auto& c : cases)
    {
        auto points = c.in;
        PolylineReducer::dropStraightRuns (points);
        EXPECT_EQ (points, c.out) << c.name;
    }

    // A long straight run is cut into pieces of at most 64 segments.
    std::vector<P> line;
    for (int i = 0; i <= 640; ++i)
        line.emplace_back ((float) i, 0.5f * (float) i);
    PolylineReducer::dropStraightRuns (line);
    // 640 segments in pieces of 64 make 10 pieces, hence 11 points.
    EXPECT_EQ (line.size(), 11u);
    EXPECT_EQ (line.back(), P (640.0f, 320.0f));
}

// Three routes must return the same indices as the plain search: keepColumnExtremes without a
// block summary, the same with one, and keepRunExtremes working from columns found beforehand.
TEST (PolylineReducer, ColumnExtremesFoundOnSortedDataMatchAPlainSearch)
{
    // The plain search: every finite value of each column visited, the first lowest and the
    // first highest kept in index order, one of them where they lie within a pixel's height.
    auto plain = [] (const std::vector<float>& x, const std::vector<float>& y, float left, float origin, float scale,
                     float valuePixels)
    {
        std::vector<size_t> kept;
        size_t i = 0;
        while (i < x.size())
        {
            // This skip also keeps the loop finite: a not-a-number column equals nothing, itself
            // included, so j would stay at i for ever.
            if (! std::isfinite (x[i])) { ++i; continue; }
            const auto column = std::floor (left + (x[i] - origin) * scale);
            size_t lo = x.size(), hi = x.size();
            size_t j = i;
            for (; j < x.size() && std::floor (left + (x[j] - origin) * scale) == column; ++j)
            {
                if (! std::isfinite (y[j]))
                    continue;
                // x.size() stands for "none found yet". The strict comparisons keep the first of
                // equal values, and the tested code has to settle ties the same way.
                if (lo == x.size() || y[j] < y[lo]) lo = j;
                if (hi == x.size() || y[j] > y[hi]) hi = j;
            }
            if (lo != x.size())
            {
                kept.push_back (std::min (lo, hi));
                // The height is measured in pixels: at 11.3 pixels per unit, values 0.05 apart are
                // 0.57 pixels and keep one index, while 0.1 apart is 1.13 and keeps both.
                if (lo != hi && (y[hi] - y[lo]) * std::abs (valuePixels) >= 1.0f)
                    kept.push_back (std::max (lo, hi));
            }
            i = j;
        }
        return kept;
    };

    // The fixed seed repeats the same noise on every run.
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 3.0f);
    struct Case { const char* name; std::vector<float> x, y; float left, origin, scale, valuePixels; };
    std::vector<Case> cases;

    {   // Linear bins on a log axis: a few per column at one end, hundreds at the other.
        // Positions are base-10 logarithms, 1.30103 being that of 20, at 394 pixels per decade.
        // Neighbouring bins lie about 171 / k pixels apart, so near k = 65536 some 380 of them
        // share a column.
        Case c { "log axis, noisy", {}, {}, 44.0f, 1.30103f, 394.0f, 11.3f };
        for (int k = 1; k < 65537; ++k)
        {
            c.x.push_back (std::log10 ((float) k * 0.3662f));
            c.y.push_back (3.0f * std::sin ((float) k * 0.001f) + noise (rng));
        }
        cases.push_back (c);
    }
    {   // The same with holes (not-a-number runs, a silent bin's minus infinity) and a spike.
        Case c = cases.back();
        c.name = "holes and a spike";
        for (size_t k = 20000; k < 20100; ++k) c.y[k] = std::numeric_limits<float>::quiet_NaN();
        for (size_t k = 40000; k < 40003; ++k) c.y[k] = std::numeric_limits<float>::quiet_NaN();
        c.y[45000] = -std::numeric_limits<float>::infinity();
        // The end of the test reads this case as cases[1] and looks for index 50001, so the order
        // of the cases and this index must stay in step with it.
        c.y[50001] = 80.0f;
        cases.push_back (c);
    }
    {   // A 4 s sweep's bins: thousands per column at the top, where the summary's upper
        // levels answer; a hole as long as a whole upper block, and the extremes both at
        // the first value of a column and in a block's last value.
        Case c { "thousands per column, long hole", {}, {}, 44.0f, 1.30103f, 394.0f, 11.3f };
        for (int k = 1; k < 262145; ++k)
        {
            c.x.push_back (std::log10 ((float) k * 0.09155f));
            c.y.push_back (3.0f * std::sin ((float) k * 0.0002f) + noise (rng));
        }
        // 200704 is 49 * 4096, so the hole starts on a multiple of 4096 and runs 13 values past
        // the next one. Likewise 230911 is the last index before 451 * 512.
        for (size_t k = 200704; k < 200704 + 4096 + 13; ++k) c.y[k] = std::numeric_limits<float>::quiet_NaN();
        c.y[230911] = 60.0f;
        c.y[250000] = -60.0f;
        cases.push_back (c);
    }
    {   // Smooth: most columns keep one point.
        // 100 samples share a column and change by at most 0.05 there, about 0.56 pixels, which is
        // below the one-pixel limit for a second point.
        Case c { "smooth", {}, {}, 0.0f, 0.0f, 0.01f, 11.3f };
        for (int k = 0; k < 50000; ++k) { c.x.push_back ((float) k); c.y.push_back (std::sin ((float) k * 0.0005f)); }
        cases.push_back (c);
    }
    {   // Time axis with a leading position that is not finite, and equal values.
        // The first value, 5, is the highest of all but has no finite position, so it must not be
        // kept. In a column of equal values the lowest and highest are the same first index, and
        // one point remains.
        Case c { "flat with minus infinity first", { -std::numeric_limits<float>::infinity() }, { 5.0f }, 10.0f, -5.0f, 14.0f, 280.0f };
        for (int k = 0; k < 5000; ++k) { c.x.push_back (-5.0f + (float) k * 0.0208f); c.y.push_back (k % 97 == 0 ? 0.4f : 0.0f); }
        cases.push_back (c);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = plain (c.x, c.y, c.left, c.origin, c.scale, c.valuePixels);
        PolylineReducer::BlockExtremes blocks;
        PolylineReducer::summariseBlocks (c.y, c.y.size(), blocks);

        // The block summary may change how the extremes are found, never which indices come back.
        for (bool useBlocks : { false, true })
        {
            std::vector<size_t> kept;
            PolylineReducer::keepColumnExtremes (c.x, c.y, useBlocks ? &blocks : nullptr, 0, c.x.size(),
                                                 c.left, c.origin, c.scale, c.valuePixels, kept);
            EXPECT_EQ (kept, expected) << (useBlocks ? "with blocks" : "without blocks");
        }
    }

    // Columns found once and read by several curves over the same positions, each cut into
    // lines at its own points (as phase wraps cut a line), mid-column too: each line keeps
    // what the plain search keeps of that line alone.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<PolylineReducer::ColumnRun> runs;
        // The runs depend on the positions alone, so one set serves both the curve and its negated
        // copy.
        PolylineReducer::findColumnRuns (c.x, 0, c.x.size(), c.left, c.origin, c.scale, runs);

        // Negating swaps the lowest and highest values, so each search direction meets the other's
        // data, including the infinity with its sign turned.
        auto negated = c.y;
        for (auto& v : negated)
            v = -v;
        for (const std::vector<float>* y : { &c.y, static_cast<const std::vector<float>*> (&negated) })
        {
            PolylineReducer::BlockExtremes blocks;
            PolylineReducer::summariseBlocks (*y, y->size(), blocks);
            const size_t n = c.x.size();
            std::vector<size_t> cuts { 0, 1, n / 7, n / 7 + 3, n / 3 + 1001, n / 2, n - 2, n };
            // The cuts are not always in ascending order as written: with 5001 values, n / 3 +
            // 1001 is 2668 but n / 2 is 2500. The lines include one of a single value and one of
            // two.
            std::sort (cuts.begin(), cuts.end());
            for (size_t k = 0; k + 1 < cuts.size(); ++k)
            {
                const size_t a = cuts[k], b = cuts[k + 1];
                const std::vector<float> xs (c.x.begin() + (std::ptrdiff_t) a, c.x.begin() + (std::ptrdiff_t) b);
                const std::vector<float> ys (y->begin() + (std::ptrdiff_t) a, y->begin() + (std::ptrdiff_t) b);
                auto expected = plain (xs, ys, c.left, c.origin, c.scale, c.valuePixels);
                // The plain search saw a copy that starts at 0, while keepRunExtremes reports
                // indices into the whole curve.
                for (auto& e : expected)
                    e += a;
                std::vector<size_t> kept;
                PolylineReducer::keepRunExtremes (*y, &blocks, runs, a, b, c.valuePixels, kept);
                EXPECT_EQ (kept, expected) << "line " << a << " to " << b << (y == &negated ? ", negated" : "");
            }
        }
    }

    // The spike is kept; a part of the data is reduced on its own.
    const auto& spiky = cases[1];
    std::vector<size_t> kept;
    PolylineReducer::keepColumnExtremes (spiky.x, spiky.y, nullptr, 0, spiky.x.size(), spiky.left, spiky.origin,
                                         spiky.scale, spiky.valuePixels, kept);
    EXPECT_NE (std::find (kept.begin(), kept.end(), (size_t) 50001), kept.end());
    // Emptied so that the checks below see just the indices of the short range.
    kept.clear();
    PolylineReducer::keepColumnExtremes (spiky.x, spiky.y, nullptr, 30000, 30010, spiky.left, spiky.origin,
                                         spiky.scale, spiky.valuePixels, kept);
    ASSERT_FALSE (kept.empty());
    // Indices count from the start of the full data, not of the range, and the end of the range is
    // excluded.
    EXPECT_GE (kept.front(), 30000u);
    EXPECT_LT (kept.back(), 30010u);
}
