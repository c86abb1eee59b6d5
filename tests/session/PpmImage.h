#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <string>

// Pictures that external renderers (pdftoppm) write back, for comparing them with the
// pages the program drew.
namespace sessiontest
{
    // The pixels of a binary PPM (P6, 8 bits per channel) file; a null image when the file is
    // not one or is cut short.
    inline juce::Image readPpm (const juce::File& file)
    {
        juce::MemoryBlock m;
        file.loadFileAsData (m);
        const std::string text (static_cast<const char*> (m.getData()), m.getSize());
        int w = 0, h = 0, max = 0, used = 0;
        if (std::sscanf (text.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255 || w <= 0 || h <= 0)
            return {};
        // One white-space character ends the header.
        const auto start = (size_t) used + 1;
        if (start + (size_t) w * (size_t) h * 3 > text.size())
            return {};
        const auto* pixels = reinterpret_cast<const juce::uint8*> (text.data() + start);
        juce::Image image (juce::Image::RGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* p = pixels + 3 * ((size_t) y * (size_t) w + (size_t) x);
                image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
            }
        return image;
    }

    // The mean absolute difference of two pictures of one size, per colour channel (0-255).
    inline double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        double sum = 0;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);
                sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                     + std::abs (ca.getBlue() - cb.getBlue());
            }
        return sum / (3.0 * a.getWidth() * a.getHeight());
    }
}
