#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// What the X server itself shows and does, for window tests under Xvfb (the X headers stay
// in XServerSupport.cpp).
namespace xserver
{
    // The pixels of a screen rectangle as the X server has them now (after a sync); empty
    // without a display.
    std::vector<juce::uint32> screenPixels (juce::Rectangle<int> screenArea);

    // Clicks (button 1) at a point of the screen through XTest, as xdotool does, on a
    // connection of its own and from a thread of its own. sentAt (Time's high-resolution
    // millisecond counter) is set once the server has taken the release.
    class Clicker
    {
    public:
        Clicker();
        ~Clicker();

        // libXtst (xdotool's) could be loaded.
        bool available() const;

        void clickAt (juce::Point<int> screen);

        std::atomic<double> sentAt { 0.0 };

    private:
        struct Library;
        std::unique_ptr<Library> library;
        std::thread thread;
    };
}
