/*
 * Exercises the reference-level screen against real settings storage: sliders and the calibrator
 * box, microphone calibration, pink noise playback, correction files and layout. Each test gets
 * its own engine and panel, while ReferenceLevels and MicCalibration are singletons shared by the
 * whole process, so the fixture puts them in a known state before it builds the panel. Samples
 * travel from the fake device to the callbacks registered with the engine's device manager, and
 * the readouts are checked after a hand-called timer tick. A test that binds the store to another
 * file or loads a correction curve has to leave both usable for the next one.
 */
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

#include "panels/common/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

// The reference-level screen on a fake device: the test feeds known signals through the
// device manager into the panel's audio callback and runs its timer itself. The settings
// live in the process's sandbox file.

namespace
{
    // The Korean texts below are UTF-8 bytes, which a juce::String has to be told to decode; its
    // plain char constructor is meant for ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    struct ReferenceLevelPanelTest : public ::testing::Test
    {
        // The order matters: the store is bound, reset and saved before the panel exists, because
        // the panel takes its slider values from the store when it is built.
        ReferenceLevelPanelTest()
        {
            // Other suites bind the store elsewhere: this one reads back the sandbox file.
            ReferenceLevels::getInstance().useSettingsFile (testsupport::sandboxSettingsFile());
            auto& levels = ReferenceLevels::getInstance();
            levels.resetToDefaults();
            levels.micInputChannel = 0;
            // Saving here makes the file agree with memory, so a later reload does not bring back
            // what an earlier test wrote.
            levels.save();
            MicCalibration::getInstance().clear();
            // 48 kHz in blocks of 480 samples, so one rendered block is 10 ms, with two inputs and
            // two outputs.
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
            engine.deviceManager.addAudioCallback (&engine); // its analyser hears the microphone
            // The same channel as the store's micInputChannel, and the one feedSine puts its sine
            // on.
            engine.micInputChannel = 0;
            panel = std::make_unique<ReferenceLevelPanel> (engine);
            panel->setSize (836, 528); // the screen at the window's minimum size
            // Counts the calls as well as keeping the last values, so the tests can also show that
            // a refused calibration or a correction file reports nothing.
            panel->onCalibrationChanged = [this] (float offset, bool calibrated)
            {
                ++notifications;
                lastOffset = offset;
                lastCalibrated = calibrated;
            };
        }

        ~ReferenceLevelPanelTest() override
        {
            // The panel goes first, while the engine it was given a reference to is still alive
            // and still attached to the device manager.
            panel = nullptr;
            engine.deviceManager.removeAudioCallback (&engine);
            // The curve lives in a singleton that outlasts the fixture; left loaded, it would
            // carry over into whatever runs next in this process.
            MicCalibration::getInstance().clear();
        }

        // A 1 kHz sine of the given RMS level on the microphone (input 1) for numSamples.
        void feedSine (double rmsDbfs, int numSamples)
        {
            // A sine's peak is the square root of 2 times its RMS. For -30 dBFS: 10^(-1.5) =
            // 0.0316, times 1.414 gives a peak of 0.0447.
            const double amplitude = std::sqrt (2.0) * std::pow (10.0, rmsDbfs / 20.0);
            // Input 2 carries a constant 0.9, about -0.9 dBFS, so a reading taken from the wrong
            // channel would be far from the sine's level.
            std::vector<float> mic (480), other (480, 0.9f), out1 (480), out2 (480);
            // Whole blocks only: a count that is not a multiple of 480 is rounded up. 48000
            // samples are 100 blocks, or one second.
            for (int done = 0; done < numSamples; done += 480)
            {
                // At 48 kHz a 1 kHz period is 48 samples, so each block holds exactly ten periods
                // and has the RMS of the sine itself.
                for (int i = 0; i < 480; ++i)
                    mic[(size_t) i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                     * (double) (phase + i) / 48000.0));
                // The phase is a member and carries on over blocks and calls, so the sine has no
                // jump in phase where one feed follows another.
                phase += 480;
                std::vector<float*> outs { out1.data(), out2.data() };
                device->renderBlock ({ mic.data(), other.data() }, outs, 480);
            }
        }

