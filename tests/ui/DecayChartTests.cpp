#include <gtest/gtest.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/BandRTStrip.h"
#include "panels/charts/DecayChart.h"
#include "panels/common/Palette.h"
#include "tests/ui/ChartTestSupport.h"

#include <cmath>

// The decay chart's view (length, limits, pan and zoom through real mouse events), its grid
// step, and the band strip's bars.

namespace
{
    std::vector<float> linearDecay (int count, double rate, double t60)
    {
        std::vector<float> v ((size_t) count);
        for (int i = 0; i < count; ++i)
            v[(size_t) i] = (float) (-60.0 * i / (t60 * rate));
        return v;
    }

    void expectView (const DecayChart& c, float start, float end, float minDb, float maxDb)
    {
        EXPECT_NEAR (c.viewStartMs, start, 1e-3f);
        EXPECT_NEAR (c.viewEndMs, end, 1e-3f);
        EXPECT_NEAR (c.viewMinDb, minDb, 1e-3f);
        EXPECT_NEAR (c.viewMaxDb, maxDb, 1e-3f);
    }
}

TEST (DecayChart, NewCurveSetsTheLengthAndResetsTheView)
{
    DecayChart c;
    c.setBounds (0, 0, 700, 300);
    expectView (c, 0.0f, 1000.0f, -80.0f, 5.0f);

    c.setDecay (linearDecay (24000, 48000.0, 0.5), 48000.0);
    EXPECT_FLOAT_EQ (c.lengthMs, 500.0f);
    c.zoomTime (0.8f);
    c.zoomDb (0.8f);
    c.setDecay (linearDecay (24000, 48000.0, 0.5), 48000.0);
    expectView (c, 0.0f, 500.0f, -80.0f, 5.0f);

    // A short curve is shown over at least 50 ms; an unusable rate counts as 48 kHz; an
    // empty curve keeps the length.
    c.setDecay (linearDecay (100, 48000.0, 0.5), 0.0);
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_FLOAT_EQ (c.lengthMs, 50.0f);
    c.setDecay ({}, 44100.0);
    EXPECT_FLOAT_EQ (c.lengthMs, 50.0f);
    expectView (c, 0.0f, 50.0f, -80.0f, 5.0f);

    // Panning a 50 ms curve: the start stops at -12.5 ms, the end at 72.5 ms.
    c.viewStartMs = -100.0f; c.viewEndMs = -40.0f;
    c.clampView();
    EXPECT_FLOAT_EQ (c.viewStartMs, -12.5f);
    EXPECT_FLOAT_EQ (c.viewEndMs, -10.5f);
    c.viewStartMs = 40.0f; c.viewEndMs = 500.0f;
    c.clampView();
    EXPECT_FLOAT_EQ (c.viewEndMs, 72.5f);
}

TEST (DecayChart, ViewLimits)
{
    struct Case { float start, end, minDb, maxDb; float eStart, eEnd, eMin, eMax; };
    DecayChart c;
    c.setDecay (linearDecay (48000, 48000.0, 1.0), 48000.0); // 1000 ms
    for (const Case k : {
             Case { 100.0f, 101.0f, -50.0f, -48.0f,  100.0f, 102.0f, -50.0f, -45.0f },   // spans at least 2 ms and 5 dB
             Case { -900.0f, 2000.0f, -300.0f, 90.0f, -250.0f, 1260.0f, -160.0f, 40.0f }, // outer limits
             Case { 1500.0f, 1600.0f, 10.0f, 12.0f,  1000.0f, 1260.0f, 0.0f, 15.0f },     // start within the curve, minimum at most 0 dB
         })
    {
        c.viewStartMs = k.start; c.viewEndMs = k.end; c.viewMinDb = k.minDb; c.viewMaxDb = k.maxDb;
        c.clampView();
        expectView (c, k.eStart, k.eEnd, k.eMin, k.eMax);
    }

    // Zooming the level in stops at a 5 dB span; out at -160 .. +40 dB.
    c.resetView();
    for (int i = 0; i < 40; ++i)
        c.zoomDb (0.8f);
    EXPECT_NEAR (c.viewMaxDb - c.viewMinDb, 5.0f, 1e-3f);
    for (int i = 0; i < 40; ++i)
        c.zoomDb (1.25f);
    expectView (c, 0.0f, 1000.0f, -160.0f, 40.0f);
}

TEST (DecayChart, GridStep)
{
    struct Case { float range; int k; float step; };
    for (const Case c : { Case { 85.0f, 7, 10.0f }, Case { 1000.0f, 8, 100.0f }, Case { 5.0f, 7, 0.5f }, Case { 2.0f, 8, 0.2f },
                          Case { 35.0f, 7, 5.0f }, Case { 24.0f, 8, 2.0f }, Case { 0.0f, 7, 1.0f }, Case { -3.0f, 8, 1.0f },
                          Case { 160.0f, 7, 20.0f }, Case { 62.5f, 8, 10.0f } })
        EXPECT_NEAR (DecayChart::gridStep (c.range, c.k), c.step, c.step * 1e-5f) << c.range << " / " << c.k;
}

