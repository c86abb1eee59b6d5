/*
 * Drives one SpectrumDisplay through its setters, zoom calls and simulated mouse gestures, then
 * checks either its view fields or the pixels it draws. The fixture fixes the chart's size, and
 * the plot constants, most expected rows and many gesture points follow from that size. Picture
 * tests load traces, render to an image and compare rows found by colour with the chart's own
 * level and frequency mappings. The repaint tests go the other way: they collect the areas the
 * chart asks to have redrawn, paint only those into an old picture and compare it with a full
 * paint.
 */
#include <gtest/gtest.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/SpectrumDisplay.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/RepaintRecorder.h"

#include <functional>
#include <cmath>
#include <random>

using namespace charttest;

namespace
{
    // At 1230 x 700 the plot is (52, 10, 1126, 652): left 52, right 1178, top 10, bottom 662.
    constexpr float L = 52.0f, T = 10.0f, W = 1126.0f, H = 652.0f, B = T + H;
    // The values run from 0 Hz to half the rate with both ends included, so the spacing is 24000 /
    // 8192 = 2.93 Hz. Divide by bins - 1, not bins, or each frequency worked out below drifts from
    // the one the chart uses.
    constexpr int bins = 8193;
    constexpr double rate = 48000.0;

    // Expected colours are compared with rendered pixels and also serve as the backdrop when a
    // translucent fill is blended by hand, so this has to equal the plot background the chart
    // paints.
    const juce::Colour plotBg (0xff121214);
    const juce::Colour sky (0xff64d2ff), green (0xff30d158), purple (0xffbf5af2);

    // Bin-mode values: -80 dB everywhere, `peakDb` within 40 Hz of 1 kHz.
    std::vector<float> peakAt1k (float peakDb, float floorDb = -80.0f)
    {
        // With 2.93 Hz between bins, the 40 Hz limit picks bins 328 to 354, which is 27 bins. On
        // the default view that plateau is about 13 pixels wide, enough for the column at 1 kHz to
        // lie well inside it.
        std::vector<float> v ((size_t) bins, floorDb);
        const double binHz = rate / 2.0 / (bins - 1);
        for (size_t k = 0; k < v.size(); ++k)
            if (std::abs ((double) k * binHz - 1000.0) <= 40.0)
                v[k] = peakDb;
        return v;
    }

    std::vector<float> flat (float db) { return std::vector<float> ((size_t) bins, db); }

    // How many pixels of two pictures of the same size differ by more than one level: the
    // renderer may round an antialiased pixel of a stroke one level differently.
    int pixelsDiffering (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        // The loop takes its size from the first picture alone, so both must have the same
        // dimensions for the count to mean anything. A pixel counts once, however many of its
        // channels differ.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += pixeltest::closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), 1) ? 0 : 1;
        return n;
    }

    class SpectrumDisplayTest : public ::testing::Test
    {
    protected:
        // The size set here is what makes L, T, W and H true. A test that resizes the display can
        // no longer use those constants for positions to the right or at the bottom.
        void SetUp() override
        {
            useProgramFonts();
            display.setLookAndFeel (&lookAndFeel);
            display.setBounds (0, 0, 1230, 700);
        }

        // The display only refers to the look-and-feel and does not own it, so the link is cut
        // before the members are destroyed.
        void TearDown() override { display.setLookAndFeel (nullptr); }

        // Writes the four fields directly, past the limits that zooming and dragging apply and
        // without touching the default view. That is how a test can set up a view with no span at
        // all.
        void setView (float minHz, float maxHz, float minDb, float maxDb)
        {
            display.viewMinHz = minHz;
            display.viewMaxHz = maxHz;
            display.viewMinDb = minDb;
            display.viewMaxDb = maxDb;
        }

        // A ratio and not a difference, because the frequency axis is logarithmic: a zoom raises
        // this ratio to a power. The default view gives 1000, and a zoom by 0.8 gives 1000^0.8 =
        // 251.
        float span() const { return display.viewMaxHz / display.viewMinHz; }

        // Middle column of bin-mode bar i (of 60) in the default view.
        int barMiddle (int i) const
        {
            // Sixty bars share three decades, so each is 1000^(1/60) = 1.122 times as high as it
            // is low. Bar 30 runs from 632 to 710 Hz. The mean is taken of the two x positions and
            // not of the frequencies, which gives column 624, the middle as seen on screen.
            const float lo = 20.0f * std::pow (1000.0f, (float) i / 60.0f), hi = 20.0f * std::pow (1000.0f, (float) (i + 1) / 60.0f);
            return (int) ((display.frequencyToX (lo) + display.frequencyToX (hi)) / 2.0f);
        }

        // Component bounds are relative to the parent, so for a button placed in the display this
        // point can go straight to a Mouse built on the display.
        juce::Point<float> centreOf (juce::Component& c) const { return c.getBounds().getCentre().toFloat(); }

        // Declared before the display so that it is destroyed after it, since members go in
        // reverse order.
        TolmLookAndFeel lookAndFeel;
        SpectrumDisplay display;
    };
}

//==============================================================================
// Mappings

TEST_F (SpectrumDisplayTest, PlotAreaKeepsItsMarginsAndNeverGoesNegative)
{
    // The margins are 52 on the left and right, 10 at the top and 38 at the bottom: 1230 - 104 =
    // 1126 and 700 - 48 = 652.
    EXPECT_EQ (display.getPlotArea(), juce::Rectangle<int> (52, 10, 1126, 652));

    // Here the margins exceed the component: 80 - 104 = -24 and 30 - 48 = -18. Both sizes are held
    // at zero while the origin stays at the margins.
    display.setSize (80, 30);
    EXPECT_EQ (display.getPlotArea(), juce::Rectangle<int> (52, 10, 0, 0));
}

TEST_F (SpectrumDisplayTest, FrequencyAndLevelMapToPixelsAndBack)
{
    // Positions follow the logarithm: 632.4555 is sqrt (20 * 20000) and so sits half-way, and 2000
    // Hz is two of the three decades up. 10 Hz is 0.301 decades below the left edge, about 113
    // pixels outside the plot.
    struct Hz { float hz, x; };
    const Hz hzCases[] = {
        { 20.0f, L }, { 20000.0f, L + W }, { 632.4555f, L + W / 2 }, { 2000.0f, L + W * 2 / 3 },
        { 10.0f, L - W * std::log10 (2.0f) / 3 }, // outside the view: not clamped
    };
    for (auto c : hzCases)
    {
        EXPECT_NEAR (display.frequencyToX (c.hz), c.x, 1e-2f) << c.hz;
        // The allowed error grows with the frequency, because on a logarithmic axis the same slip
        // in x is the same proportion of any frequency. The 10 Hz case also shows that the way
        // back is not clamped to the plot.
        EXPECT_NEAR (display.xToFrequency (c.x), c.hz, c.hz * 1e-5f) << c.hz;
    }
    // Zero and negative frequencies have no logarithm, so they are put on the left edge exactly.
    // This differs from 10 Hz above, which is a valid frequency and lands left of the plot.
    EXPECT_EQ (display.frequencyToX (0.0f), L);
    EXPECT_EQ (display.frequencyToX (-50.0f), L);

    struct Db { float db, y; };
    // 105 dB over 652 rows is 6.21 pixels per dB, and y grows downwards. 0 dB is 15 / 105 = 1/7 of
    // the height below the top, near row 103, while 30 dB lies as far above the plot.
    const Db dbCases[] = { { 15.0f, T }, { -90.0f, B }, { -37.5f, T + H / 2 }, { 0.0f, T + H / 7 }, { 30.0f, T - H / 7 } };
    for (auto c : dbCases)
    {
        EXPECT_NEAR (display.dbToY (c.db), c.y, 1e-3f) << c.db;
        EXPECT_NEAR (display.yToDb (c.y), c.db, 1e-4f) << c.db;
    }

    setView (100.0f, 10000.0f, -60.0f, 0.0f);
    EXPECT_NEAR (display.frequencyToX (1000.0f), L + W / 2, 1e-2f);
    EXPECT_NEAR (display.dbToY (-30.0f), T + H / 2, 1e-3f);
}