        // The screen's timer ticks that a calibration judges the level's steadiness by.
        void readLevels()
        {
            // No audio is fed between these ticks, so the signal behind the readings does not
            // change while they are collected.
            for (int i = 0; i < ReferenceCalibration::minLevelReadings; ++i)
                panel->timerCallback();
        }

        void startMonitor()
        {
            panel->monitorButton.onClick();
            // A failed ASSERT leaves only this helper, not the test that called it; the test would
            // go on without a running monitor.
            ASSERT_TRUE (panel->listening);
        }

        // Declared before the panel, so that it is also destroyed after it.
        AudioEngine engine;
        // Not owned here: the pointer comes from openFakeDevice and serves only to render blocks.
        testsupport::FakeAudioDevice* device = nullptr;
        std::unique_ptr<ReferenceLevelPanel> panel;
        long long phase = 0;
        int notifications = 0;
        float lastOffset = 0.0f;
        bool lastCalibrated = false;
    };

    // Writes text (or bytes) into a file of the test's scratch folder.
    juce::File scratchFile (const juce::String& name, const juce::MemoryBlock& content)
    {
        auto file = testsupport::scratchDir ("reflevel-cal").getChildFile (name);
        file.replaceWithData (content.getData(), content.getSize());
        return file;
    }

    juce::File scratchText (const juce::String& name, const juce::String& text)
    {
        // The byte count leaves out the terminating zero, so the file ends with the text's last
        // character.
        return scratchFile (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
}

TEST_F (ReferenceLevelPanelTest, StartsFromTheStoreWithItsTexts)
{
    EXPECT_EQ (panel->outputRefSlider.getValue(), -20.0);
    EXPECT_EQ (panel->targetSplSlider.getValue(), 85.0);
    EXPECT_EQ (panel->micRefSlider.getValue(), 94.0);
    EXPECT_EQ (panel->inputTargetSlider.getValue(), -18.0);
    // Item 1 stands for the 94 dB calibrator and so agrees with the slider's default of 94.
    EXPECT_EQ (panel->sourceLevelBox.getSelectedId(), 1);
    EXPECT_EQ (panel->statusLabel.getText(), "Values are saved automatically and restored on the next start.");
    EXPECT_EQ (panel->calibrationLabel.getText(), "Not calibrated -- SPL readings stay raw dBFS.");
    EXPECT_EQ (panel->inputLabel.getText(), "Input: -- dBFS   (monitor stopped)");
    EXPECT_EQ (panel->referenceGuideLabel.getText(), "Reference signal stopped.");
    EXPECT_TRUE (panel->calFileLabel.getText().startsWith (utf8 ("없음 --")));
    EXPECT_FALSE (panel->removeCalButton.isEnabled());
}

TEST_F (ReferenceLevelPanelTest, CalibratorComboAndSliderFollowEachOtherAndAreSaved)
{
    // A synchronous notification runs the listeners inside the call, so the result can be checked
    // on the next line without a message loop.
    panel->micRefSlider.setValue (114.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->sourceLevelBox.getSelectedId(), 2);
    // 100 is neither 94 nor 114, the two calibrator levels in the box, so the box falls to item 3,
    // the custom one.
    panel->micRefSlider.setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->sourceLevelBox.getSelectedId(), 3);

    panel->sourceLevelBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel->micRefSlider.getValue(), 100.0) << "Custom leaves the slider";
    panel->sourceLevelBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel->micRefSlider.getValue(), 94.0);
    panel->sourceLevelBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->micRefSlider.getValue(), 114.0);

    // These values, like 114, are exact in a float, which is why the reloaded ones can be compared
    // for equality below.
    panel->targetSplSlider.setValue (92.5, juce::sendNotificationSync);
    panel->inputTargetSlider.setValue (-12.0, juce::sendNotificationSync);
    panel->outputRefSlider.setValue (-26.5, juce::sendNotificationSync);

    // What is on disk now comes back in a fresh store and a fresh screen.
    auto& levels = ReferenceLevels::getInstance();
    // Dropping the values from memory first means that the ones found after the reload can only
    // have come from the file.
    levels.resetToDefaults();
    levels.useSettingsFile (testsupport::sandboxSettingsFile()); // read from disk again
    EXPECT_EQ (levels.micRefSPL.load(), 114.0f);
    EXPECT_EQ (levels.targetSPL.load(), 92.5f);
    EXPECT_EQ (levels.inputTargetDBFS.load(), -12.0f);
    EXPECT_EQ (levels.outputRefDBFS.load(), -26.5f);
    ReferenceLevelPanel again (engine);
    EXPECT_EQ (again.sourceLevelBox.getSelectedId(), 2);
    EXPECT_EQ (again.outputRefSlider.getValue(), -26.5);
}

