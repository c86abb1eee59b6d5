#include <gtest/gtest.h>

#include "panels/charts/SpanStack.h"
#include "tests/ui/PixelTestSupport.h"

#include <random>

// Spans written straight into a bitmap: the same coverage as the renderer gives the same
// rectangles, and leaving out what later lines hide changes no pixel.

namespace
{
    using R = juce::Rectangle<float>;

    juce::Image blank (int w, int h, juce::Colour fill)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), fill);
        return image;
    }

    using pixeltest::largestDifference;
}

TEST (SpanStack, CoverageMatchesTheRenderersFilledRectangles)
{
    // Whole and partial rows and columns, a span inside one pixel, and one reaching past
    // the clip; in an opaque and in a translucent colour.
    const R spans[] = { { 2.0f, 10.25f, 1.0f, 2.5f }, { 5.5f, 3.0f, 2.0f, 4.0f }, { 10.3f, 20.6f, 0.4f, 0.3f },
                        { 12.0f, 4.7f, 1.0f, 0.6f }, { 15.25f, 8.0f, 3.5f, 9.75f }, { 30.0f, 30.0f, 20.0f, 20.0f } };

    for (auto colour : { juce::Colour (0xffe0c040), juce::Colour (0x80ff2060) })
    {
        SCOPED_TRACE (colour.toString());
        auto written = blank (40, 40, juce::Colour (0xff102030));
        auto filled = written.createCopy();

        SpanStack stack;
        stack.clear();
        stack.beginLine (colour);
        for (auto r : spans)
            stack.add (r);
        {
            const juce::Image::BitmapData pixels (written, juce::Image::BitmapData::readWrite);
            stack.draw (pixels, written.getBounds());
        }

        {
            juce::Graphics g (filled);
            g.setColour (colour);
            for (auto r : spans)
                g.fillRect (r);
        }
        EXPECT_LE (largestDifference (written, filled), 2);
    }
}

TEST (SpanStack, LeavingOutHiddenPixelsChangesNothing)
{
    // Nineteen lines of tall, overlapping spans (an unsmoothed curve's columns), one of them
    // translucent, drawn in one stack and line by line in stacks of their own.
    constexpr int w = 200, h = 120, lines = 19;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> at (-5.0f, 125.0f);

    std::vector<std::vector<R>> spans (lines);
    std::vector<juce::Colour> colours;
    for (int line = 0; line < lines; ++line)
    {
        colours.push_back (juce::Colour (0xff000000u | (juce::uint32) (0x3050a0 + line * 0x0a1f13)).withAlpha (line == 9 ? 0.5f : 1.0f));
        for (int c = -2; c < w + 2; ++c)
        {
            const float a = at (rng), b = at (rng);
            spans[(size_t) line].push_back ({ (float) c, std::min (a, b), 1.0f, std::abs (a - b) + 0.3f });
            if (c % 7 == 0)
                spans[(size_t) line].push_back ({ (float) c + 0.6f, a, 1.7f, 2.2f }); // across columns
        }
    }

    auto together = blank (w, h, juce::Colour (0xff06101e));
    auto oneByOne = together.createCopy();
    const auto clip = together.getBounds().reduced (3);

    SpanStack stack;
    stack.clear();
    for (int line = 0; line < lines; ++line)
    {
        stack.beginLine (colours[(size_t) line]);
        for (auto r : spans[(size_t) line])
            stack.add (r);
    }
    std::vector<int> order;
    {
        const juce::Image::BitmapData pixels (together, juce::Image::BitmapData::readWrite);
        stack.draw (pixels, clip, [&] (int line) { order.push_back (line); });
    }
    const auto writtenTogether = stack.getPixelsWritten();

    size_t writtenOneByOne = 0;
    for (int line = 0; line < lines; ++line)
    {
        SpanStack single;
        single.clear();
        single.beginLine (colours[(size_t) line]);
        for (auto r : spans[(size_t) line])
            single.add (r);
        const juce::Image::BitmapData pixels (oneByOne, juce::Image::BitmapData::readWrite);
        single.draw (pixels, clip);
        writtenOneByOne += single.getPixelsWritten();
    }

    EXPECT_EQ (largestDifference (together, oneByOne), 0);
    EXPECT_LT (writtenTogether * 3, writtenOneByOne) << "hidden pixels were written";
    ASSERT_EQ (order.size(), (size_t) lines);
    for (int line = 0; line < lines; ++line)
        EXPECT_EQ (order[(size_t) line], line);

    // Nothing outside the clip was touched.
    EXPECT_EQ (together.getPixelAt (1, 60), juce::Colour (0xff06101e));
    EXPECT_EQ (together.getPixelAt (w - 2, 5), juce::Colour (0xff06101e));
}
