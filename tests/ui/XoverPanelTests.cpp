#include "engine/audio/SpeakerChannels.h"
#include "panels/tuning/XoverPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/TuningTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The crossover and parametric-EQ designer through its controls, with an engine without
// a device: the settings per channel, the response it draws, the band rows, the band
// limit, the preview's engine state and the channel filter of the shell.

namespace
{
    struct XoverPanelTest : public ::testing::Test
    {
        XoverPanelTest()
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<XoverPanel> (engine);
            panel->setSize (1230, 700);
        }

        ~XoverPanelTest() override
        {
            panel.reset();
            testsupport::runPostedMessages(); // posted row rebuilds find the screen gone
        }

        juce::TextButton& button (const juce::String& id)
        {
            for (size_t i = 0; i < panel->channelIds.size(); ++i)
                if (panel->channelIds[i] == id)
                    return *panel->channelButtons[i];
            ADD_FAILURE() << id;
            return *panel->channelButtons[0];
        }

        void click (juce::Button& b)
        {
            b.triggerClick();
            testsupport::runPostedMessages();
        }

        // The drawn response at f (bin mode over the chart's sample rate).
        float drawnAt (double hz) const
        {
            const auto& values = panel->display->traces[0].values;
            const double step = panel->display->sampleRate / (2.0 * (double) (values.size() - 1));
            return values[(size_t) std::lround (hz / step)];
        }

        AudioEngine engine;
        std::unique_ptr<XoverPanel> panel;
    };
}

