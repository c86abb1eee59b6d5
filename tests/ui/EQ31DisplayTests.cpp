/*
 * Checks an editor of per-band gains from three sides: its coordinate and label functions, its
 * reaction to simulated mouse input, and the pixels it paints. The fixture gives the tests a 600 x
 * 240 display whose onChange callback appends to a list, so a test compares what was reported with
 * what getGains() holds. Mouse positions mostly come from the display's own xForBand and yForGain,
 * which makes the geometry test the base for the others. Tests that need another range, band count
 * or size build their own display or resize the shared one.
 */
#include <gtest/gtest.h>

#include "engine/dsp/DspHelpers.h"
#include "panels/charts/EQ31Display.h"
#include "tests/ui/ChartTestSupport.h"

#include <cmath>

using namespace charttest;

namespace
{
    const juce::Colour plotBg (0xff121214), blue (0xff0a84ff);

    // A 600 x 240 editor with 31 bands of +-12 dB that records what it reports.
    class EQ31DisplayTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            useProgramFonts();
            eq.setBounds (0, 0, 600, 240);
            eq.onChange = [this] (int band, float gain) { reports.push_back ({ band, gain }); };
        }

        // Reads the gain at the moment of the call, so the point moves after each edit. A test
        // that drags twice has to ask again, while one that needs the old position keeps a copy.
        juce::Point<float> handle (int band) const { return { eq.xForBand (band), eq.yForGain (eq.getGains()[(size_t) band]) }; }

        struct Report { int band; float gain; };
        EQ31Display eq { 31, 12.0f };
        std::vector<Report> reports;
    };
}

TEST_F (EQ31DisplayTest, StartsFlatOnTheThirdOctaveCentres)
{
    EXPECT_EQ (eq.getCentres(), thirdOctaveCentres());
    EXPECT_EQ (eq.getGains(), std::vector<float> (31, 0.0f));

    EQ31Display twelve (12, 15.0f);
    EXPECT_EQ (twelve.getCentres(), bandCentresFor (12));
}

TEST_F (EQ31DisplayTest, Geometry)
{
    // Bands between 52 pixels from each edge: (600 - 104) * (i + 0.5) / 31 + 52.
    struct X { int band; float x; };
    // The 496 pixels between the margins give each of 31 bands 16 pixels, so band 0 is centred at
    // 52 + 8 = 60 and band 15 at 52 + 248 = 300.
    for (auto c : { X { 0, 60.0f }, X { 15, 300.0f }, X { 30, 540.0f } })
        EXPECT_FLOAT_EQ (eq.xForBand (c.band), c.x) << c.band;

    struct Band { float x; int band; };
    // The first two bands meet at 52 + 16 = 68, which 67.9 and 68.1 straddle. Positions in the
    // margins, or far beyond the width such as 5000, are held to the first or last band.
    for (auto c : { Band { 0.0f, 0 }, Band { 51.0f, 0 }, Band { 67.9f, 0 }, Band { 68.1f, 1 }, Band { 300.0f, 15 },
                    Band { 547.0f, 30 }, Band { 599.0f, 30 }, Band { 5000.0f, 30 } })
        EXPECT_EQ (eq.bandAtX (c.x), c.band) << c.x;

    struct Y { float gain, y; };
    // The vertical scale keeps 12 pixels free at top and bottom, so 24 dB span 216 pixels, 9 per
    // dB: +6 dB lies 54 above the middle, at 120 - 54 = 66.
    for (auto c : { Y { 12.0f, 12.0f }, Y { -12.0f, 228.0f }, Y { 0.0f, 120.0f }, Y { 6.0f, 66.0f } })
        EXPECT_FLOAT_EQ (eq.yForGain (c.gain), c.y) << c.gain;
}