TEST_F (SpectrumDisplayTest, MappingsOfAViewWithoutSpanOrPlotDoNotDivideByZero)
{
    // Equal ends make both spans zero, and both mappings divide by a span. The fallbacks are the
    // left edge for an x and the lower end of the view for a frequency or level; for the y of a
    // level only a finite number is required.
    setView (1000.0f, 1000.0f, -20.0f, -20.0f);
    EXPECT_EQ (display.frequencyToX (1000.0f), L);
    EXPECT_EQ (display.xToFrequency (500.0f), 1000.0f);
    EXPECT_TRUE (std::isfinite (display.dbToY (-20.0f)));
    EXPECT_EQ (display.yToDb (300.0f), -20.0f);

    setView (20.0f, 20000.0f, -90.0f, 15.0f);
    // The view is normal again but the plot has no area, since 90 and 40 are both smaller than the
    // margins. Now the mappings from pixels would divide by zero, and they answer with the lower
    // end of the view.
    display.setSize (90, 40);
    EXPECT_EQ (display.frequencyToX (1000.0f), L);
    EXPECT_EQ (display.xToFrequency (60.0f), 20.0f);
    EXPECT_EQ (display.yToDb (20.0f), -90.0f);
}

//==============================================================================
// Zoom arithmetic and limits

TEST_F (SpectrumDisplayTest, ZoomButtonsFactorsScaleTheView)
{
    // A factor scales the span about its middle, in decades for frequency and in dB for level. For
    // 0.8 the dB span becomes 84, so -37.5 - 42 = -79.5 and -37.5 + 42 = 4.5; the lower frequency
    // is 632.456 / 1000^0.4 = 39.9.
    struct Case { float factor; float minHz, maxHz; float minDb, maxDb; };
    const Case cases[] = {
        // Geometric about sqrt(20 * 20000) = 632.456; linear about -37.5 dB.
        { 0.8f, 39.90525f, 10023.745f, -79.5f, 4.5f },
        { 1.25f, 15.0f, 25000.0f, -103.125f, 28.125f }, // 8.43 and 47427 Hz held at the limits
        { 1.0f, 20.0f, 20000.0f, -90.0f, 15.0f },
    };

    for (auto c : cases)
    {
        setView (20.0f, 20000.0f, -90.0f, 15.0f);
        display.zoomFrequency (c.factor);
        display.zoomDb (c.factor);
        EXPECT_NEAR (display.viewMinHz, c.minHz, c.minHz * 1e-4f) << c.factor;
        EXPECT_NEAR (display.viewMaxHz, c.maxHz, c.maxHz * 1e-4f) << c.factor;
        EXPECT_NEAR (display.viewMinDb, c.minDb, 1e-3f) << c.factor;
        EXPECT_NEAR (display.viewMaxDb, c.maxDb, 1e-3f) << c.factor;
    }

    // In then out returns to the same view.
    setView (20.0f, 20000.0f, -90.0f, 15.0f);
    // 0.8 * 1.25 is 1 and the middle does not move, so the steps cancel. The order matters:
    // zooming out first would be held at 15 and 25000 Hz, and zooming in from there would give a
    // narrower view than the start.
    display.zoomFrequency (0.8f);
    display.zoomFrequency (1.25f);
    display.zoomDb (0.8f);
    display.zoomDb (1.25f);
    EXPECT_NEAR (display.viewMinHz, 20.0f, 1e-2f);
    EXPECT_NEAR (display.viewMaxHz, 20000.0f, 2.0f);
    EXPECT_NEAR (display.viewMinDb, -90.0f, 1e-3f);
    EXPECT_NEAR (display.viewMaxDb, 15.0f, 1e-3f);
}

TEST_F (SpectrumDisplayTest, ZoomingOutStopsAtTheLimitsAndTheCeiling)
{
    // This range puts the middle at -7.5 dB, nearer to the ceiling than to the floor. The top
    // meets 30 dB on the third step (-7.5 + 43.9 = 36.4), and the bottom has to go on alone until
    // -200. The exact comparisons below need each end to be set to its limit, not merely to come
    // near it.
    display.setDbRange (-30.0f, 15.0f);
    for (int i = 0; i < 40; ++i)
    {
        display.zoomFrequency (1.25f);
        display.zoomDb (1.25f);
    }
    EXPECT_EQ (display.viewMinHz, 15.0f);
    EXPECT_EQ (display.viewMaxHz, 25000.0f);
    EXPECT_EQ (display.viewMinDb, -200.0f);
    EXPECT_EQ (display.viewMaxDb, 30.0f);
}

TEST_F (SpectrumDisplayTest, ZoomingInNeverCollapsesTheView)
{
    // Without a smallest span, 105 * 0.8^300 dB would be far below what a float can resolve near
    // -37.5, and both ends would become the same number.
    for (int i = 0; i < 300; ++i)
    {
        display.zoomFrequency (0.8f);
        display.zoomDb (0.8f);
    }
    EXPECT_GT (display.viewMaxHz, display.viewMinHz);
    EXPECT_GT (display.viewMaxDb, display.viewMinDb);
    EXPECT_TRUE (std::isfinite (display.frequencyToX (1000.0f)));
    EXPECT_TRUE (std::isfinite (display.dbToY (-40.0f)));

    // And it can still zoom back out.
    const float before = span();
    // A fully collapsed view could not recover: its ratio would be 1, and 1 to any power is still
    // 1.
    display.zoomFrequency (1.25f);
    EXPECT_GT (span(), before);

    // Factors that are not a zoom change nothing.
    setView (20.0f, 20000.0f, -90.0f, 15.0f);
    // Taken as factors these would collapse the view, swap its ends or make them non-finite. The
    // exact comparisons below show that the calls leave the fields as they were.
    for (float f : { 0.0f, -1.0f, std::nanf (""), INFINITY })
    {
        display.zoomFrequency (f);
        display.zoomDb (f);
    }
    EXPECT_EQ (display.viewMinHz, 20.0f);
    EXPECT_EQ (display.viewMaxHz, 20000.0f);
    EXPECT_EQ (display.viewMinDb, -90.0f);
    EXPECT_EQ (display.viewMaxDb, 15.0f);
}

TEST_F (SpectrumDisplayTest, DbRangeSetsViewDefaultAndCeiling)
{
    // The ceiling is the larger of 30 and the new maximum: 15 gives 30, 40 gives 40. A range above
    // 30 dB is therefore taken as it is, and later zooms and drags are limited by the raised
    // ceiling.
    struct Case { float minDb, maxDb, ceiling; };
    const Case cases[] = { { -30.0f, 15.0f, 30.0f }, { -60.0f, 40.0f, 40.0f }, { -90.0f, 15.0f, 30.0f }, { 20.0f, 100.0f, 100.0f } };

    for (auto c : cases)
    {
        display.setDbRange (c.minDb, c.maxDb);
        EXPECT_EQ (display.viewMinDb, c.minDb);
        EXPECT_EQ (display.viewMaxDb, c.maxDb);
        EXPECT_EQ (display.defaultMinDb, c.minDb);
        EXPECT_EQ (display.defaultMaxDb, c.maxDb);
        EXPECT_EQ (display.dbCeiling, c.ceiling);
    }
}

//==============================================================================
// Traces and max hold