TEST_F (XoverPanelTest, StartsOnTheFirstChannelWithAFlatResponse)
{
    ASSERT_EQ (panel->channelButtons.size(), 19u);
    for (size_t i = 0; i < 19; ++i)
    {
        EXPECT_EQ (panel->channelIds[i], shortNameChannelTable[i].id);
        EXPECT_EQ (panel->channelButtons[i]->getButtonText(), shortNameChannelTable[i].name);
        EXPECT_EQ (panel->channelButtons[i]->getToggleState(), i == 0);
    }
    EXPECT_EQ (panel->channelButtons[0]->getButtonText(), "FL Tweet");
    EXPECT_EQ (panel->channelButtons[18]->getButtonText(), "Ctr Woof");
    EXPECT_EQ (panel->currentChannel, "fl_tw");
    EXPECT_EQ (panel->settings.size(), 19u);
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: OFF");
    EXPECT_EQ (panel->lpLabel.getText(), "LPF: OFF");
    EXPECT_EQ (panel->hpSlopeBox.getText(), "24 dB/oct");
    EXPECT_EQ (panel->lpSlopeBox.getNumItems(), 8);
    EXPECT_EQ (panel->lpSlopeBox.getItemText (7), "48 dB/oct");
    EXPECT_EQ (panel->hpTypeBox.getText(), "Linkwitz-Riley");
    EXPECT_EQ (panel->lpTypeBox.getItemText (2), "Bessel");
    EXPECT_EQ (panel->previewButton.getButtonText(), "Preview");
    EXPECT_EQ (panel->countConfigured(), 0);

    // 8193 points from 0 Hz to half the rate, all 0 dB.
    ASSERT_EQ (panel->responseDb.size(), 8193u);
    EXPECT_EQ (panel->responseFreqs.back(), 24000.0f);
    EXPECT_EQ (panel->display->traces[0].values, panel->responseDb);
    EXPECT_EQ (panel->display->traces[0].colour, juce::Colour (0xff0a84ff));
    for (auto v : panel->responseDb)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (XoverPanelTest, EveryControlTakesTypedValuesAndFineSteps)
{
    // Typed into the control's own box (what the text editor hands the slider on Return)
    // and stepped with the arrow keys.
    const auto type = [] (juce::Slider& s, const juce::String& text)
    {
        juce::Label* box = nullptr;
        for (auto* c : s.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                box = l;
        if (box == nullptr)
        {
            ADD_FAILURE() << "no text box";
            return;
        }
        EXPECT_TRUE (box->isEditable());
        box->setText (text, juce::sendNotificationSync);
    };
    const auto arrow = [] (juce::Slider& s, int key)
    {
        EXPECT_TRUE (s.getWantsKeyboardFocus());
        EXPECT_TRUE (s.keyPressed (juce::KeyPress (key)));
    };

    // 80 Hz could not be reached by dragging (one pixel moved 44, 73, 92, 115 Hz).
    type (panel->hpFreqSlider, "80");
    EXPECT_EQ (panel->settings[panel->currentChannel].hpHz, 80.0f);
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: 80 Hz");
    arrow (panel->hpFreqSlider, juce::KeyPress::upKey);
    EXPECT_EQ (panel->settings[panel->currentChannel].hpHz, 81.0f);
    type (panel->lpFreqSlider, "3150");
    EXPECT_EQ (panel->settings[panel->currentChannel].lpHz, 3150.0f);
    arrow (panel->lpFreqSlider, juce::KeyPress::downKey);
    EXPECT_EQ (panel->settings[panel->currentChannel].lpHz, 3149.0f);

    ASSERT_TRUE (panel->addBand());
    auto& row = *panel->peqRows.back();
    struct Case { juce::Slider& slider; const char* text; int key; float typed, stepped; };
    const Case cases[] = {
        { row.freqSlider, "1234", juce::KeyPress::upKey, 1234.0f, 1235.0f },
        { row.gainSlider, "-3.5", juce::KeyPress::upKey, -3.5f, -3.4f },
        { row.qSlider, "4.3", juce::KeyPress::downKey, 4.3f, 4.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        type (c.slider, c.text);
        EXPECT_NEAR (c.slider.getValue(), c.typed, 1e-4);
        arrow (c.slider, c.key);
        EXPECT_NEAR (c.slider.getValue(), c.stepped, 1e-4);
    }
    testsupport::runPostedMessages();
    ASSERT_EQ (panel->settings[panel->currentChannel].peq.size(), 1u);
    EXPECT_NEAR (panel->settings[panel->currentChannel].peq[0].freqHz, 1235.0f, 1e-3f);
    EXPECT_NEAR (panel->settings[panel->currentChannel].peq[0].gainDb, -3.4f, 1e-4f);
    EXPECT_NEAR (panel->settings[panel->currentChannel].peq[0].q, 4.2f, 1e-4f);
}

TEST_F (XoverPanelTest, TypedTextThatIsNotANumberIsRefused)
{
    const auto type = [] (juce::Slider& s, const juce::String& text)
    {
        for (auto* c : s.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
            {
                l->setText (text, juce::sendNotificationSync);
                return l->getText();
            }
        ADD_FAILURE() << "no text box";
        return juce::String();
    };

    type (panel->hpFreqSlider, "80");
    type (panel->lpFreqSlider, "3000");
    ASSERT_TRUE (panel->addBand());
    auto& row = *panel->peqRows.back();
    type (row.freqSlider, "500");
    type (row.gainSlider, "-3");

    // Refused: the value and its box stay, the status says why. Accepted: numbers with
    // or without their unit, thousands as "k" where a frequency is asked, and values
    // outside the range held to it.
    struct Case { juce::Slider& slider; const char* text; double expected; bool refused; };
    const Case cases[] = {
        { panel->hpFreqSlider, "abc", 80.0, true },
        { panel->hpFreqSlider, "8O", 80.0, true },
        { panel->hpFreqSlider, "", 80.0, true },
        { panel->hpFreqSlider, "100 Hz", 100.0, false },
        { panel->lpFreqSlider, "2.5k", 2500.0, false },
        { panel->lpFreqSlider, "99999", 20000.0, false },
        { row.freqSlider, "8OO", 500.0, true },
        { row.freqSlider, "1k", 1000.0, false },
        { row.freqSlider, "1.2 kHz", 1200.0, false },
        { row.freqSlider, "1k5", 1200.0, true },
        { row.gainSlider, "x", -3.0, true },
        { row.gainSlider, "2k", -3.0, true },      // thousands only for a frequency
        { row.gainSlider, "+4.5 dB", 4.5, false },
        { row.gainSlider, "-40", -12.0, false },
        { row.qSlider, "q", 1.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        panel->statusLabel.setText ({}, juce::dontSendNotification);
        const double before = c.slider.getValue();
        const auto shown = type (c.slider, c.text);
        if (c.refused)
        {
            EXPECT_EQ (c.slider.getValue(), before);
            EXPECT_EQ (shown, c.slider.getTextFromValue (before)) << "the box shows the value again";
            EXPECT_TRUE (panel->statusLabel.getText().contains ("not a number")) << panel->statusLabel.getText();
        }
        else
        {
            EXPECT_NEAR (c.slider.getValue(), c.expected, 1e-6);
            EXPECT_EQ (panel->statusLabel.getText(), "");
        }
    }
    EXPECT_EQ (panel->settings[panel->currentChannel].hpHz, 100.0f);
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: 100 Hz");
}

namespace
{
    // The panel in a window of its own, with one EQ band, driven by synthesised mouse events.
    struct XoverPanelInAWindow : public ::testing::Test
    {
        void SetUp() override
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<XoverPanel> (engine);
            panel->setSize (1230, 700);
            mouse = std::make_unique<charttest::Mouse> (*panel);
            ASSERT_TRUE (panel->addBand());
            testsupport::runPostedMessages();
        }

        void TearDown() override
        {
            mouse.reset();
            panel.reset();
        }

        AudioEngine engine;
        std::unique_ptr<XoverPanel> panel;
        std::unique_ptr<charttest::Mouse> mouse;
    };
}

// A hint about refused text lasts as long as its cause: until a valid value is taken (in
// that box or another) or another control is used with the mouse. The press that hands in
// the refused text (it takes the focus from the box) does not clear the hint it causes,
// nor does a press on the same box to type again; a message of the screen's own stays.
TEST_F (XoverPanelInAWindow, ARefusedTextHintGoesWhenAValueIsTakenOrAnotherControlIsUsed)
{
    auto& panel = *this->panel;
    auto& mouse = *this->mouse;
    auto& row = *panel.peqRows.back();

    const auto textBox = [] (juce::Slider& s) -> juce::Label*
    {
        for (auto* c : s.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return l;
        return nullptr;
    };
    // Typed into the box's editor and handed in with Return.
    const auto type = [&] (juce::Slider& s, const juce::String& text)
    {
        auto* l = textBox (s);
        ASSERT_NE (l, nullptr);
        l->showEditor();
        ASSERT_NE (l->getCurrentTextEditor(), nullptr);
        l->getCurrentTextEditor()->setText (text, false);
        l->hideEditor (false);
    };
    const auto centreOf = [&] (juce::Component& c)
    {
        return (c.getScreenBounds().getCentre() - panel.getScreenPosition()).toFloat();
    };
    const auto hint = [&] { return panel.statusLabel.getText(); };

    enum class Then { typeValid, typeSameValue, typeValidElsewhere, clickAddBand, typeRefused, pressSameBox };
    struct Case { const char* name; juce::Slider& slider; Then then; juce::Slider* other; bool cleared; };
    const Case cases[] = {
        { "high-pass \"abc\", then \"100\"", panel.hpFreqSlider, Then::typeValid, nullptr, true },
        { "PEQ gain \"abc\", then \"2.5 dB\"", row.gainSlider, Then::typeValid, nullptr, true },
        { "high-pass \"abc\", then its own value again", panel.hpFreqSlider, Then::typeSameValue, nullptr, true },
        { "high-pass \"abc\", then a low-pass value", panel.hpFreqSlider, Then::typeValidElsewhere, &panel.lpFreqSlider, true },
        { "PEQ Q \"abc\", then \"+ EQ Band\" clicked", row.qSlider, Then::clickAddBand, nullptr, true },
        { "high-pass \"abc\", then \"xyz\"", panel.hpFreqSlider, Then::typeRefused, nullptr, false },
        { "high-pass \"abc\", then a press on its own box", panel.hpFreqSlider, Then::pressSameBox, nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        type (c.slider, "abc");
        ASSERT_TRUE (hint().contains ("\"abc\" is not a number")) << hint();
        switch (c.then)
        {
            case Then::typeValid:           type (c.slider, c.slider.getTextFromValue (c.slider.getValue() + 1.0)); break;
            case Then::typeSameValue:       type (c.slider, c.slider.getTextFromValue (c.slider.getValue())); break;
            case Then::typeValidElsewhere:  type (*c.other, "3000"); break;
            case Then::clickAddBand:        mouse.click (centreOf (panel.addBandButton)); break;
            case Then::pressSameBox:        mouse.click (centreOf (*textBox (c.slider))); break;
            case Then::typeRefused:         type (c.slider, "xyz"); break;
        }
        if (c.cleared)
            EXPECT_EQ (hint(), "");
        else
            EXPECT_TRUE (hint().contains ("is not a number")) << hint();
        testsupport::runPostedMessages(); // the band list rebuilt
        if (c.then != Then::clickAddBand) // "+ EQ Band" makes the rows again: the case's slider is gone
        {
            if (auto* l = textBox (c.slider))
                l->hideEditor (true);
        }
        panel.statusLabel.setText ({}, juce::dontSendNotification);
    }

    // Text typed into the box and handed in by a click on another control: the hint of
    // that refusal shows; the next press elsewhere clears it.
    auto& box = *textBox (panel.hpFreqSlider);
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    box.getCurrentTextEditor()->setText ("8O", false);
    mouse.click (centreOf (panel.addBandButton));
    testsupport::runPostedMessages();
    EXPECT_EQ (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (hint().contains ("\"8O\" is not a number")) << hint();
    mouse.click (centreOf (panel.addBandButton));
    EXPECT_EQ (hint(), "");

    // A message of the screen's own is not a hint: a value taken leaves it.
    while (panel.addBand()) {}
    ASSERT_TRUE (hint().startsWith ("Band limit")) << hint();
    type (panel.hpFreqSlider, "120");
    EXPECT_TRUE (hint().startsWith ("Band limit")) << hint();
}

TEST_F (XoverPanelInAWindow, AClickOnAThumbLeavesItsValue)
{
    auto& panel = *this->panel;
    auto& mouse = *this->mouse;
    auto& row = *panel.peqRows.back();

    struct Case { juce::Slider& slider; double value; };
    const Case cases[] = { { panel.hpFreqSlider, 80.0 }, { panel.hpFreqSlider, 1000.0 }, { row.freqSlider, 1000.0 },
                           { row.gainSlider, 2.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        c.slider.setValue (c.value, juce::sendNotificationSync);
        const auto origin = c.slider.getScreenPosition() - panel.getScreenPosition();
        const float x = c.slider.getPositionOfValue (c.value);
        // Anywhere on the thumb, a few pixels off its centre.
        for (float off : { -3.0f, 0.0f, 2.0f, 4.0f })
        {
            mouse.click ({ (float) origin.x + x + off, (float) origin.y + (float) c.slider.getHeight() * 0.5f });
            EXPECT_EQ (c.slider.getValue(), c.value) << off << " px off the thumb's centre";
        }
        // A drag from the thumb still moves it, the same way the mouse goes.
        const juce::Point<float> from { (float) origin.x + x, (float) origin.y + (float) c.slider.getHeight() * 0.5f };
        mouse.drag (from, from + juce::Point<float> (20.0f, 0.0f), 5);
        EXPECT_GT (c.slider.getValue(), c.value);
    }
}

TEST (XoverPanelDrag, ShiftDragsAFrequencyFinely)
{
    // The same 60-pixel drag along the high-pass slider, from the same value, with and
    // without Shift: with it the corner moves, but far less.
    testsupport::sandboxSettingsFile();
    AudioEngine engine;
    XoverPanel panel (engine);
    panel.setSize (1230, 700);
    charttest::Mouse mouse (panel);
    auto& slider = panel.hpFreqSlider;
    const auto moved = [&] (int keys)
    {
        slider.setValue (500.0, juce::sendNotificationSync);
        const auto b = slider.getBounds().toFloat();
        // On the thumb, so that the press itself moves nothing.
        const juce::Point<float> from { b.getX() + slider.getPositionOfValue (500.0), b.getCentreY() };
        mouse.heldKeys = keys;
        mouse.drag (from, from + juce::Point<float> (60.0f, 0.0f), 12);
        mouse.heldKeys = 0;
        return slider.getValue() - 500.0;
    };
    const double coarse = moved (0);
    const double fine = moved (juce::ModifierKeys::shiftModifier);
    EXPECT_GT (coarse, 0.0);
    EXPECT_GT (fine, 0.0) << "Shift still drags";
    EXPECT_LT (fine, coarse * 0.5) << "coarse " << coarse << " Hz, fine " << fine << " Hz";
}

TEST_F (XoverPanelTest, EachChannelKeepsItsOwnDesign)
{
    std::vector<std::vector<float>> reported;
    panel->onResponseChanged = [&] (const std::vector<float>& f, const std::vector<float>& db)
    {
        EXPECT_EQ (f.size(), 8193u);
        EXPECT_FLOAT_EQ (f[1], 48000.0f / 16384.0f);
        reported.push_back (db);
    };

    panel->hpFreqSlider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: 80 Hz");
    EXPECT_EQ (panel->settings["fl_tw"].hpHz, 80.0f);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported.back(), panel->responseDb);
    // A 4th-order Linkwitz-Riley is -6.02 dB at its corner (80 Hz is not on a bin:
    // read the response itself there).
    EXPECT_NEAR (channelResponseDb (panel->settings["fl_tw"], 80.0f), -6.02f, 0.01f);
    EXPECT_NEAR (drawnAt (1000.0), 0.0f, 0.01f);

    panel->hpTypeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->settings["fl_tw"].hpType, 1);
    panel->hpSlopeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->settings["fl_tw"].hpSlope, 12);
    EXPECT_EQ (reported.size(), 3u);

    click (button ("fr_wf"));
    EXPECT_EQ (panel->currentChannel, "fr_wf");
    EXPECT_TRUE (button ("fr_wf").getToggleState());
    EXPECT_FALSE (button ("fl_tw").getToggleState());
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: OFF");
    EXPECT_EQ (panel->hpSlopeBox.getText(), "24 dB/oct");
    EXPECT_EQ (panel->hpTypeBox.getText(), "Linkwitz-Riley");
    panel->lpFreqSlider.setValue (3000.0, juce::sendNotificationSync);
    panel->lpTypeBox.setSelectedId (3, juce::sendNotificationSync);
    panel->lpSlopeBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (panel->lpLabel.getText(), "LPF: 3000 Hz");
    // A 24 dB/oct low-pass's tail: about -48 dB per octave for the 48 dB/oct Bessel far
    // above the corner, far below -30 dB two octaves up.
    EXPECT_LT (drawnAt (12000.0), -30.0f);

    click (button ("fl_tw"));
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: 80 Hz");
    EXPECT_EQ (panel->hpFreqSlider.getValue(), 80.0);
    EXPECT_EQ (panel->hpSlopeBox.getText(), "12 dB/oct");
    EXPECT_EQ (panel->hpTypeBox.getText(), "Butterworth");
    EXPECT_EQ (panel->lpLabel.getText(), "LPF: OFF");
    // A 2nd-order Butterworth is -3.01 dB at its corner.
    EXPECT_NEAR (channelResponseDb (panel->settings["fl_tw"], 80.0f), -3.01f, 0.01f);

    EXPECT_EQ (panel->countConfigured(), 2);
    ChannelTarget::Band band;
    ASSERT_TRUE (panel->getChannelXover ("fr_wf", band));
    EXPECT_EQ (band.hpHz, 0.0f);
    EXPECT_EQ (band.lpHz, 3000.0f);
    EXPECT_EQ (band.lpSlope, 48);
    EXPECT_EQ (band.lpType, 2);
    EXPECT_EQ (band.hpSlope, 24);
    EXPECT_EQ (band.hpType, 0);

    // Unknown ids and channels without a corner give nothing, and nothing is inserted.
    ChannelTarget::Band untouched;
    untouched.hpHz = 123.0f;
    EXPECT_FALSE (panel->getChannelXover ("nope", untouched));
    EXPECT_FALSE (panel->getChannelXover ("sub_l", untouched));
    EXPECT_EQ (untouched.hpHz, 123.0f);
    EXPECT_EQ (panel->settings.size(), 19u);

    // A slider back at 0 switches the filter off.
    panel->hpFreqSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: OFF");
    EXPECT_NEAR (drawnAt (20.0), 0.0f, 1e-6f);
    EXPECT_EQ (panel->countConfigured(), 1);
}

TEST_F (XoverPanelTest, TheResponseIsDrawnAgainAtTheRateADeviceStartsAt)
{
    // The chart spans 0 Hz to half the running rate. A 4th-order Linkwitz-Riley low-pass
    // is a squared 2nd-order Butterworth: |H(f)| = 1 / (1 + (f / fc)^4).
    constexpr double cornerHz = 16000.0;
    const auto expectedDb = [] (double hz) { return -20.0 * std::log10 (1.0 + std::pow (hz / cornerHz, 4.0)); };
    // The drawn value at the bin nearest hz, against the closed form at that bin, up to
    // near half the rate.
    const auto checkDrawnAt = [&] (double fs)
    {
        ASSERT_EQ (panel->display->sampleRate, fs);
        const auto& values = panel->display->traces[0].values;
        ASSERT_EQ (values.size(), (size_t) channelResponsePoints);
        EXPECT_FLOAT_EQ (panel->responseFreqs.back(), (float) (fs / 2.0));
        const double step = fs / (2.0 * (double) (values.size() - 1));
        for (const double hz : { 1000.0, 16000.0, 20000.0, 0.45 * fs })
        {
            const double bin = (double) std::lround (hz / step) * step;
            EXPECT_NEAR (drawnAt (hz), expectedDb (bin), 0.05) << hz << " Hz at " << fs << " Hz";
        }
    };

    engine.sampleRate = 48000.0;
    panel->lpFreqSlider.setValue (cornerHz, juce::sendNotificationSync);
    ASSERT_EQ (panel->settings["fl_tw"].lpHz, (float) cornerHz);
    ASSERT_EQ (panel->settings["fl_tw"].lpSlope, 24);
    checkDrawnAt (48000.0);

    // The device starts at 96 kHz: the engine designs its filters again, and the device
    // manager's change message reaches the screen.
    std::vector<float> reported;
    panel->onResponseChanged = [&] (const std::vector<float>&, const std::vector<float>& db) { reported = db; };
    testsupport::FakeAudioDevice at96 { 96000.0, 256 };
    engine.audioDeviceAboutToStart (&at96);
    engine.deviceManager.sendChangeMessage();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel->display->sampleRate == 96000.0; }, 10000));
    checkDrawnAt (96000.0);
    EXPECT_EQ (reported, panel->responseDb);

    // A device that starts while the screen is hidden: the screen draws again when shown.
    panel->setVisible (false);
    testsupport::FakeAudioDevice at44 { 44100.0, 256 };
    engine.audioDeviceAboutToStart (&at44);
    EXPECT_EQ (panel->display->sampleRate, 96000.0);
    panel->setVisible (true);
    checkDrawnAt (44100.0);
}

TEST_F (XoverPanelTest, BandsAloneDoNotConfigureAChannelAndResetClearsIt)
{
    ASSERT_TRUE (panel->addBand());
    ASSERT_EQ (panel->peqRows.size(), 1u);
    auto& row = *panel->peqRows[0];
    EXPECT_EQ (row.label.getText(), "PEQ1");
    EXPECT_EQ (row.freqSlider.getValue(), 1000.0);
    EXPECT_EQ (row.qSlider.getValue(), 1.0);
    row.gainSlider.setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->settings["fl_tw"].peq[0].gainDb, 6.0f);
    EXPECT_NEAR (channelResponseDb (panel->settings["fl_tw"], 1000.0f), 6.0f, 1e-4f);
    EXPECT_NEAR (channelResponseDb (panel->settings["fl_tw"], 2000.0f), 1.88f, 0.01f); // an octave up, Q 1
    EXPECT_NEAR (drawnAt (1000.0), 6.0f, 0.01f);

    ChannelTarget::Band band;
    EXPECT_FALSE (panel->getChannelXover ("fl_tw", band));
    EXPECT_EQ (panel->countConfigured(), 0);

    panel->hpFreqSlider.setValue (500.0, juce::sendNotificationSync);
    panel->lpSlopeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel->countConfigured(), 1);

    click (panel->resetButton);
    EXPECT_EQ (panel->countConfigured(), 0);
    EXPECT_TRUE (panel->settings["fl_tw"].peq.empty());
    EXPECT_EQ (panel->settings["fl_tw"].lpSlope, 24);
    EXPECT_TRUE (panel->peqRows.empty());
    EXPECT_EQ (panel->hpLabel.getText(), "HPF: OFF");
    EXPECT_EQ (panel->lpLabel.getText(), "LPF: OFF");
    EXPECT_EQ (panel->lpSlopeBox.getText(), "24 dB/oct");
    for (auto v : panel->responseDb)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (XoverPanelTest, TheRemoveButtonOfARowErasesItsBandAndTheRowsFollowLater)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (panel->addBand());
    for (int i = 0; i < 3; ++i)
        panel->peqRows[(size_t) i]->freqSlider.setValue (100.0 * (i + 1), juce::sendNotificationSync);

    // The handler of the middle row's "x", as the button runs it: the band goes at once,
    // the row (and its button) stays until the posted rebuild.
    auto* middle = panel->peqRows[1].get();
    middle->removeButton.onClick();
    ASSERT_EQ (panel->settings["fl_tw"].peq.size(), 2u);
    EXPECT_EQ (panel->settings["fl_tw"].peq[1].freqHz, 300.0f);
    EXPECT_EQ (panel->peqRows.size(), 3u);
    EXPECT_EQ (panel->peqRows[1].get(), middle);

    // Until then the old rows act on nothing: their indices no longer match the bands.
    panel->peqRows[2]->gainSlider.setValue (5.0, juce::sendNotificationSync);
    panel->peqRows[2]->removeButton.onClick();
    EXPECT_EQ (panel->settings["fl_tw"].peq.size(), 2u);
    EXPECT_EQ (panel->settings["fl_tw"].peq[1].gainDb, 0.0f);

    testsupport::runPostedMessages();
    ASSERT_EQ (panel->peqRows.size(), 2u);
    EXPECT_EQ (panel->peqRows[0]->freqSlider.getValue(), 100.0);
    EXPECT_EQ (panel->peqRows[1]->freqSlider.getValue(), 300.0);
    EXPECT_EQ (panel->peqRows[1]->label.getText(), "PEQ2");

    // A real click on the last row's "x", through the button's own click path.
    click (panel->peqRows[1]->removeButton);
    testsupport::runPostedMessages();
    ASSERT_EQ (panel->settings["fl_tw"].peq.size(), 1u);
    ASSERT_EQ (panel->peqRows.size(), 1u);
    EXPECT_EQ (panel->peqRows[0]->freqSlider.getValue(), 100.0);
    EXPECT_EQ (panel->peqContainer.getHeight(), 2 + 26);

    // A removal whose screen is gone before the rebuild runs.
    panel->peqRows[0]->removeButton.onClick();
    panel.reset();
    testsupport::runPostedMessages();
}