TEST_F (EQ31DisplayTest, BandLabels)
{
    struct Case { float hz; const char* text; };
    // Below 1000 Hz the fraction is dropped, so 31.5 reads 31. From 1 kHz one decimal is shown,
    // kept even for 1.0k, but from 10 kHz a whole number loses it: 10k beside 12.5k.
    const Case cases[] = { { 20, "20" }, { 31.5f, "31" }, { 800, "800" }, { 1000, "1.0k" }, { 2500, "2.5k" },
                           { 6300, "6.3k" }, { 10000, "10k" }, { 12500, "12.5k" }, { 16000, "16k" }, { 20000, "20k" } };
    for (auto c : cases)
        EXPECT_EQ (EQ31Display::bandLabel (c.hz), juce::String (c.text)) << c.hz;
}

TEST_F (EQ31DisplayTest, RangeThatIsNegativeOrNotANumberEditsNothing)
{
    // Every ordered comparison with NaN is false, so a plain test for a range below zero would let
    // it through. Both values must end as a range of 0.
    for (float range : { -12.0f, std::nanf ("") })
    {
        EQ31Display odd (31, range);
        odd.setBounds (0, 0, 600, 240);
        EXPECT_EQ (odd.getRangeDb(), 0.0f);

        std::vector<Report> seen;
        odd.onChange = [&] (int band, float gain) { seen.push_back ({ band, gain }); };
        Mouse mouse (odd);
        mouse.drag ({ 300.0f, 120.0f }, { 300.0f, 20.0f });
        mouse.wheel ({ 300.0f, 120.0f }, 1.0f);
        ASSERT_EQ (seen.size(), 5u); // four drag steps and the wheel
        // The edits are still reported, but with a range of 0 the only gain left is 0 dB.
        for (auto r : seen)
            EXPECT_EQ (r.gain, 0.0f);
        // Nothing is asserted about the picture; painting only has to finish with a range of 0,
        // where dividing by the range would give no usable number.
        render (odd);
    }
}

TEST_F (EQ31DisplayTest, SetGainsTakesOnlyAFullSetAndReportsNothing)
{
    std::vector<float> gains (31, 0.0f);
    gains[3] = 4.5f;
    eq.setGains (gains);
    EXPECT_EQ (eq.getGains(), gains);

    // One gain too few, one too many and none at all: each set is refused whole, so no 7 dB value
    // may appear in any band.
    eq.setGains (std::vector<float> (30, 7.0f));
    eq.setGains (std::vector<float> (32, 7.0f));
    eq.setGains ({});
    EXPECT_EQ (eq.getGains(), gains);

    eq.resetGains();
    EXPECT_EQ (eq.getGains(), std::vector<float> (31, 0.0f));
    EXPECT_TRUE (reports.empty());
}

TEST_F (EQ31DisplayTest, DragMovesThePressedBandByTwiceTheRangePerHeight)
{
    Mouse mouse (eq);
    const int band = 10;
    const auto start = handle (band);

    // 40 pixels up on a 240-pixel display: +40 / 240 * 24 = +4 dB.
    mouse.press (start);
    // Dragging uses the full height of 240 pixels, not the 216 of the drawn scale, so the handle
    // rises 36 pixels while the mouse rises 40.
    mouse.dragTo (start + juce::Point<float> (0.0f, -40.0f));
    // A single report after a press and one move shows that the press alone reports nothing.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports.back().band, band);
    EXPECT_FLOAT_EQ (reports.back().gain, 4.0f);

    // Moving over other bands keeps the pressed one; far up stops at +12.
    mouse.dragTo (start + juce::Point<float> (150.0f, -100.0f));
    EXPECT_EQ (reports.back().band, band);
    EXPECT_FLOAT_EQ (reports.back().gain, 10.0f);
    mouse.dragTo (start + juce::Point<float> (-90.0f, -400.0f));
    EXPECT_EQ (reports.back().band, band);
    EXPECT_FLOAT_EQ (reports.back().gain, 12.0f);
    mouse.release (start + juce::Point<float> (-90.0f, -400.0f));

    EXPECT_FLOAT_EQ (eq.getGains()[(size_t) band], 12.0f);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (eq.getGains()[(size_t) i], i == band ? 12.0f : 0.0f) << i;

    // The next drag starts from the new gain: down 360 pixels is -36 dB, held at -12.
    mouse.drag (handle (band), handle (band) + juce::Point<float> (0.0f, 360.0f));
    EXPECT_FLOAT_EQ (reports.back().gain, -12.0f);
}