TEST_F (SpectrumDisplayTest, TraceSettersKeepCopiesAndIgnoreBadIndexes)
{
    // A new display has its traces active but empty, so painting has to cope with an active trace
    // that holds no values.
    for (auto& t : display.traces)
    {
        EXPECT_TRUE (t.active);
        EXPECT_TRUE (t.values.empty());
        EXPECT_EQ (t.lineWidth, 2.0f);
    }

    // The slot holds frequencies first, so that the following call has something to remove. If old
    // frequencies stayed behind, the three new values would be paired with points that do not
    // belong to them.
    display.setTracePoints (2, { 100.0f, 200.0f }, { -10.0f, -20.0f }, green, "Xover", false, true);
    display.setTrace (2, { 1.0f, 2.0f, 3.0f }, sky, "Mic", true, false); // back to bin mode
    EXPECT_TRUE (display.traces[2].freqs.empty());
    EXPECT_EQ (display.traces[2].values, (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    EXPECT_EQ (display.traces[2].name, "Mic");
    EXPECT_TRUE (display.traces[2].filled);
    EXPECT_FALSE (display.traces[2].keepInBarMode);

    // Valid indexes are 0 to 5: -1 is the last one below and 6 the first one past the end.
    for (int bad : { -1, 6, 100 })
    {
        display.setTrace (bad, { 1.0f }, sky, "x", false, false);
        display.setTracePoints (bad, { 1.0f }, { 1.0f }, sky, "x", false, false);
        display.clearTrace (bad);
    }

    display.clearTrace (2);
    EXPECT_FALSE (display.traces[2].active);
    EXPECT_TRUE (display.traces[2].values.empty());

    // The first and the last slot are filled so that a clearing loop that misses either end is
    // noticed.
    display.setTrace (0, { 1.0f }, sky, "a", false, false);
    display.setTrace (5, { 1.0f }, sky, "b", false, false);
    display.clearTraces();
    for (auto& t : display.traces)
        EXPECT_FALSE (t.active);
}

TEST_F (SpectrumDisplayTest, MaxHoldFollowsTraceZeroOnly)
{
    const float nan = std::nanf ("");
    display.setTrace (0, { -10.0f, -10.0f }, sky, "a", false, false); // max hold off: untouched
    EXPECT_TRUE (display.maxHold.empty());

    display.maxHoldEnabled = true;
    display.setTrace (0, { -50.0f, -20.0f, nan, -70.0f }, sky, "a", false, false);
    // Each held value starts at -200 and takes the larger of itself and the new one. The NaN in
    // the third place does not win that comparison, so -200 remains there until a number arrives.
    EXPECT_EQ (display.maxHold, (std::vector<float> { -50.0f, -20.0f, -200.0f, -70.0f }));

    display.setTrace (0, { -60.0f, -10.0f, -30.0f, nan }, sky, "a", false, false);
    // Place by place: -60 does not beat -50, -10 beats -20, -30 beats the starting -200, and NaN
    // leaves -70 alone.
    EXPECT_EQ (display.maxHold, (std::vector<float> { -50.0f, -10.0f, -30.0f, -70.0f }));

    // Neither another trace nor trace 0 given as points feeds the hold, though both offer louder
    // values. Points carry their own frequencies, so their places do not correspond to the held
    // bins.
    display.setTrace (1, { 50.0f, 50.0f, 50.0f, 50.0f }, sky, "b", false, false);
    display.setTracePoints (0, { 1, 2, 3, 4 }, { 50.0f, 50.0f, 50.0f, 50.0f }, sky, "c", false, false);
    EXPECT_EQ (display.maxHold, (std::vector<float> { -50.0f, -10.0f, -30.0f, -70.0f }));

    // A new length restarts at -200.
    display.setTrace (0, { -40.0f, -45.0f }, sky, "a", false, false);
    EXPECT_EQ (display.maxHold, (std::vector<float> { -40.0f, -45.0f }));

    display.resetMaxHold();
    // A reset keeps the length and puts the values back to -200; it does not empty the list.
    EXPECT_EQ (display.maxHold, (std::vector<float> { -200.0f, -200.0f }));
}

//==============================================================================
// Pictures

TEST_F (SpectrumDisplayTest, LineTraceLandsWhereTheMappingsSay)
{
    display.setTrace (0, peakAt1k (-20.0f), sky, "RTA", false, false);
    const auto image = render (display);
    savePng (image, "spectrum-line-peak-1k");

    // The -20 dB plateau around 1 kHz, the -80 dB floor elsewhere.
    const int x1k = (int) display.frequencyToX (1000.0f);
    // -20 dB is 35 / 105 of the way down, row 227. The stroke is 2 pixels wide about that
    // position, so its topmost row is about one higher, and the tolerance covers that and the
    // smoothed edge.
    EXPECT_NEAR (topmostRow (image, x1k, sky, 0, -1, 30), display.dbToY (-20.0f), 2.0f);

    for (float hz : { 50.0f, 200.0f, 700.0f, 1500.0f, 5000.0f, 15000.0f })
        EXPECT_NEAR (topmostRow (image, (int) display.frequencyToX (hz), sky, 0, -1, 30), display.dbToY (-80.0f), 2.0f) << hz;

    // Nothing of the trace above the plateau.
    EXPECT_EQ (countColour (image, { (int) L, 0, (int) W, (int) display.dbToY (-20.0f) - 3 }, sky, 30), 0);
}

TEST_F (SpectrumDisplayTest, SixTracesWithMaxHoldAndTargetAllShow)
{
    // Six full analyser traces in their own colours, each with a bump at its own frequency.
    const juce::uint32 colours[] = { 0xff64d2ff, 0xff30d158, 0xffffd60a, 0xffbf5af2, 0xffff9f0a, 0xffff375f };
    const float bumps[] = { 50.0f, 150.0f, 400.0f, 1200.0f, 3500.0f, 10000.0f };
    const double binHz = rate / 2.0 / (bins - 1);

    display.maxHoldEnabled = true;
    for (int t = 0; t < 6; ++t)
    {
        std::vector<float> v ((size_t) bins);
        for (size_t k = 0; k < v.size(); ++k)
        {
            // Bin 0 is 0 Hz, whose logarithm is not finite, so anything below 1 Hz is counted as 1
            // Hz.
            const double octaves = std::log2 (juce::jmax (1.0, (double) k * binHz) / bumps[t]);
            // Trace 0 rises from -70 to -45 dB at 50 Hz and trace 5 from -30 to -5 dB at 10 kHz.
            // Half an octave from its centre a bump is down to 25 / e = 9.2 dB, which keeps it
            // narrow enough to be told from the others.
            v[k] = -70.0f + 8.0f * (float) t + 25.0f * (float) std::exp (-octaves * octaves * 4.0);
        }
        display.setTrace (t, v, juce::Colour (colours[t]), "T" + std::to_string (t), t == 0, false);
    }
    display.setTargetCurve ({ 20.0f, 200.0f, 2000.0f, 20000.0f }, { -40.0f, -40.0f, -46.0f, -52.0f });
    display.targetToleranceDb = 3.0f;

    const auto image = render (display);
    savePng (image, "spectrum-six-traces");

    for (int t = 0; t < 6; ++t)
    {
        // Each bump's top lands where the mappings say (traces above it may cover parts of it).
        const int x = (int) display.frequencyToX (bumps[t]);
        const float expected = display.dbToY (-70.0f + 8.0f * (float) t + 25.0f);
        // The search starts 12 rows above the expected top, so that similar colours further up the
        // column are passed over. The wide colour tolerance allows for smoothed edges on the
        // curved tops.
        EXPECT_NEAR (topmostRow (image, x, juce::Colour (colours[t]), (int) expected - 12, -1, 60), expected, 4.0f) << t;
    }
}

TEST_F (SpectrumDisplayTest, FilledTraceShadesTheAreaBelowIt)
{
    display.setTrace (0, flat (-40.0f), sky, "RTA", true, false);
    const auto image = render (display);
    savePng (image, "spectrum-line-filled");

    const int x = (int) display.frequencyToX (350.0f); // clear of the grid lines
    // 0x2e of 255 is 18 percent of the trace colour over the background. The two samples lie on
    // either side of the -40 dB line: -65 has to be shaded and -25 has to be plain.
    const auto shade = blend (plotBg, sky.withAlpha ((juce::uint8) 0x2e));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-65.0f)), shade, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-25.0f)), plotBg, 3));
}

TEST_F (SpectrumDisplayTest, PointTraceOfManyPointsDrawsTheSameShapeAsItsPoints)
{
    // 8193 points with a narrow spike: the pixel-column reduction must keep the spike.
    std::vector<float> freqs ((size_t) bins), values ((size_t) bins, -60.0f);
    for (size_t k = 0; k < freqs.size(); ++k)
        freqs[k] = (float) ((double) k * rate / 2.0 / (bins - 1));
    // Near 8 kHz one pixel column covers about 49 Hz, or 17 bins. Taking one bin per column, or
    // the mean of them, could lose this value.
    values[2731] = -10.0f; // one bin at 8 kHz

    display.setTracePoints (0, freqs, values, sky, "points", false, false);
    const auto image = render (display);
    savePng (image, "spectrum-points-spike");

    const int x = (int) display.frequencyToX (freqs[2731]);
    // The spike is about one column wide and smoothing may spread it over two, so the highest row
    // of three neighbouring columns is used. A negative row means that the colour was not found
    // there, and it must not win the minimum.
    int best = 10000;
    for (int dx = -1; dx <= 1; ++dx)
    {
        const int row = topmostRow (image, x + dx, sky, 0, -1, 40);
        if (row >= 0)
            best = juce::jmin (best, row);
    }
    EXPECT_NEAR (best, display.dbToY (-10.0f), 3.0f);
    EXPECT_NEAR (topmostRow (image, (int) display.frequencyToX (1000.0f), sky, 0, -1, 30), display.dbToY (-60.0f), 2.0f);
}

