#include "engine/filters/GraphicEqualiser.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"
#include "panels/common/AudioFileChooser.h"
#include "panels/realtime/LiveEQPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/FakeAudioDevice.h"
#include "engine/tuning/ChannelTarget.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/engine/SentCorrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// The live equaliser screen: its controls, the per-channel EQ, the file chooser and the
// use counting of the engine's transfer-function worker. No audio device: the engine's
// callback is driven by the test where a signal is needed.

namespace
{
    using liveeqtest::click;

    struct LiveEQPanelTest : public ::testing::Test
    {
        LiveEQPanelTest()
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<LiveEQPanel> (engine);
            panel->setSize (1230, 700);
        }

        ~LiveEQPanelTest() override
        {
            setAudioFileChooserOverride ({});
            panel.reset();
        }

        std::vector<float> gains() const { return std::vector<float> (panel->bandGains.begin(), panel->bandGains.end()); }

        AudioEngine engine;
        std::unique_ptr<LiveEQPanel> panel;
    };

    // The loop's transfer-function worker at 4096 points, a result from every frame.
    void resultFromEveryFrame (AudioEngine& engine)
    {
        auto& worker = *engine.transferFunction;
        auto settings = worker.getSettings();
        settings.fftOrder = 12;
        settings.minFrames = 1;
        worker.setSettings (settings);
    }

    // The panel shown, its ticks left to the test.
    void showWithTicksByHand (LiveEQPanel& panel)
    {
        panel.setSize (1230, 700);
        panel.setVisible (true);
        testsupport::runMessageLoopFor (20);
        panel.stopTimer();
    }

    juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
        return texts;
    }
}

TEST_F (LiveEQPanelTest, StartsAtTwentyFivePercentAndTheQueuedLevelSetsTheGain)
{
    EXPECT_EQ (panel->levelSlider.getValue(), 25.0);
    EXPECT_EQ (panel->levelLabel.getText(), formatLevelPercent (25.0));
    EXPECT_TRUE (panel->levelLabel.getText().contains ("-24.1"));
    EXPECT_NEAR (levelPercentForGain (0.064), 25.3f, 0.01f);

    engine.outputGain = 1.0f;
    testsupport::runMessageLoopFor (30);
    EXPECT_NEAR (engine.outputGain.load(), 0.0625f, 1e-6f);

    panel->levelSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.outputGain.load(), 0.0f);

    // Texts of the controls.
    EXPECT_EQ (panel->playButton.getButtonText(), "Play");
    EXPECT_EQ (panel->fileLabel.getText(), "No file loaded");
    EXPECT_EQ (panel->eqButton.getButtonText(), "EQ: OFF");
    EXPECT_EQ (panel->sourceBox.getText(), "Pink Noise");
    EXPECT_EQ (panel->smoothingBox.getText(), "1/6 Oct");
    EXPECT_EQ (panel->delayBox.getText(), juce::String::fromUTF8 ("지연 없음"));
    EXPECT_EQ (panel->delayBox.getItemText (8), "300 ms");
    EXPECT_EQ (panel->positionCaption.getText(), juce::String::fromUTF8 ("재생 위치"));
    EXPECT_EQ (panel->channelBox.getText(), "(No Channel)");
    EXPECT_EQ (panel->smoothingBox.getItemText (4), "Full FFT");
    EXPECT_TRUE (panel->delayBox.getTooltip().startsWith (juce::String::fromUTF8 ("마이크 신호는 변환 지연과")));
    EXPECT_EQ (juce::StringArray::fromLines (panel->delayBox.getTooltip()).size(), 3);

    // The smoothing choices and the graph delays.
    struct Case { int id; float octaves; int delayMs; };
    for (const auto c : { Case { 1, 1.0f / 3.0f, 0 }, Case { 4, 1.0f / 24.0f, 60 }, Case { 5, 0.0f, 80 }, Case { 9, 0.0f, 300 } })
    {
        if (c.id <= 5)
        {
            panel->smoothingBox.setSelectedId (c.id, juce::sendNotificationSync);
            EXPECT_EQ (panel->smoothingOctaves, c.octaves) << c.id;
        }
        panel->delayBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (panel->graphDelayMs, c.delayMs) << c.id;
    }
}

TEST_F (LiveEQPanelTest, FormatTime)
{
    struct Case { double seconds; const char* text; };
    for (const auto c : { Case { 75.9, "1:15" }, Case { -5.0, "0:00" }, Case { 3600.0, "60:00" }, Case { 9.0, "0:09" },
                          Case { std::nan (""), "0:00" }, Case { INFINITY, "0:00" } })
        EXPECT_EQ (LiveEQPanel::formatTime (c.seconds), c.text) << c.seconds;
}