TEST_F (ReferenceLevelPanelTest, BrokenOrOutOfRangeSettingsComeBackClamped)
{
    const auto file = testsupport::scratchDir ("reflevel-broken").getChildFile ("Tolm Reference Levels.settings");
    {
        // The inner scope ends this PropertiesFile before the store opens the same file; the
        // values go in as text, the way a hand-edited file might hold them.
        juce::PropertiesFile props (file, ReferenceLevels::getSettingsOptions());
        props.setValue ("targetSPL", "999");
        props.setValue ("inputTargetDBFS", "-1e9");
        props.setValue ("outputRefDBFS", "not a number");
        // An exponent too large for a double: whatever the parse gives, the offset must end up
        // finite and no higher than its maximum.
        props.setValue ("micCalOffset", "1e99999999999");
        ASSERT_TRUE (props.saveIfNeeded());
    }
    auto& levels = ReferenceLevels::getInstance();
    levels.useSettingsFile (file);
    // A new panel is needed because the fixture's own one took its values from the store before
    // this file was bound.
    ReferenceLevelPanel fresh (engine);
    EXPECT_EQ (fresh.targetSplSlider.getValue(), 110.0);
    EXPECT_EQ (fresh.inputTargetSlider.getValue(), -40.0);
    // For text that is not a number only the slider's range is required, not a particular value.
    EXPECT_GE (fresh.outputRefSlider.getValue(), -40.0);
    EXPECT_LE (fresh.outputRefSlider.getValue(), -6.0);
    EXPECT_TRUE (std::isfinite (levels.micCalOffset.load()));
    EXPECT_LE (levels.micCalOffset.load(), ReferenceLevels::maxMicCalOffset);
    // The store is bound to the sandbox again before the folder goes, or the singleton would keep
    // a file that no longer exists.
    levels.useSettingsFile (testsupport::sandboxSettingsFile());
    file.getParentDirectory().deleteRecursively();
}

TEST_F (ReferenceLevelPanelTest, CalibratesAgainstACalibratorAndReadsSplAfterwards)
{
    // Not measuring: refused.
    panel->calibrateMic();
    EXPECT_EQ (panel->statusLabel.getText(), "Start the mic monitor before calibrating.");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::red) << "a refusal is a failure";
    EXPECT_EQ (notifications, 0);

    startMonitor();
    // One second at -30 dBFS. With a 94 dB SPL reference the offset comes to 94 - (-30) = 124 dB.
    feedSine (-30.0, 48000);
    panel->micRefSlider.setValue (94.0, juce::sendNotificationSync);
    // Before the screen has read the level for a while: not yet.
    panel->calibrateMic();
    // The monitor runs and the level is good, but no timer tick has read it yet, so there is
    // nothing to judge its steadiness by.
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Input level is still settling")) << panel->statusLabel.getText();
    readLevels();
    panel->calibrateMic();

    auto& levels = ReferenceLevels::getInstance();
    EXPECT_TRUE (levels.micCalibrated.load());
    EXPECT_NEAR (levels.micCalOffset.load(), 124.0f, 0.02f);
    EXPECT_EQ (panel->calibrationLabel.getText(), "Calibrated:   offset +124.0 dB      0 dBFS = 124.0 dB SPL");
    EXPECT_EQ (panel->statusLabel.getText(), "Microphone calibrated against a 94.0 dB SPL reference.");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::dimText);
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (lastCalibrated);
    EXPECT_NEAR (lastOffset, 124.0f, 0.02f);

    // A quieter signal now reads in dB SPL.
    feedSine (-40.0, 48000);
    // The label is refreshed by the tick, not by the audio: -40 dBFS plus the offset of 124 reads
    // as 84 dB SPL.
    panel->timerCallback();
    EXPECT_TRUE (panel->inputLabel.getText().startsWith ("Input: -40.0 dBFS")) << panel->inputLabel.getText();
    EXPECT_TRUE (panel->inputLabel.getText().endsWith ("=  84.0 dB SPL")) << panel->inputLabel.getText();

    // Saved at once.
    levels.micCalOffset = 0.0f;
    // The offset was zeroed in memory only, so getting 124 back shows that the calibration had
    // written it to the file.
    levels.useSettingsFile (testsupport::sandboxSettingsFile());
    EXPECT_NEAR (levels.micCalOffset.load(), 124.0f, 0.02f);

    // Clear.
    panel->clearCalibration();
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_EQ (levels.micCalOffset.load(), 0.0f);
    // Clearing is reported too, as a second call that carries the uncalibrated state.
    EXPECT_EQ (notifications, 2);
    EXPECT_FALSE (lastCalibrated);
    EXPECT_EQ (panel->statusLabel.getText(), "Microphone calibration cleared -- readings are raw dBFS again.");
}

