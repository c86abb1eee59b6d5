#include "panels/charts/SMChart.h"

#include <gtest/gtest.h>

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