TEST_F (SpectrumDisplayTest, SparsePointTraceIsJoinedBySmoothCurves)
{
    // Third-octave points alternating between -30 and -50 dB, about 36 pixels apart: the
    // cubic joins leave each point level and cross halfway between the points.
    const auto& centres = std::vector<float> { 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000 };
    std::vector<float> levels;
    for (size_t i = 0; i < centres.size(); ++i)
        levels.push_back (i % 2 == 0 ? -30.0f : -50.0f);

    display.setTracePoints (0, centres, levels, sky, "bands", false, false);
    const auto image = render (display);
    savePng (image, "spectrum-sparse-points");

    // Judged by channel ranges and not by distance from one colour, so that partly covered pixels
    // on the steep parts of the curve still count.
    auto isSky = [] (juce::Colour c) { return c.getBlue() > 200 && c.getGreen() > 150 && c.getRed() < 160; };
    // Two points are left out at each end, where a join has fewer neighbours to shape it.
    for (size_t i = 2; i + 2 < centres.size(); ++i)
    {
        const float x = display.frequencyToX (centres[i]), y = display.dbToY (levels[i]);
        for (float dx : { -3.0f, 0.0f, 3.0f }) // flat at the point
            EXPECT_NEAR (topmostRowWhere (image, (int) (x + dx), isSky, (int) y - 20), y - 1.0f, 2.5f) << centres[i] << " " << dx; // a straight join would be 10 px off

        // Halfway to the next point the curve is at the middle level and steep: it covers
        // that column over several rows around -40 dB.
        const float xMid = (x + display.frequencyToX (centres[i + 1])) / 2.0f;
        const int column = (int) xMid;
        const int rows = countPixels (image, { column, 0, 1, image.getHeight() }, isSky);
        // The curve falls or rises 20 dB, about 124 rows, within some 37 columns. That is more
        // than 3 rows per column on average, and steeper in the middle because the curve is flat
        // at the points.
        EXPECT_GE (rows, 4) << centres[i];
        EXPECT_NEAR (topmostRowWhere (image, column, isSky), display.dbToY (-40.0f), 8.0f) << centres[i];
    }
}

TEST_F (SpectrumDisplayTest, BarsReachTheirLevel)
{
    display.barMode = true;
    display.setTrace (0, flat (-33.0f), sky, "RTA", true, false);
    const auto image = render (display);
    savePng (image, "spectrum-bars");

    const int x = barMiddle (30);
    // The fill is 0x8c of 255, about 55 percent of the trace colour. It is sampled just below the
    // bar's top and again near the bottom of the plot, so a bar that does not reach down is
    // noticed as well.
    const auto fill = blend (plotBg, sky.withAlpha ((juce::uint8) 0x8c));
    const float top = display.dbToY (-33.0f);

    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) top + 30), fill, 4));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-85.0f)), fill, 4));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) top - 8), plotBg, 3));

    // The bar begins at its level (below the -30 dB grid line).
    const int from = (int) display.dbToY (-30.0f) + 2;
    // The search begins under the -30 dB grid line, at row 289, because that line also differs
    // from the background and would be taken for the top of the bar, which is at row 308.
    EXPECT_NEAR (topmostRowWhere (image, x, [] (juce::Colour c) { return ! closeTo (c, plotBg, 8); }, from), top, 1.0f);
}

TEST_F (SpectrumDisplayTest, TraceKeptInBarModeStaysALine)
{
    display.barMode = true;
    display.setTrace (1, flat (-30.0f), sky, "bars", false, false);
    display.setTrace (0, flat (-60.0f), purple, "Xover", false, true);
    const auto image = render (display);
    savePng (image, "spectrum-bars-with-line");

    const int x = (int) display.frequencyToX (2000.0f) + 3;
    // A level line crosses a column in one to three rows. Drawn as a bar, the same trace would
    // fill the column from -60 to -90 dB, about 186 rows, and fail the upper bound.
    const int rows = countColour (image, { x, 0, 1, image.getHeight() }, purple, 40);
    EXPECT_GE (rows, 1);
    EXPECT_LE (rows, 3);
    EXPECT_NEAR (topmostRow (image, x, purple, 0, -1, 40), display.dbToY (-60.0f), 2.0f);
}

TEST_F (SpectrumDisplayTest, TargetCurveWithToleranceBand)
{
    const juce::Colour orange (0xffff9f0a);
    display.setTargetCurve ({ 20.0f, 20000.0f }, { -40.0f, -40.0f });
    display.targetToleranceDb = 6.0f;
    const auto image = render (display);
    savePng (image, "spectrum-target-band");

    // A tolerance of 6 dB about -40 makes a band from -46 to -34 dB. The samples at -36.5 and
    // -44.5 lie inside it and clear of the dashed curve; -32 and -48 lie just outside.
    const auto band = blend (plotBg, orange.withAlpha (0.1f));
    const int x = (int) display.frequencyToX (300.0f) + 2;
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-36.5f)), band, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-44.5f)), band, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-32.0f)), plotBg, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (x, (int) display.dbToY (-48.0f)), plotBg, 3));

    // The dashed curve: 6 on, 4 off along the -40 dB row.
    const int y = (int) display.dbToY (-40.0f);
    const int dashed = countPixels (image, { (int) L + 5, y, (int) W - 10, 1 },
                                    [] (juce::Colour c) { return c.getRed() > 150 && c.getBlue() < 100; });
    // Six pixels in ten are drawn, so about 60 percent is expected. The bounds are loose because
    // smoothed dash ends may or may not pass the colour test, but a solid line would exceed the
    // upper one.
    EXPECT_GT (dashed, (int) (0.45f * W));
    EXPECT_LT (dashed, (int) (0.8f * W));

    display.clearTargetCurve();
    EXPECT_FALSE (display.hasTarget);
    const auto cleared = render (display);
    EXPECT_EQ (countPixels (cleared, display.getPlotArea(), [] (juce::Colour c) { return c.getRed() > 150 && c.getBlue() < 100; }), 0);
}

TEST_F (SpectrumDisplayTest, MaxHoldCurveKeepsThePeak)
{
    const juce::Colour red (0xffff453a);
    display.maxHoldEnabled = true;
    // The first call leaves its peak in the hold and the second drops the live trace to the floor,
    // so anything red at -20 dB can only come from the held values. The order cannot be reversed.
    display.setTrace (0, peakAt1k (-20.0f), sky, "RTA", false, false);
    display.setTrace (0, flat (-80.0f), sky, "RTA", false, false);
    const auto image = render (display);
    savePng (image, "spectrum-max-hold");

    auto isRed = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 110; };
    const int x = (int) display.frequencyToX (1000.0f);
    const int y = (int) display.dbToY (-20.0f);
    EXPECT_GT (countPixels (image, { x - 2, y - 2, 5, 5 }, isRed), 0);
    EXPECT_EQ (countPixels (image, { (int) L, 0, (int) W, y - 4 }, isRed), 0);

    display.maxHoldEnabled = false;
    // Only the switch has changed since the last picture, so this shows that drawing depends on
    // the switch as well as on the held values.
    EXPECT_EQ (countPixels (render (display), { x - 2, y - 2, 5, 5 }, isRed), 0);
}

TEST_F (SpectrumDisplayTest, LevelsBeyondTheLimitsArePinnedAtThePlotEdges)
{
    display.setTrace (0, flat (100.0f), sky, "high", false, false); // above the 30 dB ceiling
    display.setTrace (1, flat (-500.0f), green, "low", false, false); // below -200
    auto image = render (display);
    savePng (image, "spectrum-pinned");

    const int x = (int) display.frequencyToX (1000.0f);
    // The lines end up 2 pixels outside the plot, near rows 8 and 664. Without the pinning, 100 dB
    // would lie at 10 - 85 * 6.21, more than 500 rows above the picture.
    EXPECT_NEAR (topmostRow (image, x, sky, 0, -1, 30), T - 2.0f, 1.5f);
    EXPECT_NEAR (topmostRow (image, x, green, (int) T, -1, 30), B + 2.0f, 1.5f);

    // Bars stop at the plot's edges.
    display.barMode = true;
    display.clearTrace (1);
    image = render (display);
    EXPECT_NEAR (topmostRowWhere (image, barMiddle (40), [] (juce::Colour c) { return c.getBlue() > 120; }), T, 1.0f);
}

TEST_F (SpectrumDisplayTest, BinModeDrawsNothingBelow20HzOrAbove24kHz)
{
    // At this rate the bins reach 48 kHz, so there are values beyond 24 kHz and their absence from
    // the picture is a drawing rule and not a lack of data. The view is widened to the limits to
    // bring both cut-offs into sight.
    display.sampleRate = 96000.0;
    setView (15.0f, 25000.0f, -90.0f, 15.0f);
    display.setTrace (0, flat (-40.0f), sky, "wide", false, false);
    const auto image = render (display);
    savePng (image, "spectrum-view-15-25k");

    const int x15 = (int) display.frequencyToX (15.0f), x20 = (int) display.frequencyToX (20.0f);
    const int x24k = (int) display.frequencyToX (24000.0f), x25k = (int) display.frequencyToX (25000.0f);
    // The strip from 15 to 20 Hz is about 44 pixels wide, but the one from 24 to 25 kHz only about
    // 6. The margins of 2 and 3 pixels keep the stroke's own width out of the count, so do not
    // enlarge them much.
    EXPECT_EQ (countColour (image, { x15, 0, x20 - x15 - 2, image.getHeight() }, sky, 30), 0);
    EXPECT_EQ (countColour (image, { x24k + 3, 0, x25k - x24k - 3, image.getHeight() }, sky, 30), 0);
    EXPECT_GT (countColour (image, { x20 + 3, 0, 5, image.getHeight() }, sky, 30), 0);
}