TEST_F (ReferenceLevelPanelTest, TooQuietOrClippingInputIsRefusedAndKeepsTheStoredOffset)
{
    // The offset is set directly in the store, which does not go through the panel and so leaves
    // the notification count at 0.
    auto& levels = ReferenceLevels::getInstance();
    levels.micCalOffset = 110.0f;
    levels.micCalibrated = true;

    startMonitor();
    feedSine (-85.0, 24000);
    panel->calibrateMic();
    // No timer tick has run since the monitor started, yet the refusal names the level and not its
    // settling: the quiet check comes first.
    EXPECT_EQ (panel->statusLabel.getText(), "Input too quiet to calibrate -- check the microphone and its gain.");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::red);
    EXPECT_EQ (levels.micCalOffset.load(), 110.0f);

    // Full scale: the sine's peaks reach 1.0 and the clip flag stays while the level drops.
    feedSine (-3.0103, 4800);
    // Half a second at a harmless level follows, so the level alone would no longer give a reason
    // to refuse; only the held clip flag does.
    feedSine (-20.0, 24000);
    panel->timerCallback();
    EXPECT_TRUE (panel->inputLabel.getText().endsWith ("CLIP")) << panel->inputLabel.getText();
    EXPECT_EQ (panel->inputLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff453a));
    EXPECT_TRUE (panel->inputGuideLabel.getText().startsWith ("Input is clipping"));
    panel->calibrateMic();
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Input is clipping")) << panel->statusLabel.getText();
    EXPECT_EQ (levels.micCalOffset.load(), 110.0f);
    EXPECT_TRUE (levels.micCalibrated.load());
    EXPECT_EQ (notifications, 0);

    // Stopping the measurement clears the clip and the readouts.
    panel->stopActivity();
    EXPECT_FALSE (panel->listening);
    EXPECT_FALSE (panel->inputMeter.clipped());
    // A tick after the stop must keep the stopped text and not bring back a last reading.
    panel->timerCallback();
    EXPECT_EQ (panel->inputLabel.getText(), "Input: -- dBFS   (monitor stopped)");
    EXPECT_EQ (panel->monitorButton.getButtonText(), "Start Mic Monitor");
}

