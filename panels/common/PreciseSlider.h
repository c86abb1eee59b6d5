#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// A horizontal slider for values an installer sets exactly (message thread only, as any
// component):
// - its text box takes a number, optionally followed by its unit ("80", "-3.5 dB") and,
//   where acceptsKilo is set (frequencies), a "k" for thousands ("1k", "1.5 kHz"). Anything
//   else is refused: the box shows the value again and onRefusedText is told with a short
//   hint. A number outside the range is held to it, as by setValue.
// - a click on its thumb without a drag leaves the value (the thumb is wider than a
//   pixel, and the press would set the value under the mouse); a drag that starts on the
//   thumb moves the value as far as the mouse moves. A press elsewhere on the track sets
//   the value there.
class PreciseSlider : public juce::Slider
{
public:
    PreciseSlider();

    bool acceptsKilo = false;
    std::function<void (const juce::String& hint)> onRefusedText;

    // The value of typed text (the slider's suffix already taken off), none when it is not
    // a number in the forms above.
    static std::optional<double> readTypedNumber (const juce::String& text, bool kilo);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool dragFromThumb = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreciseSlider)
};
