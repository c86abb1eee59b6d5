#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The bar chart of the THD / IMD screen: one bar per harmonic (H2 ..) or intermodulation
// order (IM1 .. IM4) on a -80 .. 0 dB scale with its percentage, and the total as a
// headline. Without bars it shows a prompt, or the message it was given instead.
// Message thread only.
class THDBarDisplay : public juce::Component
{
public:
    struct Bar
    {
        juce::int32 order = 0;   // harmonic number k, or intermodulation order n
        float freqHz = 0.0f;     // k * F1, or the upper sideband F1 + n * F2
        float amplitude = 0.0f;  // relative to the reference tone (percent / 100)
        float levelDb = 0.0f;    // 20 log10 (amplitude + 1e-12)
        float percent = 0.0f;
    };

    // Copies the values and repaints. A non-empty message replaces the prompt while there
    // are no bars.
    void setData (const std::vector<Bar>& newBars, float newTotal, const juce::String& newTitle,
                  const juce::String& newPrefix, const juce::String& newMessage = {});

    // The prompt shown without bars and without a message.
    juce::String promptText() const;

    void paint (juce::Graphics&) override;

    std::vector<Bar> bars;
    float total = 0.0f;
    juce::String title { "THD" };
    juce::String prefix { "H" };
    juce::String message;
};
