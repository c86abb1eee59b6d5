/*
 * Draws the program's JUCE controls in one dark, rounded style and supplies their fonts. The
 * constructor fills the colour table, and JUCE then calls the draw and font methods with a
 * component's current size and state. Some of them look colours up on the component, so its own
 * setColour counts; others take Palette directly, so a new look there needs an edit in the method
 * as well as in the table. Buttons, text editors and combo boxes share one corner rule based on
 * size. The draw methods keep nothing between calls, but as with any JUCE look and feel the object
 * has to outlive the components that use it.
 */
#include "app/TolmLookAndFeel.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"
#include "platform/TextMetrics.h"

namespace
{
    // The resting fill of buttons, combo boxes and text editors. drawButtonBackground also
    // compares against it to decide whether a button gets an outline, so a change here moves both.
    const juce::Colour darkGrey = Palette::controlGrey;

    // A button that carries this property sets its own corner radius in pixels; see
    // buttonCornerRadius.
    const juce::Identifier cornerRadiusProperty ("cornerRadius");
}

// Starts from JUCE's dark scheme, so a colour id not set below keeps that scheme's value. The
// values are defaults: a colour set on a component itself wins wherever a method uses findColour.
TolmLookAndFeel::TolmLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme()),
      textFont (Fonts::sans (15.0f)),
      monoFont (Fonts::mono (12.0f))
{

    setColour (juce::ResizableWindow::backgroundColourId, Palette::black);
    setColour (juce::TextButton::buttonColourId, darkGrey);
    setColour (juce::TextButton::buttonOnColourId, Palette::accentBlue);
    setColour (juce::TextButton::textColourOffId, Palette::bodyText);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, darkGrey);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::ComboBox::arrowColourId, Palette::bodyText);
    setColour (juce::Label::textColourId, Palette::bodyText);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::backgroundColourId, Palette::trackGrey);
    setColour (juce::Slider::trackColourId, Palette::accentBlue);
    setColour (juce::Slider::thumbColourId, Palette::accentBlue);
    setColour (juce::ScrollBar::thumbColourId, juce::Colours::white);
    setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ListBox::backgroundColourId, Palette::faceGrey);
    setColour (juce::ListBox::outlineColourId, Palette::lineGrey);
    setColour (juce::ListBox::textColourId, juce::Colours::white);
    setColour (juce::ToggleButton::textColourId, Palette::bodyText);
    setColour (juce::ToggleButton::tickColourId, Palette::accentBlue);
    setColour (juce::ToggleButton::tickDisabledColourId, Palette::dimText);
    setColour (juce::TextEditor::backgroundColourId, darkGrey);
    setColour (juce::TextEditor::outlineColourId, Palette::lineGrey);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::accentBlue);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, Palette::accentBlue);
    setColour (juce::PopupMenu::backgroundColourId, Palette::surface);
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    // The cast selects the 0 to 255 overload of withAlpha instead of the 0.0 to 1.0 one. 0x40 is
    // 64 of 255, about a quarter opaque, so the menu surface shows through the highlight.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accentBlue.withAlpha ((juce::uint8) 0x40));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

// JUCE resolves fonts through the default look and feel, so this takes effect for text in general
// once an instance is installed as the default.
juce::Typeface::Ptr TolmLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Not setDefaultSansSerifTypefaceName: that makes JUCE forget every loaded typeface
    // and glyph, each time a look and feel is created.
    return Fonts::typefaceFor (font);
}

// Corners grow with the shorter side and stop at 12: a 100 by 30 control gets 10.5, one of 100 by
// 40 would get 14 and is held at 12.
float TolmLookAndFeel::sizeRadius (float width, float height)
{
    return juce::jmin (12.0f, 0.35f * juce::jmin (width, height));
}

// The button's own property comes first, then its height. From 46 pixels up the radius is half the
// height, which makes a pill: 46 high gives 23, while 45 high still falls under sizeRadius and
// gives 12.
float TolmLookAndFeel::buttonCornerRadius (const juce::Button& button)
{
    // The pointer is null when the property was never set, so a stored 0 still counts and gives
    // square corners.
    if (auto* value = button.getProperties().getVarPointer (cornerRadiusProperty))
        return (float) static_cast<double> (*value);

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    return h >= 46.0f ? h / 2.0f : sizeRadius (w, h);
}

//==============================================================================
void TolmLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                     bool isMouseOver, bool)
{
    // The thumb takes the middle 40 percent of the bar's thickness: in a bar 10 wide it runs from
    // 3 to 7. Nothing is painted behind it, so the content's background shows through.
    juce::Rectangle<float> thumb;
    if (isScrollbarVertical)
        thumb = { (float) x + 0.3f * (float) width, (float) (y + thumbStartPosition), 0.4f * (float) width, (float) thumbSize };
    else
        thumb = { (float) (x + thumbStartPosition), (float) y + 0.3f * (float) height, (float) thumbSize, 0.4f * (float) height };

    // Opacity goes from 16 percent (41 of 255) to 40 percent (102) under the mouse.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (255.0f * (isMouseOver ? 0.4f : 0.16f))));
    g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) / 2.0f);
}

