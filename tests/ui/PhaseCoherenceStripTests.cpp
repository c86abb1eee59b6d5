/*
 * Tests the phase and coherence strip at three levels: its layout and frequency axis as plain
 * numbers, its zoom and pan through simulated mouse input, and its drawing through pixels of a
 * rendered image. The state behind most of it is the visible range in Hz, which starts at 20 to
 * 20000, is changed by zooming and dragging, and returns to the start on a double click. Each test
 * gets a fresh strip from the fixture, but steps inside a test build on the view left by the step
 * before. Picture tests set the data first, then render, and find their pixels from phaseArea(),
 * coherenceArea() and xForFrequency().
 */
#include <gtest/gtest.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "tests/ui/ChartTestSupport.h"

#include <cmath>

using namespace charttest;

namespace
{
    // 8193 bins span 0 Hz to half the rate, both ends included, so there are 8192 steps of 24000 /
    // 8192 = 2.93 Hz.
    constexpr int bins = 8193;
    constexpr double rate = 48000.0;
    const juce::Colour plotBg (0xff121214);

    // The phase curve's yellow, at least about two thirds covering the background.
    bool isYellow (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 120 && c.getBlue() < 90; }

    // Per-bin curve: `below` for bins under the frequency, `above` from it on.
    std::vector<float> stepAt (float hz, float below, float above)
    {
        std::vector<float> v ((size_t) bins);
        // Bin k lies at k * 2.93 Hz. For a step at 1000 Hz, bin 341 (999.0 Hz) still gets `below`
        // and bin 342 (1002.0 Hz) is the first with `above`.
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = (double) k * rate / 2.0 / (bins - 1) < hz ? below : above;
        return v;
    }

    // A 600 x 200 strip: plot x 42, width 554; phase (42, 2, 554, 96), coherence (42, 112, 554, 86).
    class PhaseCoherenceStripTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            useProgramFonts();
            strip.setLookAndFeel (&lookAndFeel);
            strip.setBounds (0, 0, 600, 200);
        }

        void TearDown() override { strip.setLookAndFeel (nullptr); }

        // Width of the view as a ratio, because the axis is logarithmic. Zooming by a factor f
        // raises it to the power f: 1000 at the start becomes 1000^0.8, about 251, after one step
        // in.
        float ratio() const { return strip.getViewMaxHz() / strip.getViewMinHz(); }

        // Declared before the strip so that it is destroyed after it; TearDown has detached the
        // two by then.
        TolmLookAndFeel lookAndFeel;
        PhaseCoherenceStrip strip;
    };
}

