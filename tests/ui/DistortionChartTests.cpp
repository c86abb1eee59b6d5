#include "panels/charts/DistortionChart.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

// The distortion chart's view: zoom buttons, wheel, drag and double-click through a real
// window, its limits and grid labels, and what it draws with and without a result.

namespace
{
    struct DistortionChartTest : public ::testing::Test
    {
        DistortionChartTest()
        {
            charttest::useProgramFonts();
            chart.setSize (700, 400);
        }

        juce::Point<float> plotCentre() const { return chart.getPlotArea().getCentre(); }

        DistortionChart chart;
    };

    // A result with THD 1 % everywhere and a zero in the middle.
    SweepDistortion flatResult()
    {
        SweepDistortion r;
        r.valid = true;
        for (float f = 50.0f; f < 4000.0f; f *= 1.06f)
        {
            r.freqs.push_back (f);
            r.thdPct.push_back (1.0f);
            r.h2Pct.push_back (0.8f);
            r.h3Pct.push_back (0.5f);
            r.h4Pct.push_back (0.1f);
            r.h5Pct.push_back (0.05f);
            r.rubBuzzPct.push_back (0.02f);
        }
        r.thdPct[r.thdPct.size() / 2] = 0.0f;
        r.noiseFloorPct = 0.003f;
        return r;
    }
}

TEST_F (DistortionChartTest, ZoomButtonsScaleAboutTheMiddleOfTheView)
{
    chart.zoom.yInButton.triggerClick();
    testsupport::runMessageLoopFor (20);
    EXPECT_NEAR (chart.percents.getMinHz(), 0.0251f, 0.0005f);
    EXPECT_NEAR (chart.percents.getMaxHz(), 39.8f, 0.1f);

    chart.zoom.xInButton.triggerClick();
    testsupport::runMessageLoopFor (20);
    EXPECT_NEAR (chart.frequencies.getMinHz(), 34.7f, 0.1f);
    EXPECT_NEAR (chart.frequencies.getMaxHz(), 2879.0f, 2.0f);

    chart.resetView();
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);
    EXPECT_EQ (chart.percents.getMaxHz(), 100.0f);
}

TEST_F (DistortionChartTest, ViewStaysWithinItsLimits)
{
    for (int i = 0; i < 40; ++i)
    {
        chart.zoomFrequency (1.25f);
        chart.zoomPercent (1.25f);
    }
    EXPECT_GE (chart.frequencies.getMinHz(), 5.0f);
    EXPECT_LE (chart.frequencies.getMaxHz(), 24000.0f);
    EXPECT_GE (chart.percents.getMinHz(), 0.0001f);
    EXPECT_LE (chart.percents.getMaxHz(), 200.0f);

    for (int i = 0; i < 200; ++i)
    {
        chart.zoomFrequency (0.8f);
        chart.zoomPercent (0.8f);
    }
    EXPECT_GE (chart.frequencies.getMaxHz(), chart.frequencies.getMinHz() * 1.05f * 0.9999f);
    EXPECT_GE (chart.percents.getMaxHz(), chart.percents.getMinHz() * 1.2f * 0.9999f);
}

TEST_F (DistortionChartTest, GridLabelsOfTheDefaultView)
{
    juce::StringArray labels;
    for (float f : DistortionChart::gridValues (20.0f, 5000.0f, 1.0f, 10000.0f))
        labels.add (DistortionChart::frequencyLabel (f));
    EXPECT_EQ (labels.joinIntoString (","), "20,30,50,100,200,300,500,1k,2k,3k,5k");

    struct Case { float value; const char* label; };
    for (auto c : { Case { 0.005f, "0.005%" }, Case { 0.01f, "0.01%" }, Case { 0.05f, "0.05%" }, Case { 0.2f, "0.2%" },
                    Case { 1.0f, "1%" }, Case { 30.0f, "30%" }, Case { 100.0f, "100%" } })
        EXPECT_EQ (DistortionChart::percentLabel (c.value), c.label) << c.value;
}

TEST_F (DistortionChartTest, WheelDragAndDoubleClickThroughAWindow)
{
    charttest::Mouse mouse (chart);
    const auto plot = chart.getPlotArea();

    // Outside the plot: nothing.
    mouse.wheel ({ 10.0f, 10.0f }, 1.0f);
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);
    EXPECT_EQ (chart.frequencies.getMaxHz(), 5000.0f);

    // At the plot's left edge the frequency there keeps its place.
    mouse.wheel ({ plot.getX() + 1.0f, plot.getCentreY() }, 1.0f);
    EXPECT_NEAR (chart.frequencies.getMinHz(), 20.0f, 0.3f);
    EXPECT_LT (chart.frequencies.getMaxHz(), 5000.0f);

    mouse.doubleClick (plotCentre());
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);

    // Ctrl + wheel at the bottom zooms the percent axis about its bottom.
    mouse.wheel ({ plot.getCentreX(), plot.getBottom() - 1.0f }, 1.0f, true);
    EXPECT_NEAR (chart.percents.getMinHz(), 0.01f, 0.0005f);
    EXPECT_LT (chart.percents.getMaxHz(), 100.0f);
    mouse.doubleClick (plotCentre());

    // Dragging a quarter of the plot to the right moves a quarter of the decades.
    const float decades = std::log10 (5000.0f / 20.0f);
    mouse.drag (plotCentre(), plotCentre() + juce::Point<float> (plot.getWidth() / 4.0f, 0.0f));
    EXPECT_NEAR (std::log10 (chart.frequencies.getMinHz()), std::log10 (20.0f) - decades / 4.0f, 0.01f);
    EXPECT_NEAR (std::log10 (chart.frequencies.getMaxHz()), std::log10 (5000.0f) - decades / 4.0f, 0.01f);
    EXPECT_NEAR (chart.percents.getMinHz(), 0.01f, 1e-4f);
}