TEST_F (SpectrumDisplayTest, EmptyDisplayShowsOnlyItsGrid)
{
    const auto image = render (display);
    savePng (image, "spectrum-empty");

    auto coloured = [] (juce::Colour c)
    {
        // Grey means nearly equal channels. The background itself has a blue 2 levels above its
        // red and green, so the limit of 3 lets it pass.
        return std::abs (c.getRed() - c.getGreen()) > 3 || std::abs (c.getGreen() - c.getBlue()) > 3;
    };
    auto plot = display.getPlotArea().reduced (1);
    plot.removeFromTop (20);    // the Y buttons
    plot.removeFromBottom (20); // the X buttons
    EXPECT_EQ (countPixels (image, plot, coloured), 0);

    // The 0 dB line is brighter than the others; the grid has labels.
    EXPECT_GT (image.getPixelAt (600, (int) display.dbToY (0.0f)).getBrightness(),
               image.getPixelAt (600, (int) display.dbToY (-40.0f)).getBrightness());
    // Text is recognised by a handful of bright pixels in the place of the label, which holds for
    // any font shape.
    EXPECT_GT (countPixels (image, { 0, (int) display.dbToY (-40.0f) - 7, 48, 14 },
                            [] (juce::Colour c) { return c.getBrightness() > 0.25f; }), 5);
    EXPECT_GT (countPixels (image, { (int) display.frequencyToX (1000.0f) - 18, (int) B + 4, 36, 16 },
                            [] (juce::Colour c) { return c.getBrightness() > 0.25f; }), 5);
}

TEST_F (SpectrumDisplayTest, DisplayWithoutRoomForAPlotDrawsNothing)
{
    // The size is 4 pixels too narrow and 8 too low for the margins, so the plot is empty and not
    // even its background may appear.
    display.setSize (100, 40);
    display.setTrace (0, flat (-20.0f), sky, "RTA", true, false);
    display.setTargetCurve ({ 20.0f, 20000.0f }, { -40.0f, -40.0f });
    const auto image = render (display);

    EXPECT_EQ (countColour (image, image.getBounds(), plotBg, 1), 0);
    EXPECT_EQ (countColour (image, image.getBounds(), sky, 40), 0);
}

TEST_F (SpectrumDisplayTest, OddTracesDrawWithoutFailing)
{
    // One value, NaNs, a zero sample rate, mismatched point lists: drawn or skipped, never a crash.
    display.setTrace (0, { -30.0f }, sky, "one", true, false);
    display.setTrace (1, { std::nanf (""), -20.0f, std::nanf (""), -INFINITY }, green, "nan", true, false);
    display.setTracePoints (2, { 100.0f, 1000.0f, 5000.0f }, { -10.0f }, purple, "short", false, false);
    // Frequencies of zero and below cannot be placed on a logarithmic axis, and only the third
    // point of this list can.
    display.setTracePoints (3, { 0.0f, -5.0f, 1000.0f }, { -10.0f, -20.0f, -30.0f }, purple, "odd", false, false);
    display.maxHoldEnabled = true;
    // Set a second time because the first call came before the hold was switched on. Now the hold
    // too has a single value to draw.
    display.setTrace (0, { -30.0f }, sky, "one", true, false);
    display.setTargetCurve ({ 100.0f, 1000.0f, 10000.0f }, { -20.0f });
    display.targetToleranceDb = 3.0f;

    for (bool bars : { false, true })
    {
        display.barMode = bars;
        display.sampleRate = 48000.0;
        const auto image = render (display);
        if (! bars)
        {
            // A single value has no spacing between bins, yet it is expected as a level line
            // across the plot, seen here at 1 kHz.
            EXPECT_NEAR (topmostRow (image, (int) display.frequencyToX (1000.0f), sky, 0, -1, 40), display.dbToY (-30.0f), 2.0f);
        }
        // With no sample rate no bin has a usable frequency. Nothing is checked in this picture;
        // the call only has to return.
        display.sampleRate = 0.0;
        render (display);
    }
}

TEST_F (SpectrumDisplayTest, PaintsOnlyWhenItsDataOrViewChangesAndNeverWhileHidden)
{
    struct Counting : SpectrumDisplay
    {
        // Calls the real paint after counting, so the chart goes through its normal work in each
        // counted paint.
        void paint (juce::Graphics& g) override { ++paints; SpectrumDisplay::paint (g); }
        int paints = 0;
    };

    juce::Component screen;
    screen.setBounds (0, 0, 400, 300);
    Counting chart;
    chart.setBounds (0, 0, 400, 300);
    screen.addAndMakeVisible (chart);

    // Repaint requests turn into paint calls only for a component in a window, and they arrive
    // through the message loop. That is why each check below runs the loop before reading the
    // count.
    screen.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    screen.setVisible (true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return chart.paints >= 1; }, 3000)); // first show

    // Data that stands still costs nothing.
    testsupport::runMessageLoopFor (50);
    // Reset only after a short pause, so that a late paint from the first showing is not counted
    // against the still chart.
    chart.paints = 0;
    testsupport::runMessageLoopFor (200);
    EXPECT_EQ (chart.paints, 0) << "no timer repaints";

    // Each kind of change paints, a burst of changes about once (the window system may
    // add an expose of its own), and then the chart is quiet again.
    const std::vector<float> values (513, -40.0f);
    struct Change { const char* what; std::function<void()> make; };
    // The entries build on each other. clearTrace and clearTargetCurve need the trace and the
    // curve that the entries before them set, because clearing what is already clear need not ask
    // for a repaint. resetMaxHold has to paint even though the hold is off here.
    const Change changes[] = {
        { "setTrace",        [&] { chart.setTrace (0, values, juce::Colours::cyan, "a"); } },
        { "setTracePoints",  [&] { chart.setTracePoints (1, { 100.0f, 1000.0f }, { -20.0f, -30.0f }, juce::Colours::yellow, "b"); } },
        { "clearTrace",      [&] { chart.clearTrace (1); } },
        { "setTargetCurve",  [&] { chart.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, -6.0f }); } },
        { "clearTargetCurve", [&] { chart.clearTargetCurve(); } },
        { "resetMaxHold",    [&] { chart.resetMaxHold(); } },
        { "zoomDb",          [&] { chart.zoomDb (0.8f); } },
        { "three at once",   [&] { for (int i = 0; i < 3; ++i) chart.setTrace (i, values, juce::Colours::cyan, "c"); } },
    };
    for (auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        chart.paints = 0;
        change.make();
        // Three stages: a paint has to arrive within a second, at most two may have come after a
        // further 60 ms, and then 100 ms must pass without one. The last stage catches a change
        // that leaves a timer or a repeated request running.
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return chart.paints >= 1; }, 1000));
        testsupport::runMessageLoopFor (60);
        EXPECT_LE (chart.paints, 2);
        chart.paints = 0;
        testsupport::runMessageLoopFor (100);
        EXPECT_EQ (chart.paints, 0);
    }

    // A hidden chart does no paint work, whatever it is given.
    screen.setVisible (false);
    // Lets any paint that was asked for while the window was visible arrive before counting
    // starts.
    testsupport::runMessageLoopFor (50);
    chart.paints = 0;
    for (int i = 0; i < 10; ++i)
    {
        chart.setTrace (0, values, juce::Colours::cyan, "a");
        testsupport::runMessageLoopFor (20);
    }
    EXPECT_EQ (chart.paints, 0);

    screen.removeFromDesktop();
}

//==============================================================================
// Mouse

TEST_F (SpectrumDisplayTest, DragPansBothAxesAndTheCurvesFollowTheMouse)
{
    // This view leaves room for the whole movement. From the default view the same drag would ask
    // for 20 * 1000^(-1/4) = 3.6 Hz and be stopped at 15.
    setView (100.0f, 10000.0f, -90.0f, 15.0f);
    Mouse mouse (display);

    const juce::Point<float> from (400.0f, 400.0f);
    mouse.drag (from, from + juce::Point<float> (W / 4, -H / 4));

    // Right by a quarter of the plot: the view moves down by a quarter of its span
    // (100^(-1/4)), so the curves move right; up by a quarter: the dB view moves down by a
    // quarter of 105 dB, so the curves move up.
    EXPECT_NEAR (display.viewMinHz, 31.6228f, 1e-2f);
    EXPECT_NEAR (display.viewMaxHz, 3162.28f, 1.0f);
    EXPECT_NEAR (display.viewMinDb, -90.0f - 26.25f, 1e-2f);
    EXPECT_NEAR (display.viewMaxDb, 15.0f - 26.25f, 1e-2f);
}

