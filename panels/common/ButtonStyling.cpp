#include "panels/common/ButtonStyling.h"

#include "panels/common/Palette.h"

namespace
{
    const juce::Colour white (0xffffffff);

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