TEST_F (ReferenceLevelPanelTest, ReferencePlaysPinkNoiseAtTheSetLevelAndRestoresTheEngine)
{
    // Both switches are turned on first; otherwise neither their switching off during playback nor
    // their return afterwards could be seen.
    engine.eqEnabled = true;
    engine.crossoverEnabled = true;
    panel->outputRefSlider.setValue (-30.0, juce::sendNotificationSync);

    panel->playButton.onClick();
    ASSERT_TRUE (panel->referencePlaying);
    EXPECT_TRUE (panel->listening) << "the microphone is measured while the reference plays";
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 1);
    // With the equaliser or crossover active, the noise could leave the engine at another level
    // than the slider's.
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_FALSE (engine.crossoverEnabled.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Stop");
    // The noise has an RMS level of its own, so the gain depends on both that and the slider. The
    // expected value comes from the same function, so this checks that the panel uses it, not the
    // formula.
    EXPECT_FLOAT_EQ (engine.outputGain.load(), ReferenceCalibration::referenceGain (-30.0f, AudioEngine::pinkNoiseRmsDbfs()));

    // The slider moves the gain while playing.
    panel->outputRefSlider.setValue (-24.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.outputGain.load(), ReferenceCalibration::referenceGain (-24.0f, AudioEngine::pinkNoiseRmsDbfs()));

    // Reset while playing: the sliders and the played level follow the defaults at once.
    ReferenceLevels::getInstance().micCalibrated = true;
    panel->resetToDefaults();
    EXPECT_EQ (panel->outputRefSlider.getValue(), -20.0);
    EXPECT_FLOAT_EQ (engine.outputGain.load(), ReferenceCalibration::referenceGain (-20.0f, AudioEngine::pinkNoiseRmsDbfs()));
    EXPECT_FALSE (ReferenceLevels::getInstance().micCalibrated.load());
    // Reset dropped the calibrated state set just above, and that counts as a calibration change
    // for the callback.
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (panel->statusLabel.getText(), "Reset to defaults.");
    // The guide text names the played level and is checked after a tick, unlike the gain, which
    // has already moved.
    panel->timerCallback();
    EXPECT_TRUE (panel->referenceGuideLabel.getText().startsWith ("Playing pink noise at -20.0 dBFS."));

    shelltest::savePng (shelltest::snapshot (*panel), "reference-level-playing");

    // Leaving the screen stops it and restores the switches.
    panel->stopActivity();
    EXPECT_FALSE (panel->referencePlaying);
    EXPECT_FALSE (panel->listening);
    EXPECT_FALSE (engine.running.load());
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_TRUE (engine.crossoverEnabled.load());
    EXPECT_EQ (panel->playButton.getButtonText(), "Play Reference Signal");
}

TEST_F (ReferenceLevelPanelTest, CalibrationFilesLoadAndBadOnesKeepThePreviousCurve)
{
    // One quoted heading line and five frequency and correction pairs, with an upper-case
    // extension that must be accepted as well.
    const auto good = scratchText ("mic.CAL", "\"Sens Factor =-1.5dB\"\n20 -1.0\n100 0.0\n1000 0.5\n10000 2.0\n20000 3.0\n");
    panel->loadCalibrationFile (good);
    auto& cal = MicCalibration::getInstance();
    ASSERT_TRUE (cal.isLoaded()) << panel->statusLabel.getText();
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("마이크 보정 파일을 적용했습니다: mic.CAL"));
    EXPECT_TRUE (panel->calFileLabel.getText().startsWith ("mic.CAL   ")) << panel->calFileLabel.getText();
    EXPECT_TRUE (panel->removeCalButton.isEnabled());
    EXPECT_EQ (ReferenceLevels::getInstance().getMicCalPath(), good.getFullPathName());
    // Kept as the fingerprint of the good curve: each rejected file below must leave exactly this
    // value in place.
    const float correction = cal.correctionAt (10000.0f);

    juce::MemoryBlock binary;
    // The length is passed as 4 because the literal starts with a zero byte, where a C string
    // would end. The block comes to 4096 * 4 = 16384 bytes.
    for (int i = 0; i < 4096; ++i)
        binary.append ("\0\x01\xff\x7f", 4);
    juce::MemoryBlock huge;
    // Ten bytes over the size limit, filled with zeros.
    huge.setSize ((size_t) MicCalibration::maxFileBytes + 10, true);

    const juce::File bad[] = {
        good.getSiblingFile ("missing.txt"),
        scratchText ("empty.txt", {}),
        scratchFile ("binary.cal", binary),
        scratchFile ("huge.txt", huge),
    };
    for (const auto& file : bad)
    {
        // Blanked before each load, so that a message found afterwards belongs to this file and
        // not to the one before it.
        panel->statusLabel.setText ({}, juce::dontSendNotification);
        panel->loadCalibrationFile (file);
        EXPECT_TRUE (panel->statusLabel.getText().isNotEmpty()) << file.getFileName();
        EXPECT_FALSE (panel->statusLabel.getText().contains (utf8 ("적용했습니다"))) << file.getFileName();
        EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::red) << file.getFileName();
        EXPECT_TRUE (cal.isLoaded());
        EXPECT_EQ (cal.getFileName(), "mic.CAL");
        EXPECT_EQ (cal.correctionAt (10000.0f), correction);
    }
    EXPECT_EQ (notifications, 0) << "a calibration file is not the calibrator offset";

    // What a file holds that was not used is named in the load's message, as a warning (a
    // first data line written wrong was once left out without a word).
    panel->loadCalibrationFile (scratchText ("typo.txt", "O20 -1\n100 0\n1000 0.5\n10000 2.0\n20000 3.0\n"));
    // The first line begins with the letter O instead of a digit and is taken for a heading. The
    // four remaining lines still make a curve, so the file replaces mic.CAL and the message quotes
    // the skipped line.
    EXPECT_EQ (panel->statusLabel.getText(),
               utf8 ("마이크 보정 파일을 적용했습니다: typo.txt -- 확인하세요: 1번째 줄 'O20 -1'는 제목으로 보고 읽지 않았습니다: "
                     "주파수 'O20'는 숫자가 아닙니다. 잘못 쓴 데이터 줄이면 고쳐서 다시 불러오세요."));
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::orange);
    EXPECT_EQ (cal.getFileName(), "typo.txt");
    // Loading the good file again must take the warning colour away, and its own quoted heading
    // must not raise a warning.
    panel->loadCalibrationFile (good);
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("마이크 보정 파일을 적용했습니다: mic.CAL"));
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::dimText);

    panel->removeCalibrationFile();
    EXPECT_FALSE (cal.isLoaded());
    EXPECT_FALSE (panel->removeCalButton.isEnabled());
    EXPECT_TRUE (panel->statusLabel.getText().startsWith (utf8 ("마이크 보정 파일을 해제했습니다")));
    EXPECT_EQ (notifications, 0);
    testsupport::scratchDir ("reflevel-cal").deleteRecursively();
}