TEST_F (LiveEQPanelTest, ChannelListFollowsTheEnabledChannels)
{
    EXPECT_EQ (panel->channelBox.getNumItems(), 20);
    EXPECT_EQ (panel->channelBox.getItemText (19), "Ctr Woof");

    panel->setEnabledChannels ({ "fr_tw", "sub_l" });
    EXPECT_EQ (itemTexts (panel->channelBox).joinIntoString (","), "(No Channel)=1,FR Tweet=2,Sub L=3");

    panel->channelBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel->eqChannel, "sub_l");

    // A set without the edited channel drops back to "(No Channel)"; the gains stay.
    panel->eqDisplay->onChange (4, 5.0f);
    panel->setEnabledChannels ({ "fr_tw" });
    EXPECT_EQ (panel->channelBox.getSelectedId(), 1);
    EXPECT_TRUE (panel->eqChannel.isEmpty());
    EXPECT_EQ (panel->bandGains[4], 5.0f);

    panel->setEnabledChannels (panel->enabledChannels);   // itself: no copy, same list
    EXPECT_EQ (panel->channelBox.getNumItems(), 2);
}

TEST_F (LiveEQPanelTest, EachChannelKeepsItsOwnGains)
{
    panel->channelBox.setSelectedId (2, juce::sendNotificationSync);   // FL Tweet
    panel->eqDisplay->onChange (10, 4.0f);
    EXPECT_NEAR (engine.getEQBand (10).magnitudeDb (thirdOctaveCentres()[10], 48000.0), 4.0, 0.01);

    panel->channelBox.setSelectedId (3, juce::sendNotificationSync);   // FL Mid, never edited
    EXPECT_EQ (gains(), std::vector<float> (31, 0.0f));
    EXPECT_EQ (panel->eqDisplay->getGains(), std::vector<float> (31, 0.0f));
    panel->eqDisplay->onChange (20, -3.0f);

    panel->channelBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->bandGains[10], 4.0f);
    EXPECT_EQ (panel->bandGains[20], 0.0f);
    EXPECT_EQ (panel->eqDisplay->getGains()[10], 4.0f);

    // "(No Channel)" loads zeros and stores nothing.
    panel->channelBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (gains(), std::vector<float> (31, 0.0f));
    panel->eqDisplay->onChange (5, 2.0f);
    EXPECT_EQ (panel->channelGains.count (""), 0u);

    // "Reset" forgets the edited channel's gains only.
    panel->channelBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel->bandGains[20], -3.0f);
    click (panel->resetButton);
    EXPECT_EQ (gains(), std::vector<float> (31, 0.0f));
    EXPECT_EQ (panel->channelGains.count ("fl_mr"), 0u);
    EXPECT_EQ (panel->channelGains.count ("fl_tw"), 1u);
}

// Apply: the recommendation's bands become the 31 gains whose summed response follows
// their correction (solved on the panel's own thread). Two +8 dB bands at 1 and 1.1 kHz
// used to land on one centre and sum to +12; a -2.5 dB band at 95 Hz went to 100 Hz
// whole. Now the equaliser's summed response follows the bands' correction within the
// boost limit, and the display draws that sum.
TEST_F (LiveEQPanelTest, ApplyEqBandsReplacesTheEqAndSwitchesItOn)
{
    panel->eqDisplay->onChange (3, 6.0f);
    const std::vector<LiveEQFit::Bell> bells { { 1000.0f, 8.0f, 1.0f }, { 1100.0f, 8.0f, 1.0f }, { 95.0f, -2.5f, 1.0f } };
    panel->applyEqBands (bells);
    EXPECT_TRUE (panel->fitPending());
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->fitPending(); }, 10000));

    const auto applied = gains();
    std::array<float, 31> g {};
    std::copy (applied.begin(), applied.end(), g.begin());
    EXPECT_EQ (panel->eqDisplay->getGains(), applied);
    EXPECT_NEAR (applied[3], 0.0f, 0.1f) << "the whole EQ is replaced (the +6 dB set by hand is gone)";
    // The boosts summed within 6 dB; the cut at 100 Hz as the band's third-octave average.
    EXPECT_LE (LiveEQFit::boostPeakDb (g, 48000.0), 6.0f + 1.0e-3f);
    EXPECT_NEAR (GraphicEqualiser::responseDb (g, 1000.0, 48000.0), 6.0, 1.0);
    EXPECT_NEAR (GraphicEqualiser::responseDb (g, 95.0, 48000.0), LiveEQFit::bellsThirdOctaveDb (bells, 95.0), 1.0);
    // The display draws the sum: at the 1 kHz band's handle, the summed response.
    const auto& summed = panel->eqDisplay->getSummedCurve();
    ASSERT_EQ (summed.size(), 121u);
    EXPECT_NEAR (summed[17 * 4], GraphicEqualiser::responseDb (g, 1000.0, 48000.0), 0.05);

    EXPECT_TRUE (panel->eqOn);
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_EQ (panel->eqButton.getButtonText(), "EQ: ON");
    EXPECT_TRUE (panel->eqButton.getToggleState());
}

