#include "panels/charts/LinearView.h"
#include "panels/charts/WaterfallDisplay.h"
#include "panels/charts/XoverAlignChart.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The drag and zoom gestures of the charts that share FrequencyView and LinearView,
// driven through real windows: each chart's ranges after a wheel, Ctrl+wheel, drag,
// zoom-button click and double click, against the values the charts' rules give (worked
// out by hand below), and the limits each chart holds its axes to.

TEST (LinearView, HoldNeverInvertsTheRange)
{
    LinearView::Limits levels;  // the crossover chart's dB zoom
    levels.lowestMin = -140.0f;
    levels.highestMin = 0.0f;
    levels.lowestMax = -40.0f;
    levels.highestMax = 40.0f;
    levels.minSpan = 6.0f;

    LinearView::Limits times;  // the waterfall's time buttons for a 200 ms map
    times.lowestMin = -50.0f;
    times.highestMax = 300.0f;
    times.minSpan = 1.0f;

    struct Case { const char* name; LinearView::Limits limits; float lo, hi, heldLo, heldHi; };
    const Case cases[] = {
        { "inside", levels, -50.0f, 10.0f, -50.0f, 10.0f },
        { "both ends out", levels, -170.0f, 50.0f, -140.0f, 40.0f },
        { "top below its limit, then raised", levels, -20.0f, -45.0f, -20.0f, -14.0f },
        { "too narrow", levels, -3.0f, -1.0f, -3.0f, 3.0f },
        // A view panned beyond the map: the upper limit alone would put max below min.
        { "upper limit below min", times, 373.5f, 623.5f, 373.5f, 374.5f },
        { "unbounded", LinearView::Limits::narrowest (1.0f), -1.0e6f, 1.0e6f, -1.0e6f, 1.0e6f },
    };
    for (const auto& c : cases)
    {
        const auto [lo, hi] = c.limits.hold (c.lo, c.hi);
        EXPECT_FLOAT_EQ (lo, c.heldLo) << c.name;
        EXPECT_FLOAT_EQ (hi, c.heldHi) << c.name;
    }
}

TEST (LinearView, DragMovesTheValueUnderTheMouseWithIt)
{
    LinearView view (0.0f, 200.0f);
    view.press();
    view.dragBy (66.0f, 264.0f);  // a quarter of the axis along the growing values
    EXPECT_FLOAT_EQ (view.getMin(), -50.0f);
    EXPECT_FLOAT_EQ (view.getMax(), 150.0f);
    view.dragBy (-132.0f, 264.0f);  // still from the press
    EXPECT_FLOAT_EQ (view.getMin(), 100.0f);
    EXPECT_FLOAT_EQ (view.getMax(), 300.0f);
    view.dragBy (1000.0f, 1.0f);  // no axis to drag along
    EXPECT_FLOAT_EQ (view.getMin(), 100.0f);
}

namespace
{
    // Waterfall, 700 x 300: plot (50, 8, 600, 264); a 20 x 10 ms map is 0 .. 200 ms.
    // Crossover chart, 700 x 300: plot (44, 14, 612, 252); 20 .. 20000 Hz, -50 .. +10 dB.
    constexpr float chartWidth = 700.0f, chartHeight = 300.0f;

    void fillMap (WaterfallDisplay& w)
    {
        std::vector<float> freqs;
        for (int j = 0; j <= 60; ++j)
            freqs.push_back (20.0f * std::pow (1000.0f, (float) j / 60.0f));
        w.setData (std::vector<std::vector<float>> (20, std::vector<float> (freqs.size(), -10.0f)), freqs, 10.0f);
    }

    // The middle of both plots, away from the zoom buttons.
    const juce::Point<float> plotMiddle { 350.0f, 140.0f };

    // A zoom button's middle in its chart.
    juce::Point<float> centre (juce::Component& button) { return button.getBounds().getCentre().toFloat(); }

    // Wheel up over the middle of a 3-decade frequency view (632.46 Hz): each end is
    // scaled to 0.8 of its decades from there, 632.46 / 10^(1.5 x 0.8) .. 632.46 x 10^1.2.
    constexpr float wheelInMinHz = 39.905f, wheelInMaxHz = 10023.7f;
}

