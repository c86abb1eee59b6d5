/*
 * Gives text buttons their colours by writing JUCE colour ids on the button itself: one fixed fill
 * for the plain styles, or a fill that follows the toggle state.
 */
#include "app/ButtonStyling.h"

namespace
{
    const juce::Colour green (0xff30d158);
    const juce::Colour red (0xffff453a);
    const juce::Colour white (0xffffffff);

    // The on and off ids get the same pair, so a button's toggle state does not alter its colours.
    void setButtonColours (juce::TextButton& button, juce::Colour colour)
    {
        button.setColour (juce::TextButton::buttonColourId, colour);
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setColour (juce::TextButton::textColourOffId, white);
        button.setColour (juce::TextButton::textColourOnId, white);
        button.repaint();
    }
}

void stylePrimaryButton (juce::TextButton& button)
{
    setButtonColours (button, green);
}

void styleStopButton (juce::TextButton& button)
{
    setButtonColours (button, red);
}

void makeClickToggle (juce::TextButton& button)
{
    // Each user click now flips the toggle state, which picks the fill below: green while off, red
    // while on.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, green);
    button.setColour (juce::TextButton::textColourOffId, white);
    button.setColour (juce::TextButton::buttonOnColourId, red);
    button.setColour (juce::TextButton::textColourOnId, white);
    button.repaint();
}