// Send from the channel target selects the channel it corrects: with "(No Channel)"
// selected the gains were stored under no channel and dropped without a word when a
// channel was picked; with another channel selected they became that channel's.
TEST_F (LiveEQPanelTest, SentCorrectionsGoToTheChannelTheyCorrect)
{
    panel->setEnabledChannels ({ "fl_tw", "fl_mw" });
    ASSERT_EQ (panel->channelBox.getSelectedId(), 1);   // "(No Channel)"
    panel->applyChannelCorrections ({ "fl_mw" }, { { 1000.0f, -3.0f }, { 1250.0f, -1.5f } }, 48000.0);
    EXPECT_EQ (panel->eqChannel, "fl_mw");
    EXPECT_EQ (panel->channelBox.getText(), "FL MidW");
    EXPECT_EQ (panel->bandGains[17], -3.0f);
    EXPECT_EQ (panel->bandGains[18], -1.5f);
    EXPECT_TRUE (panel->eqOn);

    // Picking another channel and coming back keeps them.
    panel->channelBox.setSelectedId (2, juce::sendNotificationSync);   // FL Tweet
    EXPECT_EQ (panel->bandGains[17], 0.0f);
    panel->channelBox.setSelectedId (3, juce::sendNotificationSync);   // FL MidW
    EXPECT_EQ (panel->bandGains[17], -3.0f);

    // With another channel selected, they still go to the channel they correct, and the
    // edited channel keeps its own; a channel the list left out is listed and selected.
    panel->channelBox.setSelectedId (2, juce::sendNotificationSync);
    panel->eqDisplay->onChange (5, 2.0f);
    panel->applyChannelCorrections ({ "sub_l" }, { { 63.0f, -4.0f } }, 48000.0);
    EXPECT_EQ (panel->eqChannel, "sub_l");
    EXPECT_EQ (panel->channelBox.getText(), "Sub L");
    EXPECT_EQ (panel->bandGains[5], -4.0f);
    EXPECT_EQ (panel->channelGains["fl_tw"][5], 2.0f);
}

// The hand-offs at the rate the equaliser runs at (44.1, 48 or 96 kHz): a Send's gains
// solved by the channel target at the rate its curve was measured at, an Apply's fit made
// at the rate the engine ran at when it was pressed, then a device at another rate. Gains
// run at a rate they were not solved at miss near the top (a -4 dB correction at 16 kHz
// solved at 96 kHz came to -2.4 dB at 44.1 kHz); solved again at the running rate, the
// equaliser's summed response meets each correction within 1 dB there, the boosts summed
// within 6 dB, and the engine's own sections are designed at that rate.
TEST_F (LiveEQPanelTest, HandOffsAreSolvedAtTheRateTheEqualiserRuns)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    // (centre, deviation) of the channel target's corrections.
    const std::vector<std::pair<float, float>> deviations { { 8000.0f, -4.0f }, { 12500.0f, 6.0f }, { 16000.0f, 4.0f } };
    panel->setEnabledChannels ({ "fl_tw" });
    for (const double measuredAt : rates)
    {
        const auto sent = channeltargettest::sentGains (deviations, measuredAt);
        ASSERT_EQ (sent.size(), deviations.size());

        for (const double runningAt : rates)
        {
            SCOPED_TRACE ("measured at " + std::to_string ((int) measuredAt) + " Hz, running at " + std::to_string ((int) runningAt) + " Hz");
            engine.sampleRate = runningAt;
            panel->applyChannelCorrections ({ "fl_tw" }, sent, measuredAt);
            for (const auto& [hz, deviation] : deviations)
                EXPECT_NEAR (GraphicEqualiser::responseDb (panel->bandGains, hz, runningAt), -deviation, 1.0) << hz << " Hz";
            EXPECT_LE (LiveEQFit::boostPeakDb (panel->bandGains, runningAt), 6.0f + 1.0e-3f);
        }
    }

    // Apply at 48 kHz, then the device starts at 96 kHz: the engine designs its sections
    // at the new rate, and the screen solves the fit again for it.
    engine.sampleRate = 48000.0;
    const std::vector<LiveEQFit::Bell> bells { { 10000.0f, -6.0f, 1.5f }, { 2500.0f, 3.0f, 1.0f } };
    panel->applyEqBands (bells);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->fitPending(); }, 10000));
    const auto at48 = panel->bandGains;
    testsupport::FakeAudioDevice device { 96000.0, 256 };
    engine.audioDeviceAboutToStart (&device);
    panel->timerCallback();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->fitPending() && panel->bandGains != at48; }, 10000));
    const auto& g = panel->bandGains;
    for (const double hz : { 2500.0, 8000.0, 10000.0, 12500.0 })
        EXPECT_NEAR (GraphicEqualiser::responseDb (g, hz, 96000.0), LiveEQFit::bellsThirdOctaveDb (bells, hz), 1.0) << hz << " Hz";
    double engineDb = 0.0;
    for (int band = 0; band < 31; ++band)
        engineDb += engine.getEQBand (band).magnitudeDb (10000.0, 96000.0);
    EXPECT_NEAR (engineDb, GraphicEqualiser::responseDb (g, 10000.0, 96000.0), 0.01) << "the engine runs the gains solved for its rate";
}

