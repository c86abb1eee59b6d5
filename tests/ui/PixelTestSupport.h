#pragma once

#include "platform/Fonts.h"
#include "tests/support/Artifacts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>

// Pixel helpers shared by the picture tests of charts, screens and the shell.
namespace pixeltest
{
    // Every look and feel draws with the program's faces (Hangul included); call before painting.
    inline void useProgramFonts() { Fonts::installDefaultTypefaces(); }

    // Saves a picture in the build tree's artifact folder and returns the file.
    inline juce::File savePng (const juce::Image& image, const juce::String& name)
    {
        auto file = testsupport::artifactDir().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    // True when each of red, green and blue differs by at most the tolerance.
    inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The opaque colour of `over` drawn at its alpha on top of `under`.
    inline juce::Colour blend (juce::Colour under, juce::Colour over)
    {
        return under.overlaidWith (over).withAlpha ((juce::uint8) 255);
    }

    // The largest difference of red, green or blue between two pictures of the same size,
    // over rows [top, bottom) (every row when bottom is negative).
    inline int largestDifference (const juce::Image& a, const juce::Image& b, int top = 0, int bottom = -1)
    {
        if (bottom < 0)
            bottom = a.getHeight();
        int most = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                   std::abs (p.getBlue() - q.getBlue()) });
            }
        return most;
    }

    inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                            const std::function<bool (juce::Colour)>& test)
    {
        area = area.getIntersection (image.getBounds());
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    ++n;
        return n;
    }
}