// A drag moves both log axes by the decades under the mouse: the frequency view (2.4
// decades over the plot width) held to 5 .. 24000 Hz and at least 5 % wide, the percent
// view (4 decades over the plot height) held to 0.0001 .. 200 %, its lower end at most
// 50 % and at least a factor 1.2 wide.
TEST_F (DistortionChartTest, DragPansBothAxesWithinTheirLimits)
{
    ASSERT_EQ (chart.getPlotArea(), juce::Rectangle<float> (46.0f, 14.0f, 608.0f, 352.0f));

    struct Case { float widths, heights, loHz, hiHz, loPct, hiPct; };
    const Case cases[] = {
        { 0.25f, 0.0f, 5.0297337f, 1257.4334f, 0.01f, 100.0f }, // a quarter of the decades lower, still above 5 Hz
        { 1.0f, 0.0f, 5.0f, 20.0f, 0.01f, 100.0f },             // the lower end stops at 5 Hz
        { 2.0f, 0.0f, 5.0f, 5.25f, 0.01f, 100.0f },             // far past it: 5 .. 5.25 Hz
        { -1.0f, 0.0f, 5000.0f, 24000.0f, 0.01f, 100.0f },      // the upper end stops at 24 kHz
        { 0.0f, 0.25f, 20.0f, 5000.0f, 0.1f, 200.0f },          // down: a decade higher, the top held at 200 %
        { 0.0f, -0.25f, 20.0f, 5000.0f, 0.001f, 10.0f },        // up: a decade lower
        { 0.0f, -1.0f, 20.0f, 5000.0f, 0.0001f, 0.01f },        // the bottom stops at 0.0001 %
        { 0.0f, 1.0f, 20.0f, 5000.0f, 50.0f, 200.0f },          // the bottom stops at 50 %
    };

    charttest::Mouse mouse (chart);
    const auto plot = chart.getPlotArea();
    for (const auto& c : cases)
    {
        chart.resetView();
        mouse.drag (plotCentre(), plotCentre() + juce::Point<float> (c.widths * plot.getWidth(), c.heights * plot.getHeight()));
        EXPECT_NEAR (chart.frequencies.getMinHz(), c.loHz, c.loHz * 1e-4f) << c.widths << ", " << c.heights;
        EXPECT_NEAR (chart.frequencies.getMaxHz(), c.hiHz, c.hiHz * 1e-4f) << c.widths << ", " << c.heights;
        EXPECT_NEAR (chart.percents.getMinHz(), c.loPct, c.loPct * 1e-4f) << c.widths << ", " << c.heights;
        EXPECT_NEAR (chart.percents.getMaxHz(), c.hiPct, c.hiPct * 1e-4f) << c.widths << ", " << c.heights;
    }
}

TEST_F (DistortionChartTest, TinyPlotIgnoresWheelAndDrag)
{
    chart.setSize (93, 49);   // plot 1 x 1 pixel
    charttest::Mouse mouse (chart);
    mouse.wheel ({ 46.5f, 14.5f }, 1.0f);
    mouse.drag ({ 46.5f, 14.5f }, { 80.0f, 40.0f });
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);
    EXPECT_EQ (chart.frequencies.getMaxHz(), 5000.0f);
    EXPECT_EQ (chart.percents.getMinHz(), 0.01f);
}

TEST_F (DistortionChartTest, DrawsTracesOnlyForAValidResult)
{
    const juce::Colour thd (0xff30d158);
    const auto plot = chart.getPlotArea().toNearestInt().reduced (2);

    auto empty = charttest::render (chart);
    EXPECT_EQ (charttest::countColour (empty, plot, thd, 20), 0);

    auto r = flatResult();
    r.valid = false;
    chart.setResult (r);
    EXPECT_EQ (charttest::countColour (charttest::render (chart), plot, thd, 20), 0);

    chart.setResult (flatResult());
    const auto image = charttest::render (chart);
    charttest::savePng (image, "distortion-chart");

    // The THD trace lies on the 1 % row, also across the point of value 0 (joined over it).
    const int y = (int) std::round (chart.percentToY (1.0f));
    const auto& f = chart.result.freqs;
    const float gapHz = f[f.size() / 2];
    const LogFrequencyAxis axis (chart.frequencies.getMinHz(), chart.frequencies.getMaxHz(), chart.getPlotArea().getX(), chart.getPlotArea().getWidth());
    const int xGap = (int) axis.toX (gapHz);
    EXPECT_GT (charttest::countColour (image, { xGap - 1, y - 2, 3, 5 }, thd, 30), 0);
    EXPECT_GT (charttest::countColour (image, plot, thd, 20), 200);

    chart.clear();
    EXPECT_FALSE (chart.result.valid);
}
