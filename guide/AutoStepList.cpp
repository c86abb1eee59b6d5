/*
 * Builds the guided mode's step list as a scrolling column of buttons with state dots. show() puts
 * the viewport from makeContent() into a dialog that runs asynchronously, and Rows makes one
 * button for each entry of AutoFlow::steps(). A click runs picked(), which ends the dialog before
 * it reports the row's index. The rows hold their own copy of the states, so later checks do not
 * recolour an open list.
 */
#include "guide/AutoStepList.h"

#include "panels/common/Palette.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

AutoStepList::Rows::Rows (int currentIndex, std::vector<AutoFlow::Verdict::State> stepStates, std::function<void (int)> pick)
    : current (currentIndex), states (std::move (stepStates)), onPick (std::move (pick))
{
    const auto& steps = AutoFlow::steps();
    for (int i = 0; i < (int) steps.size(); ++i)
    {
        auto* b = rowButtons.add (new juce::TextButton (juce::String (i + 1) + ".  " + utf8 (steps[(size_t) i].title)
                                                        + (steps[(size_t) i].required ? utf8 ("   (필수)") : juce::String())));
        b->setColour (juce::TextButton::buttonColourId, i == current ? Palette::accentBlue.withAlpha ((juce::uint8) 0x47)
                                                                     : Palette::faceGrey);
        b->setColour (juce::TextButton::textColourOffId, Palette::white);
        b->onClick = [this, i] { picked (i); };
        addAndMakeVisible (b);
    }
    // Each row takes 40 px plus 16 px of margin, so 19 steps give 16 + 760 = 776 px.
    setSize (700, 16 + 40 * rowButtons.size());
}

void AutoStepList::Rows::picked (int index)
{
    // The window deletes these rows once its modal state ends: the callback is copied first.
    auto copy = onPick;
    // Rows shown outside a dialog find no window here, and the pick is still reported.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    if (copy)
        copy (index);
}

void AutoStepList::Rows::resized()
{
    for (int i = 0; i < rowButtons.size(); ++i)
        rowButtons[i]->setBounds (30, 8 + 40 * i, getWidth() - 42, 34);
}

void AutoStepList::Rows::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    for (int i = 0; i < rowButtons.size(); ++i)
    {
        // A step beyond the end of the states vector gets a dim dot instead of an out-of-range
        // read.
        g.setColour (i < (int) states.size() ? AutoFlow::stateColour (states[(size_t) i]) : Palette::dimText);
        g.fillEllipse (10.0f, (float) (40 * i + 23), 10.0f, 10.0f);
    }
}

std::unique_ptr<juce::Viewport> AutoStepList::makeContent (int current, const std::vector<AutoFlow::Verdict::State>& states,
                                                           std::function<void (int)> onPick)
{
    auto viewport = std::make_unique<juce::Viewport>();
    auto* rows = new Rows (current, states, std::move (onPick));
    viewport->setViewedComponent (rows, true);
    viewport->setScrollBarsShown (true, false);
    // The extra 20 px of width leave room for the scroll bar. With 19 rows, 776 + 4 exceeds 760,
    // so the list scrolls.
    viewport->setSize (720, juce::jmin (rows->getHeight() + 4, 760));
    return viewport;
}

void AutoStepList::show (int current, const std::vector<AutoFlow::Verdict::State>& states, std::function<void (int)> onPick)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = utf8 ("AUTO 모드 — 전체 단계");
    options.dialogBackgroundColour = Palette::black;
    // Ownership passes from the unique_ptr to the launch options here, hence the release().
    options.content.setOwned (makeContent (current, states, std::move (onPick)).release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.launchAsync();
}