TEST_F (LiveEQPanelTest, EqAndAutoEqButtons)
{
    click (panel->eqButton);
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_EQ (panel->eqButton.getButtonText(), "EQ: ON");
    click (panel->eqButton);
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_EQ (panel->eqButton.getButtonText(), "EQ: OFF");

    click (panel->autoEqButton);
    EXPECT_TRUE (panel->autoEqOn);
    EXPECT_EQ (panel->autoEqButton.getButtonText(), "Auto: ON");
    EXPECT_TRUE (engine.eqEnabled.load());
    click (panel->autoEqButton);
    EXPECT_EQ (panel->autoEqButton.getButtonText(), "Auto EQ");
    EXPECT_TRUE (engine.eqEnabled.load());   // switching it off leaves the EQ on
}

TEST_F (LiveEQPanelTest, CrossoverOverlayWaitsForACurve)
{
    click (panel->xoverButton);
    EXPECT_TRUE (panel->xoverShown);
    EXPECT_TRUE (panel->display->traces[2].values.empty());

    panel->setCrossoverCurve (std::vector<float> (8193, 0.0f), std::vector<float> (8193, -3.0f));
    EXPECT_EQ (panel->display->traces[2].values.size(), 8193u);
    EXPECT_EQ (panel->display->traces[2].name, "Xover");

    click (panel->xoverButton);
    EXPECT_TRUE (panel->display->traces[2].values.empty());
}

TEST_F (LiveEQPanelTest, TransferUseIsHeldOnlyWhilePlayingInTransferMode)
{
    click (panel->transferButton);   // while stopped: no use
    EXPECT_TRUE (panel->transferMode);
    EXPECT_EQ (engine.transferFunctionUsers, 0);

    click (panel->playButton);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Stop");
    EXPECT_EQ (engine.transferFunctionUsers, 1);

    click (panel->transferButton);   // off while running: released
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    click (panel->transferButton);   // on while running: taken
    EXPECT_EQ (engine.transferFunctionUsers, 1);

    panel->stopActivity();           // leaving the screen
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Play");
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    EXPECT_FALSE (engine.transferFunction->isEnabled());

    // Another screen stopped the engine while this one held a use: leaving still gives it back.
    click (panel->playButton);
    EXPECT_EQ (engine.transferFunctionUsers, 1);
    engine.stop();
    panel->stopActivity();
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    panel->stopActivity();
    EXPECT_EQ (engine.transferFunctionUsers, 0);
}