TEST_F (EQ31DisplayTest, PressOutsideTheBandsTakesTheNearestEnd)
{
    Mouse mouse (eq);
    // The press lands in the left margin. 24 pixels up is 24 / 240 * 24 = 2.4 dB.
    mouse.drag ({ 10.0f, 120.0f }, { 10.0f, 96.0f });
    EXPECT_EQ (reports.back().band, 0);
    EXPECT_FLOAT_EQ (reports.back().gain, 2.4f);

    mouse.drag ({ 595.0f, 120.0f }, { 595.0f, 144.0f });
    EXPECT_EQ (reports.back().band, 30);
    EXPECT_FLOAT_EQ (reports.back().gain, -2.4f);
}

TEST_F (EQ31DisplayTest, WheelStepsHalfADecibelPerUnit)
{
    Mouse mouse (eq);
    const float x = eq.xForBand (20);

    // Ctrl makes no difference on this display.
    struct Step { float deltaY; bool ctrl; float gain; };
    // The steps build on each other, so their order matters: 0 + 0.5 = 0.5, + 0.5 = 1.0, - 1.5 =
    // -0.5, + 0.125 = -0.375.
    for (auto s : { Step { 1.0f, false, 0.5f }, Step { 1.0f, true, 1.0f }, Step { -3.0f, false, -0.5f }, Step { 0.25f, false, -0.375f } })
    {
        // The handle sits near y = 120, yet the wheel at y = 30 reaches band 20: x alone picks the
        // band.
        mouse.wheel ({ x, 30.0f }, s.deltaY, s.ctrl);
        EXPECT_EQ (reports.back().band, 20);
        EXPECT_FLOAT_EQ (reports.back().gain, s.gain) << s.deltaY;
    }

    // 40 steps would add 20 dB to -0.375, well past the limit of 12.
    for (int i = 0; i < 40; ++i)
        mouse.wheel ({ x, 30.0f }, 1.0f);
    EXPECT_FLOAT_EQ (eq.getGains()[20], 12.0f);
}

TEST_F (EQ31DisplayTest, DoubleClickResetsTheBandUnderTheMouse)
{
    std::vector<float> gains (31, 0.0f);
    gains[7] = 6.0f;
    gains[8] = -3.0f;
    eq.setGains (gains);

    Mouse mouse (eq);
    // Band 7 has its handle at y = 66, so a click at 200 also shows that height plays no part in
    // the choice.
    mouse.doubleClick ({ eq.xForBand (7), 200.0f });

    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back().band, 7);
    EXPECT_EQ (reports.back().gain, 0.0f);
    EXPECT_EQ (eq.getGains()[7], 0.0f);
    EXPECT_EQ (eq.getGains()[8], -3.0f);
}

