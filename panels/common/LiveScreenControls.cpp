/*
 * Wires up widgets that the screens own, mostly by storing lambdas in their change and click
 * hooks. Those lambdas refer to the caller's flag, chart and widgets, so they see the state at the
 * moment of use.
 */
#include "panels/common/LiveScreenControls.h"

#include "panels/common/ButtonStyling.h"
#include "engine/dsp/DspHelpers.h"

#include <cmath>

float outputGainForPercent (double percent)
{
    return levelGainForPercent (percent);
}

void setUpLevelSlider (juce::Slider& slider, double minPercent, double startGain,
                       juce::NotificationType startNotification)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range comes before the value because setValue clamps and snaps to it: a start of 70.7 %
    // becomes 71.
    slider.setRange (minPercent, 100.0, 1.0);
    slider.setValue (levelPercentForGain (startGain), startNotification);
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
    // Id 4 reads widths[3], 1/24 octave; id 0, which a box reports with nothing selected, clamps
    // to 1 and gives 1/3.
    return widths[juce::jlimit (1, 5, id) - 1];
}

void setUpBarsButton (juce::TextButton& button, bool& barMode, juce::Component& chart)
{
    button.setClickingTogglesState (true);
    button.onClick = [&button, &barMode, &chart]
    {
        barMode = ! barMode;
        chart.repaint();
        // The click has already toggled the button by itself; copying the flag back keeps the two
        // together even when the flag was changed elsewhere.
        button.setToggleState (barMode, juce::dontSendNotification);
    };
}

void setUpStartStopButton (juce::TextButton& button, const bool& running, std::function<void()> start,
                           std::function<void()> stop)
{
    makeClickToggle (button);
    // running is captured by reference, since a copy would freeze its set-up value; start and stop
    // must both be callable.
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
