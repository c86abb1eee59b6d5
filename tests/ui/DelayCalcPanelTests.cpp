/*
 * Drives the delay panel through its own widgets, with no audio device opened, and reads back what
 * the labels, the row fields and the clipboard then hold. A fresh engine and panel serve each
 * test, so a changed reference, distance or temperature never carries over. A row's delay is the
 * reference distance minus its own, divided by the speed of sound: positive for a channel nearer
 * than the reference, negative for one further away. Changes are sent with synchronous
 * notification, so results can be checked on the next line; only the copy button needs the message
 * loop to run.
 */
#include "panels/setup/DelayCalcPanel.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

// The distance-to-delay screen: result texts and colours, the reference warning, the
// temperature labels, the clipboard CSV, and every control inside the minimum window.

namespace
{
    struct DelayCalcScreen : public ::testing::Test
    {
        DelayCalcScreen()
        {
            shelltest::useProgramFonts();
            panel.setSize (1100 - 180, 700 - 90); // the smallest window less the sidebar and the header
        }

        // Returns the panel's own row, so a change made through it acts on the screen. An unknown
        // name throws, which fails the test instead of handing back a row that isn't there.
        DelayCalcPanel::Row& row (const char* name)
        {
            for (auto& r : panel.rows)
                if (r.name == name)
                    return r;
            throw std::runtime_error (name);
        }

        // Declared before the panel, which is built from it, and so destroyed after it.
        AudioEngine engine;
        DelayCalcPanel panel { engine };
    };

    const juce::String warning = "The Ref is not the furthest channel: pick the furthest one as Ref -- negative delays cannot be dialled in";
}

TEST_F (DelayCalcScreen, OpensCalculatedWithTheFirstChannelAsReference)
{
    ASSERT_EQ (panel.rows.size(), 15u);
    EXPECT_EQ (panel.rows.front().distanceCm, 100.0f);
    EXPECT_EQ (panel.rows.back().distanceCm, 170.0f);
    EXPECT_EQ (panel.tempLabel.getText(), "Temp: 20.0 C");
    EXPECT_EQ (panel.soundLabel.getText(), "Sound: 343.42 m/s");
    // The warning on a line of its own, wide enough for all of it.
    EXPECT_EQ (panel.warningLabel.getText(), warning);
    EXPECT_GE (panel.warningLabel.getWidth(),
               panel.warningLabel.getFont().getStringWidth (warning) + panel.warningLabel.getBorderSize().getLeftAndRight());

    auto& ref = row ("FL Tweeter");
    EXPECT_EQ (ref.resultLabel->getText(), "100 cm  |  add +0.00 ms");
    EXPECT_EQ (ref.resultLabel->findColour (juce::Label::textColourId), juce::Colour (0xff30d158));
    auto& centre = row ("Center");
    // The first row is the reference: (100 - 170) cm at 343.42 m/s is -2.04 ms.
    EXPECT_EQ (centre.resultLabel->getText(), "170 cm  |  add -2.04 ms");
    EXPECT_EQ (centre.resultLabel->findColour (juce::Label::textColourId), juce::Colour (0xffff9f0a));
}

TEST_F (DelayCalcScreen, CentreAsReferenceRemovesTheWarningAndCopiesTheTable)
{
    // Item ids count from 1 in row order, so 15 is the last row, Center.
    panel.refBox.setSelectedId (15, juce::sendNotificationSync);
    EXPECT_EQ (panel.soundLabel.getText(), "Sound: 343.42 m/s");
    EXPECT_TRUE (panel.warningLabel.getText().isEmpty());
    EXPECT_EQ (row ("FL Tweeter").resultLabel->getText(), "100 cm  |  add +2.04 ms");

    // triggerClick only posts the click; without the loop run below, the clipboard would be read
    // before the copy.
    panel.copyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    const auto csv = juce::SystemClipboard::getTextFromClipboard();
    // Trimmed first, as the final newline would otherwise count as a 17th, empty line.
    auto lines = juce::StringArray::fromLines (csv.trimEnd());
    ASSERT_EQ (lines.size(), 16) << "header and 15 rows";
    EXPECT_EQ (lines[0], "Channel,Distance(cm),DelayToAdd(ms)");
    EXPECT_EQ (lines[1], "FL Tweeter,100,2.038");
    EXPECT_EQ (lines[15], "Center,170,0.000");
    EXPECT_TRUE (csv.endsWith ("\n"));
    EXPECT_FALSE (csv.contains ("\r"));
}

