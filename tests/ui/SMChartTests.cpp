#include "panels/charts/SMChart.h"

#include <gtest/gtest.h>

#include <cmath>

// The bench chart's own state: views, traces by name, spectrogram frames, mouse reset.

TEST (SMChart, TracesByNameFramesAndViewReset)
{
    SMChart chart (MeasurementView::magnitude);
    chart.setSize (600, 300);
    EXPECT_EQ (chart.viewBox.getSelectedId(), 2);

    SMChart::Trace t;
    t.values = { 1.0f, 2.0f, 3.0f };
    t.colour = 0xff34d399;
    chart.setTrace ("A", t);
    chart.setTrace ("B", t);
    chart.renameTrace ("A", "B");   // refused: B exists
    EXPECT_TRUE (chart.hasTrace ("A") && chart.hasTrace ("B"));
    chart.renameTrace ("A", "C");
    ASSERT_NE (chart.findTrace ("C"), nullptr);
    EXPECT_EQ (chart.findTrace ("C")->name, "C");
    EXPECT_EQ (chart.findTrace ("C")->values, t.values);
    EXPECT_FALSE (chart.hasTrace ("A"));
    chart.setTraceVisible ("C", false);
    EXPECT_FALSE (chart.findTrace ("C")->visible);
    chart.removeTrace ("B");
    EXPECT_FALSE (chart.hasTrace ("B"));

    // 600 frames: the newest 512 stay; rows of a 44.1 kHz spectrum.
    std::vector<float> spectrum (8193, -50.0f);
    for (int i = 0; i < 600; ++i)
        chart.pushFrame (spectrum, 44100.0);
    EXPECT_EQ (chart.getFrameCount(), 512u);

    // Zoom, then a double click in the plot restores the view; one in the header does not.
    chart.zoom.onZoomX (0.8f);
    chart.zoom.onZoomY (0.8f);
    EXPECT_GT (chart.getRange().xMin, 20.0f);
    const auto header = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 10.0f },
                                          {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &chart, &chart, juce::Time(),
                                          { 300.0f, 10.0f }, juce::Time(), 2, false);
    chart.mouseDoubleClick (header);
    EXPECT_GT (chart.getRange().xMin, 20.0f);
    const auto plot = header.withNewPosition (juce::Point<float> (300.0f, 150.0f));
    chart.mouseDoubleClick (plot);
    EXPECT_EQ (chart.getRange().xMin, 20.0f);
    EXPECT_EQ (chart.getRange().yMin, -80.0f);
    EXPECT_EQ (chart.getRange().yMax, 15.0f);

    // Changing the view resets its ranges and keeps the traces and frames.
    chart.viewBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chart.getType(), MeasurementView::impulse);
    EXPECT_EQ (chart.getRange().xMin, -5.0f);
    EXPECT_TRUE (chart.hasTrace ("C"));
    EXPECT_EQ (chart.getFrameCount(), 512u);

    // Painting every view with data and without does not fail.
    for (int id = 1; id <= 7; ++id)
    {
        chart.viewBox.setSelectedId (id, juce::sendNotificationSync);
        chart.createComponentSnapshot (chart.getLocalBounds());
    }
}

TEST (SMChart, TheImpulsesPeakIsDrawnAtEveryZoom)
{
    // A measured impulse as the bench gets it: 5 ms before the peak and 150 ms after at
    // 48 kHz, the peak one sample wide (a tweeter's impulse is hardly wider).
    SMChart chart (MeasurementView::impulse);
    chart.setSize (600, 300);
    SMChart::Trace t;
    t.values.assign (7440, 0.0f);
    t.values[240] = 1.0f;
    for (size_t i = 241; i < t.values.size(); ++i)
        t.values[i] = 0.05f * std::exp (-(float) (i - 240) / 400.0f) * ((i % 2) != 0 ? 1.0f : -1.0f);
    t.sampleRate = 48000.0;
    t.delayMs = 3.0f;
    t.peakIndex = 240;
    t.colour = 0xff4fc3f7;
    t.isTime = true;
    chart.setLiveTrace (t);

    // The plot is (44, 26, 552, 256); time 0 is the peak. Half-way up to the peak (0.5 of
    // -1.2..1.2) the line from 0 to the peak crosses its column.
    for (int zoomOut = 0; zoomOut < 4; ++zoomOut)
    {
        const auto& r = chart.getRange();
        SCOPED_TRACE (juce::String (r.xMin) + " .. " + juce::String (r.xMax) + " ms");
        EXPECT_LT (r.xMin, 0.0f);
        const int x = 44 + (int) std::lround ((0.0f - r.xMin) / (r.xMax - r.xMin) * 552.0f);
        const int y = 26 + 256 - (int) std::lround ((0.5f + 1.2f) / 2.4f * 256.0f);
        const auto image = chart.createComponentSnapshot (chart.getLocalBounds());
        int found = 0;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
            {
                const auto c = image.getPixelAt (x + dx, y + dy);
                found += c.getBlue() > 150 && c.getGreen() > 120 && c.getRed() < 150 ? 1 : 0;
            }
        EXPECT_GT (found, 0) << "no trace half-way up to the peak at x " << x;
        chart.zoom.onZoomX (1.25f);
    }
}