TEST (ChartGestures, WaterfallDragZoomAndReset)
{
    WaterfallDisplay chart;
    chart.setSize ((int) chartWidth, (int) chartHeight);
    fillMap (chart);
    ASSERT_FLOAT_EQ (chart.totalMs, 200.0f);
    charttest::Mouse mouse (chart);

    mouse.wheel (plotMiddle, 1.0f);
    EXPECT_NEAR (chart.frequencies.getMinHz(), wheelInMinHz, 0.02f);
    EXPECT_NEAR (chart.frequencies.getMaxHz(), wheelInMaxHz, 5.0f);
    EXPECT_EQ (chart.times.getMin(), 0.0f);
    EXPECT_EQ (chart.times.getMax(), 200.0f);

    // A drag 100 px to the right moves the 2.4 decades by 0.4 of a decade downwards, and
    // 66 px down (a quarter of the plot) moves the time view 50 ms back.
    mouse.drag ({ 300.0f, 100.0f }, { 400.0f, 166.0f });
    EXPECT_NEAR (chart.frequencies.getMinHz(), wheelInMinHz / std::pow (10.0f, 0.4f), 0.02f);
    EXPECT_NEAR (chart.frequencies.getMaxHz(), wheelInMaxHz / std::pow (10.0f, 0.4f), 2.0f);
    EXPECT_NEAR (chart.times.getMin(), -50.0f, 0.01f);
    EXPECT_NEAR (chart.times.getMax(), 150.0f, 0.01f);

    mouse.doubleClick (plotMiddle);
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);
    EXPECT_EQ (chart.frequencies.getMaxHz(), 20000.0f);
    EXPECT_EQ (chart.times.getMin(), 0.0f);
    EXPECT_EQ (chart.times.getMax(), 200.0f);

    // Ctrl+wheel up a quarter down the plot: about 50 ms, 50 - 50 x 0.8 .. 50 + 150 x 0.8.
    mouse.wheel ({ 350.0f, 74.0f }, 1.0f, true);
    EXPECT_NEAR (chart.times.getMin(), 10.0f, 0.01f);
    EXPECT_NEAR (chart.times.getMax(), 170.0f, 0.01f);
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);

    // Ctrl+wheel down at the top (0 ms) is held to no more than 1 ms of width: three
    // steps reach 200 x 1.25^3 ms, past the buttons' 1.5 x totalMs.
    mouse.doubleClick (plotMiddle);
    for (int i = 0; i < 3; ++i)
        mouse.wheel ({ 350.0f, 8.0f }, -1.0f, true);
    EXPECT_NEAR (chart.times.getMin(), 0.0f, 0.01f);
    EXPECT_NEAR (chart.times.getMax(), 390.625f, 0.01f);
}

TEST (ChartGestures, WaterfallTimeButtonsKeepTheirLimits)
{
    WaterfallDisplay chart;
    chart.setSize ((int) chartWidth, (int) chartHeight);
    fillMap (chart);
    charttest::Mouse mouse (chart);

    // "Y-" widens about the middle, held within -0.25 .. 1.5 x totalMs.
    for (int i = 0; i < 10; ++i)
        mouse.click (centre (chart.zoom.yOutButton));
    EXPECT_FLOAT_EQ (chart.times.getMin(), -50.0f);
    EXPECT_FLOAT_EQ (chart.times.getMax(), 300.0f);

    // "Y+" narrows to 1 ms at the least.
    for (int i = 0; i < 40; ++i)
        mouse.click (centre (chart.zoom.yInButton));
    EXPECT_NEAR (chart.times.getMax() - chart.times.getMin(), 1.0f, 1e-3f);

    // Dragging is not held: two drags up over the plot's height show 398.5 .. 598.5 ms,
    // and "Y-" there keeps a 1 ms view above its lower end instead of turning the range
    // upside down at 1.5 x totalMs.
    mouse.doubleClick (plotMiddle);
    for (int i = 0; i < 2; ++i)
        mouse.drag ({ 350.0f, 271.0f }, { 350.0f, 8.0f });
    EXPECT_NEAR (chart.times.getMin(), 2.0f * 263.0f / 264.0f * 200.0f, 0.05f);
    mouse.click (centre (chart.zoom.yOutButton));
    EXPECT_NEAR (chart.times.getMin(), 2.0f * 263.0f / 264.0f * 200.0f + 100.0f - 125.0f, 0.05f);
    EXPECT_NEAR (chart.times.getMax(), chart.times.getMin() + 1.0f, 1e-3f);
}

