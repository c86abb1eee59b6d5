#include <gtest/gtest.h>

#include "guide/AutoFlowSteps.h"
#include "guide/ManualFigures.h"
#include "panels/common/Palette.h"
#include "tests/ui/ShellTestSupport.h"

#include <cmath>

using namespace shelltest;

TEST (ManualFigures, HeightsFollowTheWidth)
{
    struct Case { int figure; int heights[6]; };
    const int widths[6] = { 300, 520, 799, 800, 1000, 1500 };
    const Case cases[] = {
        { 0, { 202, 202, 229, 230, 230, 230 } },
        { 1, { 212, 212, 239, 240, 250, 250 } },
        { 2, { 265, 265, 299, 300, 300, 300 } },
        { 3, { 210, 210, 210, 210, 210, 210 } },
        { 4, { 242, 242, 269, 270, 280, 280 } },
        { 5, { 262, 262, 289, 290, 300, 300 } },
        { 6, { 262, 262, 289, 290, 300, 300 } },
        { 7, { 242, 242, 269, 270, 280, 280 } },
        { 8, { 200, 200, 200, 200, 200, 200 } },
        { -1, { 200, 200, 200, 200, 200, 200 } },
    };
    for (auto& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (manualFigureHeight (c.figure, widths[i]), c.heights[i]) << "figure " << c.figure << " at " << widths[i];
}

TEST (ManualFigures, CaptionsNameTheFigures)
{
    EXPECT_EQ (manualFigureCaption (0), utf8 ("그림 1. 측정 신호가 지나가는 경로 -- 이 고리 중 한 곳이라도 끊기면 측정이 되지 않습니다."));
    EXPECT_EQ (manualFigureCaption (5), utf8 ("그림 6. 크로스오버가 겹치는 방식 (예: 2.5 kHz, Linkwitz-Riley 24 dB/oct)."));
    EXPECT_EQ (manualFigureCaption (7), utf8 ("유닛별 확인용 근접 측정: 유닛 정면 30 cm, 축 위."));
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE (manualFigureCaption (i).startsWith (utf8 ("그림 ") + juce::String (i + 1) + ".")) << i;
    EXPECT_TRUE (manualFigureCaption (8).isEmpty());
    EXPECT_TRUE (manualFigureCaption (-1).isEmpty());
}

TEST (ManualFigures, EveryFigureDrawsInsideItsAreaAtSeveralWidths)
{
    useProgramFonts();
    for (int figure = 0; figure < 8; ++figure)
    {
        // The manual's text width at the smallest window (490) and at 560 and 900 px of
        // content (516, 856), the narrowest height step (520), the guide dialog's and the
        // widest figure.
        for (int width : { 490, 516, 520, 560, 760, 856, 900, 1100 })
        {
            SCOPED_TRACE ("figure " + std::to_string (figure) + " at " + std::to_string (width));
            const int height = manualFigureHeight (figure, width);
            // A margin of 40 px round the figure shows anything drawn outside its area.
            juce::Image image (juce::Image::ARGB, width + 80, height + 80, true);
            {
                juce::Graphics g (image);
                g.fillAll (Palette::black);
                drawManualFigure (g, figure, { 40, 40, width, height });
            }
            savePng (image, "manual-figure-" + juce::String (figure) + "-" + juce::String (width));

            // The frame's rounded corner leaves the area's corner pixel unpainted; its
            // background is just inside.
            EXPECT_TRUE (closeTo (image.getPixelAt (40, 40), Palette::black, 2));
            EXPECT_TRUE (closeTo (image.getPixelAt (42, 40 + height / 2), Palette::plotBackground, 3));
            const int ink = countPixels (image, { 40, 40, width, height }, [] (juce::Colour c) { return c.getBrightness() > 0.35f; });
            EXPECT_GT (ink, 500) << "drawn elements";

            auto outside = [&] (juce::Rectangle<int> r)
            {
                return countPixels (image, r, [] (juce::Colour c) { return ! closeTo (c, Palette::black, 6); });
            };
            EXPECT_EQ (outside ({ 0, 0, width + 80, 40 }), 0) << "above";
            EXPECT_EQ (outside ({ 0, 40 + height, width + 80, 40 }), 0) << "below";
            EXPECT_EQ (outside ({ 0, 0, 40, height + 80 }), 0) << "left";
            EXPECT_EQ (outside ({ 40 + width, 0, 40, height + 80 }), 0) << "right";
        }
    }
}

TEST (ManualFigures, OtherIndicesDrawNothing)
{
    for (int figure : { 8, -1, 100 })
    {
        juce::Image image (juce::Image::ARGB, 300, 200, true);
        {
            juce::Graphics g (image);
            drawManualFigure (g, figure, image.getBounds());
        }
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0) << figure;
    }
}

