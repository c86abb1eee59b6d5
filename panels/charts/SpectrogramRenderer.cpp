/*
 * Looks up a colour for each level with colourAt, a walk over a map's stops, and writes it to an
 * image or a scale bar. Scrolling, whole-history rendering and the bar share that lookup, so a
 * level has the same colour in each. No state is kept between calls: scrollIn relies on the image
 * still holding its earlier columns, while render rebuilds the picture from the frames it is
 * given. The map is held by reference and must outlive the renderer.
 */
#include "panels/charts/SpectrogramRenderer.h"

#include "panels/common/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr const auto& emberArgb = Palette::spectrogramMapArgb;
    constexpr const auto& rainbowArgb = Palette::soundMeterSpectrogramMapArgb;
}

const SpectrogramRenderer::ColourMap SpectrogramRenderer::ember {
    { { 0.0f, emberArgb[0] }, { 0.25f, emberArgb[1] }, { 0.5f, emberArgb[2] }, { 0.75f, emberArgb[3] }, { 1.0f, emberArgb[4] } },
    ColourMap::Mix::colourInterpolation
};

const SpectrogramRenderer::ColourMap SpectrogramRenderer::rainbow {
    { { 0.0f, rainbowArgb[0] }, { 0.1f, rainbowArgb[1] }, { 0.28f, rainbowArgb[2] }, { 0.48f, rainbowArgb[3] },
      { 0.65f, rainbowArgb[4] }, { 0.8f, rainbowArgb[5] }, { 0.92f, rainbowArgb[6] }, { 1.0f, rainbowArgb[7] } },
    ColourMap::Mix::truncatedChannels
};

juce::Colour SpectrogramRenderer::ColourMap::colourAt (float v) const noexcept
{
    // Tested before the clamp, which passes a NaN through and would leave t a NaN too.
    if (std::isnan (v))
        return juce::Colours::white;
    v = std::clamp (v, 0.0f, 1.0f);

    // The segment whose upper stop is the first at or above v. The stops of the picture
    // are quarters, so v - a.at and the division are exact: the proportion is 4v - k.
    const int last = (int) stops.size() - 1;
    int i = 0;
    // Stopping at last - 1 keeps i + 1 a valid stop. With ember, 0.6 ends at i = 2 and t is about
    // 0.4; exactly 0.5 stays in segment 1 with t = 1.
    while (i < last - 1 && v > stops[(size_t) i + 1].at)
        ++i;
    const auto& a = stops[(size_t) i];
    const auto& b = stops[(size_t) i + 1];
    const float t = (v - a.at) / (b.at - a.at);

    if (mix == Mix::colourInterpolation)
        return juce::Colour (a.argb).interpolatedWith (juce::Colour (b.argb), t);

    const juce::Colour ca (a.argb), cb (b.argb);
    auto channel = [t] (juce::uint8 x, juce::uint8 y)
    {
        // Drops the fraction: halfway from 10 to 21 is 15.5, giving 15.
        return (juce::uint8) (int) ((float) x + ((float) y - (float) x) * t);
    };
    return juce::Colour (channel (ca.getRed(), cb.getRed()), channel (ca.getGreen(), cb.getGreen()),
                         channel (ca.getBlue(), cb.getBlue()));
}

void SpectrogramRenderer::scrollIn (juce::Image& image, const float* levels) const
{
    const int w = image.getWidth(), h = image.getHeight();
    if (w <= 0 || h <= 0)
        return;
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        auto* row = pixels.getLinePointer (y);
        // The ranges overlap, hence memmove rather than memcpy.
        std::memmove (row, row + pixels.pixelStride, (size_t) (w - 1) * (size_t) pixels.pixelStride);
        pixels.setPixelColour (w - 1, y, colourAt (levels[y]));
    }
}

void SpectrogramRenderer::render (juce::Image& image, const std::deque<std::vector<float>>& frames, float low,
                                  float high) const
{
    const int w = image.getWidth(), h = image.getHeight();
    if (frames.empty() || w <= 0 || h <= 0)
        return;
    const int f = (int) frames.size();
    const int m = (int) frames.back().size();
    const float span = high - low;
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < w; ++i)
    {
        // The nearest earlier frame, unblended: with w = 4 and f = 2, columns 0 and 1 show frame
        // 0.
        const auto& frame = frames[(size_t) std::min ((int) ((float) i / (float) w * (float) f), f - 1)];
        for (int j = 0; j < h; ++j)
        {
            // At j = 0 the product is m, one past the last value, so it is capped at m - 1.
            const int row = std::min (std::max ((int) ((float) m * (1.0f - (float) j / (float) h)), 0), m - 1);
            // A frame shorter than the newest is padded with low, which maps to level 0.
            const float v = row < (int) frame.size() ? frame[(size_t) row] : low;
            pixels.setPixelColour (i, j, colourAt (span > 0.0f ? (v - low) / span : v - low));
        }
    }
}

void SpectrogramRenderer::drawScale (juce::Graphics& g, juce::Rectangle<int> bar) const
{
    const int h = bar.getHeight();
    for (int i = 0; i < h; ++i)
    {
        g.setColour (colourAt (1.0f - (float) i / (float) h));
        g.fillRect (bar.getX(), bar.getY() + i, bar.getWidth(), 1);
    }
}
