#include <gtest/gtest.h>

#include "panels/charts/ColumnStroke.h"

#include <algorithm>
#include <cmath>
#include <map>

// The column spans of a stroked line, checked against the geometry of a stroke: its height
// over a column is width x sqrt (1 + slope^2) around the line, it ends where the line ends,
// and separate lines are never joined.

namespace
{
    using P = juce::Point<float>;
    using R = juce::Rectangle<float>;

    constexpr float width = 1.8f;
    const R everywhere (-1000.0f, -1000.0f, 3000.0f, 3000.0f);

    // Straight segments unless curvedFrom says otherwise.
    std::vector<R> spansOf (const std::vector<P>& points, std::vector<size_t> starts = { 0 }, float scale = 1.0f,
                            float curvedFrom = 1.0e6f)
    {
        std::vector<R> out;
        ColumnStroke::spans (points, starts, { width, curvedFrom }, scale, everywhere, [&] (R r) { out.push_back (r); });
        return out;
    }

    // Pixel columns that a span covers at height y (a span covers the column [x0, x1) and
    // the rows [lo, hi)).
    int columnsAt (const std::vector<R>& spans, float y)
    {
        std::map<int, bool> columns;
        for (const auto& r : spans)
            if (y >= r.getY() && y < r.getBottom())
                for (int c = (int) std::floor (r.getX()); (float) c < r.getRight(); ++c)
                    columns[c] = true;
        return (int) columns.size();
    }

    // The spans whose left edge lies in column c.
    std::vector<R> inColumn (const std::vector<R>& spans, int c)
    {
        std::vector<R> out;
        for (const auto& r : spans)
            if (r.getX() >= (float) c && r.getX() < (float) c + 1.0f)
                out.push_back (r);
        return out;
    }
}

TEST (ColumnStroke, FlatAndSlopedLinesAreAsTallAsTheStroke)
{
    // A straight line y = 100 + s x: every column it fully crosses holds one span, centred on
    // the line at the column's middle, as tall as the stroke's vertical cut there.
    for (float slope : { 0.0f, 0.25f, 0.5f, -1.0f, 1.5f })
    {
        SCOPED_TRACE (slope);
        const auto spans = spansOf ({ { 0.0f, 100.0f }, { 40.0f, 100.0f + 40.0f * slope } });
        for (int c = 1; c < 39; ++c)
        {
            const auto here = inColumn (spans, c);
            ASSERT_EQ (here.size(), 1u) << "column " << c;
            EXPECT_FLOAT_EQ (here[0].getX(), (float) c);
            EXPECT_FLOAT_EQ (here[0].getWidth(), 1.0f);
            EXPECT_NEAR (here[0].getCentreY(), 100.0f + slope * ((float) c + 0.5f), 1.0e-3f);
            EXPECT_NEAR (here[0].getHeight(), width * std::sqrt (1.0f + slope * slope), 1.0e-3f);
        }
    }
}

TEST (ColumnStroke, SteepLinesAreTwoColumnsWideAndUnbroken)
{
    // Rising 10 pixels per column: each row the line crosses is covered by two columns
    // (1.8 rounded), and no row along it is missed.
    const auto spans = spansOf ({ { 0.0f, 0.0f }, { 20.0f, 200.0f } });
    for (float y = 5.5f; y < 195.0f; y += 1.0f)
        EXPECT_EQ (columnsAt (spans, y), 2) << "row " << y;

    // The column the line crosses covers its own rise (its lowest-reaching span; the other
    // is its left neighbour's widening); the line stays in its columns.
    for (int c = 2; c < 18; ++c)
    {
        const auto here = inColumn (spans, c);
        ASSERT_FALSE (here.empty());
        const auto own = *std::max_element (here.begin(), here.end(),
                                            [] (R a, R b) { return a.getBottom() < b.getBottom(); });
        EXPECT_NEAR (own.getY(), 10.0f * (float) c, 0.05f);
        EXPECT_NEAR (own.getBottom(), 10.0f * (float) c + 10.0f, 0.05f);
    }
}