TEST (ManualFigures, CrossoverSlopesAreLinkwitzRileyMagnitudesMeetingAt2500Hz)
{
    useProgramFonts();
    // At 800 x 290 the chart is x 20..780, y 20..200 from +6 dB down to -30 dB.
    juce::Image image (juce::Image::ARGB, 800, 290, true);
    {
        juce::Graphics g (image);
        drawManualFigure (g, 5, image.getBounds());
    }
    savePng (image, "manual-figure-5-slopes");

    const auto xOf = [] (double hz) { return 20.0 + 760.0 * std::log10 (hz / 20.0) / 3.0; };
    const auto yOf = [] (double db) { return 20.0 + 180.0 * (6.0 - db) / 36.0; };
    // The fourth-order Linkwitz-Riley magnitude, |H|^2 = 1 / (1 + (f / fc)^4)^2.
    const auto lowPassDb = [] (double hz) { return -20.0 * std::log10 (1.0 + std::pow (hz / 2500.0, 4.0)); };

    auto near = [&] (double hz, double db, juce::Colour colour)
    {
        const int x = (int) std::lround (xOf (hz)), y = (int) std::lround (yOf (db));
        return countPixels (image, { x - 2, y - 2, 5, 5 }, [&] (juce::Colour c) { return closeTo (c, colour, 70); }) > 0;
    };
    // An octave either side the slopes are 24.6 dB down on the far side and 0.26 dB on
    // the near side; at 2.5 kHz both lie at -6.02 dB, under the orange dot.
    for (double hz : { 625.0, 1250.0, 5000.0, 10000.0 })
    {
        SCOPED_TRACE (hz);
        const double low = lowPassDb (hz), high = lowPassDb (2500.0 * 2500.0 / hz);
        if (low > -30.0)
        {
            EXPECT_TRUE (near (hz, low, Palette::cyan)) << "low-pass at " << low << " dB";
        }
        if (high > -30.0)
        {
            EXPECT_TRUE (near (hz, high, Palette::purple)) << "high-pass at " << high << " dB";
        }
    }
    EXPECT_NEAR (lowPassDb (2500.0), -6.02, 0.01);
    EXPECT_TRUE (near (2500.0, -6.02, Palette::orange));
}

TEST (ManualFigures, BeforeAndAfterChartsSitOnTheirOwnDarkerBackground)
{
    useProgramFonts();
    juce::Image image (juce::Image::ARGB, 800, 270, true);
    {
        juce::Graphics g (image);
        drawManualFigure (g, 4, image.getBounds());
    }
    // Inside the "before" chart, above its curves: 0d0d0f on the figure's 121214.
    EXPECT_EQ (image.getPixelAt (30, 45).getARGB(), 0xff0d0d0fu);
    EXPECT_EQ (image.getPixelAt (300, 25).getARGB(), 0xff121214u) << "the title row is the figure's background";
}

// Figure 2, the recommended order of work, follows the guided mode: each box stands for a
// guided step, and the steps come in the boxes' order (level match before time alignment,
// as the guided mode does them).
TEST (ManualFigures, TheOrderOfWorkIsTheGuidedModesOrder)
{
    const auto& boxes = manualWorkOrder();
    ASSERT_EQ (boxes.size(), 8u);
    int previous = -1;
    for (auto& box : boxes)
    {
        const int step = AutoFlow::indexOf (box.guidedStep);
        ASSERT_GE (step, 0) << box.title << ": " << box.guidedStep;
        EXPECT_GT (step, previous) << box.title << " comes after the box before it in the guided mode";
        EXPECT_TRUE (juce::String (AutoFlow::steps()[(size_t) step].panel).isNotEmpty()) << box.title;
        previous = step;
    }
    EXPECT_STREQ (boxes[4].title, "Level Match");
    EXPECT_STREQ (boxes[5].title, "Time Alignment");
}

// Figure 5's two charts sit side by side, 12 px apart: their axis labels keep inside their
// own chart, so "20k" of the first and "20" of the second do not run together.
TEST (ManualFigures, BeforeAndAfterChartsKeepTheirAxisLabelsApart)
{
    useProgramFonts();
    for (int width : { 520, 800, 1040 })
    {
        SCOPED_TRACE (width);
        const int height = manualFigureHeight (4, width);
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            drawManualFigure (g, 4, image.getBounds());
        }
        savePng (image, "manual-figure-4-labels-" + juce::String (width));
        // The panels: "before" from x 24, "after" from x 24 + half, each half - 12 wide. The
        // first chart's 20 kHz line and the ends of its curves may touch the gap's first
        // columns; the labels' text may touch none of the middle 8.
        const int half = (width - 36) / 2;
        const juce::Rectangle<int> gap (24 + half - 10, 18, 8, height - 36);
        const int ink = countPixels (image, gap, [] (juce::Colour c) { return ! closeTo (c, Palette::plotBackground, 6); });
        EXPECT_EQ (ink, 0) << "something drawn between the two charts";
    }
}