TEST_F (XoverPanelTest, BandsStopAtTheLimitWithAMessage)
{
    for (int i = 0; i < XoverPanel::ChannelSetting::maxPeakingBands; ++i)
        ASSERT_TRUE (panel->addBand()) << i;
    EXPECT_EQ (panel->statusLabel.getText(), "");

    click (panel->addBandButton);
    EXPECT_EQ (panel->settings["fl_tw"].peq.size(), 20u);
    EXPECT_EQ (panel->peqRows.size(), 20u);
    EXPECT_EQ (panel->statusLabel.getText(), "Band limit: at most 20 EQ bands per channel");

    // The limit is per channel.
    click (button ("fr_tw"));
    EXPECT_EQ (panel->statusLabel.getText(), "");
    EXPECT_TRUE (panel->addBand());
}

TEST_F (XoverPanelTest, PreviewStartsPinkNoiseOnlyWhenTheEngineWasIdle)
{
    panel->hpFreqSlider.setValue (100.0, juce::sendNotificationSync);
    panel->addBand();
    engine.setChannelFilters (0.0f, 24, 0, 0.0f, 24, 0, {});

    // Idle engine: Preview starts the pink noise and runs this channel's filters.
    click (panel->previewButton);
    EXPECT_TRUE (panel->previewOn);
    EXPECT_TRUE (panel->previewButton.getToggleState());
    EXPECT_EQ (panel->previewButton.getButtonText(), "Preview: ON");
    EXPECT_TRUE (engine.crossoverEnabled.load());
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 1);
    auto sections = engine.getChannelFilters();
    EXPECT_EQ (sections.highPassCount, 2);
    EXPECT_EQ (sections.lowPassCount, 0);
    EXPECT_EQ (sections.peaking.size(), 1u);

    // Every change while previewing goes to the engine at once, also another channel.
    panel->lpFreqSlider.setValue (2000.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getChannelFilters().lowPassCount, 2);
    click (button ("sub_l"));
    sections = engine.getChannelFilters();
    EXPECT_EQ (sections.highPassCount, 0);
    EXPECT_EQ (sections.lowPassCount, 0);
    EXPECT_TRUE (sections.peaking.empty());

    click (panel->previewButton);
    EXPECT_FALSE (panel->previewOn);
    EXPECT_EQ (panel->previewButton.getButtonText(), "Preview");
    EXPECT_FALSE (panel->previewButton.getToggleState());
    EXPECT_FALSE (engine.crossoverEnabled.load());
    EXPECT_FALSE (engine.running.load());

    // Without preview nothing reaches the engine.
    panel->lpFreqSlider.setValue (500.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.getChannelFilters().lowPassCount, 0);

    // A running engine (another screen's signal) is left running, with its own source.
    engine.setSource (0);
    click (panel->previewButton);
    EXPECT_TRUE (engine.crossoverEnabled.load());
    EXPECT_EQ (engine.source.load(), 0);
    panel->stopActivity();
    EXPECT_FALSE (engine.crossoverEnabled.load());
    EXPECT_TRUE (engine.running.load());
    EXPECT_FALSE (panel->previewOn);

    panel->stopActivity(); // nothing to stop
    EXPECT_TRUE (engine.running.load());
    engine.stop();
}

