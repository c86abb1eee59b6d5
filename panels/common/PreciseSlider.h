#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

// A horizontal slider for values an installer sets exactly (message thread only, as any
// component):
// - its text box takes a number, optionally followed by its unit ("80", "-3.5 dB") and,
//   where acceptsKilo is set (frequencies), a "k" for thousands ("1k", "1.5 kHz"). Anything
//   else is refused: the box shows the value again and the label given to
//   reportRefusalsTo says why. A number outside the range is held to it, as by setValue.
// - that hint lasts only as long as its cause: it is cleared when any slider reporting to
//   the same label takes a valid value (typed or moved), or when the mouse presses any
//   other component (another control is used). Whatever else the label shows meanwhile is
//   left alone.
// - a click on its thumb without a drag leaves the value (the thumb is wider than a
//   pixel, and the press would set the value under the mouse); a drag that starts on the
//   thumb moves the value as far as the mouse moves. A press elsewhere on the track sets
//   the value there.
class PreciseSlider : public juce::Slider, private juce::Label::Listener
{
public:
    PreciseSlider();

    ~PreciseSlider() override;

    bool acceptsKilo = false;

    // The status line for hints about refused text (none until this is called).
    void reportRefusalsTo (juce::Label& status);

    // The value of typed text (the slider's suffix already taken off), none when it is not
    // a number in the forms above.
    static std::optional<double> readTypedNumber (const juce::String& text, bool kilo);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void valueChanged() override;
    void childrenChanged() override;

private:
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void showHint (const juce::String& hint);
    void clearHint();
    void otherControlUsed();
    void stopWatching();

    struct OtherUseWatch;

    bool dragFromThumb = false;
    juce::Component::SafePointer<juce::Label> hintLabel;
    juce::Component::SafePointer<juce::Label> textBox;
    std::unique_ptr<OtherUseWatch> otherUseWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreciseSlider)
};
