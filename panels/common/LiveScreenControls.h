#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Controls that the live screens set up alike. Message thread only.

// The engine's output gain for an output-level slider at percent: (percent / 100)^2
// (levelGainForPercent), 0 at 0 %.
float outputGainForPercent (double percent);

// An output-level slider: horizontal, no text box, percent from minPercent to 100 in steps
// of 1, starting at the percent of startGain snapped to the step; the start value is set
// with the given notification. Its label is formatLevelPercent of the value.
void setUpLevelSlider (juce::Slider& slider, double minPercent, double startGain,
                       juce::NotificationType startNotification);

// Fills box with the smoothing choices "1/3 Oct", "1/6 Oct", "1/12 Oct", "1/24 Oct" and
// unsmoothedText (ids 1..5), selects "1/6 Oct" without notification, and on a change calls
// changed with the chosen width in octaves.
void setUpSmoothingBox (juce::ComboBox& box, const juce::String& unsmoothedText, std::function<void (float octaves)> changed);

// The width in octaves of a smoothing choice: 1/3, 1/6, 1/12, 1/24, 0 for ids 1..5 (the id
// clamped to that range).
float smoothingOctavesForId (int id);

// A "Bars" button: a click flips a chart's bar-mode flag and repaints the chart; the
// button's toggle state follows the flag. The flag and the chart must outlive the button's
// use.
void setUpBarsButton (juce::TextButton& button, bool& barMode, juce::Component& chart);

// A screen's start/stop button (green when idle, red while running): a click calls stop
// while running is set and start otherwise. running must outlive the button's use.
void setUpStartStopButton (juce::TextButton& button, const bool& running, std::function<void()> start,
                           std::function<void()> stop);

// Shows a start/stop button's state without notification: "Stop" and on while running,
// idleText and off otherwise.
void showRunState (juce::TextButton& button, bool running, const juce::String& idleText);