TEST_F (LiveEQPanelTest, FileChooserPaths)
{
    auto dir = testsupport::scratchDir ("liveeq-chooser");
    const auto wav = liveeqtest::writeTestWav (dir);
    const auto bad = dir.getChildFile ("broken.wav");
    bad.replaceWithText ("not audio");

    // Cancelled with no file ever loaded: back to "Pink Noise".
    setAudioFileChooserOverride ([] { return juce::File(); });
    panel->sourceBox.setSelectedId (2, juce::sendNotificationSync);
    testsupport::runMessageLoopFor (10);
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 1);
    EXPECT_FALSE (engine.running.load());

    // "Play" in file mode without a file opens the chooser; a broken file is reported.
    setAudioFileChooserOverride ([bad] { return bad; });
    panel->sourceBox.setSelectedId (2, juce::dontSendNotification);
    click (panel->playButton);
    testsupport::runMessageLoopFor (10);
    // The name, then the decoder's reason.
    EXPECT_TRUE (panel->fileLabel.getText().startsWith ("Load failed: broken.wav" + juce::String::fromUTF8 (" — ")))
        << panel->fileLabel.getText();
    EXPECT_GT (panel->fileLabel.getText().length(), juce::String ("Load failed: broken.wav - ").length() + 5);
    EXPECT_EQ (panel->fileLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff453a));
    EXPECT_FALSE (engine.running.load());

    // A readable file starts playback at once, and in transfer mode holds a use.
    click (panel->transferButton);
    setAudioFileChooserOverride ([wav] { return wav; });
    click (panel->browseButton);
    testsupport::runMessageLoopFor (10);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 2);
    EXPECT_EQ (panel->playButton.getButtonText(), "Stop");
    EXPECT_EQ (panel->fileLabel.getText(), "tone.wav");
    EXPECT_EQ (panel->sourceBox.getSelectedId(), 2);
    EXPECT_EQ (engine.transferFunctionUsers, 1);

    // Choosing again while playing takes no second use.
    click (panel->browseButton);
    testsupport::runMessageLoopFor (10);
    EXPECT_EQ (engine.transferFunctionUsers, 1);

    panel->updateFileControls();
    EXPECT_TRUE (panel->positionSlider.isVisible());
    EXPECT_TRUE (panel->positionSlider.isEnabled());
    EXPECT_TRUE (panel->timeLabel.getText().endsWith (" / 0:01"));

    // Dragging: the text follows the thumb, the release requests the seek once.
    panel->positionSlider.onDragStart();
    panel->positionSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (panel->timeLabel.getText(), "0:00 / 0:01");
    panel->updateFileControls();   // the timer leaves the thumb alone while dragging
    EXPECT_EQ (panel->positionSlider.getValue(), 0.5);
    panel->positionSlider.onDragEnd();
    EXPECT_NEAR (engine.pendingSeekSec.load(), 0.5, 1e-6);

    panel->stopActivity();
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    dir.deleteRecursively();
}

TEST (LiveEQPanelHidden, TakesNoResultsAndLeavesTheEqualiserAloneUnlessItHoldsAUse)
{
    liveeqtest::LoopedEngine looped;
    auto& engine = looped.engine;
    auto& worker = *engine.transferFunction;
    auto settings = worker.getSettings();
    settings.fftOrder = 12;   // the delay search reaches the loop's one block (512 samples)
    // The first step below is taken from the first result after the worker's averages
    // start afresh. Of a single frame that result scatters: the 1 kHz band's step ranged
    // 0.1-0.5 dB over 40 runs, depending on how far the worker was when the test took it;
    // over four frames 0.32-0.36 dB.
    settings.minFrames = 4;
    worker.setSettings (settings);

    LiveEQPanel panel (engine);
    panel.setSize (1230, 700);
    testsupport::runMessageLoopFor (20);
    panel.stopTimer();               // the test runs the ticks itself
    engine.outputGain = 0.5f;
    panel.transferMode = true;
    panel.autoEqOn = true;
    panel.setVisible (false);

    const auto noGains = std::vector<float> (31, 0.0f);
    const auto gains = [&panel] { return std::vector<float> (panel.bandGains.begin(), panel.bandGains.end()); };
    const auto resultAfter = [&] (std::uint64_t sequence)
    {
        return testsupport::waitFor ([&]
        {
            looped.run (2);
            return worker.getResultSequence() > sequence;
        }, 5000);
    };

    // Another screen plays and measures.
    ASSERT_TRUE (engine.setSource (1));
    engine.acquireTransferFunction();
    looped.run (40);                 // a full microphone spectrum (16384 samples)
    ASSERT_TRUE (resultAfter (0));

    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_EQ (panel.transferUse.lastSequence(), 0u);
    EXPECT_TRUE (worker.hasNewResults.load());   // nothing taken from the other reader
    EXPECT_EQ (gains(), noGains);

    // On screen it reads the results without hiding them from the other reader.
    panel.autoEqOn = false;
    panel.setVisible (true);
    const auto published = worker.getResultSequence();   // the worker may publish more meanwhile
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_GE (panel.transferUse.lastSequence(), published);
    EXPECT_TRUE (worker.hasNewResults.load());
    EXPECT_EQ (gains(), noGains);

    // The automatic EQ acts on a new result: a pure delay is flat, so the bands above
    // 2 kHz lie above the default target (8 kHz: +6 dB, more than a full step of -1.5 dB)
    // (below 2 kHz it lies under the mean of the bands against the target: boosted).
    // Neighbouring bands that move the same way share their steps.
    // On resume it first starts the averages afresh, twice (the second time once a result
    // begun after the resume is in, clear of what the path still carried); it steps on a
    // result measured after that.
    panel.autoEqOn = true;
    engine.eqEnabled = true;
    looped.run (40);                 // a microphone spectrum: the signal gate is open
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_EQ (gains(), noGains);
    ASSERT_TRUE (resultAfter (panel.settledAfterSequence));
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_EQ (gains(), noGains) << "a step from the first result after the resume";
    ASSERT_TRUE (resultAfter (panel.settledAfterSequence));
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_LT (panel.bandGains[26], -0.3f);
    EXPECT_GE (panel.bandGains[26], -1.5f);
    EXPECT_GT (panel.bandGains[17], 0.2f);

    // The change restarts the worker's averages; results older than the change are not
    // corrected again, the first one measured after it is.
    const auto afterFirstStep = gains();
    const auto changedAt = worker.getResultSequence();
    EXPECT_EQ (panel.settledAfterSequence, changedAt);
    EXPECT_FALSE (worker.hasNewResults.load());
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_EQ (gains(), afterFirstStep);
    ASSERT_TRUE (resultAfter (changedAt));
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_NE (gains(), afterFirstStep);

    // Hidden again without a use of its own: the equaliser stays as it is.
    panel.setVisible (false);
    const auto beforeHidden = gains();
    ASSERT_TRUE (resultAfter (worker.getResultSequence()));
    ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    EXPECT_EQ (gains(), beforeHidden);

    engine.releaseTransferFunction();
    engine.stop();
}

