/*
 * Shows the current guided step as a bar with its counter, title and navigation buttons, plus a
 * coloured strip for the step's verdict. The driver pushes the step and the state in through two
 * separate setters, and presses go out through callbacks that may be left empty. It also defines
 * the secondary button style that the guide dialog uses.
 */
#include "guide/AutoStatusBar.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

void styleSecondaryButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, Palette::faceGrey);
    button.setColour (juce::TextButton::textColourOffId, Palette::white);
    button.repaint();
}

AutoStatusBar::AutoStatusBar()
{
    stepLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    stepLabel.setFont (Fonts::sans (13.0f, true));
    titleLabel.setColour (juce::Label::textColourId, Palette::white);
    titleLabel.setFont (Fonts::sans (16.0f, true));
    addAndMakeVisible (stepLabel);
    addAndMakeVisible (titleLabel);

    previousButton.setButtonText (utf8 ("◀ 이전"));
    nextButton.setButtonText (utf8 ("확인하고 다음 ▶"));
    guideButton.setButtonText (utf8 ("안내 다시 보기"));
    stepsButton.setButtonText (utf8 ("전체 단계"));
    exitButton.setButtonText (utf8 ("AUTO 종료"));

    stylePrimaryButton (nextButton);
    for (auto* b : { &previousButton, &guideButton, &stepsButton, &exitButton })
        styleSecondaryButton (*b);

    // Tests for an empty callback at the moment of the click, so the driver can assign or replace
    // one later. The handlers capture this lambda by copy because it is local to the constructor.
    auto call = [] (const std::function<void()>& f) { if (f) f(); };
    previousButton.onClick = [this, call] { call (onPrevious); };
    nextButton.onClick = [this, call] { call (onNext); };
    guideButton.onClick = [this, call] { call (onShowGuide); };
    stepsButton.onClick = [this, call] { call (onShowSteps); };
    exitButton.onClick = [this, call] { call (onExit); };

    for (auto* b : { &guideButton, &stepsButton, &previousButton, &nextButton, &exitButton })
        addAndMakeVisible (*b);
}

// The index counts from 0: index 0 of 19 reads "1 / 19" and disables the previous button. The
// state strip keeps its colour until setState() is called.
void AutoStatusBar::setStep (int index, int count, const juce::String& title, bool required)
{
    stepLabel.setText (utf8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (count)
                           + (required ? utf8 ("  ·  필수") : juce::String()),
                       juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    previousButton.setEnabled (index > 0);
    repaint();
}

void AutoStatusBar::setState (AutoFlow::Verdict::State s)
{
    state = s;
    repaint();
}

void AutoStatusBar::resized()
{
    const int w = getWidth(), h = getHeight();
    int r = juce::jmax (w - 32, 0);
    const int y = 8, bh = juce::jmax (h - 16, 0);

    // Laid out from the right: each button takes what it can of the room left.
    auto place = [&] (juce::Component& c, int preferred, int gap)
    {
        // Buttons placed first keep their width longest. At w = 300, r starts at 268: exit takes
        // 104, next gets the remaining 158 after the gap, and the others shrink to zero.
        const int width = juce::jmin (r, preferred);
        c.setBounds (16 + r - width, y, width, bh);
        r -= width;
        r -= juce::jmin (r, gap);
    };
    place (exitButton, 104, 6);
    place (nextButton, 170, 6);
    place (guideButton, 136, 6);
    place (stepsButton, 100, 6);
    place (previousButton, 86, 14);

    // The labels share what the buttons leave. At w = 1000 that is 334 px: 140 for the counter and
    // 194 for the title, ending 14 px before the previous button.
    const int s = juce::jmin (r, 140);
    stepLabel.setBounds (16, y, s, bh);
    titleLabel.setBounds (16 + s, y, r - s, bh);
}

void AutoStatusBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    g.setColour (Palette::lineGrey);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (AutoFlow::stateColour (state));
    // The strip lies on the left edge, with the same 8 px inset above and below as the buttons.
    g.fillRoundedRectangle (0.0f, 8.0f, 4.0f, juce::jmax (h - 16.0f, 0.0f), 2.0f);
}
