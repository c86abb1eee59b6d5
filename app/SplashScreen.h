#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DestroyedWindowWatch;

// The first window: borderless 480 x 320, centred and always on top, with the product
// picture, name, version, credit line and a progress bar that fills in about 2.4 s. At
// its 90th 30-ms tick (about 2.7 s) it calls onFinished and deletes itself. Nobody owns
// it; a splash still open when the program quits is deleted at shutdown. A close request
// from the system (Alt+F4) quits the program, and so does the destruction of its window
// by another client.
class SplashScreen : public juce::DocumentWindow,
                     public juce::Timer,
                     private juce::DeletedAtShutdown
{
public:
    static constexpr int tickMilliseconds = 30;
    static constexpr int fullProgressTicks = 80;
    static constexpr int finishTicks = 90;

    SplashScreen();
    ~SplashScreen() override;

    void paint (juce::Graphics&) override;
    void closeButtonPressed() override;
    void timerCallback() override;

    float getProgress() const    { return progress; }
    int getTicks() const         { return ticks; }

    // Called once when the splash closes itself; set by the creator right after
    // construction.
    std::function<void()> onFinished;

private:
    juce::Image splashImage;
    float progress = 0.0f;
    int ticks = 0;
    std::unique_ptr<DestroyedWindowWatch> destroyedWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};