TEST_F (PhaseCoherenceStripTest, Layout)
{
    struct Case { int w, h; bool coherence; juce::Rectangle<int> phase, coh; };
    // The margins are 42 left and 4 right, so 600 leaves 554. With coherence each plot gets half
    // the height: 100 - 4 = 96 rows for the phase, 100 - 14 = 86 for the coherence. Without it the
    // phase takes 200 - 2 - 16 = 182. Sizes too small for the margins end at zero, not at negative
    // widths or heights.
    const Case cases[] = {
        { 600, 200, true, { 42, 2, 554, 96 }, { 42, 112, 554, 86 } },
        { 600, 200, false, { 42, 2, 554, 182 }, {} },
        { 300, 60, true, { 42, 2, 254, 26 }, { 42, 42, 254, 16 } },
        { 40, 10, true, { 42, 2, 0, 1 }, { 42, 8, 0, 0 } },
        { 40, 3, true, { 42, 2, 0, 0 }, { 42, 2, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        strip.showCoherence = c.coherence;
        // The second case keeps the 600 x 200 size, for which JUCE calls no resized(), so the
        // areas have to follow showCoherence by themselves.
        strip.setSize (c.w, c.h);
        EXPECT_EQ (strip.phaseArea(), c.phase) << c.w << "x" << c.h;
        EXPECT_EQ (strip.coherenceArea(), c.coh) << c.w << "x" << c.h;
    }
}

TEST_F (PhaseCoherenceStripTest, FrequencyMapsOnALogAxisHeldInsideThePlot)
{
    const auto plot = strip.phaseArea();
    struct Case { float hz, x; };
    // 632.4555 Hz is the geometric middle of 20 and 20000, hence x = 42 + 277 = 319; 200 Hz is one
    // decade of three. Frequencies outside the view, zero and negative ones included, land on the
    // nearer edge, so no logarithm of them reaches the result.
    for (auto c : { Case { 20.0f, 42.0f }, Case { 20000.0f, 596.0f }, Case { 632.4555f, 319.0f }, Case { 200.0f, 42.0f + 554.0f / 3 },
                    Case { 5.0f, 42.0f }, Case { 40000.0f, 596.0f }, Case { 0.0f, 42.0f }, Case { -1.0f, 42.0f } })
        EXPECT_NEAR (strip.xForFrequency (c.hz, plot), c.x, 1e-2f) << c.hz;
}

TEST_F (PhaseCoherenceStripTest, SetDataKeepsCopiesAndAUsableRate)
{
    // Rates of 0 and -44100 are not taken over; the strip reports 48000. The two curves may differ
    // in length, and either may be empty.
    strip.setData ({ 1.0f, 2.0f }, {}, 0.0);
    EXPECT_EQ (strip.getSampleRate(), 48000.0);
    strip.setData ({ 1.0f, 2.0f }, { 0.5f }, -44100.0);
    EXPECT_EQ (strip.getSampleRate(), 48000.0);
    strip.setData ({}, { 0.5f }, 96000.0);
    EXPECT_EQ (strip.getSampleRate(), 96000.0);
    EXPECT_TRUE (strip.getPhase().empty());
    EXPECT_EQ (strip.getCoherence(), std::vector<float> { 0.5f });

    strip.clear();
    EXPECT_TRUE (strip.getCoherence().empty());
    // Clearing drops the curves but leaves the sample rate.
    EXPECT_EQ (strip.getSampleRate(), 96000.0);
}

TEST_F (PhaseCoherenceStripTest, ZoomKeepsTheViewInsideItsLimits)
{
    struct Case { float factor; float minHz, maxHz; };
    // Zooming scales the three decades about their middle, 632.46 Hz. Factor 0.8 gives 2.4
    // decades, 1.2 to each side: 632.46 / 15.85 = 39.9 and 632.46 * 15.85 = 10024. Factor 1.25
    // would reach from 8.4 to 47400 Hz and is cut to 10 and 24000.
    for (auto c : { Case { 0.8f, 39.90525f, 10023.745f }, Case { 1.25f, 10.0f, 24000.0f } })
    {
        // A new strip per case, so each factor starts from 20 to 20000. It is never given a size,
        // so this zoom must not depend on the plot width.
        PhaseCoherenceStrip fresh;
        fresh.zoomFrequency (c.factor);
        EXPECT_NEAR (fresh.getViewMinHz(), c.minHz, c.minHz * 1e-4f) << c.factor;
        EXPECT_NEAR (fresh.getViewMaxHz(), c.maxHz, c.maxHz * 1e-4f) << c.factor;
    }

    for (int i = 0; i < 100; ++i)
        strip.zoomFrequency (0.8f);
    // Zooming in stops when the maximum is 1.05 times the minimum, however many steps follow.
    EXPECT_NEAR (ratio(), 1.05f, 1e-4f);

    for (int i = 0; i < 100; ++i)
        strip.zoomFrequency (1.25f);
    EXPECT_EQ (strip.getViewMinHz(), 10.0f);
    EXPECT_EQ (strip.getViewMaxHz(), 24000.0f);
}

TEST_F (PhaseCoherenceStripTest, DragPansTheViewWithTheMouse)
{
    strip.zoomFrequency (0.8f); // 39.905 .. 10023.7
    Mouse mouse (strip);
    // The 30 pixels of vertical movement must have no effect. Sideways, a tenth of 2.4 decades
    // divides both ends by 10^0.24 = 1.738: 39.905 becomes 22.963.
    mouse.drag ({ 200.0f, 50.0f }, { 200.0f + 55.4f, 80.0f });

    // Right by a tenth of the plot: down by a tenth of the span in decades.
    EXPECT_NEAR (strip.getViewMinHz(), 22.96307f, 1e-3f);
    EXPECT_NEAR (strip.getViewMaxHz(), 5768.063f, 0.5f);
}

TEST_F (PhaseCoherenceStripTest, DragPastTheTopHoldsTheMinimumAt19kHz)
{
    Mouse mouse (strip);
    mouse.drag ({ 500.0f, 50.0f }, { 500.0f - 554.0f * 1.1f, 50.0f }, 8); // 20 * 10^3.3 = 39905 Hz
    EXPECT_EQ (strip.getViewMinHz(), 19000.0f);
    // 19950 is 19000 * 1.05, the narrowest view allowed above the held minimum.
    EXPECT_GE (strip.getViewMaxHz(), 19950.0f);
    EXPECT_LE (strip.getViewMaxHz(), 24000.0f);

    // From 20 .. 20000 two plot widths to the right: 0.00002 .. 0.02 Hz, held at 10 .. 10.5.
    mouse.doubleClick ({ 300.0f, 50.0f });
    mouse.drag ({ 100.0f, 50.0f }, { 100.0f + 554.0f * 2, 50.0f }, 8);
    EXPECT_EQ (strip.getViewMinHz(), 10.0f);
    EXPECT_FLOAT_EQ (strip.getViewMaxHz(), 10.5f);
}

TEST_F (PhaseCoherenceStripTest, WheelZoomsAboutTheMouseAndDoubleClickResets)
{
    Mouse mouse (strip);
    const auto plot = strip.phaseArea();
    const float x = 250.0f;
    // The frequency under the mouse in the starting view: 208 of 554 pixels along three decades is
    // about 267 Hz. It must stay at x while the view changes around it.
    const float under = 20.0f * std::pow (1000.0f, (x - 42.0f) / 554.0f);

    mouse.wheel ({ x, 40.0f }, 1.0f);
    EXPECT_NEAR (strip.xForFrequency (under, plot), x, 0.05f);
    EXPECT_NEAR (ratio(), std::pow (1000.0f, 0.8f), 0.1f);

    mouse.wheel ({ x, 40.0f }, 0.0f); // zero delta zooms out
    EXPECT_NEAR (strip.xForFrequency (under, plot), x, 0.05f);
    // Zooming out multiplies the 2.4 decades by 1.25, which undoes the step in and gives 3 decades
    // again.
    EXPECT_NEAR (ratio(), 1000.0f, 0.5f);

    mouse.wheel ({ x, 40.0f }, 1.0f, true); // with Ctrl the same frequency zoom
    EXPECT_NEAR (strip.xForFrequency (under, plot), x, 0.05f);
    EXPECT_NEAR (ratio(), std::pow (1000.0f, 0.8f), 0.1f);

    mouse.doubleClick ({ 300.0f, 150.0f });
    EXPECT_EQ (strip.getViewMinHz(), 20.0f);
    EXPECT_EQ (strip.getViewMaxHz(), 20000.0f);

    mouse.click (strip.zoom.xInButton.getBounds().getCentre().toFloat());
    // The button zooms about the middle of the view, so its minimum is that of zoomFrequency
    // (0.8f).
    EXPECT_NEAR (strip.getViewMinHz(), 39.90525f, 1e-3f);

    // Beside the plot the wheel zooms about the nearer end of the view, which stays.
    mouse.doubleClick ({ 300.0f, 150.0f });
    mouse.wheel ({ 5.0f, 40.0f }, 1.0f);
    EXPECT_NEAR (strip.getViewMinHz(), 20.0f, 1e-3f);
    EXPECT_NEAR (ratio(), std::pow (1000.0f, 0.8f), 0.1f);

    const float maxHz = strip.getViewMaxHz();
    // Right of the plot the maximum is the end that stays. This is the second step in since the
    // reset, hence the exponent 0.8 * 0.8 = 0.64.
    mouse.wheel ({ (float) strip.getWidth() - 1.0f, 40.0f }, 1.0f);
    EXPECT_NEAR (strip.getViewMaxHz(), maxHz, 1e-2f);
    EXPECT_NEAR (ratio(), std::pow (1000.0f, 0.64f), 0.1f);
}

TEST_F (PhaseCoherenceStripTest, NarrowStripIgnoresWheelAndDrags)
{
    strip.setSize (47, 200); // plot width 1
    Mouse mouse (strip);
    mouse.wheel ({ 44.0f, 50.0f }, 1.0f);
    mouse.drag ({ 44.0f, 50.0f }, { 10.0f, 50.0f });
    EXPECT_EQ (strip.getViewMinHz(), 20.0f);
    EXPECT_EQ (strip.getViewMaxHz(), 20000.0f);
}

TEST_F (PhaseCoherenceStripTest, StripWithoutRoomDrawsNothingAndALowOneOnlyItsPhase)
{
    strip.setData (stepAt (1000.0f, 90.0f, -90.0f), stepAt (1000.0f, 1.0f, 0.5f), rate);
    auto opaque = [] (juce::Colour c) { return c.getAlpha() != 0; };

    // Narrower than the margins, or too low for any plot. (The zoom buttons stay where
    // their layout puts them; this is the strip's own drawing.)
    for (auto size : { juce::Point<int> (46, 200), juce::Point<int> (600, 8) })
    {
        // 46 is exactly the sum of the side margins, so the plot width is 0. At 8 high the phase
        // plot would get 4 - 4 = 0 rows.
        strip.setSize (size.x, size.y);
        // The image starts out fully transparent, so a pixel with any alpha was drawn by paint().
        juce::Image image (juce::Image::ARGB, size.x, size.y, true);
        {
            // The inner scope ends the Graphics object before the pixels are read.
            juce::Graphics g (image);
            strip.paint (g);
        }
        EXPECT_EQ (countPixels (image, image.getBounds(), opaque), 0) << size.x << "x" << size.y;
    }

    // 28 pixels high: a phase plot of 10 rows and no room for the coherence plot, whose
    // grid, 0.7 line, labels and title are then left out.
    strip.setSize (600, 28);
    ASSERT_FALSE (strip.phaseArea().isEmpty());
    ASSERT_TRUE (strip.coherenceArea().isEmpty());
    const auto image = render (strip);
    savePng (image, "phase-coherence-strip-low");
    const auto phase = strip.phaseArea();
    EXPECT_GT (countPixels (image, phase, isYellow), 50);
    // Low enough to catch even the dark plot background, whose brightness is 20 / 255 = 0.08, and
    // not just lines and text.
    auto notBlack = [] (juce::Colour c) { return c.getBrightness() > 0.05f; };
    // Below the phase plot, left of its "Phase" title (which reaches below a plot this low).
    EXPECT_EQ (countPixels (image, { phase.getX(), phase.getBottom() + 1, phase.getWidth() - 48, 28 - phase.getBottom() - 1 }, notBlack), 0);
}

TEST_F (PhaseCoherenceStripTest, OnlyTheXButtonsAreShownAtTheBottomRightOfThePhasePlot)
{
    EXPECT_EQ (strip.zoom.axes, ChartZoom::XOnly);
    EXPECT_EQ (strip.zoom.xInButton.getParentComponent(), &strip);
    EXPECT_EQ (strip.zoom.yInButton.getParentComponent(), nullptr);
    // The button pair sits 2 pixels inside the right and bottom edges of the phase plot: two
    // buttons 20 wide and a gap of 2 make up the 44.
    EXPECT_EQ (strip.zoom.xInButton.getBounds(), juce::Rectangle<int> (42 + 554 - 44, 2 + 96 - 18, 20, 16));

    strip.showCoherence = false;
    // Called by hand because changing the flag leaves the size as it is, and JUCE calls resized()
    // only on a size change. Without it the buttons would stay at their old height.
    strip.resized();
    EXPECT_EQ (strip.zoom.xOutButton.getBounds(), juce::Rectangle<int> (42 + 554 - 22, 2 + 182 - 18, 20, 16));
}

TEST_F (PhaseCoherenceStripTest, PictureOfPhaseAndCoherence)
{
    strip.setData (stepAt (1000.0f, 90.0f, -90.0f), stepAt (1000.0f, 1.0f, 0.5f), rate);
    const auto image = render (strip);
    savePng (image, "phase-coherence-strip");

    const auto phase = strip.phaseArea(), coh = strip.coherenceArea();
    // Columns clear of the grid lines at 500 Hz and 5 kHz.
    const int x500 = (int) strip.xForFrequency (400.0f, phase), x5k = (int) strip.xForFrequency (4000.0f, phase);

    // +90 degrees a quarter from the top, -90 a quarter from the bottom.
    EXPECT_NEAR (topmostRowWhere (image, x500, isYellow, phase.getY(), phase.getBottom()), phase.getBottom() - 0.75f * 96, 1.5f);
    EXPECT_NEAR (topmostRowWhere (image, x5k, isYellow, phase.getY(), phase.getBottom()), phase.getBottom() - 0.25f * 96, 1.5f);

    // Coherence 1 fills the whole plot height, 0.5 the lower half.
    const auto fill = blend (plotBg, juce::Colour (0x5934d399));
    EXPECT_TRUE (closeTo (image.getPixelAt (x500, coh.getY() + 15), fill, 4));
    EXPECT_TRUE (closeTo (image.getPixelAt (x5k, coh.getBottom() - 15), fill, 4));
    // At 0.5 the fill begins at row 155, halfway down the plot from 112 to 198; row 122 is above
    // it and shows bare background.
    EXPECT_TRUE (closeTo (image.getPixelAt (x5k, coh.getY() + 10), plotBg, 4));

    // The dashed 0.7 line, reddish, about half of the row.
    const int y07 = (int) (coh.getBottom() - 0.7f * coh.getHeight());
    // Starts at x5k, where the fill reaches only to 0.5, so that the line at 0.7 is seen against
    // plain background. Two rows are searched because the line falls between pixels, at 198 - 60.2
    // = 137.8.
    const int dashes = countPixels (image, { x5k, y07, coh.getRight() - x5k - 2, 2 },
                                    [] (juce::Colour c) { return c.getRed() > c.getGreen() + 20; });
    EXPECT_GT (dashes, (coh.getRight() - x5k) / 3);

    // With coherence shown no frequency labels; the titles are there.
    auto ink = [] (juce::Colour c) { return c.getBrightness() > 0.25f; };
    // These 12 rows lie in the gap between the two plots, right below the phase plot, where the
    // labels of a phase-only strip would start.
    EXPECT_EQ (countPixels (image, { 42, phase.getBottom() + 1, 554, 12 }, ink), 0);
    EXPECT_GT (countPixels (image, { phase.getRight() - 44, phase.getY() + 2, 40, 12 }, ink), 5);
    EXPECT_GT (countPixels (image, { coh.getRight() - 64, coh.getY() + 2, 60, 12 }, ink), 5);
}

TEST_F (PhaseCoherenceStripTest, PhaseOnlyStripLabelsItsFrequencies)
{
    strip.showCoherence = false;
    strip.resized();
    strip.setData (stepAt (1000.0f, 0.0f, 0.0f), stepAt (1000.0f, 1.0f, 1.0f), rate);
    const auto image = render (strip);
    savePng (image, "phase-only-strip");

    const auto phase = strip.phaseArea();
    auto ink = [] (juce::Colour c) { return c.getBrightness() > 0.25f; };
    const int x1k = (int) strip.xForFrequency (1000.0f, phase);
    EXPECT_GT (countPixels (image, { x1k - 16, phase.getBottom() + 2, 32, 12 }, ink), 5);
    // Phase 0 is the middle of the plot: 184 - 91 = row 93.
    EXPECT_NEAR (topmostRowWhere (image, 300, isYellow), phase.getBottom() - 0.5f * 182, 1.5f);

    // No coherence area.
    EXPECT_EQ (countColour (image, image.getBounds(), blend (plotBg, juce::Colour (0x5934d399)), 3), 0);
}

TEST_F (PhaseCoherenceStripTest, BinsOutsideTheViewAreSkippedNotClamped)
{
    // Bins 0 to 6 (up to 17.6 Hz) get +170, bin 7 (20.5 Hz) is the first in view. Were the low
    // bins clamped to the left edge, they would draw yellow near row 5; the curve may only show
    // around row 50, where phase 0 lies.
    strip.setData (stepAt (20.0f, 170.0f, 0.0f), {}, rate); // +170 only below 20 Hz
    const auto image = render (strip);
    const auto phase = strip.phaseArea();
    EXPECT_EQ (countPixels (image, { phase.getX(), 0, phase.getWidth(), 40 }, isYellow), 0);
    EXPECT_GT (countPixels (image, { phase.getX(), 45, phase.getWidth(), 10 }, isYellow), 100);

    // One value draws no curve.
    strip.setData ({ 0.0f }, {}, rate);
    EXPECT_EQ (countPixels (render (strip), image.getBounds(), isYellow), 0);
}