// Figure 7: the lines from the door speakers to the ear run to the right and never cross
// the speakers' labels.
TEST (ManualFigures, DelayFigureLinesMissTheSpeakerLabels)
{
    useProgramFonts();
    for (int width : { 520, 800, 1040 })
    {
        SCOPED_TRACE (width);
        const int height = manualFigureHeight (6, width);
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            drawManualFigure (g, 6, image.getBounds());
        }
        savePng (image, "manual-figure-6-labels-" + juce::String (width));

        // The figure's geometry: the car, the near (bottom) and far (top) speakers.
        const float iw = (float) (width - 40), ih = (float) (height - 40);
        const float tb = std::min (ih, 74.0f), chh = (ih - tb) - std::min (ih - tb, 10.0f), cw = 0.94f * iw;
        const float px = 20.0f + 0.3f * cw;
        struct Speaker { float y; int dy; };
        for (auto s : { Speaker { 20.0f + chh - 10.0f, -22 }, Speaker { 30.0f, 6 } })
        {
            // The label's ink: orange in its 16 px row, away from the speaker's disc.
            juce::Rectangle<int> ink;
            const juce::Rectangle<int> row (0, (int) s.y + s.dy, width, 16);
            for (int y = row.getY(); y < row.getBottom(); ++y)
                for (int x = 0; x < width; ++x)
                    if (std::hypot ((float) x - px, (float) y - s.y) > 10.0f && closeTo (image.getPixelAt (x, y), Palette::orange, 40))
                        ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
            ASSERT_GT (ink.getWidth(), 60) << "the label at y " << s.y;
            // The lines' own colours, tight enough that the label's anti-aliased orange
            // edges never pass for red.
            const int crossing = countPixels (image, ink, [] (juce::Colour c)
                                              { return closeTo (c, Palette::green, 20) || closeTo (c, Palette::red, 20); });
            EXPECT_EQ (crossing, 0) << "a line crosses the label at " << ink.toString();
        }
    }
}

// The input-level figure: every label is whole inside the figure. The target's line at
// -18 dBFS (0.7 of the bar) runs clear of "권장 범위", whose segment it crosses, and a
// segment too narrow for its label ("클리핑", the last 5 % of the bar) does not have its
// label squeezed to its edges.
TEST (ManualFigures, InputLevelLabelsKeepClearOfTheTargetLineAndTheirSegmentsEdges)
{
    useProgramFonts();
    for (int width : { 490, 516, 520, 560, 760, 856, 900, 1100 })
    {
        SCOPED_TRACE (width);
        const int height = manualFigureHeight (3, width);
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            drawManualFigure (g, 3, image.getBounds());
        }
        savePng (image, "manual-figure-3-labels-" + juce::String (width));

        const float x0 = 20.0f, iw = (float) (width - 40);
        auto xOf = [&] (float dbfs) { return x0 + iw * (dbfs + 60.0f) / 60.0f; };
        const int xt = (int) xOf (-18.0f);

        // The bar: the rows of the orange segment's fill just left of the last segment.
        const auto orangeFill = Palette::plotBackground.overlaidWith (Palette::orange.withAlpha ((juce::uint8) 0x4c));
        int barTop = -1, barBottom = -1;
        for (int y = 0; y < height; ++y)
            if (closeTo (image.getPixelAt ((int) xOf (-3.0f) - 2, y), orangeFill, 8))
            {
                if (barTop < 0)
                    barTop = y;
                barBottom = y;
            }
        ASSERT_GT (barTop, 0);

        // The ink of a label: pixels of its full colour in a column range.
        auto inkOf = [&] (juce::Colour colour, int fromX, int toX)
        {
            juce::Rectangle<int> ink;
            for (int y = 0; y < height; ++y)
                for (int x = std::max (0, fromX); x < std::min (width, toX); ++x)
                    if (closeTo (image.getPixelAt (x, y), colour, 40))
                        ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
            return ink;
        };

        const auto recommended = inkOf (Palette::green, (int) xOf (-30.0f), (int) xOf (-10.0f));
        ASSERT_GT (recommended.getWidth(), 30) << "권장 범위";
        EXPECT_TRUE (recommended.getRight() < xt - 2 || recommended.getX() > xt + 3)
            << "the target's line at " << xt << " runs through 권장 범위 at " << recommended.toString();

        // 클리핑: red ink right of the orange segment; inside its segment only with room
        // on both sides.
        const auto clipping = inkOf (Palette::red, (int) xOf (-10.0f), width);
        ASSERT_GT (clipping.getWidth(), 20) << "클리핑";
        EXPECT_GE (clipping.getX(), 0);
        EXPECT_LE (clipping.getRight(), width);
        const bool inBar = clipping.getBottom() > barTop && clipping.getY() <= barBottom;
        if (inBar)
        {
            EXPECT_GE (clipping.getX(), (int) xOf (-3.0f) + 3) << clipping.toString();
            EXPECT_LE (clipping.getRight(), (int) xOf (0.0f) - 3) << clipping.toString();
        }

        // The target's label: whole, inside the figure, above the bar.
        const auto target = inkOf (Palette::orange, 0, width).getIntersection ({ 0, 0, width, barTop - 2 });
        EXPECT_GT (target.getWidth(), 60) << "목표 -18 dBFS";
        EXPECT_GE (target.getY(), 1);
    }
}
