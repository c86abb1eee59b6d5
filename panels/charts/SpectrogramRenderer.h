#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <vector>

// Paints spectrograms: levels 0..1 of a colour scale turned into pixels by a colour map.
// The spectrogram screen scrolls one new column into its picture on each tick; the sound
// meter's charts render their whole stored history on each paint. Both go through here.
// Message thread (it draws into images).
class SpectrogramRenderer
{
public:
    // Stops from quiet (level 0) to loud (level 1) and how a colour between two stops is
    // mixed. Levels outside 0..1 take the end stops; a level that is not a number is
    // opaque white.
    struct ColourMap
    {
        struct Stop
        {
            float at;
            juce::uint32 argb;
        };

        enum class Mix
        {
            truncatedChannels, // each channel linear between the stops, truncated
            colourInterpolation // juce::Colour::interpolatedWith
        };

        std::vector<Stop> stops;   // at least two, the first at 0 and the last at 1
        Mix mix = Mix::truncatedChannels;

        juce::Colour colourAt (float level) const noexcept;
    };

    // Black, purple, rose, orange and cream, a quarter of the scale each: the spectrogram
    // screen's picture.
    static const ColourMap ember;
    // Navy, blue, cyan, green, yellow, orange, red and white: the sound meter's charts.
    static const ColourMap rainbow;

    explicit SpectrogramRenderer (const ColourMap& map) noexcept : colourMap (map) {}

    const ColourMap& getColourMap() const noexcept { return colourMap; }
    juce::Colour colourAt (float level) const noexcept { return colourMap.colourAt (level); }

    // Moves every column of image one pixel to the left and colours its rightmost column
    // from levels, one per pixel row from the top (image height of them).
    void scrollIn (juce::Image& image, const float* levels) const;

    // Fills image with frames, oldest at the left, each frame stretched over the image
    // width and height with its first value at the bottom; a value v is at level
    // (v - low) / (high - low), or v - low when high <= low. The newest frame's length
    // gives the rows. Nothing is drawn without frames.
    void render (juce::Image& image, const std::deque<std::vector<float>>& frames, float low, float high) const;

    // A colour bar over bar's rows, the loudest at the top, one pixel row each.
    void drawScale (juce::Graphics& g, juce::Rectangle<int> bar) const;

private:
    const ColourMap& colourMap;
};
