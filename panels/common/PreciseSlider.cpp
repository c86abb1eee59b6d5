#include "panels/common/PreciseSlider.h"

#include "engine/io/DecimalText.h"

#include <cmath>

PreciseSlider::PreciseSlider()
{
    valueFromTextFunction = [this] (const juce::String& text)
    {
        if (const auto v = readTypedNumber (text, acceptsKilo))
            return *v;
        // The slider keeps its value when the text gives the same, and its box shows it again.
        if (onRefusedText)
            onRefusedText ("\"" + text.trim().substring (0, 24) + "\" is not a number"
                           + (acceptsKilo ? juce::String (" (e.g. 80 or 1.2k)") : juce::String()));
        return getValue();
    };
}

std::optional<double> PreciseSlider::readTypedNumber (const juce::String& text, bool kilo)
{
    auto t = text.trim();
    double scale = 1.0;
    for (const char* unit : { "hz", "db" })
        if (t.endsWithIgnoreCase (unit))
        {
            t = t.dropLastCharacters (2).trimEnd();
            break;
        }
    if (kilo && (t.endsWithChar ('k') || t.endsWithChar ('K')))
    {
        t = t.dropLastCharacters (1).trimEnd();
        scale = 1000.0;
    }
    bool whole = false;
    const double v = readLeadingDecimal (t, &whole);
    if (! whole || std::isnan (v))
        return std::nullopt;
    return v * scale;
}

void PreciseSlider::mouseDown (const juce::MouseEvent& e)
{
    const bool plainPress = isHorizontal() && ! e.mods.isPopupMenu() && ! e.mods.isShiftDown();
    const float radius = (float) juce::jmax (6, getLookAndFeel().getSliderThumbRadius (*this));
    dragFromThumb = plainPress && getMaximum() > getMinimum()
                    && std::abs (e.position.x - getPositionOfValue (getValue())) <= radius;
    if (dragFromThumb)
    {
        // Relative to the press, one track length for the whole range: the value moves
        // with the mouse as an absolute drag would, but the press itself sets nothing.
        const double track = std::abs (getPositionOfValue (getMaximum()) - getPositionOfValue (getMinimum()));
        setSliderSnapsToMousePosition (false);
        setMouseDragSensitivity (juce::jmax (1, juce::roundToInt (track)));
    }
    juce::Slider::mouseDown (e);
}

void PreciseSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    if (dragFromThumb)
    {
        dragFromThumb = false;
        setSliderSnapsToMousePosition (true);
    }
}