TEST_F (SpectrumDisplayTest, LongDragsKeepTheSpanAtTheLimits)
{
    // Three plot widths are nine decades, far past either limit. The movement has to be cut short
    // as a whole: holding only the end that reaches its limit would narrow the span. So 25000 /
    // 1000 = 25 Hz, and 30 - 105 = -75 dB.
    struct Case { float dx, dy; float minHz, maxHz, minDb, maxDb; };
    const Case cases[] = {
        { -3 * W, 0.0f, 25.0f, 25000.0f, -90.0f, 15.0f },   // far left: top end at 25 kHz, span 1000 kept
        { 3 * W, 0.0f, 15.0f, 15000.0f, -90.0f, 15.0f },    // far right: bottom end at 15 Hz
        { 0.0f, 3 * H, 20.0f, 20000.0f, -75.0f, 30.0f },    // far down: at the ceiling, 105 dB kept
        { 0.0f, -3 * H, 20.0f, 20000.0f, -200.0f, -95.0f }, // far up: at the floor
        { -3 * W, -3 * H, 25.0f, 25000.0f, -200.0f, -95.0f },
    };

    for (const auto& c : cases)
    {
        setView (20.0f, 20000.0f, -90.0f, 15.0f);
        Mouse mouse (display);
        mouse.drag ({ 600.0f, 300.0f }, { 600.0f + c.dx, 300.0f + c.dy }, 12);

        EXPECT_NEAR (display.viewMinHz, c.minHz, c.minHz * 1e-3f) << c.dx << "," << c.dy;
        EXPECT_NEAR (display.viewMaxHz, c.maxHz, c.maxHz * 1e-3f) << c.dx << "," << c.dy;
        EXPECT_NEAR (display.viewMinDb, c.minDb, 1e-2f) << c.dx << "," << c.dy;
        EXPECT_NEAR (display.viewMaxDb, c.maxDb, 1e-2f) << c.dx << "," << c.dy;
    }
}

TEST_F (SpectrumDisplayTest, WheelZoomsFrequencyAboutTheMouse)
{
    // Only the sign of the wheel counts: 0.5 zooms as far as 1, and 0 zooms out. Starting from 100
    // to 10000 Hz, the zoom out ends near 70 Hz and 22 kHz, inside the limits, so no clamping
    // disturbs the fixed point.
    struct Case { float deltaY; float exponent; };
    const Case cases[] = { { 1.0f, 0.8f }, { 0.5f, 0.8f }, { -1.0f, 1.25f }, { 0.0f, 1.25f } };

    for (auto c : cases)
    {
        setView (100.0f, 10000.0f, -90.0f, 15.0f);
        Mouse mouse (display);
        const float x = 400.0f;
        // Read before the wheel moves, since the mapping changes with the view. The same frequency
        // must then map back to the same x.
        const float under = display.xToFrequency (x);

        mouse.wheel ({ x, 300.0f }, c.deltaY);

        EXPECT_NEAR (display.frequencyToX (under), x, 0.05f) << c.deltaY;
        EXPECT_NEAR (span(), std::pow (100.0f, c.exponent), 0.01f * std::pow (100.0f, c.exponent)) << c.deltaY;
        EXPECT_EQ (display.viewMinDb, -90.0f);
    }
}

TEST_F (SpectrumDisplayTest, CtrlWheelZoomsLevelAboutTheMouse)
{
    // Level zooms use other factors than frequency zooms: 105 * 0.85 = 89.25 dB and 105 * 1.18 =
    // 123.9 dB. Their product is 1.003, so one step in and one out do not quite return to the
    // start.
    struct Case { float deltaY; float factor; };
    const Case cases[] = { { 1.0f, 0.85f }, { -1.0f, 1.18f } };

    for (auto c : cases)
    {
        setView (20.0f, 20000.0f, -90.0f, 15.0f);
        Mouse mouse (display);
        const float y = 250.0f;
        const float under = display.yToDb (y);

        mouse.wheel ({ 600.0f, y }, c.deltaY, true);

        EXPECT_NEAR (display.dbToY (under), y, 0.05f) << c.deltaY;
        EXPECT_NEAR (display.viewMaxDb - display.viewMinDb, 105.0f * c.factor, 1e-2f) << c.deltaY;
        EXPECT_EQ (display.viewMinHz, 20.0f);
        EXPECT_EQ (display.viewMaxHz, 20000.0f);
    }
}

TEST_F (SpectrumDisplayTest, WheelOutsideThePlotDoesNothing)
{
    Mouse mouse (display);
    // One point in each margin: left of 52, above 10, right of 1178 and below 662. Both the plain
    // and the Ctrl wheel are tried at each.
    for (auto p : { juce::Point<float> (30.0f, 300.0f), juce::Point<float> (600.0f, 5.0f),
                    juce::Point<float> (1190.0f, 300.0f), juce::Point<float> (600.0f, 680.0f) })
    {
        mouse.wheel (p, 1.0f);
        mouse.wheel (p, 1.0f, true);
    }
    EXPECT_EQ (display.viewMinHz, 20.0f);
    EXPECT_EQ (display.viewMaxHz, 20000.0f);
    EXPECT_EQ (display.viewMinDb, -90.0f);
    EXPECT_EQ (display.viewMaxDb, 15.0f);
}

TEST_F (SpectrumDisplayTest, DoubleClickRestoresTheDefaultView)
{
    // The level range to return to is the one given here, while the frequency default stays 20 to
    // 20000 Hz. The comparisons below are exact, which undoing the zooms step by step would not
    // give.
    display.setDbRange (-60.0f, 40.0f);
    display.zoomFrequency (0.8f);
    display.zoomDb (0.8f);
    display.zoomDb (0.8f);

    Mouse mouse (display);
    mouse.doubleClick ({ 500.0f, 300.0f });

    EXPECT_EQ (display.viewMinHz, 20.0f);
    EXPECT_EQ (display.viewMaxHz, 20000.0f);
    EXPECT_EQ (display.viewMinDb, -60.0f);
    EXPECT_EQ (display.viewMaxDb, 40.0f);
    EXPECT_EQ (display.dbCeiling, 40.0f);
}

TEST_F (SpectrumDisplayTest, ZoomButtonsSitInThePlotCornersAndZoom)
{
    // The first is 20 by 16 pixels at (1134, 644), so its lower edge stays 2 pixels above the
    // plot's. The second is at (76, 12), 2 pixels below the plot's top.
    EXPECT_EQ (display.zoom.xInButton.getBounds(), juce::Rectangle<int> (52 + 1126 - 44, 10 + 652 - 18, 20, 16));
    EXPECT_EQ (display.zoom.yOutButton.getBounds(), juce::Rectangle<int> (52 + 24, 12, 20, 16));

    Mouse mouse (display);
    mouse.click (centreOf (display.zoom.xInButton));
    // The buttons use the factors 0.8 and 1.25, so the ratio goes from 1000 to 251 and back, and
    // the level span from 105 to 84 dB and back.
    EXPECT_NEAR (span(), std::pow (1000.0f, 0.8f), 0.5f);
    mouse.click (centreOf (display.zoom.xOutButton));
    EXPECT_NEAR (span(), 1000.0f, 0.5f);

    mouse.click (centreOf (display.zoom.yInButton));
    EXPECT_NEAR (display.viewMaxDb - display.viewMinDb, 84.0f, 1e-3f);
    mouse.click (centreOf (display.zoom.yOutButton));
    EXPECT_NEAR (display.viewMaxDb - display.viewMinDb, 105.0f, 1e-3f);
}