TEST_F (DelayCalcScreen, ColourStepsAndSliders)
{
    panel.refBox.setSelectedId (15, juce::sendNotificationSync);
    // Metres travelled per millisecond at 20 C.
    const auto c = 0.34342;
    // The cases sit one slider step either side of each colour change: 17 cm nearer than Center
    // gives 0.495 ms and 18 cm 0.524 ms; 103 cm gives 2.999 ms and 104 cm 3.028 ms.
    struct Case { double delayMs; juce::uint32 colour; };
    // A distance that gives exactly the delay (to the slider's 1 cm step): 0.49 ms green,
    // 0.5 orange... measured by the distance the slider can hold.
    for (auto cs : { Case { 0.0, 0xff30d158 }, Case { (170.0 - 153.0) / 100.0 / c, 0xff30d158 },
                     Case { (170.0 - 152.0) / 100.0 / c, 0xffff9f0a }, Case { (170.0 - 67.0) / 100.0 / c, 0xffff9f0a },
                     Case { (170.0 - 66.0) / 100.0 / c, 0xffff453a }, Case { 1.7 / c, 0xffff453a } })
    {
        auto& r = row ("FL Tweeter");
        // Turns the delay back into a distance: 0.495 ms is 17 cm, so the slider goes to 153.
        r.slider->setValue (170.0 - cs.delayMs * 100.0 * c, juce::sendNotificationSync);
        EXPECT_NEAR (r.delayMs, cs.delayMs, 1e-3);
        EXPECT_EQ (r.resultLabel->findColour (juce::Label::textColourId), juce::Colour (cs.colour)) << cs.delayMs;
    }

    // Both speeds lie 24.24 m/s from the one at 20 C, 40 degrees away: 0.606 m/s per degree.
    for (auto [t, text] : { std::pair<double, const char*> { -20.0, "Sound: 319.18 m/s" }, { 60.0, "Sound: 367.66 m/s" } })
    {
        panel.tempSlider.setValue (t, juce::sendNotificationSync);
        EXPECT_EQ (panel.soundLabel.getText(), text);
        EXPECT_EQ (panel.tempLabel.getText(), "Temp: " + juce::String (t, 1) + " C");
    }
}

TEST_F (DelayCalcScreen, EveryControlInsideTheMinimumWindow)
{
    panel.resized();
    for (auto* c : panel.getChildren())
    {
        EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        // A control of no size would still pass the bounds check above.
        EXPECT_GT (c->getWidth(), 0);
        EXPECT_GT (c->getHeight(), 0);
    }
    shelltest::savePng (shelltest::snapshot (panel), "delay-calc-minimum-size");
}

// A measured distance is typed into the row's box, to the centimetre.
TEST_F (DelayCalcScreen, DistancesAreTyped)
{
    panel.refBox.setSelectedId (15, juce::sendNotificationSync);
    auto& r = row ("FL Tweeter");
    EXPECT_TRUE (r.slider->isTextBoxEditable());
    // The slider's text box is found among its children as a Label; setting its text with a
    // notification takes the path of a typed entry. 170 - 137 = 33 cm, or 0.96 ms.
    juce::Label* box = nullptr;
    for (auto* c : r.slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            box = label;
    ASSERT_NE (box, nullptr);
    box->setText ("137", juce::sendNotificationSync);
    EXPECT_EQ (r.distanceCm, 137.0f);
    EXPECT_EQ (r.resultLabel->getText(), "137 cm  |  add +0.96 ms");
}
