#include "panels/charts/SweepChart.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

// The time-alignment charts: their view rules (pure), the mouse through a real window,
// and what they draw.

namespace
{
    using View = SweepChart::View;

    void expectView (const View& v, float xMin, float xMax, float yMin, float yMax, float tol = 1.0e-3f)
    {
        EXPECT_NEAR (v.xMin, xMin, tol * std::max (1.0f, std::abs (xMin)));
        EXPECT_NEAR (v.xMax, xMax, tol * std::max (1.0f, std::abs (xMax)));
        EXPECT_NEAR (v.yMin, yMin, 1.0e-4f);
        EXPECT_NEAR (v.yMax, yMax, 1.0e-4f);
    }
}

TEST (SweepChartView, ClampRulesOfEachKind)
{
    struct Case { const char* what; int kind; View in; View out; };
    const Case cases[] = {
        { "defaults stay", SweepChart::Impulse, { -5, 80, -1.2f, 1.2f }, { -5, 80, -1.2f, 1.2f } },
        { "impulse view dragged above 0 shifts down to 0", SweepChart::Impulse, { -5, 80, 0.5f, 1.7f }, { -5, 80, 0.0f, 1.2f } },
        { "impulse view dragged below 0 shifts up to 0", SweepChart::Impulse, { -5, 80, -1.9f, -0.4f }, { -5, 80, -1.5f, 0.0f } },
        { "time span at least 2 ms", SweepChart::Impulse, { 10, 10.5f, -1, 1 }, { 10, 12, -1, 1 } },
        { "time start limited to -2000", SweepChart::Impulse, { -5000, -4000, -1, 1 }, { -2000, -1998, -1, 1 } },
        { "time start limited to 9000, end to 10000", SweepChart::Impulse, { 9500, 12000, -1, 1 }, { 9000, 10000, -1, 1 } },
        { "amplitude top at most 2", SweepChart::Impulse, { -5, 80, -1.0f, 3.0f }, { -5, 80, -1.0f, 2.0f } },
        { "amplitude span at least 0.2", SweepChart::Impulse, { -5, 80, -0.05f, 0.05f }, { -5, 80, -0.05f, 0.15f } },
        { "frequency zoomed out to the limits", SweepChart::Frequency, { 2, 90000, -40, 20 }, { 10, 25000, -40, 20 } },
        { "frequency top at least 1.05 x bottom", SweepChart::Frequency, { 1000, 1001, -40, 20 }, { 1000, 1050, -40, 20 } },
        { "frequency bottom at most 24000", SweepChart::Frequency, { 24500, 30000, -40, 20 }, { 24000, 25000, -40, 20 } },
        { "dB bottom limited to -100, top to 40", SweepChart::Frequency, { 20, 20000, -150, 60 }, { 20, 20000, -100, 40 } },
        { "dB span at least 5", SweepChart::Frequency, { 20, 20000, -3, -1 }, { 20, 20000, -3, 2 } },
        { "phase limits", SweepChart::Phase, { 20, 20000, -400, 400 }, { 20, 20000, -220, 220 } },
        { "phase span at least 20, shown around 0", SweepChart::Phase, { 20, 20000, 100, 110 }, { 20, 20000, 0, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectView (SweepChart::clampView (c.kind, c.in), c.out.xMin, c.out.xMax, c.out.yMin, c.out.yMax);
    }
}

TEST (SweepChartView, FitTimeRangeZoomAndGrid)
{
    SweepChart chart;
    chart.setSize (600, 300);

    chart.fitTimeRange (10, 12);
    expectView (chart.getView(), -5, 80, -1.2f, 1.2f);
    chart.fitTimeRange (100, 120);
    expectView (chart.getView(), 57.5f, 162.5f, -1.2f, 1.2f);

    chart.setKind (SweepChart::Frequency);
    chart.fitTimeRange (100, 120);
    expectView (chart.getView(), 20, 20000, -40, 20);

    // Zooming out stops at 10 .. 25000 Hz; zooming in never goes below 1.05 x bottom.
    for (int i = 0; i < 40; ++i)
        chart.zoomX (ChartZoom::zoomOutFactor);
    expectView (chart.getView(), 10, 25000, -40, 20);
    for (int i = 0; i < 200; ++i)
    {
        chart.zoomX (ChartZoom::zoomInFactor);
        ASSERT_GE (chart.getView().xMax, 1.05f * chart.getView().xMin * 0.9999f);
    }

    // Default impulse grid: from -1.2 by 0.5, none at exactly 0.
    const auto values = SweepChart::horizontalGridValues (SweepChart::Impulse, SweepChart::defaultView (SweepChart::Impulse));
    ASSERT_EQ (values.size(), 5u);
    const float expected[] = { -1.2f, -0.7f, -0.2f, 0.3f, 0.8f };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (values[i], expected[i], 1.0e-5f);
        EXPECT_GE (std::abs (values[i]), 0.001f);
    }

    EXPECT_EQ (SweepChart::frequencyLabel (31.5f), "31");
    EXPECT_EQ (SweepChart::frequencyLabel (16000.0f), "16K");
    EXPECT_EQ (SweepChart::frequencyLabel (500.0f), "500");
}

TEST (SweepChartView, PhaseWrapsAboveOneHundredSixtyDegreesSplitTheLine)
{
    struct Case { std::vector<float> y; std::vector<std::pair<size_t, size_t>> segments; };
    const Case cases[] = {
        { { 170, 179, -179, -170 }, { { 0, 2 }, { 2, 4 } } },
        { { 0, 160, 0 }, { { 0, 3 } } },                      // exactly 160 stays joined
        { { 0, 160.5f, 0 }, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
        { { 5 }, { { 0, 1 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SweepChart::phaseSegments (c.y, c.y.size()), c.segments);
}

TEST (SweepChartMouse, DragWheelAndDoubleClick)
{
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (648, 222); // a plot of 600 x 200
    charttest::Mouse mouse (chart);

    // Impulse: dragging 60 px right moves the view 8.5 ms earlier; 100 px down shows
    // higher values (the range is kept around 0).
    mouse.drag ({ 300, 100 }, { 360, 120 });
    const auto v = chart.getView();
    EXPECT_NEAR (v.xMin, -5.0f - 8.5f, 1e-3f);
    EXPECT_NEAR (v.xMax, 80.0f - 8.5f, 1e-3f);
    EXPECT_NEAR (v.yMin, -1.2f + 0.24f, 1e-4f);

    mouse.doubleClick ({ 300, 100 });
    expectView (chart.getView(), -5, 80, -1.2f, 1.2f);

    // Wheel up zooms in by 0.82 about the mouse; a wheel event without vertical delta
    // zooms out by 1.22.
    mouse.wheel ({ 44.0f, 100.0f }, 1.0f);
    EXPECT_NEAR (chart.getView().xMin, -5.0f, 1e-3f);
    EXPECT_NEAR (chart.getView().xMax, -5.0f + 85.0f * 0.82f, 1e-3f);
    mouse.doubleClick ({ 300, 100 });
    mouse.wheel ({ 44.0f, 100.0f }, 0.0f);
    EXPECT_NEAR (chart.getView().xMax, -5.0f + 85.0f * 1.22f, 1e-3f);

    // Frequency: wheel out repeatedly stops at the limits.
    chart.setKind (SweepChart::Frequency);
    for (int i = 0; i < 30; ++i)
        mouse.wheel ({ 344.0f, 100.0f }, -1.0f);
    expectView (chart.getView(), 10, 25000, -40, 20);
}

TEST (SweepChartPaint, PeaksSurviveTheReductionAndWrapsAreNotJoined)
{
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (1230, 322); // plot 1182 x 300 at (44, 4)
    chart.setKind (SweepChart::Frequency);

    // 65536 bins flat at -30 dB with a one-bin spike to +10 dB at 10 kHz: the reduction
    // keeps each pixel column's highest point, so the spike is drawn to its top.
    SweepChart::Trace t;
    t.colour = 0xff00ff00;
    const int n = 65537;
    size_t spike = 0;
    for (int k = 1; k < n; ++k)
    {
        const float hz = (float) k * 24000.0f / (float) (n - 1);
        t.x.push_back (hz);
        const bool isSpike = spike == 0 && hz >= 10000.0f;
        if (isSpike)
            spike = t.y.size();
        t.y.push_back (isSpike ? 10.0f : -30.0f);
    }
    chart.setTrace ("fl_tw", t);

    auto image = charttest::render (chart);
    const auto plot = chart.getPlotArea().toFloat();
    const int spikeX = juce::roundToInt (chart.xToPixel (t.x[spike], plot));
    const int top = charttest::topmostRow (image, spikeX, juce::Colour (0xff00ff00), 0, -1, 60);
    EXPECT_NEAR (top, chart.yToPixel (10.0f, plot), 2.0f);
    charttest::savePng (image, "sweep-chart-spike");

    // Phase from +179 to -179 at 1 kHz: no vertical line joins them.
    chart.setKind (SweepChart::Phase);
    SweepChart::Trace p;
    p.colour = 0xffff0000;
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.01f)
    {
        p.x.push_back (hz);
        p.y.push_back (hz < 1000.0f ? 179.0f : -179.0f);
    }
    chart.clearTraces();
    chart.setTrace ("fr_tw", p);
    image = charttest::render (chart);
    const int wrapX = juce::roundToInt (chart.xToPixel (1000.0f, plot));
    const float midY = chart.yToPixel (0.0f, plot);
    int red = 0;
    for (int x = wrapX - 3; x <= wrapX + 3; ++x)
        for (int y = (int) midY - 60; y <= (int) midY + 60; ++y)
            red += charttest::closeTo (image.getPixelAt (x, y), juce::Colour (0xffff0000), 80) ? 1 : 0;
    EXPECT_EQ (red, 0) << "a wrap is drawn as a vertical line";
    // Both halves are drawn.
    EXPECT_GT (charttest::countColour (image, { 44, 0, wrapX - 50, 30 }, juce::Colour (0xffff0000), 80), 0);

    // Hidden traces are not drawn; an unknown id changes nothing.
    chart.setTraceVisible ("fr_tw", false);
    chart.setTraceVisible ("nope", true);
    image = charttest::render (chart);
    EXPECT_EQ (charttest::countColour (image, chart.getPlotArea(), juce::Colour (0xffff0000), 80), 0);
}

namespace
{
    // How much of `colour` covers each pixel, from a picture with the line and one without.
    float coverage (juce::Colour with, juce::Colour without, juce::Colour colour)
    {
        const float dr = (float) colour.getRed() - without.getRed(), dg = (float) colour.getGreen() - without.getGreen(),
                    db = (float) colour.getBlue() - without.getBlue();
        const float pr = (float) with.getRed() - without.getRed(), pg = (float) with.getGreen() - without.getGreen(),
                    pb = (float) with.getBlue() - without.getBlue();
        return juce::jlimit (0.0f, 1.0f, (pr * dr + pg * dg + pb * db) / (dr * dr + dg * dg + db * db));
    }

    struct ColumnInk
    {
        float ink = 0.0f, centre = 0.0f; // summed coverage, and its centre (pixel centres at +0.5)
    };

    ColumnInk inkOf (const juce::Image& with, const juce::Image& without, juce::Colour colour, int x, int top, int bottom)
    {
        ColumnInk c;
        float moment = 0.0f;
        for (int y = top; y < bottom; ++y)
        {
            const float a = coverage (with.getPixelAt (x, y), without.getPixelAt (x, y), colour);
            c.ink += a;
            moment += a * ((float) y + 0.5f);
        }
        c.centre = c.ink > 0.0f ? moment / c.ink : -1.0f;
        return c;
    }

    // A smooth response of 65536 bins: 10 dB wide waves, a cycle per 1.5 decades.
    float smoothDb (float hz) { return -10.0f + 12.0f * std::sin (juce::MathConstants<float>::twoPi * std::log10 (hz / 20.0f) / 1.5f); }

    SweepChart::Trace smoothTrace (juce::uint32 colour)
    {
        SweepChart::Trace t;
        t.colour = colour;
        for (int k = 1; k < 65537; ++k)
        {
            const float hz = (float) k * 24000.0f / 65536.0f;
            t.x.push_back (hz);
            t.y.push_back (smoothDb (hz));
        }
        return t;
    }
}

TEST (SweepChartPaint, CurvePassesThroughItsPixelsAsWideAsTheStroke)
{
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (1230, 322); // plot 1182 x 300 at (44, 4)
    chart.setKind (SweepChart::Frequency);
    const auto plot = chart.getPlotArea().toFloat();
    const auto background = charttest::render (chart);

    const juce::Colour colour (0xff40e0ff);
    chart.setTrace ("fl_tw", smoothTrace (colour.getARGB()));
    const auto image = charttest::render (chart);
    charttest::savePng (image, "sweep-chart-smooth-curve");

    // The same curve stroked by the renderer itself, 1.8 wide, for comparison.
    auto stroked = background.createCopy();
    {
        juce::Path path;
        path.startNewSubPath (plot.getX() - 2.0f, chart.yToPixel (smoothDb (20.0f * std::pow (1000.0f, -2.0f / plot.getWidth())), plot));
        for (float x = plot.getX() - 1.75f; x <= plot.getRight() + 2.0f; x += 0.25f)
        {
            const float hz = 20.0f * std::pow (1000.0f, (x - plot.getX()) / plot.getWidth());
            path.lineTo (x, chart.yToPixel (smoothDb (hz), plot));
        }
        juce::Graphics g (stroked);
        g.reduceClipRegion (chart.getPlotArea());
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.8f));
    }

    // Columns away from the vertical grid lines: the line's centre lies on the curve, its ink
    // is the stroke's height there (1.8 x sqrt (1 + slope^2)), as in the renderer's stroke.
    int checked = 0;
    for (int x = 60; x < 1220; x += 23)
    {
        const float hz = 20.0f * std::pow (1000.0f, ((float) x + 0.5f - plot.getX()) / plot.getWidth());
        const float y = chart.yToPixel (smoothDb (hz), plot);
        const float hzNext = 20.0f * std::pow (1000.0f, ((float) x + 1.5f - plot.getX()) / plot.getWidth());
        const float slope = chart.yToPixel (smoothDb (hzNext), plot) - y;
        if (std::abs (slope) > 1.5f)
            continue;

        const auto ours = inkOf (image, background, colour, x, 4, 304);
        const auto theirs = inkOf (stroked, background, colour, x, 4, 304);
        SCOPED_TRACE (juce::String ("column ") + juce::String (x));
        EXPECT_NEAR (ours.centre, y, 0.35f);
        EXPECT_NEAR (ours.ink, 1.8f * std::sqrt (1.0f + slope * slope), 0.3f);
        EXPECT_NEAR (ours.centre, theirs.centre, 0.35f);
        EXPECT_NEAR (ours.ink, theirs.ink, 0.35f);
        ++checked;
    }
    EXPECT_GT (checked, 30);
}

TEST (SweepChartPaint, ScaledDisplayDrawsInItsOwnPixels)
{
    // At two device pixels per pixel the line is 3.6 device pixels tall and lies where the
    // mapping puts it, doubled.
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (600, 222); // plot 552 x 200 at (44, 4)
    chart.setKind (SweepChart::Frequency);
    const auto plot = chart.getPlotArea().toFloat();

    auto renderAt2 = [&chart]
    {
        juce::Image image (juce::Image::ARGB, 1200, 444, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        chart.paintEntireComponent (g, true);
        return image;
    };
    const auto background = renderAt2();

    SweepChart::Trace t;
    t.colour = 0xffffd060;
    for (float hz = 10.0f; hz < 24000.0f; hz *= 1.002f)
    {
        t.x.push_back (hz);
        t.y.push_back (-7.0f);
    }
    chart.setTrace ("fl_tw", t);
    const auto image = renderAt2();
    charttest::savePng (image, "sweep-chart-scale-2");

    for (int x : { 150, 400, 777, 1050 })
    {
        const auto c = inkOf (image, background, juce::Colour (t.colour), x, 8, 408);
        EXPECT_NEAR (c.ink, 3.6f, 0.15f) << "device column " << x;
        EXPECT_NEAR (c.centre, 2.0f * chart.yToPixel (-7.0f, plot), 0.2f) << "device column " << x;
    }
}

TEST (SweepChartPaint, GridFollowsTheViewAndTheSize)
{
    // The emphasised 0 ms line of the impulse view lies where the view puts it, after a
    // pan and after a resize (the fixed picture is drawn again for each).
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (648, 222);

    auto emphasisedColumn = [&chart]
    {
        const auto image = charttest::render (chart);
        const auto plot = chart.getPlotArea();
        int best = -1, brightest = 0;
        for (int x = plot.getX() + 1; x < plot.getRight() - 1; ++x)
        {
            const auto c = image.getPixelAt (x, plot.getCentreY() + 37);
            if (c.getBrightness() * 255.0f > (float) brightest)
            {
                brightest = (int) (c.getBrightness() * 255.0f);
                best = x;
            }
        }
        return best;
    };

    auto expected = [&chart] { return (int) chart.xToPixel (0.0f, chart.getPlotArea().toFloat()); };
    EXPECT_EQ (emphasisedColumn(), expected());
    chart.setView ({ -30.0f, 55.0f, -1.2f, 1.2f });
    EXPECT_EQ (emphasisedColumn(), expected());
    chart.setSize (900, 222);
    EXPECT_EQ (emphasisedColumn(), expected());
}

TEST (SweepChartPaint, WrapsAreFoundWhenTheKindBecomesPhaseAndLonePointsHaveNoLength)
{
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (648, 222); // plot 600 x 200 at (44, 4)
    const auto plot = chart.getPlotArea().toFloat();
    const juce::Colour red (0xffff0000);

    // Set while the chart shows magnitudes, then shown as phase: +170 below 1 kHz, -170
    // above, and one bin at -170 at 200 Hz between two wraps.
    chart.setKind (SweepChart::Frequency);
    SweepChart::Trace p;
    p.colour = red.getARGB();
    bool loneMade = false;
    for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.002f)
    {
        const bool lone = hz >= 200.0f && ! loneMade; // the first bin from 200 Hz on
        loneMade = loneMade || lone;
        p.x.push_back (hz);
        p.y.push_back (hz < 1000.0f && ! lone ? 170.0f : -170.0f);
    }
    chart.setTrace ("fr_tw", p);
    chart.setKind (SweepChart::Phase);
    const auto image = charttest::render (chart);

    auto redIn = [&] (float hz, float fromDeg, float toDeg)
    {
        const int x = juce::roundToInt (chart.xToPixel (hz, plot));
        return charttest::countColour (image, { x - 3, (int) chart.yToPixel (toDeg, plot), 7,
                                                (int) (chart.yToPixel (fromDeg, plot) - chart.yToPixel (toDeg, plot)) },
                                       red, 80);
    };
    EXPECT_EQ (redIn (1000.0f, -150.0f, 150.0f), 0) << "the wrap at 1 kHz is joined";
    EXPECT_EQ (redIn (200.0f, -150.0f, 150.0f), 0) << "the wraps at 200 Hz are joined";
    EXPECT_EQ (redIn (200.0f, -180.0f, -160.0f), 0) << "a lone point is drawn";
    EXPECT_GT (redIn (150.0f, 160.0f, 180.0f), 0);
    EXPECT_GT (redIn (5000.0f, -180.0f, -160.0f), 0);
}

TEST (SweepChartPaint, KeptAndJoinedSpansDrawWhatTheFirstPaintDrew)
{
    // The first paint of a view draws every span as made; a repaint of the same view draws
    // the kept spans, joined per column in opaque colours. On phase as measured (wrapping
    // back and forth in noise, steep everywhere, sparse bins at the low end) in two opaque
    // colours and a translucent one, and at two device pixels per pixel, both look the same.
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (648, 222);
    chart.setKind (SweepChart::Phase);
    std::mt19937 rng (11);
    std::normal_distribution<float> scatter (0.0f, 20.0f);
    const juce::uint32 colours[] = { 0xff40e0ff, 0x80ff4060, 0xffffd060 };
    for (int c = 0; c < 3; ++c)
    {
        SweepChart::Trace t;
        t.colour = colours[c];
        for (int k = 1; k < 40000; ++k)
        {
            const double hz = k * 0.6;
            t.x.push_back ((float) hz);
            t.y.push_back ((float) std::remainder (scatter (rng) - 360.0 * hz * (0.004 + 0.001 * c), 360.0));
        }
        chart.setTrace ("ch" + juce::String (c), t);
    }

    using pixeltest::largestDifference;
    auto renderAt = [&chart] (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (648 * scale), juce::roundToInt (222 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        chart.paintEntireComponent (g, true);
        return image;
    };

    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto first = renderAt (scale);
        const auto again = renderAt (scale);
        EXPECT_LE (largestDifference (first, again), 2);
        charttest::savePng (again, scale == 1.0f ? "sweep-chart-phase-as-measured" : "sweep-chart-phase-as-measured-2x");
    }
}

TEST (SweepChartPaint, TracesOverTheSameBinsStayInPlaceThroughKindChangesAndNewBins)
{
    // Two channels over the same bins (which share what is made from them), set on the
    // impulse view and shown through changes of kind; then one measured again over bins an
    // octave higher.
    charttest::useProgramFonts();
    SweepChart chart;
    chart.setSize (648, 222); // plot 600 x 200 at (44, 4)
    const auto plot = chart.getPlotArea().toFloat();
    const juce::Colour green (0xff00ff00), red (0xffff0000);

    auto flat = [] (juce::Colour colour, float db, float octaves)
    {
        SweepChart::Trace t;
        t.colour = colour.getARGB();
        for (float hz = 20.0f; hz <= 20000.0f; hz *= 1.002f)
        {
            t.x.push_back (hz * std::pow (2.0f, octaves));
            t.y.push_back (db);
        }
        return t;
    };
    chart.setTrace ("a", flat (green, -10.0f, 0.0f)); // set while the chart shows impulses
    chart.setTrace ("b", flat (red, -30.0f, 0.0f));
    chart.setKind (SweepChart::Frequency);
    chart.setKind (SweepChart::Phase);
    chart.setKind (SweepChart::Frequency);

    auto inkAt = [&] (const juce::Image& image, float hz, float db, juce::Colour colour)
    {
        const int x = juce::roundToInt (chart.xToPixel (hz, plot)), y = juce::roundToInt (chart.yToPixel (db, plot));
        return charttest::countColour (image, { x - 1, y - 2, 3, 5 }, colour, 60);
    };
    auto image = charttest::render (chart);
    for (float hz : { 30.0f, 1000.0f, 15000.0f })
    {
        SCOPED_TRACE (hz);
        EXPECT_GT (inkAt (image, hz, -10.0f, green), 0);
        EXPECT_GT (inkAt (image, hz, -30.0f, red), 0);
    }

    chart.setTrace ("b", flat (red, -30.0f, 1.0f)); // from 40 Hz on
    image = charttest::render (chart);
    EXPECT_EQ (inkAt (image, 30.0f, -30.0f, red), 0);
    EXPECT_GT (inkAt (image, 60.0f, -30.0f, red), 0);
    EXPECT_GT (inkAt (image, 30.0f, -10.0f, green), 0);
}

TEST (SweepChartPaint, TracesOverDifferentBinsDrawnTogetherWhilePanningDrawWhatEachDrawsAlone)
{
    // Two channels over the same bins and one over other bins, in separate bands of the
    // plot, dragged through a few views and back: at every view each band shows what a new
    // chart with only that band's traces draws there.
    charttest::useProgramFonts();
    auto trace = [] (juce::uint32 colour, float db, double binHz, int bins, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> scatter (-6.0f, 6.0f);
        SweepChart::Trace t;
        t.colour = colour;
        for (int k = 1; k < bins; ++k)
        {
            t.x.push_back ((float) (k * binHz));
            t.y.push_back (db + 3.0f * (float) std::sin (k * 0.0007) + scatter (rng));
        }
        return t;
    };
    const std::pair<juce::String, SweepChart::Trace> upper[] = { { "a1", trace (0xff40e0ff, 8.0f, 0.366, 65537, 1) },
                                                                 { "a2", trace (0xffffd060, 4.0f, 0.366, 65537, 2) } };
    const std::pair<juce::String, SweepChart::Trace> lower[] = { { "b", trace (0xffff4060, -25.0f, 0.2441, 98305, 3) } };

    auto chartOf = [] (std::initializer_list<const std::pair<juce::String, SweepChart::Trace>*> sets, size_t perSet)
    {
        auto chart = std::make_unique<SweepChart>();
        chart->setSize (648, 222);
        chart->setKind (SweepChart::Frequency);
        for (auto* set : sets)
            for (size_t i = 0; i < perSet; ++i)
                chart->setTrace (set[i].first, set[i].second);
        return chart;
    };
    auto both = chartOf ({ upper }, 2);
    both->setTrace (lower[0].first, lower[0].second);

    using pixeltest::largestDifference;

    const int steps[] = { 0, 1, 2, 3, 2, 0, 0 };
    for (int step : steps)
    {
        SCOPED_TRACE (step);
        const float f = std::pow (1.006f, (float) step);
        const SweepChart::View view { 20.0f * f, 20000.0f * f, -40.0f, 20.0f };
        both->setView (view);
        const auto drawn = charttest::render (*both);

        auto onlyUpper = chartOf ({ upper }, 2), onlyLower = chartOf ({ lower }, 1);
        onlyUpper->setView (view);
        onlyLower->setView (view);
        const auto upperAlone = charttest::render (*onlyUpper), lowerAlone = charttest::render (*onlyLower);

        const auto plot = both->getPlotArea();
        const int split = juce::roundToInt (both->yToPixel (-10.0f, plot.toFloat()));
        EXPECT_LE (largestDifference (drawn, upperAlone, 0, split), 2);
        EXPECT_LE (largestDifference (drawn, lowerAlone, split, drawn.getHeight()), 2);
        EXPECT_GT (charttest::countColour (drawn, plot.withBottom (split), juce::Colour (0xff40e0ffu), 60), 200);
        EXPECT_GT (charttest::countColour (drawn, plot.withTop (split), juce::Colour (0xffff4060u), 60), 200);
    }
}

TEST (SweepChartPaint, TracesPreparedOnAnotherThreadDrawWhatSetTraceDraws)
{
    // A screen prepares its long curves on the analysis thread and hands them over: the
    // chart draws them as if given the points, also where the trace was prepared for
    // another kind (a phase curve's wraps found only then), and two channels over the
    // same bins share one axis.
    charttest::useProgramFonts();
    auto curve = [] (juce::uint32 colour, float offset, bool phase)
    {
        SweepChart::Trace t;
        t.colour = colour;
        for (int k = 1; k < 40000; ++k)
        {
            const float hz = (float) k * 0.5f;
            t.x.push_back (hz);
            t.y.push_back (phase ? std::remainder (offset - 0.09f * hz, 360.0f) : offset + 6.0f * std::sin (0.002f * hz));
        }
        return t;
    };

    struct Case { int kind; int preparedFor; };
    for (const auto c : { Case { SweepChart::Frequency, SweepChart::Frequency }, Case { SweepChart::Phase, SweepChart::Phase },
                          Case { SweepChart::Phase, SweepChart::Frequency } })
    {
        SCOPED_TRACE (juce::String (c.kind) + " prepared for " + juce::String (c.preparedFor));
        const bool phase = c.kind == SweepChart::Phase;
        const auto a = curve (0xff40e0ff, phase ? 0.0f : -10.0f, phase), b = curve (0xffffd060, phase ? 90.0f : -30.0f, phase);

        SweepChart::Prepared pa, pb;
        std::thread worker ([&] {
            pa = SweepChart::prepareTrace (c.preparedFor, a);
            pb = SweepChart::prepareTrace (c.preparedFor, b, &pa);
        });
        worker.join();
        EXPECT_EQ (pa.axisData, pb.axisData);

        SweepChart given, handed;
        for (auto* chart : { &given, &handed })
        {
            chart->setSize (648, 222);
            chart->setKind (c.kind);
        }
        given.setTrace ("a", a);
        given.setTrace ("b", b);
        handed.setPreparedTrace ("a", std::move (pa));
        const auto replaced = handed.setPreparedTrace ("b", std::move (pb));
        EXPECT_EQ (replaced.count, 0u);
        ASSERT_NE (handed.findTrace ("b"), nullptr);
        EXPECT_EQ (handed.findTrace ("b")->y, b.y);

        for (float f : { 1.0f, 1.07f })
        {
            const SweepChart::View view { 20.0f * f, 20000.0f * f, phase ? -200.0f : -40.0f, phase ? 200.0f : 0.0f };
            given.setView (view);
            handed.setView (view);
            EXPECT_EQ (pixeltest::largestDifference (charttest::render (given), charttest::render (handed), 0, 222), 0);
        }
    }
}