TEST_F (SpectrumDisplayTest, NoSequenceOfGesturesBreaksTheViewLimits)
{
    Mouse mouse (display);
    // The fixed seed repeats the same gestures on each run of one build, so the step number
    // printed with a failure can be reproduced. The standard does not fix the output of the
    // distributions, so another library may give other gestures.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> xs (0.0f, 1230.0f), ys (0.0f, 700.0f), big (-4000.0f, 4000.0f);

    for (int i = 0; i < 300; ++i)
    {
        const juce::Point<float> p (xs (rng), ys (rng));
        switch (rng() % 6)
        {
            // Up to 4000 pixels is several plot widths, which pushes the view hard against its
            // limits. The default case divides the distance by 20 and so also tries movements that
            // stay between them.
            case 0: mouse.drag (p, p + juce::Point<float> (big (rng), big (rng)), 2); break;
            case 1: mouse.wheel (p, (rng() % 2) ? 1.0f : -1.0f); break;
            case 2: mouse.wheel (p, (rng() % 2) ? 1.0f : -1.0f, true); break;
            case 3: display.zoomFrequency ((rng() % 2) ? 0.8f : 1.25f); break;
            case 4: display.zoomDb ((rng() % 2) ? 0.8f : 1.25f); break;
            default: mouse.drag (p, p + juce::Point<float> (big (rng) / 20, big (rng) / 20), 3); break;
        }

        // These stop at the first broken step instead of carrying on, since later steps would
        // start from a view that is already wrong.
        ASSERT_GE (display.viewMinHz, 15.0f) << i;
        ASSERT_LE (display.viewMaxHz, 25000.0f) << i;
        ASSERT_GT (display.viewMaxHz, display.viewMinHz) << i;
        ASSERT_GE (display.viewMinDb, -200.0f) << i;
        ASSERT_LE (display.viewMaxDb, display.dbCeiling) << i;
        ASSERT_GT (display.viewMaxDb, display.viewMinDb) << i;
    }
}

TEST_F (SpectrumDisplayTest, ChartWithoutRoomIgnoresDrags)
{
    display.setSize (100, 40);
    Mouse mouse (display);
    // With a plot of zero width and height, a drag measured as a share of the plot would divide by
    // zero and could leave NaN in the view.
    mouse.drag ({ 50.0f, 20.0f }, { 90.0f, 35.0f });
    EXPECT_EQ (display.viewMinHz, 20.0f);
    EXPECT_EQ (display.viewMaxHz, 20000.0f);
    EXPECT_EQ (display.viewMinDb, -90.0f);
    EXPECT_EQ (display.viewMaxDb, 15.0f);
}

//==============================================================================
// Narrow peaks and low charts

TEST_F (SpectrumDisplayTest, ANarrowPeakIsDrawnAtItsHeight)
{
    // One bin at 0 dB among -80 dB ones, at 12 kHz where a pixel column spans about 10
    // bins: the line reaches the peak's height in the peak's column.
    auto values = flat (-80.0f);
    const double binHz = rate / 2.0 / (bins - 1);
    // 12000 Hz is bin 4096 exactly, so no rounding separates the peak from the frequency used for
    // its column.
    const size_t k = (size_t) std::lround (12000.0 / binHz);
    values[k] = 0.0f;
    display.sampleRate = rate;
    display.setTrace (0, values, sky, "RTA", false, false);

    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const int x = (int) display.frequencyToX ((float) (k * binHz));
    // Looked for at -3 dB, row 121, and not at the tip in row 103, because a thin spike's tip is
    // only partly covered. A column drawn by the mean of its bins would stay far below this row.
    const int y = (int) display.dbToY (-3.0f);
    int found = 0;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            found += closeTo (image.getPixelAt (x + dx, y + dy), sky, 60) ? 1 : 0;
    EXPECT_GT (found, 0) << "the line stops short of the peak";
}

TEST_F (SpectrumDisplayTest, ANoisyTraceIsDrawnAtItsLevelLikeItsAverage)
{
    // One frame of pink noise bin by bin (each bin's power the pink level times an
    // exponential scatter, as a windowed FFT of noise gives) and the average of many frames
    // (the pink level itself). Above 2 kHz a pixel column covers 5 to 40 bins: drawn by
    // their highest bin, the frame would lie some 4 to 7 dB above its average.
    const double binHz = rate / 2.0 / (bins - 1);
    std::mt19937 rng (5);
    // The mean of 1 leaves the average power of the bins at the level. A mean of the decibel
    // values would come out about 2.5 dB low and a maximum several dB high, and both miss the
    // tolerance of 1 dB used below.
    std::exponential_distribution<double> scatter (1.0);
    std::vector<float> frame ((size_t) bins), average ((size_t) bins);
    for (size_t k = 0; k < frame.size(); ++k)
    {
        // Bin 0 is treated as bin 1 to keep the logarithm finite. The level is -40 dB at 1 kHz and
        // falls 10 dB per decade, so the octaves checked lie between about -43 and -52 dB, well
        // inside the view.
        const double level = -40.0 - 10.0 * std::log10 (juce::jmax (1.0, (double) k) * binHz / 1000.0);
        average[k] = (float) level;
        frame[k] = (float) (level + 10.0 * std::log10 (scatter (rng)));
    }
    display.sampleRate = rate;
    setView (20.0f, 20000.0f, -80.0f, -20.0f);

    const auto drawnRows = [&] (const std::vector<float>& values)
    {
        // Each call replaces trace 0, so the two pictures never hold both curves. The result has
        // one entry per plot column, starting at L, and -1 where no line was found.
        display.setTrace (0, values, sky, "RTA", false, false);
        const auto image = display.createComponentSnapshot (display.getLocalBounds());
        std::vector<float> rows;
        // The middle of the line's rows in each column (a jagged line covers the rows
        // towards both neighbours; their middle follows the column's own value).
        for (int x = (int) L; x < (int) (L + W); ++x)
        {
            int top = -1, bottom = -1;
            for (int y = (int) T; y < (int) B; ++y)
                if (closeTo (image.getPixelAt (x, y), sky, 60))
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            rows.push_back (top < 0 ? -1.0f : 0.5f * (float) (top + bottom));
        }
        return rows;
    };
    const auto frameRows = drawnRows (frame);
    const auto averageRows = drawnRows (average);

    // The 60 is the height of the view set above, from -80 to -20 dB, and has to change with it.
    // It gives 10.9 pixels per dB.
    const float pixelsPerDb = H / 60.0f;
    for (float from : { 2000.0f, 4000.0f, 8000.0f })
    {
        double sum = 0.0;
        int count = 0;
        for (int x = (int) display.frequencyToX (from); x < (int) display.frequencyToX (2.0f * from); ++x)
        {
            const auto i = (size_t) (x - (int) L);
            // A column without a line in either picture has no row to compare; using its -1 would
            // count as a difference of hundreds of rows.
            if (frameRows[i] < 0.0f || averageRows[i] < 0.0f)
                continue;
            sum += (averageRows[i] - frameRows[i]) / pixelsPerDb; // positive: the frame drawn higher
            ++count;
        }
        // An octave is about 113 columns wide. This makes sure that enough of them were usable,
        // and that the division below is not by zero.
        ASSERT_GT (count, 50) << from;
        EXPECT_NEAR (sum / count, 0.0, 1.0) << "the octave from " << from << " Hz";
    }
}

//==============================================================================
// Partial repaints

namespace
{
    // One frame of an analyser's view of noise: a falling slope with the scatter of a noise
    // spectrum averaged over about 1/12 octave (wide at high bins, a bin or two at low ones).
    std::vector<float> noiseFrame (unsigned seed, float levelDb = -40.0f)
    {
        // The seed alone decides the scatter, so a second call with the same arguments gives the
        // same frame. The repeat in the repaint tests and the check of stored values both depend
        // on that.
        std::mt19937 rng (seed);
        std::normal_distribution<float> scatter (0.0f, 5.6f);
        std::vector<float> raw ((size_t) bins), out ((size_t) bins);
        for (size_t k = 0; k < raw.size(); ++k)
            raw[k] = levelDb - 3.0f * std::log2 ((float) juce::jmax<size_t> (k, 1) * 2.93f / 1000.0f) + scatter (rng);
        for (size_t k = 0; k < raw.size(); ++k)
        {
            // Below bin 34 the half width is 0 and the bin stands alone. Bin 340 averages 330 to
            // 350. At bin 8192 the half width is 240 and the upper end is cut off, which is why
            // the sum is divided by the real count. The lower end cannot go below zero, as half is
            // at most k.
            const size_t half = k / 34, lo = k - half, hi = juce::jmin (raw.size() - 1, k + half);
            float sum = 0.0f;
            for (size_t i = lo; i <= hi; ++i)
                sum += raw[i];
            out[k] = sum / (float) (hi + 1 - lo);
        }
        return out;
    }
}