TEST (ColumnStroke, EndsWhereTheLineEndsAndNeverJoinsLines)
{
    // A line from x 0.5 to 3.25 covers half of column 0 and a quarter of column 3.
    auto spans = spansOf ({ { 0.5f, 20.0f }, { 3.25f, 20.0f } });
    ASSERT_EQ (inColumn (spans, 0).size(), 1u);
    EXPECT_FLOAT_EQ (inColumn (spans, 0)[0].getX(), 0.5f);
    EXPECT_FLOAT_EQ (inColumn (spans, 0)[0].getWidth(), 0.5f);
    ASSERT_EQ (inColumn (spans, 3).size(), 1u);
    EXPECT_FLOAT_EQ (inColumn (spans, 3)[0].getWidth(), 0.25f);
    EXPECT_TRUE (inColumn (spans, 4).empty());

    // Two lines, one near the top and one near the bottom (a phase wrap): nothing in between.
    spans = spansOf ({ { 0.0f, 10.0f }, { 10.0f, 12.0f }, { 10.0f, 90.0f }, { 20.0f, 88.0f } }, { 0, 2 });
    EXPECT_EQ (columnsAt (spans, 50.0f), 0);
    EXPECT_GT (columnsAt (spans, 11.0f), 0);
    EXPECT_GT (columnsAt (spans, 89.0f), 0);

    // A single point is a dot of the stroke's size.
    spans = spansOf ({ { 5.5f, 30.0f } });
    EXPECT_EQ (columnsAt (spans, 30.0f), 2);
    EXPECT_EQ (columnsAt (spans, 31.5f), 0);
}

TEST (ColumnStroke, DistantPointsAreJoinedByTheLevelTangentCubic)
{
    // Points 20 pixels apart: the curve is the cubic with control points (10, 10) and
    // (10, 30); found here by bisection on its definition.
    auto cubicAt = [] (float x)
    {
        float lo = 0.0f, hi = 1.0f;
        for (int i = 0; i < 60; ++i)
        {
            const float t = (lo + hi) / 2.0f, u = 1.0f - t;
            const float bx = 3.0f * u * u * t * 10.0f + 3.0f * u * t * t * 10.0f + t * t * t * 20.0f;
            (bx < x ? lo : hi) = t;
        }
        const float t = lo, u = 1.0f - t;
        return u * u * u * 10.0f + 3.0f * u * u * t * 10.0f + 3.0f * u * t * t * 30.0f + t * t * t * 30.0f;
    };

    const auto spans = spansOf ({ { 0.0f, 10.0f }, { 20.0f, 30.0f } }, { 0 }, 1.0f, 2.0f);
    for (int c : { 2, 5, 14, 17 })
    {
        const auto here = inColumn (spans, c);
        ASSERT_EQ (here.size(), 1u) << "column " << c;
        EXPECT_NEAR (here[0].getCentreY(), cubicAt ((float) c + 0.5f), 0.25f) << "column " << c;
    }
    // The middle is steep (twice the mean slope): still one unbroken line.
    for (float y = 12.5f; y < 28.0f; y += 1.0f)
        EXPECT_GE (columnsAt (spans, y), 1) << "row " << y;

    // Closer than curvedFrom: straight.
    const auto straight = spansOf ({ { 0.0f, 10.0f }, { 20.0f, 30.0f } }, { 0 }, 1.0f, 25.0f);
    ASSERT_EQ (inColumn (straight, 5).size(), 1u);
    EXPECT_NEAR (inColumn (straight, 5)[0].getCentreY(), 15.5f, 1.0e-3f);
}

TEST (ColumnStroke, DenseColumnsSpanTheirExtremesAndScaleToDevicePixels)
{
    // Several points in one column: the column spans them, half the width beyond.
    auto spans = spansOf ({ { 4.1f, 50.0f }, { 4.3f, 20.0f }, { 4.6f, 70.0f }, { 4.9f, 48.0f } });
    const auto column = inColumn (spans, 4);
    ASSERT_FALSE (column.empty());
    EXPECT_NEAR (column[0].getY(), 20.0f - width / 2.0f, 1.0e-3f);
    EXPECT_NEAR (column[0].getBottom(), 70.0f + width / 2.0f, 1.0e-3f);

    // At two device pixels per unit: twice as many columns, and the stroke 3.6 pixels tall.
    spans = spansOf ({ { 0.0f, 10.0f }, { 10.0f, 10.0f } }, { 0 }, 2.0f);
    for (int c = 1; c < 19; ++c)
    {
        const auto here = inColumn (spans, c);
        ASSERT_EQ (here.size(), 1u) << "column " << c;
        EXPECT_NEAR (here[0].getY(), 20.0f - width, 1.0e-3f);
        EXPECT_NEAR (here[0].getHeight(), 2.0f * width, 1.0e-3f);
    }
    EXPECT_TRUE (inColumn (spans, 20).empty());
}
