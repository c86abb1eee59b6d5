#include "panels/common/PreciseSlider.h"

#include "engine/io/DecimalText.h"

#include <cmath>

namespace
{
    // The label's record of the hint it shows: its text and the slider that wrote it.
    const juce::Identifier hintTextProperty ("typedValueHint");
    const juce::Identifier hintOwnerProperty ("typedValueHintOwner");

    juce::var ownerId (const void* slider) { return juce::var ((juce::int64) (juce::pointer_sized_int) slider); }

    // The newest press of any mouse source: the press in progress while one is down.
    juce::Time lastPress()
    {
        juce::Time newest;
        for (const auto& source : juce::Desktop::getInstance().getMouseSources())
            newest = std::max (newest, source.getLastMouseDownTime());
        return newest;
    }
}

// Watches the whole desktop for the next press after a hint appeared. The press that
// caused the refusal (a click elsewhere takes the focus from the text box, which then
// hands in its text) reaches the desktop's listeners after the hint: presses up to the
// one in progress when the hint appeared do not count.
struct PreciseSlider::OtherUseWatch : juce::MouseListener
{
    explicit OtherUseWatch (PreciseSlider& s) : slider (s), pressBeforeHint (lastPress())
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }

    ~OtherUseWatch() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mouseDownTime <= pressBeforeHint)
            return;
        if (e.originalComponent == &slider || slider.isParentOf (e.originalComponent))
            return; // the same control again (a new entry in its box)
        slider.otherControlUsed(); // deletes this watch
    }

    PreciseSlider& slider;
    const juce::Time pressBeforeHint;
};

PreciseSlider::PreciseSlider()
{
    valueFromTextFunction = [this] (const juce::String& text)
    {
        if (const auto v = readTypedNumber (text, acceptsKilo))
        {
            // Taken, even when it is the value the slider already has (no change follows).
            clearHint();
            return *v;
        }
        // The slider keeps its value when the text gives the same, and its box shows it again.
        showHint ("\"" + text.trim().substring (0, 24) + "\" is not a number"
                  + (acceptsKilo ? juce::String (" (e.g. 80 or 1.2k)") : juce::String()));
        return getValue();
    };
}

PreciseSlider::~PreciseSlider()
{
    stopWatching();
    if (textBox != nullptr)
        textBox->removeListener (this);
}

void PreciseSlider::reportRefusalsTo (juce::Label& status)
{
    hintLabel = &status;
}

void PreciseSlider::showHint (const juce::String& hint)
{
    if (hintLabel == nullptr)
        return;
    const auto text = hint + ": the value stays";
    hintLabel->setText (text, juce::dontSendNotification);
    hintLabel->getProperties().set (hintTextProperty, text);
    hintLabel->getProperties().set (hintOwnerProperty, ownerId (this));
    otherUseWatch = std::make_unique<OtherUseWatch> (*this);
}

void PreciseSlider::clearHint()
{
    stopWatching();
    if (hintLabel == nullptr)
        return;
    // Any slider reporting to the label clears a hint still shown there; a text the
    // screen has put there since is not a hint and stays.
    auto& props = hintLabel->getProperties();
    if (props.contains (hintTextProperty) && hintLabel->getText() == props[hintTextProperty].toString())
        hintLabel->setText ({}, juce::dontSendNotification);
    props.remove (hintTextProperty);
    props.remove (hintOwnerProperty);
}

void PreciseSlider::otherControlUsed()
{
    // Another slider's hint, shown since on the same label, is that slider's to clear.
    if (hintLabel != nullptr && hintLabel->getProperties()[hintOwnerProperty] == ownerId (this))
        clearHint();
    else
        stopWatching();
}

void PreciseSlider::stopWatching()
{
    otherUseWatch.reset();
}

void PreciseSlider::childrenChanged()
{
    juce::Slider::childrenChanged();
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child); box != nullptr && box != textBox.getComponent())
        {
            if (textBox != nullptr)
                textBox->removeListener (this);
            textBox = box;
            box->addListener (this);
        }
}

void PreciseSlider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // The value the box already shows, typed again, changes nothing and reaches no other
    // hook, but it is a valid value taken.
    if (readTypedNumber (editor.getText(), acceptsKilo))
        clearHint();
}

void PreciseSlider::valueChanged()
{
    juce::Slider::valueChanged();
    clearHint();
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
