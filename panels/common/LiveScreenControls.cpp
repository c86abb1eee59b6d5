#include "panels/common/LiveScreenControls.h"

#include "panels/common/ButtonStyling.h"
#include "engine/HarmanScore.h"

#include <cmath>

float outputGainForPercent (double percent)
{
    const float dB = percentToDb (percent);
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

void setUpSmoothingBox (juce::ComboBox& box, const juce::String& unsmoothedText, std::function<void (float)> changed)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("1/3 Oct", 1);
    box.addItem ("1/6 Oct", 2);
    box.addItem ("1/12 Oct", 3);
    box.addItem ("1/24 Oct", 4);
    box.addItem (unsmoothedText, 5);
    box.setSelectedId (2, juce::dontSendNotification);
    box.onChange = [&box, changed = std::move (changed)]
    {
        if (changed)
            changed (smoothingOctavesForId (box.getSelectedId()));
    };
}

float smoothingOctavesForId (int id)
{
    constexpr float widths[] = { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f };
    return widths[juce::jlimit (1, 5, id) - 1];
}

void setUpBarsButton (juce::TextButton& button, bool& barMode, juce::Component& chart)
{
    button.setClickingTogglesState (true);
    button.onClick = [&button, &barMode, &chart]
    {
        barMode = ! barMode;
        chart.repaint();
        button.setToggleState (barMode, juce::dontSendNotification);
    };
}

void setUpStartStopButton (juce::TextButton& button, const bool& running, std::function<void()> start,
                           std::function<void()> stop)
{
    makeClickToggle (button);
    button.onClick = [&running, start = std::move (start), stop = std::move (stop)]
    {
        if (running)
            stop();
        else
            start();
    };
}

void showRunState (juce::TextButton& button, bool running, const juce::String& idleText)
{
    button.setButtonText (running ? "Stop" : idleText);
    button.setToggleState (running, juce::dontSendNotification);
}