TEST_F (SpectrumDisplayTest, PartialRepaintsLeaveTheSamePictureAsFullPaints)
{
    // The chart as the analyser screen loads it: a shaded noise trace with peak hold, an
    // average, a sparse octave-band trace joined by curves, a target band. After each change,
    // the picture repainted only where the chart asks must equal a full paint, pixel for pixel.
    display.setVisible (true);
    display.sampleRate = rate;
    display.maxHoldEnabled = true;
    display.setTrace (0, noiseFrame (1), sky, "RTA", true, false);
    display.setTrace (2, noiseFrame (50, -46.0f), green, "Avg", false, false);
    const std::vector<float> octaves { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };
    display.setTracePoints (5, octaves, { -30, -35, -28, -40, -33, -36, -31, -38, -34, -42 }, purple, "Oct", false, true);
    display.setTargetCurve ({ 20.0f, 1000.0f, 20000.0f }, { -35.0f, -40.0f, -50.0f });
    display.targetToleranceDb = 3.0f;

    auto& recorder = RepaintRecorder::attachTo (display);
    auto shown = render (display);
    // The picture just rendered already shows the whole setup, so the requests gathered up to here
    // are dropped. Otherwise they would be charged to the first change.
    recorder.take();

    auto withNaNsBelow200Hz = noiseFrame (7);
    // 70 bins of 2.93 Hz reach about 205 Hz. The trace then starts in the middle of the plot, and
    // the line and shading left of that point have to disappear.
    for (size_t k = 0; k < 70; ++k)
        withNaNsBelow200Hz[k] = std::numeric_limits<float>::quiet_NaN();
    auto peaked = noiseFrame (8);
    // Bins 300 to 379 are about 880 to 1110 Hz, where the noise lies near -40 dB.
    for (size_t k = 300; k < 380; ++k)
        peaked[k] = 5.0f;
    std::vector<float> beyond (noiseFrame (9));
    // Neighbouring bins jump between values beyond the upper and the lower limit, so the area
    // asked for has to cover the pinned line at both edges.
    for (size_t k = 2000; k < 2400; ++k)
        beyond[k] = k % 2 == 0 ? 300.0f : -400.0f;

    struct Change
    {
        const char* what;
        std::function<void()> make;
        double mostRepainted; // share of the chart
    };
    // The order matters, since each change is applied to the picture the one before it left. A
    // share of 0.0 means that nothing may be asked for, 0.6 that an ordinary new frame must leave
    // a good part of the chart alone, and 1.0 sets no real bound and leaves the work to the pixel
    // comparison.
    const Change changes[] = {
        { "next noise frame",       [&] { display.setTrace (0, noiseFrame (2), sky, "RTA", true, false); }, 0.6 },
        { "another frame",          [&] { display.setTrace (0, noiseFrame (3), sky, "RTA", true, false); }, 0.6 },
        { "the same values again",  [&] { display.setTrace (0, noiseFrame (3), sky, "RTA", true, false); }, 0.0 },
        { "a peak 45 dB up",        [&] { display.setTrace (0, peaked, sky, "RTA", true, false); }, 1.0 },
        { "no values below 200 Hz", [&] { display.setTrace (0, withNaNsBelow200Hz, sky, "RTA", true, false); }, 1.0 },
        { "values past the limits", [&] { display.setTrace (0, beyond, sky, "RTA", true, false); }, 1.0 },
        { "octave bands move",      [&] { display.setTracePoints (5, octaves, { -31, -33, -29, -41, -30, -36, -32, -37, -35, -40 },
                                                                  purple, "Oct", false, true); }, 1.0 },
        { "points out of order",    [&] { display.setTracePoints (4, { 1000.0f, 200.0f, 5000.0f, 60.0f, 12000.0f }, { -20, -50, -25, -45, -30 },
                                                                  purple.darker(), "Unordered", false, false); }, 1.0 },
        { "out-of-order points move", [&] { display.setTracePoints (4, { 1000.0f, 200.0f, 5000.0f, 60.0f, 12000.0f }, { -21, -50, -25, -45, -31 },
                                                                  purple.darker(), "Unordered", false, false); }, 1.0 },
        { "average moves",          [&] { display.setTrace (2, noiseFrame (51, -45.0f), green, "Avg", false, false); }, 1.0 },
        { "peak hold reset",        [&] { display.resetMaxHold(); }, 1.0 },
        { "average cleared",        [&] { display.clearTrace (2); }, 1.0 },
        { "a cleared trace cleared again", [&] { display.clearTrace (2); }, 0.0 },
        { "another colour",         [&] { display.setTrace (0, noiseFrame (4), green, "RTA", true, false); }, 1.0 },
        { "the view zoomed",        [&] { display.zoomDb (0.8f); display.setTrace (0, noiseFrame (5), green, "RTA", true, false); }, 1.0 },
        { "a frame in the new view", [&] { display.setTrace (0, noiseFrame (6), green, "RTA", true, false); }, 0.6 },
    };

    const double chartArea = (double) display.getWidth() * display.getHeight();
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.make();
        // Paints only what the chart asked for into the old picture. An area reported too small
        // leaves stale pixels behind, which the comparison with the full paint then finds.
        const auto area = recorder.repaintInto (shown);
        double repainted = 0.0;
        for (auto r : area)
            repainted += (double) r.getWidth() * r.getHeight();
        EXPECT_LE (repainted / chartArea, change.mostRepainted);

        // The renderer builds a path's coverage within the bounds of what it repaints, which
        // can round an antialiased pixel of a stroke one level differently; nothing more.
        const auto full = render (display);
        const int differing = pixelsDiffering (shown, full);
        EXPECT_EQ (differing, 0);
        if (differing > 0)
        {
            savePng (shown, juce::String ("partial-repaint-") + change.what);
            savePng (full, juce::String ("full-paint-") + change.what);
            // After a mismatch the next change starts from the correct picture, so one bad step
            // does not make the later ones fail too.
            shown = full;
        }
    }
}

TEST_F (SpectrumDisplayTest, FramesOfNewValuesWaitForTheFrameIntervalAndShowTheLatest)
{
    // A live screen's chart: new values within the frame interval are kept at once and
    // repainted together when it ends; the picture then is that of the latest values. A
    // change of the view is repainted at once.
    display.setVisible (true);
    display.sampleRate = rate;
    // Set before the first trace, so that the wait is in force from the first frame on.
    display.setMinimumFrameInterval (500); // long enough that no test machine's pause ends it
    auto& recorder = RepaintRecorder::attachTo (display);
    display.setTrace (0, noiseFrame (1), sky, "RTA", true, false);
    EXPECT_FALSE (recorder.take().isEmpty()); // the first frame is repainted at once
    auto shown = render (display);

    display.setTrace (0, noiseFrame (2), sky, "RTA", true, false); // within the interval: waits
    display.setTrace (0, noiseFrame (3), sky, "RTA", true, false);
    EXPECT_TRUE (recorder.take().isEmpty());
    // Only the painting waits; the values are stored by the call itself, and the later of the two
    // frames is the one kept.
    EXPECT_EQ (display.traces[0].values, noiseFrame (3));

    juce::RectangleList<int> asked;
    // Taking the requests also removes them from the recorder, so the list that ends the wait has
    // to be kept here for the painting below.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { asked = recorder.take(); return ! asked.isEmpty(); }, 5000));
    for (auto r : asked)
        shown.clear (r);
    {
        juce::Graphics g (shown);
        g.reduceClipRegion (asked);
        display.paintEntireComponent (g, true);
    }
    const auto full = render (display);
    EXPECT_EQ (pixelsDiffering (shown, full), 0);

    display.setTrace (0, noiseFrame (4), sky, "RTA", true, false); // within the interval again
    display.zoomDb (0.8f);
    // The zoom asks for the whole chart at once, even though the frame set just before it is still
    // waiting; that one request covers both.
    EXPECT_EQ (recorder.take().getBounds(), display.getLocalBounds());
}

TEST (SpectrumDisplayLabels, LevelLabelsThinOutInALowChart)
{
    // 14 px labels need 16 px between them: every 10 dB from 1.6 px/dB, else every 20,
    // 50 or 100 dB.
    struct Case { float pixelsPerDb, step; };
    // The step is the smallest that leaves 16 pixels: 1.6 * 10 = 16 just fits, 1.1 * 10 = 11 does
    // not but 1.1 * 20 = 22 does, and 0.5 needs 50. At 0.1 even 100 dB gives only 10 pixels, so
    // the largest step is also the last resort, as it is for a scale of zero.
    for (const auto c : { Case { 6.0f, 10.0f }, Case { 1.6f, 10.0f }, Case { 1.1f, 20.0f }, Case { 0.8f, 20.0f },
                          Case { 0.5f, 50.0f }, Case { 0.1f, 100.0f }, Case { 0.0f, 100.0f } })
        EXPECT_EQ (SpectrumDisplay::dbLabelStep (c.pixelsPerDb), c.step) << c.pixelsPerDb;
}