TEST (ChartGestures, CrossoverChartDragZoomAndReset)
{
    XoverAlignChart chart;
    chart.setSize ((int) chartWidth, (int) chartHeight);
    charttest::Mouse mouse (chart);

    // Ctrl+wheel up at 0 dB (a sixth down the plot): 0 + 10 x 0.85 .. 0 - 50 x 0.85.
    mouse.wheel ({ 350.0f, 56.0f }, 1.0f, true);
    EXPECT_NEAR (chart.levels.getMax(), 8.5f, 0.01f);
    EXPECT_NEAR (chart.levels.getMin(), -42.5f, 0.01f);

    // Ctrl+wheel down stops at +40 and -140; up, at 6 dB of width.
    for (int i = 0; i < 15; ++i)
        mouse.wheel ({ 350.0f, 56.0f }, -1.0f, true);
    EXPECT_FLOAT_EQ (chart.levels.getMax(), 40.0f);
    EXPECT_FLOAT_EQ (chart.levels.getMin(), -140.0f);
    for (int i = 0; i < 40; ++i)
        mouse.wheel (plotMiddle, 1.0f, true);
    EXPECT_NEAR (chart.levels.getMax() - chart.levels.getMin(), 6.0f, 1e-3f);

    // A drag down by a sixth of the plot shows 10 dB higher levels; a drag over almost
    // the whole plot goes past +40, which only zooming is held to.
    mouse.doubleClick (plotMiddle);
    mouse.drag ({ 350.0f, 100.0f }, { 350.0f, 142.0f });
    EXPECT_NEAR (chart.levels.getMax(), 20.0f, 0.01f);
    EXPECT_NEAR (chart.levels.getMin(), -40.0f, 0.01f);
    EXPECT_EQ (chart.frequencies.getMinHz(), 20.0f);
    mouse.doubleClick (plotMiddle);
    mouse.drag ({ 350.0f, 14.0f }, { 350.0f, 265.0f });
    EXPECT_NEAR (chart.levels.getMax(), 10.0f + 251.0f / 252.0f * 60.0f, 0.01f);

    // "Y+" about the middle (-20 dB): -20 + 30 x 0.8 .. -20 - 30 x 0.8.
    mouse.doubleClick (plotMiddle);
    mouse.click (centre (chart.zoom.yInButton));
    EXPECT_NEAR (chart.levels.getMax(), 4.0f, 0.01f);
    EXPECT_NEAR (chart.levels.getMin(), -44.0f, 0.01f);

    mouse.doubleClick (plotMiddle);
    EXPECT_EQ (chart.levels.getMax(), 10.0f);
    EXPECT_EQ (chart.levels.getMin(), -50.0f);
}

// The frequency axis of both charts: the same wheel zoom about the mouse, each chart's
// own upper limit.
TEST (ChartGestures, FrequencyWheelOfBothChartsWithinTheirLimits)
{
    WaterfallDisplay waterfall;
    fillMap (waterfall);
    XoverAlignChart crossover;

    struct Case { juce::Component* chart; const FrequencyView* view; float highestHz; };
    for (const auto& c : { Case { &waterfall, &waterfall.frequencies, 24000.0f },
                           Case { &crossover, &crossover.frequencies, 25000.0f } })
    {
        c.chart->setSize ((int) chartWidth, (int) chartHeight);
        charttest::Mouse mouse (*c.chart);
        mouse.wheel (plotMiddle, 1.0f);
        EXPECT_NEAR (c.view->getMinHz(), wheelInMinHz, 0.02f) << c.highestHz;
        EXPECT_NEAR (c.view->getMaxHz(), wheelInMaxHz, 5.0f) << c.highestHz;

        for (int i = 0; i < 20; ++i)
            mouse.wheel (plotMiddle, -1.0f);
        EXPECT_FLOAT_EQ (c.view->getMinHz(), 10.0f) << c.highestHz;
        EXPECT_FLOAT_EQ (c.view->getMaxHz(), c.highestHz) << c.highestHz;

        mouse.doubleClick (plotMiddle);
        EXPECT_EQ (c.view->getMinHz(), 20.0f) << c.highestHz;
        EXPECT_EQ (c.view->getMaxHz(), 20000.0f) << c.highestHz;
    }
}
