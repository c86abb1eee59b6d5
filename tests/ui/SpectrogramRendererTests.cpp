#include "panels/charts/SMChart.h"
#include "panels/charts/SpectrogramRenderer.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The one spectrogram renderer: its two colour maps at known levels, a column scrolled
// into a picture, a stored history stretched over an image, and the sound meter's chart
// drawing through it (the spectrogram screen's ticks: SpectrogramPanelTests).

namespace
{
    using Map = SpectrogramRenderer::ColourMap;

    juce::Colour opaque (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).withAlpha ((juce::uint8) 255); }
}

TEST (SpectrogramRenderer, ColourMapsAtKnownLevels)
{
    struct Case { const Map* map; float level; juce::uint32 argb; };
    const Case cases[] = {
        // The picture's map: its five stops, clamped ends, and half-way up the first
        // quarter (channels mixed in 1/256 steps: 128/256 of 0x04..0x51, 0x00..0x12,
        // 0x07..0x7c).
        { &SpectrogramRenderer::ember, -0.5f, 0xff040007 }, { &SpectrogramRenderer::ember, 0.0f, 0xff040007 },
        { &SpectrogramRenderer::ember, 0.25f, 0xff51127c }, { &SpectrogramRenderer::ember, 0.5f, 0xffb73779 },
        { &SpectrogramRenderer::ember, 0.75f, 0xfffc8961 }, { &SpectrogramRenderer::ember, 1.0f, 0xfffcfdbf },
        { &SpectrogramRenderer::ember, 3.0f, 0xfffcfdbf }, { &SpectrogramRenderer::ember, 0.125f, 0xff2a0941 },
        { &SpectrogramRenderer::ember, std::nanf (""), 0xffffffff },
        // The sound meter's map: stops, clamped ends, half-way up the first segment
        // (40 + 140 / 2 = 110 blue), a level between two stops (0.5: 2/17 of the way from
        // green 200 to yellow: red 25, green 202, truncated), and not a number.
        { &SpectrogramRenderer::rainbow, 0.0f, 0xff000028 }, { &SpectrogramRenderer::rainbow, 0.1f, 0xff0000b4 },
        { &SpectrogramRenderer::rainbow, 0.48f, 0xff00c800 }, { &SpectrogramRenderer::rainbow, 1.0f, 0xffffffff },
        { &SpectrogramRenderer::rainbow, -3.0f, 0xff000028 }, { &SpectrogramRenderer::rainbow, 7.0f, 0xffffffff },
        { &SpectrogramRenderer::rainbow, 0.05f, 0xff00006e }, { &SpectrogramRenderer::rainbow, 0.5f, 0xff19ca00 },
        { &SpectrogramRenderer::rainbow, std::nanf (""), 0xffffffff },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.map->colourAt (c.level).getARGB(), c.argb)
            << (c.map == &SpectrogramRenderer::ember ? "ember " : "rainbow ") << c.level;
}

TEST (SpectrogramRenderer, ScrollsEachColumnInFromTheRight)
{
    const SpectrogramRenderer renderer (SpectrogramRenderer::ember);
    juce::Image image (juce::Image::RGB, 4, 3, true);
    const juce::Colour background (0xff08080a);
    image.clear (image.getBounds(), background);

    const float first[] = { 1.0f, 0.5f, 0.0f };
    const float second[] = { 0.25f, 2.0f, -1.0f };
    renderer.scrollIn (image, first);
    renderer.scrollIn (image, second);

    const juce::uint32 expected[3][4] = { { 0xff08080a, 0xff08080a, 0xfffcfdbf, 0xff51127c },
                                          { 0xff08080a, 0xff08080a, 0xffb73779, 0xfffcfdbf },
                                          { 0xff08080a, 0xff08080a, 0xff040007, 0xff040007 } };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (opaque (image, x, y).getARGB(), expected[y][x]) << x << ", " << y;
}

TEST (SpectrogramRenderer, StretchesTheHistoryOverTheImage)
{
    // Two frames of four values on a -100..0 dB scale: -100, -90, -52 and 0 dB are the
    // levels 0, 0.1, 0.48 and 1, four stops of the map. Each frame takes half the width;
    // pixel row j shows value (int) (4 (1 - j / 4)) limited to 3, so the first value of a
    // frame (row 0, the lowest frequency) falls below the bottom pixel row.
    const SpectrogramRenderer renderer (SpectrogramRenderer::rainbow);
    const std::deque<std::vector<float>> frames { { -100.0f, -90.0f, -52.0f, 0.0f }, { 0.0f, -52.0f, -90.0f, -100.0f } };
    juce::Image image (juce::Image::RGB, 4, 4, true);
    renderer.render (image, frames, -100.0f, 0.0f);

    const juce::uint32 older[] = { 0xffffffff, 0xffffffff, 0xff00c800, 0xff0000b4 };
    const juce::uint32 newer[] = { 0xff000028, 0xff000028, 0xff0000b4, 0xff00c800 };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (opaque (image, x, y).getARGB(), x < 2 ? older[y] : newer[y]) << x << ", " << y;

    // A frame shorter than the newest reads its missing rows at the bottom of the scale.
    const std::deque<std::vector<float>> uneven { { 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } };
    renderer.render (image, uneven, -100.0f, 0.0f);
    EXPECT_EQ (opaque (image, 0, 0).getARGB(), 0xff000028u);
    EXPECT_EQ (opaque (image, 0, 3).getARGB(), 0xffffffffu);
    EXPECT_EQ (opaque (image, 3, 0).getARGB(), 0xffffffffu);
}

TEST (SpectrogramRenderer, TheSoundMetersChartDrawsItsFramesAndScaleThroughIt)
{
    // A flat -45 dB spectrum on the chart's -90..0 dB scale is level 0.5 everywhere.
    SMChart chart (MeasurementView::spectrogram);
    chart.setSize (600, 300);
    const std::vector<float> spectrum (8193, -45.0f);
    for (int i = 0; i < 3; ++i)
        chart.pushFrame (spectrum, 48000.0);

    const auto image = charttest::render (chart);
    const juce::Rectangle<int> plot (44, 26, 552, 256);
    for (auto point : { plot.getCentre(), plot.getTopLeft() + juce::Point<int> (2, 40), plot.getBottomRight() - juce::Point<int> (3, 30) })
        EXPECT_EQ (opaque (image, point.x, point.y).getARGB(), 0xff19ca00u) << point.toString();

    // The colour bar right of the plot: loudest (white) at the top; its bottom row, level
    // 1/256, is 1/25.6 of the way from 40 to 180 blue (45, truncated).
    EXPECT_EQ (opaque (image, plot.getWidth() + 47, 26).getARGB(), 0xffffffffu);
    EXPECT_EQ (opaque (image, plot.getWidth() + 47, 26 + 255).getARGB(), 0xff00002du);
}
