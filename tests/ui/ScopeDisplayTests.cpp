#include "panels/charts/ScopeDisplay.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The oscilloscope's trace area: trace paths, persistence, cursors under a real window's
// mouse, the wheel, and the zoom buttons.

namespace
{
    struct PathStats
    {
        int points = 0;
        float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
    };

    PathStats statsOf (const juce::Path& path)
    {
        PathStats s;
        juce::Path::Iterator it (path);
        while (it.next())
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            {
                ++s.points;
                s.minY = std::min (s.minY, it.y1);
                s.maxY = std::max (s.maxY, it.y1);
                s.minX = std::min (s.minX, it.x1);
                s.maxX = std::max (s.maxX, it.x1);
            }
        return s;
    }
}

TEST (ScopeDisplay, TracePathsDecimateLongFramesAndHoldFarSamplesAtTheEdges)
{
    const juce::Rectangle<int> plot (40, 8, 1000, 400);
    const struct { int n; int points; } cases[] { { 0, 0 }, { 1, 1 }, { 2399, 2399 }, { 2400, 1200 }, { 4800, 1200 },
                                                  { 96000, 1200 } };
    for (auto c : cases)
    {
        const auto s = statsOf (ScopeDisplay::makeTracePath (std::vector<float> ((size_t) c.n, 0.1f), plot, 0.5f, 0.0f));
        EXPECT_EQ (s.points, c.points) << c.n;
        if (c.n > 1)
        {
            EXPECT_EQ (s.minX, 40.0f); // every frame starts at the left edge ...
            EXPECT_GT (s.maxX, 1039.0f - 2000.0f / (float) c.n); // ... and spans the width
        }
    }

    // Level 0.1 at 0.5 V/div: 0.1 / 4 of the half height above the centre (208).
    auto s = statsOf (ScopeDisplay::makeTracePath ({ 0.1f, 0.1f }, plot, 0.5f, 0.0f));
    EXPECT_FLOAT_EQ (s.minY, 208.0f - 0.1f * 400.0f / 4.0f);
    // An offset of one division lifts the trace by one division.
    s = statsOf (ScopeDisplay::makeTracePath ({ 0.0f, 0.0f }, plot, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ (s.minY, 158.0f);
    // Far outside: 2 pixels beyond the top or bottom.
    s = statsOf (ScopeDisplay::makeTracePath ({ 100.0f, -100.0f, INFINITY, -INFINITY, NAN }, plot, 0.5f, 0.0f));
    EXPECT_EQ (s.minY, 6.0f);
    EXPECT_EQ (s.maxY, 410.0f);
}

TEST (ScopeDisplay, PersistenceFadesOlderFramesAndHistoryHoldsFour)
{
    EXPECT_EQ (ScopeDisplay::frameAlpha (0, 4, true), 32);
    EXPECT_EQ (ScopeDisplay::frameAlpha (1, 4, true), 64);
    EXPECT_EQ (ScopeDisplay::frameAlpha (2, 4, true), 96);
    EXPECT_EQ (ScopeDisplay::frameAlpha (3, 4, true), 255);
    EXPECT_EQ (ScopeDisplay::frameAlpha (0, 1, false), 255);
    EXPECT_EQ (ScopeDisplay::frameAlpha (2, 4, false), 0); // without persistence only the newest

    ScopeDisplay display;
    display.showMath = true;
    for (int i = 0; i < 6; ++i)
        display.pushFrame (std::vector<float> (10, (float) i), std::vector<float> (10, 1.0f));
    EXPECT_EQ (display.historyCh1.size(), 4u);
    EXPECT_EQ (display.historyCh1.front()[0], 2.0f);
    EXPECT_EQ (display.historyMath.back()[0], 4.0f); // CH1 - CH2
    display.mathMode = 2;
    display.pushFrame (std::vector<float> (10, 3.0f), std::vector<float> (9, 2.0f)); // lengths differ: no math
    EXPECT_EQ (display.historyMath.back()[0], 4.0f);
    display.pushFrame ({}, std::vector<float> (3, 2.0f)); // no CH1 frame
    EXPECT_EQ (display.historyCh1.back()[0], 3.0f);
    display.clearHistory();
    EXPECT_TRUE (display.historyCh1.empty() && display.historyCh2.empty() && display.historyMath.empty());
}

TEST (ScopeDisplay, CursorsFollowTheMouseAndTheWheelMovesTheMarker)
{
    EXPECT_EQ (ScopeDisplay::pickCursor (540, 1080, 0.25f, 0.75f), 1); // exactly halfway: B
    EXPECT_EQ (ScopeDisplay::pickCursor (539, 1080, 0.25f, 0.75f), 0);
    EXPECT_EQ (ScopeDisplay::pickCursor (900, 1080, 0.25f, 0.75f), 1);

    ScopeDisplay display;
    display.setSize (1080, 536); // plot 1000 x 500 from (40, 8)
    charttest::Mouse mouse (display);

    // Cursors off: a drag changes nothing.
    mouse.drag ({ 300.0f, 200.0f }, { 500.0f, 200.0f });
    EXPECT_EQ (display.cursorA, 0.25f);
    EXPECT_EQ (display.dragCursor, -1);

    display.cursorsOn = true;
    mouse.drag ({ 300.0f, 200.0f }, { 140.0f, 200.0f }); // near A (x 290): A to 0.1
    EXPECT_NEAR (display.cursorA, 0.1f, 1e-6f);
    EXPECT_EQ (display.cursorB, 0.75f);
    mouse.drag ({ 780.0f, 200.0f }, { 2000.0f, 200.0f }); // B, held at the right end
    EXPECT_EQ (display.cursorB, 1.0f);
    EXPECT_EQ (display.dragCursor, 1);

    // Without a handler the wheel moves the drawn marker, held within -1..1.
    mouse.wheel ({ 500.0f, 200.0f }, 2.0f);
    EXPECT_NEAR (display.triggerMarker, 0.1f, 1e-6f);
    for (int i = 0; i < 30; ++i)
        mouse.wheel ({ 500.0f, 200.0f }, 1.0f);
    EXPECT_EQ (display.triggerMarker, 1.0f);

    float wheeled = 0.0f;
    display.onWheel = [&] (float d) { wheeled += d; };
    mouse.wheel ({ 500.0f, 200.0f }, -0.5f);
    EXPECT_EQ (wheeled, -0.5f);
    EXPECT_EQ (display.triggerMarker, 1.0f);
}

TEST (ScopeDisplay, ZoomButtonsCallTheOwner)
{
    ScopeDisplay display;
    display.setSize (600, 400);
    std::vector<float> time, volts;
    display.onZoomTime = [&] (float f) { time.push_back (f); };
    display.onZoomVolts = [&] (float f) { volts.push_back (f); };
    display.zoom.xInButton.onClick();
    display.zoom.xOutButton.onClick();
    display.zoom.yInButton.onClick();
    EXPECT_EQ (time, (std::vector<float> { 0.8f, 1.25f }));
    EXPECT_EQ (volts, (std::vector<float> { 0.8f }));
    EXPECT_EQ (display.zoom.xInButton.getBounds(), juce::Rectangle<int> (40 + 520 - 44, 8 + 364 - 18, 20, 16));
}

TEST (ScopeDisplay, DrawsTracesSnapshotsAndMarkers)
{
    charttest::useProgramFonts();
    ScopeDisplay display;
    display.setSize (1080, 536);
    std::vector<float> sine (4800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / 480.0f);
    display.pushFrame (sine, {});
    display.setSnapshots ({ { std::vector<float> (100, -1.0f), {}, 0xfff59e0b } });
    auto image = charttest::render (display);

    // CH1's sine peaks one division above the centre (0.5 V at 0.5 V/div): row 258 - 62.5.
    const int x = 40 + 1000 * 120 / 4800; // a quarter period in: the crest
    EXPECT_NEAR (charttest::topmostRow (image, x, juce::Colour (ScopeDisplay::ch1Colour), 8, 528, 40), 196, 2);
    // The snapshot at -1 V lies two divisions below the centre.
    EXPECT_GT (charttest::countColour (image, { 40, 381, 1000, 4 },
                                       charttest::blend (juce::Colour (0xff121214), juce::Colour (0xbff59e0b)), 30), 500);
    // Trigger marker triangle at the left edge on the centre line.
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt (41, 258), juce::Colour (0xffff9f0a), 20));
    charttest::savePng (image, "scope-display");
}
