/*
 * Colours text buttons through four colour ids, background and text for off and on. Functions with
 * a single look write the same pair for both states, so the colours ignore the toggle state; the
 * toggles write two pairs and let the button's state pick. showPlayState can be called again and
 * again on one button, since it brings state, text and colours in line each time.
 */
#include "panels/common/ButtonStyling.h"

#include "panels/common/Palette.h"

namespace
{
    const juce::Colour white = Palette::white;

    void setButtonColours (juce::TextButton& button, juce::Colour colour)
    {
        button.setColour (juce::TextButton::buttonColourId, colour);
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setColour (juce::TextButton::textColourOffId, white);
        button.setColour (juce::TextButton::textColourOnId, white);
        button.repaint();
    }

    void setModeColours (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::buttonColourId, Palette::playFace);
        button.setColour (juce::TextButton::textColourOffId, Palette::playText);
        button.setColour (juce::TextButton::buttonOnColourId, Palette::green);
        button.setColour (juce::TextButton::textColourOnId, white);
        button.repaint();
    }
}

void stylePrimaryButton (juce::TextButton& button)
{
    setButtonColours (button, Palette::green);
}

void styleStopButton (juce::TextButton& button)
{
    setButtonColours (button, Palette::red);
}

void makeClickToggle (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, Palette::green);
    button.setColour (juce::TextButton::textColourOffId, white);
    button.setColour (juce::TextButton::buttonOnColourId, Palette::red);
    button.setColour (juce::TextButton::textColourOnId, white);
    button.repaint();
}

void styleModeToggle (juce::TextButton& button)
{
    // Toggleable without toggling on a click: the button can show the on state, but a press alone
    // does not bring it about.
    button.setToggleable (true);
    button.setClickingTogglesState (false);
    setModeColours (button);
}

void showPlayState (juce::TextButton& button, bool playing, const juce::String& playText, const juce::String& stopText)
{
    button.setClickingTogglesState (false);
    // A notification would run the button's click handlers, and a mere refresh of the row would
    // act like a press.
    button.setToggleState (playing, juce::dontSendNotification);
    const auto& text = playing ? stopText : playText;
    if (button.getButtonText() != text)
        button.setButtonText (text);
    if (playing)
        setButtonColours (button, Palette::red);
    else
        setModeColours (button);
}