TEST_F (ReferenceLevelPanelTest, EveryControlIsInsideItsCardAtTheWindowsMinimumSize)
{
    panel->resized();
    const auto bounds = panel->getLocalBounds();
    // The list is kept by hand: a control added to the panel is checked only once it is entered
    // here.
    juce::Component* controls[] = {
        &panel->descriptionLabel, &panel->outputRefHeader, &panel->outputRefSlider, &panel->targetSplHeader,
        &panel->targetSplSlider, &panel->playButton, &panel->referenceGuideLabel, &panel->howToLabel,
        &panel->monitorButton, &panel->inputLabel, &panel->sourceLevelHeader, &panel->sourceLevelBox,
        &panel->micRefSlider, &panel->calibrateButton, &panel->clearCalButton, &panel->calibrationLabel,
        &panel->calFileHeader, &panel->loadCalButton, &panel->removeCalButton, &panel->calFileLabel,
        &panel->inputTargetHeader, &panel->inputTargetSlider, &panel->inputGuideLabel, &panel->resetButton,
        &panel->statusLabel,
    };
    for (auto* c : controls)
    {
        // The bounds are in the parent's coordinates, so comparing them with the panel's local
        // area holds for its direct children.
        EXPECT_TRUE (bounds.contains (c->getBounds())) << c->getBounds().toString();
        // An empty rectangle inside the panel would pass the containment check, so a control
        // squeezed to nothing is caught by its size.
        EXPECT_GT (c->getHeight(), 10) << c->getBounds().toString();
        EXPECT_GT (c->getWidth(), 60) << c->getBounds().toString();
    }
    // The input guide keeps room for two lines of text.
    EXPECT_GE (panel->inputGuideLabel.getHeight(), 28);
    EXPECT_GE (panel->howToLabel.getHeight(), 40);
    // The play button has to end before the monitor button begins, which fails if the two cards
    // overlap or are stacked.
    EXPECT_LT (panel->playButton.getRight(), panel->monitorButton.getX()) << "cards side by side";
    shelltest::savePng (shelltest::snapshot (*panel), "reference-level-minimum-size");
}