TEST (LiveEQPanelStop, TheOriginTraceGoesWithThePlayback)
{
    liveeqtest::LoopedEngine looped;
    auto& engine = looped.engine;
    LiveEQPanel panel (engine);
    panel.setSize (1230, 700);
    panel.setVisible (true);
    testsupport::runMessageLoopFor (20);
    panel.stopTimer();               // the test runs the ticks itself

    liveeqtest::click (panel.playButton);
    ASSERT_TRUE (engine.running.load());
    looped.run (40);
    panel.timerCallback();
    ASSERT_TRUE (panel.display->traces[0].active);
    EXPECT_EQ (panel.display->traces[0].name, "Origin");

    liveeqtest::click (panel.playButton);   // Stop
    ASSERT_FALSE (engine.running.load());
    panel.timerCallback();
    EXPECT_FALSE (panel.display->traces[0].active) << "a stale reference after Stop";
}

TEST (LiveEQPanelPause, AutomaticEqPausesWhileTheEqualiserIsBypassedOrTheScreenIsHidden)
{
    liveeqtest::LoopedEngine looped;
    auto& engine = looped.engine;
    auto& worker = *engine.transferFunction;
    resultFromEveryFrame (engine);
    LiveEQPanel panel (engine);
    showWithTicksByHand (panel);
    engine.outputGain = 0.5f;
    liveeqtest::click (panel.transferButton);
    liveeqtest::click (panel.playButton);    // it plays and measures for itself
    liveeqtest::click (panel.autoEqButton);
    ASSERT_TRUE (panel.autoEqOn);
    ASSERT_TRUE (engine.eqEnabled.load());
    ASSERT_TRUE (panel.transferUse.isHeld());
    EXPECT_EQ (panel.autoEqButton.getButtonText(), "Auto: ON");

    const auto gains = [&panel] { return std::vector<float> (panel.bandGains.begin(), panel.bandGains.end()); };
    const auto newResult = [&]
    {
        const auto sequence = worker.getResultSequence();
        return testsupport::waitFor ([&]
        {
            looped.run (2);
            return worker.getResultSequence() > sequence;
        }, 5000);
    };
    looped.run (40);                 // a full microphone spectrum (16384 samples)

    // Another screen measures with the equaliser bypassed (as the SPL screen does): the
    // microphone shows none of the gains, and the automatic EQ waits and says so.
    engine.eqEnabled = false;
    const auto before = gains();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (newResult());
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    }
    EXPECT_EQ (gains(), before);
    EXPECT_EQ (panel.autoEqButton.getButtonText(), "Auto: paused");
    EXPECT_TRUE (panel.autoEqButton.getTooltip().contains ("bypassed"));

    // The equaliser back in effect: no step from results measured (partly) while it was
    // bypassed; it corrects again from a result begun after the resume settled (the flat
    // loop against the default target: the bands above 2 kHz are cut).
    engine.eqEnabled = true;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (newResult());
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
        EXPECT_EQ (gains(), before) << "a step on resume " << i;
    }
    EXPECT_EQ (panel.autoEqButton.getButtonText(), "Auto: ON");
    for (int i = 0; i < 3 && ! (panel.bandGains[26] < 0.0f); ++i)
    {
        ASSERT_TRUE (newResult());
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    }
    EXPECT_LT (panel.bandGains[26], 0.0f);

    // Hidden, although it still plays and measures for itself: nothing changes.
    panel.setVisible (false);
    const auto hidden = gains();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (newResult());
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    }
    EXPECT_EQ (gains(), hidden);

    panel.stopActivity();
}

