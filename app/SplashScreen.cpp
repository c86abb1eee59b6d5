/*
 * Shows a fixed-size start picture whose progress bar is driven by a timer rather than by real
 * loading work. The constructor shows the window and starts the timer; each tick updates progress
 * and repaints. The object ends either in timerCallback, which reports and deletes itself, or,
 * after a close request, through the deletion at shutdown. It must therefore be created with new.
 */
#include "app/SplashScreen.h"
#include "panels/common/Palette.h"

#include "platform/DestroyedWindowWatch.h"
#include "platform/Fonts.h"

#include <BinaryData.h>

SplashScreen::SplashScreen()
    : juce::DocumentWindow ("Tolm", Palette::Splash::background, 0, true)
{
    splashImage = juce::ImageCache::getFromMemory (BinaryData::splash_png, BinaryData::splash_pngSize);

    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (false, false);
    setSize (480, 320);
    centreWithSize (480, 320);
    setAlwaysOnTop (true);
    setVisible (true);
    destroyedWatch = std::make_unique<DestroyedWindowWatch> (*this, [this] { closeButtonPressed(); });
    startTimer (tickMilliseconds);
}

SplashScreen::~SplashScreen()
{
    stopTimer();
}

void SplashScreen::timerCallback()
{
    ++ticks;
    // Tick 40 gives 0.5; from tick 80 the value stays at 1, so the full bar is visible for the
    // last ten ticks.
    progress = juce::jmin ((float) ticks / (float) fullProgressTicks, 1.0f);
    repaint();

    if (ticks >= finishTicks)
    {
        // Stopped first so that no further tick can arrive while onFinished runs. The delete must
        // stay the last step, as no member may be touched after it.
        stopTimer();
        if (onFinished)
            onFinished();
        delete this;
    }
}

void SplashScreen::closeButtonPressed()
{
    // Without the splash the program would have no window left and no way to go on:
    // a close request quits, as closing the mode choice does.
    stopTimer();
    // With the timer stopped and the callback cleared, the program cannot go on to its next window
    // while the quit request is handled.
    onFinished = nullptr;
    setVisible (false);
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void SplashScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::Splash::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);

    if (splashImage.isValid())
        g.drawImage (splashImage, juce::Rectangle<float> (160.0f, 30.0f, 160.0f, 160.0f));

    const auto drawLine = [&g] (const juce::String& text, juce::Colour colour, juce::Font font, float y, float height)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (0.0f, y, 480.0f, height), juce::Justification::centred, true);
    };

    drawLine ("Tolm - Pelvano", Palette::Splash::title, Fonts::sans (22.0f, true), 200.0f, 28.0f);
    drawLine ("v" + juce::String (TOLM_VERSION_STRING) + "  |  JUCE Edition", Palette::Splash::version, Fonts::sans (11.0f), 230.0f, 18.0f);
    drawLine ("Car audio measurement & tuning  -  made by the Tolm developers", Palette::Splash::credit, Fonts::sans (10.5f), 250.0f, 16.0f);

    g.setColour (Palette::Splash::barTrack);
    g.fillRoundedRectangle (80.0f, 282.0f, 320.0f, 6.0f, 3.0f);

    if (progress > 0.0f)
    {
        // The gradient spans the whole track from x 80 to 400, not just the filled part, so the
        // end colour appears only as the bar nears completion.
        g.setGradientFill (juce::ColourGradient (Palette::Splash::barStart, 80.0f, 282.0f,
                                                 Palette::Splash::barEnd, 400.0f, 282.0f, false));
        g.fillRoundedRectangle (80.0f, 282.0f, progress * 320.0f, 6.0f, 3.0f);
    }

    g.setColour (Palette::Splash::frame);
    // The half-pixel inset keeps the one-pixel frame line fully inside the window.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 16.0f, 1.0f);
}
