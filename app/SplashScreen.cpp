#include "app/SplashScreen.h"

#include "platform/Fonts.h"

#include <BinaryData.h>

SplashScreen::SplashScreen()
    : juce::DocumentWindow ("Tolm", juce::Colour (0xff08101c), 0, true)
{
    splashImage = juce::ImageCache::getFromMemory (BinaryData::splash_png, BinaryData::splash_pngSize);

    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (false, false);
    setSize (480, 320);
    centreWithSize (480, 320);
    setAlwaysOnTop (true);
    setVisible (true);
    startTimer (tickMilliseconds);
}

SplashScreen::~SplashScreen()
{
    stopTimer();
}

void SplashScreen::timerCallback()
{
    ++ticks;
    progress = juce::jmin ((float) ticks / (float) fullProgressTicks, 1.0f);
    repaint();

    if (ticks >= finishTicks)
    {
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
    onFinished = nullptr;
    setVisible (false);
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void SplashScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colour (0xff08101c));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);

    if (splashImage.isValid())
        g.drawImage (splashImage, juce::Rectangle<float> (160.0f, 30.0f, 160.0f, 160.0f));

    const auto drawLine = [&g] (const juce::String& text, juce::Colour colour, juce::Font font, float y, float height)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (0.0f, y, 480.0f, height), juce::Justification::centred, true);
    };

    drawLine ("Tolm - Pelvano", juce::Colour (0xffe8f0ff), Fonts::sans (22.0f, true), 200.0f, 28.0f);
    drawLine ("v" + juce::String (TOLM_VERSION_STRING) + "  |  JUCE Edition", juce::Colour (0xff4a6a9a), Fonts::sans (11.0f), 230.0f, 18.0f);
    drawLine ("Car audio measurement & tuning  -  made by the Tolm developers", juce::Colour (0xff3a5a8a), Fonts::sans (10.5f), 250.0f, 16.0f);

    g.setColour (juce::Colour (0xff1a2a40));
    g.fillRoundedRectangle (80.0f, 282.0f, 320.0f, 6.0f, 3.0f);

    if (progress > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff00c9a7), 80.0f, 282.0f,
                                                 juce::Colour (0xff7c3aed), 400.0f, 282.0f, false));
        g.fillRoundedRectangle (80.0f, 282.0f, progress * 320.0f, 6.0f, 3.0f);
    }

    g.setColour (juce::Colour (0xff1e2a42));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 16.0f, 1.0f);
}