TEST (DecayChart, MouseZoomsAndPansThePlotOnly)
{
    charttest::useProgramFonts();
    TolmLookAndFeel lookAndFeel;
    DecayChart c;
    c.setLookAndFeel (&lookAndFeel);
    c.setBounds (0, 0, 760, 336); // plot 52, 8, 700 x 300
    c.setDecay (linearDecay (48000, 48000.0, 1.0), 48000.0);
    {
        charttest::Mouse mouse (c);

        // Outside the plot the wheel does nothing.
        for (auto p : { juce::Point<float> (30.0f, 100.0f), juce::Point<float> (300.0f, 4.0f), juce::Point<float> (300.0f, 320.0f) })
            mouse.wheel (p, 1.0f);
        expectView (c, 0.0f, 1000.0f, -80.0f, 5.0f);

        // Time zoom about the cursor: at x = 52 + 350 the anchor is 500 ms.
        mouse.wheel ({ 402.0f, 100.0f }, 1.0f);
        expectView (c, 500.0f - 500.0f * 0.82f, 500.0f + 500.0f * 0.82f, -80.0f, 5.0f);

        // Ctrl: the level about the cursor (y 8 + 300 is the bottom, -80 dB).
        c.resetView();
        mouse.wheel ({ 402.0f, 308.0f - 150.0f }, -1.0f, true);
        const float a = -37.5f;
        expectView (c, 0.0f, 1000.0f, a - (a + 80.0f) * 1.22f, a + (5.0f - a) * 1.22f);

        // Dragging right by 70 px moves the view 100 ms earlier; down by 30 px shows 8.5 dB higher.
        c.resetView();
        mouse.drag ({ 300.0f, 100.0f }, { 370.0f, 130.0f });
        expectView (c, -100.0f, 900.0f, -80.0f + 8.5f, 5.0f + 8.5f);

        mouse.doubleClick ({ 300.0f, 100.0f });
        expectView (c, 0.0f, 1000.0f, -80.0f, 5.0f);
    }
    c.setLookAndFeel (nullptr);
}

TEST (DecayChart, DrawsTheCurveAndTheValidFitLines)
{
    charttest::useProgramFonts();
    TolmLookAndFeel lookAndFeel;
    DecayChart c;
    c.setLookAndFeel (&lookAndFeel);
    c.setBounds (0, 0, 760, 336);
    c.setDecay (linearDecay (48000, 48000.0, 1.0), 48000.0);
    c.setFitLine (0, { true, 0.0f, 0.0f, 1000.0f, -60.0f, 0xffbf5af2, "EDT" });
    c.setFitLine (1, { false, 0.0f, 0.0f, 0.0f, 0.0f, 0xffffd60a, "T20" });
    c.setFitLine (7, { true, 0.0f, 0.0f, 500.0f, -60.0f, 0xffffffff, "X" }); // ignored
    const auto image = charttest::render (c);
    charttest::savePng (image, "decay-chart");

    const auto plot = c.plotArea();
    EXPECT_GT (charttest::countColour (image, plot, Palette::cyan, 30), 300);
    EXPECT_GT (charttest::countColour (image, plot, juce::Colour (0xffbf5af2), 30), 100);
    EXPECT_EQ (charttest::countColour (image, plot, juce::Colour (0xffffd60a), 30), 0);
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt (plot.getX(), plot.getY() + 100), Palette::lineGrey));

    // The curve at 500 ms lies at -30 dB.
    const int x = (int) c.msToX (500.0f, plot);
    const int y = charttest::topmostRow (image, x, Palette::cyan, plot.getY(), plot.getBottom(), 30);
    EXPECT_NEAR (y, c.dbToY (-30.0f, plot), 3.0f);
    c.setLookAndFeel (nullptr);
}

TEST (BandRTStrip, BarColoursLabelsAndEmptyState)
{
    EXPECT_EQ (BandRTStrip::barColour (0.349f), Palette::green);
    EXPECT_EQ (BandRTStrip::barColour (0.35f), Palette::orange);
    EXPECT_EQ (BandRTStrip::barColour (0.599f), Palette::orange);
    EXPECT_EQ (BandRTStrip::barColour (0.6f), Palette::red);
    EXPECT_EQ (BandRTStrip::frequencyLabel (63.0f), "63");
    EXPECT_EQ (BandRTStrip::frequencyLabel (500.0f), "500");
    EXPECT_EQ (BandRTStrip::frequencyLabel (1000.0f), "1k");
    EXPECT_EQ (BandRTStrip::frequencyLabel (8000.0f), "8k");

    charttest::useProgramFonts();
    TolmLookAndFeel lookAndFeel;
    BandRTStrip strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setBounds (0, 0, 812, 74);
    const auto empty = charttest::render (strip);
    EXPECT_EQ (charttest::countColour (empty, strip.getLocalBounds(), Palette::green, 10), 0);
    EXPECT_GT (charttest::countColour (empty, { 6, 21, 800, 47 }, Palette::dimText, 40), 20); // the empty-state text

    // Eight bands, 100 px columns: 0.2 s green, 0.35 s orange, 0.6 s red, one invalid.
    std::vector<BandDecay> bands;
    const float t20[] = { 200.0f, 350.0f, 600.0f, 0.0f, 300.0f, 300.0f, 300.0f, 300.0f };
    for (int i = 0; i < 8; ++i)
        bands.push_back ({ octaveBandCentres[(size_t) i], t20[i], 0.0f, i != 3, false });
    strip.setBands (bands);
    const auto image = charttest::render (strip);
    charttest::savePng (image, "band-rt-strip");

    // Bars: column u spans x 6 + 100 u .. + 97; the bar area runs from y 34 to 55 (the
    // tallest, 0.6 s, fills it).
    auto column = [] (int u) { return juce::Rectangle<int> (6 + 100 * u + 5, 34, 87, 21); };
    EXPECT_GT (charttest::countColour (image, column (0), Palette::green), 300);
    EXPECT_GT (charttest::countColour (image, column (1), Palette::orange), 500);
    EXPECT_GT (charttest::countColour (image, column (2), Palette::red), 1500);
    EXPECT_EQ (charttest::countColour (image, column (3), Palette::green), 0);
    EXPECT_EQ (charttest::topmostRow (image, 6 + 250, Palette::red, 0, 74), 34);
    strip.setLookAndFeel (nullptr);
}