// Each judgement of a measurement reads the car's pass band, a model fit of 30-300 ms: the
// screen has the reading made on its own thread and judges the measurement (the level the
// target is drawn at, the automatic EQ's step) once the reading is in. Driven through its
// ticks on the loop (a pure delay) against a target 10 dB down at 20 kHz, in the
// transfer-function view and then the analyser view: nothing fits on the message thread,
// the target is drawn at the level the automatic EQ matches the result to (worked out
// again here from the reading kept) and the automatic EQ still steps (the bands above
// 2 kHz lie above the target).
TEST (LiveEQPanelReadings, TheMessageThreadFitsNothingWhileTheTargetIsMatchedAndTheAutomaticEqSteps)
{
    liveeqtest::LoopedEngine looped;
    auto& engine = looped.engine;
    auto& worker = *engine.transferFunction;
    resultFromEveryFrame (engine);
    LiveEQPanel panel (engine);
    showWithTicksByHand (panel);
    panel.setTargetCurve ({ 20.0f, 2000.0f, 20000.0f }, { 0.0f, 0.0f, -10.0f });
    engine.outputGain = 0.5f;
    liveeqtest::click (panel.transferButton);
    liveeqtest::click (panel.playButton);
    ASSERT_TRUE (panel.transferUse.isHeld());
    looped.run (40);                 // a full microphone spectrum (16384 samples)

    const auto newResult = [&]
    {
        const auto sequence = worker.getResultSequence();
        return testsupport::waitFor ([&]
        {
            looped.run (2);
            return worker.getResultSequence() > sequence;
        }, 5000);
    };
    const auto target = [&panel] (float hz) { return panel.targetDbAt (hz); };
    const auto fitsBefore = PassBand::fitsOnThisThread();

    // The automatic EQ off: a result is drawn at once, its target once its reading is in.
    ASSERT_TRUE (newResult());
    panel.timerCallback();
    ASSERT_TRUE (panel.display->traces[1].active);
    ASSERT_TRUE (panel.awaitsReading());
    const auto judged = *panel.awaited;
    const auto gainsThen = panel.bandGains;
    const bool eqOnThen = panel.eqOn;
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.awaitsReading(); }, 10000));
    EXPECT_EQ (PassBand::fitsOnThisThread() - fitsBefore, 0u) << "a fit on the message thread";

    const auto& r = *judged.result;
    const auto fitsBeforeMatching = PassBand::fitsOnThisThread();
    const float matched = LiveEQAnalysis::transferMatchedLevelDb (gainsThen, r.magnitudeDb, r.referenceDb, r.sampleRate,
                                                                  target, eqOnThen);
    EXPECT_EQ (PassBand::fitsOnThisThread() - fitsBeforeMatching, 0u) << "the reading kept is not the one the level takes";
    ASSERT_TRUE (std::isfinite (matched));
    const float drawnAt = matched + judged.levelOffsetDb;
    std::printf ("target drawn at %.2f dB (matched %.2f dB on the ratio)\n", panel.targetLevelDb, matched);
    ASSERT_GT (std::abs (drawnAt), 1.0f) << "a level the target stood at already";
    EXPECT_NEAR (panel.targetLevelDb, drawnAt, 0.1f);
    ASSERT_EQ (panel.display->targetDb.size(), 3u);
    EXPECT_EQ (panel.display->targetDb[0], panel.targetLevelDb);
    EXPECT_EQ (panel.display->targetDb[2], panel.targetLevelDb - 10.0f);

    // The automatic EQ on: it steps on a result once the result's reading is in (after the
    // two that start the worker's averages afresh).
    liveeqtest::click (panel.autoEqButton);
    ASSERT_TRUE (panel.autoEqOn);
    const auto beforeSteps = panel.bandGains;
    for (int i = 0; i < 10 && panel.bandGains == beforeSteps; ++i)
    {
        ASSERT_TRUE (newResult());
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    }
    EXPECT_LT (panel.bandGains[26], 0.0f) << "the 8 kHz band, 5 dB above the target, is cut";
    EXPECT_EQ (PassBand::fitsOnThisThread() - fitsBefore, 0u) << "a fit on the message thread";

    // The analyser view: the step on an average of 30 frames waits for its reading too.
    liveeqtest::click (panel.transferButton);
    ASSERT_FALSE (panel.transferMode);
    const auto beforeAnalyser = panel.bandGains;
    int ticks = 0;
    for (; ticks < 300 && panel.bandGains == beforeAnalyser; ++ticks)
    {
        looped.run (3);
        ASSERT_TRUE (liveeqtest::tickAndJudge (panel));
    }
    EXPECT_NE (panel.bandGains, beforeAnalyser) << "no analyser step in " << ticks << " ticks";
    EXPECT_EQ (PassBand::fitsOnThisThread() - fitsBefore, 0u) << "a fit on the message thread";

    panel.stopActivity();
}