TEST_F (XoverPanelTest, ActiveChannelsChooseTheButtonsAndTheScreenRefusesWithoutThem)
{
    auto refusal = panel->refuseToOpen();
    ASSERT_TRUE (refusal.has_value());
    EXPECT_EQ (refusal->title, juce::String::fromUTF8 ("채널 선택 필요"));
    EXPECT_EQ (refusal->message, juce::String::fromUTF8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"));
    EXPECT_EQ (refusal->otherScreenId, "channels");

    panel->setEnabledChannels ({ "sub_l", "fr_mr", "ce_wf" });
    EXPECT_FALSE (panel->refuseToOpen().has_value());
    EXPECT_EQ (panel->currentChannel, "fr_mr") << "the first shown one in table order";
    int shown = 0;
    for (size_t i = 0; i < 19; ++i)
        shown += panel->channelButtons[i]->isVisible() ? 1 : 0;
    EXPECT_EQ (shown, 3);
    EXPECT_TRUE (button ("fr_mr").getToggleState());
    // Stacked from the top in table order.
    EXPECT_LT (button ("fr_mr").getY(), button ("sub_l").getY());
    EXPECT_LT (button ("sub_l").getY(), button ("ce_wf").getY());

    panel->setEnabledChannels ({ "sub_l", "fr_mr" });
    EXPECT_EQ (panel->currentChannel, "fr_mr") << "a shown current channel stays";
    // Two buttons in a 688 px column stay buttons, not tall ovals.
    EXPECT_LE (button ("fr_mr").getHeight(), 40);
    EXPECT_GE (button ("fr_mr").getHeight(), 22);
    EXPECT_LE (button ("fr_mr").getHeight(), 2 * button ("fr_mr").getWidth() / 3);

    panel->setEnabledChannels ({});
    EXPECT_EQ (panel->currentChannel, "fr_mr");
    for (auto& b : panel->channelButtons)
        EXPECT_TRUE (b->isVisible());
    EXPECT_TRUE (panel->refuseToOpen().has_value());
}

TEST_F (XoverPanelTest, FitsTheSmallestWindowAndDrawsTheResponse)
{
    pixeltest::useProgramFonts();
    panel->setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    for (int i = 0; i < 6; ++i)
        panel->addBand();
    tuningtest::expectControlsInside (*panel);
    for (auto& b : panel->channelButtons)
        EXPECT_GE (b->getHeight(), 22);
    // The band rows scroll: their container is as wide as a row needs.
    EXPECT_GE (panel->peqContainer.getWidth(), 544);
    EXPECT_GE (panel->peqViewport.getHeight(), 60);
    EXPECT_TRUE (panel->peqViewport.isVerticalScrollBarShown());

    panel->hpFreqSlider.setValue (80.0, juce::sendNotificationSync);
    panel->lpFreqSlider.setValue (3000.0, juce::sendNotificationSync);
    panel->peqRows[0]->gainSlider.setValue (-6.0, juce::sendNotificationSync);
    panel->setSize (1230, 700);
    auto image = tuningtest::snapshot (*panel);
    pixeltest::savePng (image, "xover-panel");
    const auto plot = panel->display->getPlotArea() + panel->display->getPosition();
    EXPECT_GT (pixeltest::countPixels (image, plot, [] (juce::Colour c) { return pixeltest::closeTo (c, juce::Colour (0xff0a84ff), 30); }), 300);
}