//==============================================================================
void TolmLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto radius = buttonCornerRadius (button);

    // A pressed button shrinks by 1.5 pixels on each side, so it seems to sink in. The radius
    // still comes from the full size, and jmax keeps a tiny button from getting a negative area.
    auto area = shouldDrawButtonAsDown
                  ? juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f))
                  : juce::Rectangle<float> (0.0f, 0.0f, w, h);

    // The colour passed in is ignored and looked up again here. base stays untouched because the
    // outline test below needs the plain colour; the hover, pressed and disabled changes go into
    // c.
    const auto base = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                 : juce::TextButton::buttonColourId);
    auto c = base;
    if (shouldDrawButtonAsHighlighted)
        c = c.brighter (0.12f);
    if (shouldDrawButtonAsDown)
        c = c.darker (0.1f);
    // Applied last, so a disabled button is dulled whatever the steps above did to its colour.
    if (! button.isEnabled())
        c = c.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.55f);

    g.setColour (c);
    g.fillRoundedRectangle (area, radius);

    // Only buttons in the two neutral greys get an outline; an accent fill stands out without one.
    // Testing c instead of base would drop the outline as soon as the mouse is over the button.
    if (base == Palette::faceGrey || base == darkGrey)
    {
        g.setColour (Palette::darkLine);
        // The half-pixel inset keeps the 1-pixel stroke inside the filled area.
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f,
                                juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f),
                                radius, 1.0f);
    }
}

juce::Font TolmLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Three steps by button height: 17 from 46 up, 15 from 34 to 45, 13 below. The 46 is the same
    // limit at which buttonCornerRadius turns to the pill shape.
    const auto height = buttonHeight >= 46 ? 17.0f : (buttonHeight >= 34 ? 15.0f : 13.0f);
    return Fonts::sans (height, true);
}

void TolmLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x73);

    // The side margin is an eighth of the width, held between 1 and 8: a button 40 wide gets 5 and
    // keeps 30 for its text, one of 64 or more gets 8.
    const int margin = juce::jlimit (1, 8, button.getWidth() / 8);
    const int available = juce::jmax (0, button.getWidth() - 2 * margin);

    auto font = getTextButtonFont (button, button.getHeight());
    const auto text = button.getButtonText();
    const auto textWidth = TextMetrics::width (font, text);
    // Text that is too wide is scaled down in proportion, but not below 8: at font height 15, a
    // text 120 wide with 84 available gets 84 * 15 / 120 = 10.5. What still does not fit at 8 is
    // left to drawFittedText, which squeezes or shortens it on the one line.
    if (textWidth > (float) available && textWidth > 0.0f)
        font.setHeight (juce::jlimit (0.1f, 10000.0f,
                                      juce::jmax (8.0f, (float) available * font.getHeight() / textWidth)));

    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, margin, 0, available, juce::jmax (0, button.getHeight()),
                      juce::Justification::centred, 1, 0.0f);
}

void TolmLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    // The switch is sized from the button's height but stays between 24 and 30, centred vertically
    // at the left edge. Its width is 1.62 times its height, so a 30-high switch is 48.6 wide.
    const auto h = (float) button.getHeight();
    const auto s = juce::jmax (24.0f, juce::jmin (30.0f, h));
    const juce::Rectangle<float> track (0.0f, h / 2.0f - s / 2.0f, 1.62f * s, s);
    const bool on = button.getToggleState();

    g.setColour (on ? Palette::green : Palette::trackGrey);
    g.fillRoundedRectangle (track, s / 2.0f);
    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (track, s / 2.0f);
    }

    // The knob is 5 smaller than the track, which leaves a gap of 2.5 around it at either end.
    // With s = 30 it is 25 wide and sits at x = 2.5 when off and 48.6 - 2.5 - 25 = 21.1 when on.
    const auto k = s - 5.0f;
    const auto kx = on ? 1.62f * s - 2.5f - k : 2.5f;
    const auto ky = track.getY() + 2.5f;
    // The shadow is the same circle one pixel lower, and has to be drawn before the knob that
    // covers it.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (kx, ky + 1.0f, k, k);
    g.setColour (juce::Colours::white);
    g.fillEllipse (kx, ky, k, k);

    if (button.getButtonText().isNotEmpty())
    {
        // Text begins 12 pixels after the track, at x = 60 for a 30-high switch, and may take two
        // lines.
        const int t = (int) (1.62f * s) + 12;
        g.setColour (button.findColour (juce::ToggleButton::textColourId));
        g.setFont (Fonts::sans (15.0f));
        g.drawFittedText (button.getButtonText(), t, 0, juce::jmax (0, button.getWidth() - t), button.getHeight(),
                          juce::Justification::centredLeft, 2);
    }
}

