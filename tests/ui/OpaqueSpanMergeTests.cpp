#include <gtest/gtest.h>

#include "panels/charts/ColumnStroke.h"
#include "panels/charts/OpaqueSpanMerge.h"
#include "panels/charts/SpanStack.h"
#include "tests/ui/PixelTestSupport.h"

#include <cmath>
#include <random>

// Joined spans of an opaque line write the same pixels as the spans they replace: drawn both
// ways over the same background, the pictures differ by no more than the rounding of
// blending a colour over itself, on spans whose anti-aliased ends share pixels, nest,
// touch or lie apart, and on the spans of a wrapping, scattered phase curve.

namespace
{
    using R = juce::Rectangle<float>;
    const juce::Colour background (0xff0a1424), ink (0xffe0c040);

    juce::Image drawn (const std::vector<R>& spans, int w, int h, juce::Colour colour = ink)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), background);
        SpanStack stack;
        stack.clear();
        stack.beginLine (colour);
        for (auto r : spans)
            stack.add (r);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        stack.draw (pixels, image.getBounds());
        return image;
    }

    using pixeltest::largestDifference;
}

TEST (OpaqueSpanMerge, JoinedSpansWriteThePixelsOfTheSpansGiven)
{
    // Each case: spans in one column (x = 3) and, where given, the number left after joining.
    struct Case { const char* what; std::vector<R> spans; size_t joined; };
    const Case cases[] = {
        { "overlapping by rows, ends on whole rows of the other", { { 3, 2.3f, 1, 6.0f }, { 3, 6.6f, 1, 5.1f } }, 1 },
        { "nested", { { 3, 1.5f, 1, 12.0f }, { 3, 4.25f, 1, 2.5f } }, 1 },
        { "touching on a row edge", { { 3, 2.0f, 1, 3.0f }, { 3, 5.0f, 1, 4.0f } }, 1 },
        { "ends sharing a pixel between them", { { 3, 2.3f, 1, 3.4f }, { 3, 5.9f, 1, 4.0f } }, 2 },
        { "same top pixel", { { 3, 2.3f, 1, 6.0f }, { 3, 2.6f, 1, 2.0f } }, 1 },
        { "same bottom pixel", { { 3, 2.0f, 1, 6.3f }, { 3, 4.0f, 1, 4.5f } }, 1 },
        { "three ends in one pixel, one inside it", { { 3, 2.3f, 1, 3.0f }, { 3, 5.5f, 1, 3.0f }, { 3, 5.2f, 1, 0.6f },
                                                      { 3, 5.9f, 1, 0.05f } }, 2 },
        { "apart", { { 3, 2.0f, 1, 3.0f }, { 3, 9.5f, 1, 3.0f } }, 2 },
        { "part of a column inside whole rows", { { 3, 2.0f, 1, 10.0f }, { 3.4f, 4.5f, 0.5f, 2.0f } }, 1 },
        { "part of a column over an end", { { 3, 2.0f, 1, 10.0f }, { 3.4f, 11.5f, 0.5f, 2.0f } }, 2 },
        { "three columns wide", { { 2, 2.0f, 3, 4.0f }, { 3, 3.0f, 1, 8.0f } }, 3 },
        { "nothing drawn", { { 3, 2.0f, 1, 0.0f }, { 3, 5.0f, 1, 3.0f } }, 1 },
    };

    OpaqueSpanMerge merge;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto spans = c.spans;
        merge.merge (spans);
        EXPECT_EQ (spans.size(), c.joined);
        EXPECT_LE (largestDifference (drawn (spans, 8, 24), drawn (c.spans, 8, 24)), 2);
    }
}

TEST (OpaqueSpanMerge, WrappingScatteredPhaseLooksTheSameWithFarFewerSpans)
{
    // A phase as measured: a 5 ms delay wraps it every 200 Hz and 20 degrees of scatter
    // make it wrap back and forth near each wrap; dense bins at the top, sparse ones (a few
    // pixels apart) at the bottom, steep everywhere. Split at each wrap like the chart's
    // lines, at one and two device pixels per pixel.
    constexpr int w = 400, h = 200;
    std::mt19937 rng (5);
    std::normal_distribution<float> scatter (0.0f, 20.0f);
    std::vector<juce::Point<float>> points;
    std::vector<size_t> starts { 0 };
    float previous = 0.0f;
    for (int k = 1; k < 40000; ++k)
    {
        const double hz = k * 0.6;
        const float deg = (float) std::remainder (scatter (rng) - 360.0 * hz * 0.005, 360.0);
        const float x = 400.0f * (float) std::log10 (hz / 20.0) / 3.0f;
        if (x < -2.0f)
            continue;
        if (! points.empty() && std::abs (deg - previous) > 160.0f)
            starts.push_back (points.size());
        points.push_back ({ x, 100.0f - deg * 0.5f });
        previous = deg;
    }
    ASSERT_GT (starts.size(), 1000u);

    OpaqueSpanMerge merge;
    for (float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        std::vector<R> plain;
        ColumnStroke::spans (points, starts, { 1.8f, 2.0f }, scale, { 0.0f, 0.0f, (float) w, (float) h },
                             [&] (R r) { plain.push_back (r); });
        auto joined = plain;
        merge.merge (joined);

        const int iw = (int) ((float) w * scale), ih = (int) ((float) h * scale);
        EXPECT_LE (largestDifference (drawn (joined, iw, ih), drawn (plain, iw, ih)), 2);
        EXPECT_LT (joined.size() * 3, plain.size());
    }
}