TEST_F (EQ31DisplayTest, DisplayWithoutRoomIgnoresTheMouseAndDrawsNothing)
{
    eq.setSize (104, 240); // exactly the two margins
    Mouse mouse (eq);
    mouse.drag ({ 50.0f, 120.0f }, { 50.0f, 20.0f });
    mouse.wheel ({ 50.0f, 120.0f }, 1.0f);
    mouse.doubleClick ({ 50.0f, 120.0f });
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (eq.getGains(), std::vector<float> (31, 0.0f));

    const auto image = render (eq);
    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F (EQ31DisplayTest, HeightOfZeroDuringADragChangesNothing)
{
    juce::Component host; // so that the window keeps its size
    host.setBounds (0, 0, 600, 240);
    host.addAndMakeVisible (eq);
    Mouse mouse (host);
    // Taken before the height becomes 0, as the position depends on it. The display sits at the
    // host's origin, so the same point is valid for a mouse that acts on the host.
    const auto start = handle (4);
    mouse.press (start);
    eq.setSize (600, 0);
    mouse.dragTo (start + juce::Point<float> (0.0f, -40.0f));
    mouse.release (start + juce::Point<float> (0.0f, -40.0f));

    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (eq.getGains()[4], 0.0f);
}

TEST_F (EQ31DisplayTest, PictureShowsHandlesLabelsAndCurve)
{
    std::vector<float> gains (31, 0.0f);
    gains[5] = 9.0f;
    gains[20] = -6.0f;
    eq.setGains (gains);
    const auto image = render (eq);
    savePng (image, "eq31-display");

    // Each handle is a blue ring of radius 5 around a dark centre.
    for (int band : { 0, 5, 20, 30 })
    {
        const auto p = handle (band).toInt();
        EXPECT_TRUE (closeTo (image.getPixelAt (p.x, p.y), plotBg, 4)) << band;
        EXPECT_TRUE (closeTo (image.getPixelAt (p.x + 4, p.y), blue, 30)) << band;
        EXPECT_TRUE (closeTo (image.getPixelAt (p.x, p.y - 4), blue, 30)) << band;
    }

    // Gain values: green above the raised band, red above the lowered one, none at 0 dB.
    auto isGreen = [] (juce::Colour c) { return c.getGreen() > 120 && c.getRed() < 120 && c.getBlue() < 140; };
    auto isRed = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 110; };
    // The box ends 4 pixels above the handle's centre and so catches the top of the ring. The
    // ring's blue has a green part of 132, and only the limit on blue in isGreen keeps it from
    // counting.
    auto box = [&] (int band) { const auto p = handle (band); return juce::Rectangle<int> ((int) (p.x - 16), (int) (p.y - 18), 32, 14); };
    EXPECT_GT (countPixels (image, box (5), isGreen), 5);
    EXPECT_GT (countPixels (image, box (20), isRed), 5);
    EXPECT_EQ (countPixels (image, box (12), isGreen) + countPixels (image, box (12), isRed), 0);

    // Frequency labels along the bottom, the area under the raised band tinted blue.
    EXPECT_GT (countPixels (image, { (int) eq.xForBand (17) - 14, 226, 28, 12 }, [] (juce::Colour c) { return c.getBrightness() > 0.25f; }), 3);
    // Halfway between the curve at y = 39 and the 0 dB line at 120. The plain background has only
    // 2 more blue than red, so a margin of 15 needs the tint.
    const auto under = image.getPixelAt ((int) eq.xForBand (5), (int) ((eq.yForGain (9.0f) + eq.yForGain (0.0f)) / 2));
    EXPECT_GT (under.getBlue(), under.getRed() + 15);
}

TEST_F (EQ31DisplayTest, ManyBandsGetSmallerHandlesAndFewerLabels)
{
    // 61 bands share 796 pixels, about 13 each instead of 16.
    EQ31Display dense (61, 12.0f);
    dense.setBounds (0, 0, 900, 240);
    std::vector<float> gains (61, 0.0f);
    gains[30] = 6.0f;
    dense.setGains (gains);
    const auto image = render (dense);
    savePng (image, "eq61-display");

    const auto p = juce::Point<float> (dense.xForBand (30), dense.yForGain (6.0f)).toInt();
    EXPECT_TRUE (closeTo (image.getPixelAt (p.x, p.y - 3), blue, 40));            // radius 3.5
    EXPECT_FALSE (closeTo (image.getPixelAt (p.x, p.y - 5), blue, 40));           // not 5
    auto isGreen = [] (juce::Colour c) { return c.getGreen() > 120 && c.getRed() < 120 && c.getBlue() < 140; };
    // The raised band stands at +6 dB, so a gain value would have to show here if this density had
    // any.
    EXPECT_EQ (countPixels (image, { p.x - 16, p.y - 18, 32, 14 }, isGreen), 0); // no gain values

    auto ink = [] (juce::Colour c) { return c.getBrightness() > 0.25f; };
    EXPECT_GT (countPixels (image, { (int) dense.xForBand (30) - 5, 226, 10, 12 }, ink), 0); // even band labelled
    EXPECT_EQ (countPixels (image, { (int) dense.xForBand (31) - 3, 226, 6, 12 }, ink), 0);  // odd band not
}