//==============================================================================
void TolmLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Uses the same radius as drawTextEditorOutline, so that the focus ring follows the edge of
    // the fill.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, sizeRadius ((float) width, (float) height));
}

void TolmLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Without focus there is no outline at all. The argument true also counts focus held by a
    // child of the editor.
    if (! editor.hasKeyboardFocus (true))
        return;

    g.setColour (Palette::accentBlue);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f,
                            sizeRadius ((float) width, (float) height), 1.6f);
}

//==============================================================================
void TolmLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
    g.setColour (Palette::lineGrey);
    // Inset by half a pixel so that the stroke stays inside the menu; the radius has to match that
    // of the fill above.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1), 12.0f, 1.0f);
}

juce::Font TolmLookAndFeel::getPopupMenuFont()
{
    return Fonts::sans (16.0f);
}

//==============================================================================
void TolmLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    g.setColour (darkGrey);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, sizeRadius ((float) width, (float) height));

    // The two chevrons are centred 18 pixels from the right edge and reach 4 to either side, so
    // they fit in the 24 pixels that positionComboBoxText leaves free. In a box 30 high their tips
    // are at y = 9 and y = 21.
    const auto cx = (float) width - 18.0f;
    const auto cy = (float) height / 2.0f;
    juce::Path arrows;
    arrows.startNewSubPath (cx - 4.0f, cy - 2.0f);
    arrows.lineTo (cx, cy - 6.0f);
    arrows.lineTo (cx + 4.0f, cy - 2.0f);
    arrows.startNewSubPath (cx - 4.0f, cy + 2.0f);
    arrows.lineTo (cx, cy + 6.0f);
    arrows.lineTo (cx + 4.0f, cy + 2.0f);

    g.setColour (Palette::bodyText);
    g.strokePath (arrows, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TolmLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::sans (15.0f);
}

void TolmLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int w = box.getWidth();
    // The left inset shrinks with boxes narrower than 72. A box 120 wide gives the label x = 12
    // and width 84, one 60 wide gives x = 10 and width 26; the label is never narrower than 10.
    const int l = juce::jmin (12, w / 6);
    label.setBounds (l, 0, juce::jmax (10, w - l - 24), box.getHeight());
    label.setFont (Fonts::sans (15.0f));
}

//==============================================================================
void TolmLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While a label is edited its text editor shows the text, and drawing it here too would show
    // it twice.
    if (label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (label.getFont());
    g.drawFittedText (label.getText(), 2, 0, juce::jmax (0, label.getWidth() - 4), juce::jmax (0, label.getHeight()),
                      label.getJustificationType(), 2, label.getMinimumHorizontalScale());
}

juce::Font TolmLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
void TolmLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::ignoreUnused (minSliderPos, maxSliderPos);

    // Only the plain horizontal slider has a drawing of its own; other styles get JUCE's, in the
    // slider colours set by the constructor.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, 0.0f, 0.0f, style, slider);
        return;
    }

    const auto cy = (float) y + (float) height / 2.0f;
    g.setColour (Palette::trackGrey);
    g.fillRoundedRectangle ((float) x, cy - 3.0f, (float) width, 6.0f, 3.0f);
    g.setColour (Palette::accentBlue);
    // sliderPos is a pixel position in the same coordinates as x, not a proportion: with x = 10
    // and sliderPos = 60 the filled part is 50 wide.
    g.fillRoundedRectangle ((float) x, cy - 3.0f, sliderPos - (float) x, 6.0f, 3.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    // The shadow sits 2 pixels below the thumb and is painted first; both cover the end of the
    // filled track.
    g.fillEllipse (sliderPos - 11.0f, cy - 9.0f, 22.0f, 22.0f);
    g.setColour (juce::Colours::white);
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);
}

void TolmLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider&)
{
    // The arc leaves a tenth of the shorter side free all round. From 40 pixels up that holds the
    // dot's radius of 4.
    const auto r = 0.4f * (float) juce::jmin (width, height);
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::faceGrey);
    g.strokePath (background, stroke);

    // The whole range is drawn first and the part up to the value on top of it. With a range of
    // 1.2 pi to 2.8 pi, a proportion of 0.5 gives 2 pi, which is straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (Palette::accentBlue);
    g.strokePath (value, stroke);

    g.setColour (juce::Colours::white);
    // JUCE measures these angles clockwise from twelve o'clock, so x takes the sine and y the
    // negative cosine. The usual cosine and sine order would put the dot off the end of the arc.
    g.fillEllipse (cx + r * std::sin (angle) - 4.0f, cy - r * std::cos (angle) - 4.0f, 8.0f, 8.0f);
}