TEST_F (LiveEQPanelTest, Snapshots)
{
    charttest::useProgramFonts();
    panel->setTargetCurve ({ 20.0f, 2000.0f, 20000.0f }, { 0.0f, 0.0f, -10.0f });
    panel->applyEqBands ({ { 100.0f, -4.0f, 1.4f }, { 3150.0f, 3.0f, 1.4f } });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->fitPending(); }, 10000));
    charttest::savePng (charttest::render (*panel), "liveeq-panel");

    click (panel->transferButton);
    EXPECT_TRUE (panel->phaseStrip->isVisible());
    EXPECT_GT (panel->phaseStrip->getHeight(), 0);
    EXPECT_LT (panel->display->getBottom(), panel->phaseStrip->getY());
    const auto image = charttest::render (*panel);
    charttest::savePng (image, "liveeq-panel-transfer");

    // Layout: the play button at the top right, the EQ editor below the chart.
    EXPECT_EQ (panel->playButton.getBounds(), juce::Rectangle<int> (1230 - 106, 2, 100, 36));
    EXPECT_EQ (panel->sourceBox.getBounds(), juce::Rectangle<int> (8, 8, 126, 36));
    EXPECT_GT (panel->eqDisplay->getY(), panel->phaseStrip->getBottom());
    EXPECT_EQ (panel->eqDisplay->getBottom(), 700 - 6);
}

TEST_F (LiveEQPanelTest, InAWindowTheControlsAnswerTheMouse)
{
    charttest::useProgramFonts();
    charttest::Mouse mouse (*panel);
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (panel->transferButton));
    mouse.click (centreOf (panel->playButton));
    testsupport::runMessageLoopFor (40);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Stop");
    EXPECT_TRUE (panel->playButton.getToggleState());
    EXPECT_EQ (engine.transferFunctionUsers, 1);
    EXPECT_TRUE (panel->phaseStrip->isShowing());

    mouse.click (centreOf (panel->autoEqButton));
    EXPECT_EQ (panel->autoEqButton.getButtonText(), "Auto: ON");
    EXPECT_EQ (panel->eqButton.getButtonText(), "EQ: ON");
    mouse.click (centreOf (panel->barsButton));
    EXPECT_TRUE (panel->display->barMode);
    EXPECT_TRUE (panel->barsButton.getToggleState());
    testsupport::runMessageLoopFor (40);
    charttest::savePng (panel->createComponentSnapshot (panel->getLocalBounds()), "liveeq-window");

    mouse.click (centreOf (panel->playButton));
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Play");
    EXPECT_EQ (engine.transferFunctionUsers, 0);
}

TEST (LiveEQPanelWindow, LoadingAFileRepaintsWhereTheEqFrameWasAndIsNow)
{
    // The panel paints the frame around the EQ itself, outside every child: when a loaded
    // file adds the position row, the frame moves down and its old place must be painted
    // over, or a strip of it stays on screen until the next full repaint.
    struct RecordingPanel : LiveEQPanel
    {
        using LiveEQPanel::LiveEQPanel;
        void paint (juce::Graphics& g) override
        {
            painted.add (g.getClipBounds());
            LiveEQPanel::paint (g);
        }
        juce::RectangleList<int> painted;
    };

    charttest::useProgramFonts();
    testsupport::sandboxSettingsFile();
    AudioEngine engine;
    RecordingPanel panel (engine);
    panel.setSize (1100, 560);
    panel.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    panel.setVisible (true);
    testsupport::runMessageLoopFor (100);

    const auto frameBefore = panel.eqDisplay->getBounds().expanded (6);
    panel.painted.clear();
    panel.handleChosenFile (liveeqtest::writeTestWav (testsupport::scratchDir ("liveeq-repaint")));
    panel.stopActivity();
    testsupport::runMessageLoopFor (100);
    const auto frameAfter = panel.eqDisplay->getBounds().expanded (6);

    ASSERT_TRUE (panel.positionSlider.isVisible());
    ASSERT_GT (frameAfter.getY(), frameBefore.getY());
    EXPECT_TRUE (panel.painted.containsRectangle (frameBefore.getIntersection (panel.getLocalBounds())))
        << "painted " << panel.painted.getBounds().toString() << ", frame was " << frameBefore.toString();
    EXPECT_TRUE (panel.painted.containsRectangle (frameAfter.getIntersection (panel.getLocalBounds())));
    panel.removeFromDesktop();
}
