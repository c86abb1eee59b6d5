#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's dark look: near-black palette with a blue accent, rounded shapes whose
// radius follows the control's size, pill-shaped toggle switches, thin sliders with a
// white round thumb and bold button text that shrinks to fit. A button's corner radius
// can be fixed through its component property "cornerRadius".
class TolmLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TolmLookAndFeel();

    // The rounding of a control of this size: min(12, 0.35 * min(w, h)).
    static float sizeRadius (float width, float height);

    // The corner radius drawButtonBackground uses for this button.
    static float buttonCornerRadius (const juce::Button& button);

    // Fonts: the default sans-serif face is the Korean-capable one.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // scroll bar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    // button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // text editor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    // combo box
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // label
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // slider
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    juce::Font textFont;
    juce::Font monoFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolmLookAndFeel)
};
