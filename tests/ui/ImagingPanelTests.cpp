/*
 * Runs the imaging screen without sound hardware, by feeding the blocks it plays back to it as a
 * simulated microphone signal. The rig owns the engine, the panel and the history of what was
 * played; each block mixes its microphone signal from that history, renders, and then adds the new
 * output to it. Tests step a measurement through left side, gap, right side and idle, by driving
 * blocks, polling the run and calling the panel's timer by hand. Since gains and delays are set
 * per test, the verdict, regions and texts can be compared with worked-out values. Panel clicks
 * arrive through the message loop, so it has to run after each triggerClick.
 */
#include "engine/audio/AudioEngine.h"
#include "panels/common/ButtonStyling.h"
#include "panels/tuning/ImagingPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The imaging screen on a fake device whose blocks the test drives: a small car in the
// test feeds the microphone with the screen's outputs, each through its own gain and
// whole-sample delays, so the numbers the screen shows are known exactly.

namespace
{
    // The Korean texts are UTF-8 literals, and juce::String's plain char constructor expects ASCII
    // only.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int blockSize = 256;

    // One path from an output to the microphone: taps of (delay in samples, gain); every
    // delay at least one block, so each block's microphone comes from earlier blocks.
    struct Path
    {
        // With 256-sample blocks, a delay of 100 would ask for samples of the block still to be
        // rendered; block() skips those, so part of the signal would be missing without any error.
        std::vector<std::pair<int, float>> taps;
    };

    // Engine, fake device and panel joined together. The panel refers to the engine, so it is
    // built last and destroyed first.
    struct Rig
    {
        explicit Rig (int inputs = 2, int outputs = 2)
        {
            testsupport::sandboxSettingsFile();
            pixeltest::useProgramFonts();
            // The device is open before the panel exists, as the panel's output toggles follow the
            // device's channel count.
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, blockSize, inputs, outputs);
            engine.deviceManager.addAudioCallback (&engine);
            engine.micInputChannel = 0;
            history.assign ((std::size_t) outputs, {});
            panel = std::make_unique<ImagingPanel> (engine);
            panel->setSize (1200, 760);
            // The synchronous notification runs the box's change handler here, so the duration is
            // in force before a test starts a run.
            panel->durationBox.setSelectedId (2, juce::sendNotificationSync);
        }

        ~Rig()
        {
            // The panel goes while the engine and its device still work, then the engine leaves
            // the device's callbacks, and only then does the device close.
            panel.reset();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        // One block through the device; the microphone hears the paths (or NaN when poisoned).
        std::vector<std::vector<float>> block()
        {
            // The number of samples played so far, which is also the position of this block's
            // first sample. All channels grow by one block at a time, so channel 0 speaks for them
            // all.
            const auto t0 = (long) (history.empty() ? 0 : history[0].size());
            std::vector<float> mic ((std::size_t) blockSize, 0.0f);
            for (std::size_t ch = 0; ch < paths.size() && ch < history.size(); ++ch)
                for (auto [delay, gain] : paths[ch].taps)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        // The played sample heard now. With a delay of 300, the second block (t0 =
                        // 256) reaches k = 0 at i = 44, so the first played sample arrives at
                        // microphone sample 300; earlier positions have negative k and stay
                        // silent.
                        const long k = t0 + i - delay;
                        if (k >= 0 && k < (long) history[ch].size())
                            mic[(std::size_t) i] += gain * history[ch][(std::size_t) k];
                    }
            // Overwrites the mix after it is made, so the recording is NaN whatever the paths are.
            if (poisoned)
                std::fill (mic.begin(), mic.end(), std::nanf (""));

            std::vector<std::vector<float>> out (history.size(), std::vector<float> (blockSize, 0.0f));
            std::vector<float*> pointers;
            for (auto& o : out)
                pointers.push_back (o.data());
            // Every active input gets the same microphone signal; a device without inputs gets an
            // empty list.
            std::vector<const float*> in (inputs(), mic.data());
            device->renderBlock (in, pointers, blockSize);
            // Added only after rendering, so a block's output can be heard in later blocks but not
            // in its own.
            for (std::size_t ch = 0; ch < out.size(); ++ch)
                history[ch].insert (history[ch].end(), out[ch].begin(), out[ch].end());
            return out;
        }

        std::size_t inputs() const { return (std::size_t) device->getActiveInputChannels().countNumberOfSetBits(); }

        // Blocks (the run polled after each, like its timer does) until the screen leaves
        // the state; false after a minute of audio. Once the run has ended, the side's
        // analysis finishes on the analysis thread and its result is dispatched.
        bool runWhile (int state)
        {
            // The limit is 11250 blocks, one minute of audio at 48 kHz, so a run that hangs fails
            // the test rather than looping for ever.
            for (int b = 0; b < 48000 * 60 / blockSize && panel->state == state; ++b)
            {
                block();
                panel->run.poll();
                if (! panel->run.isRunning() && panel->state == state)
                {
                    // The wait lets the analysis finish, but the panel's state changes only when
                    // the result is handled on this thread, hence the dispatch after it. Without
                    // both, the loop would go on with blocks while the result was pending.
                    BackgroundAnalysis::waitUntilIdle();
                    testsupport::runPostedMessages (2);
                }
            }
            return panel->state != state;
        }

        // A whole measurement: left side, the gap (the panel's timer ticks), right side.
        void measure()
        {
            // triggerClick posts the click, so the state can change only once the message loop has
            // run. The assertions here leave measure() alone and not the calling test, which
            // therefore checks the state or status itself.
            panel->measureButton.triggerClick();
            testsupport::runMessageLoopFor (5);
            ASSERT_EQ (panel->state, ImagingPanel::measuringLeft) << panel->statusLabel.getText();
            ASSERT_TRUE (runWhile (ImagingPanel::measuringLeft));
            // A left side that ends the whole measurement leaves the panel idle; there is then no
            // gap to step through.
            if (panel->state != ImagingPanel::gap)
                return;
            // The fifth tick ends the gap and starts the right side.
            for (int i = 0; i < 5; ++i)
                panel->timerCallback();
            ASSERT_TRUE (runWhile (ImagingPanel::measuringRight));
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        std::vector<Path> paths;
        std::vector<std::vector<float>> history;
        bool poisoned = false;
        std::unique_ptr<ImagingPanel> panel;
    };

    // One decibel as an amplitude factor, about 1.122.
    const float oneDb = std::pow (10.0f, 1.0f / 20.0f);

    // Left 1 dB louder and 10 samples earlier than the right.
    std::vector<Path> plainCar() { return { Path { { { 300, oneDb } } }, Path { { { 310, 1.0f } } } }; }

    // The left side with an echo 0.5 ms after it: louder at low frequencies, quieter
    // about 1 kHz, and so on up the comb.
    std::vector<Path> combCar() { return { Path { { { 300, 1.0f }, { 324, 0.5f } } }, Path { { { 300, 1.0f } } } }; }
}

TEST (ImagingPanel, StartsWithItsControlsTextsAndOneOutputTickedPerColumn)
{
    Rig rig;
    auto& p = *rig.panel;
    EXPECT_EQ (p.measureButton.getButtonText(), utf8 ("측정 시작"));
    EXPECT_TRUE (p.measureButton.isEnabled());
    EXPECT_FALSE (p.stopButton.isEnabled());
    EXPECT_EQ (p.resolutionBox.getText(), utf8 ("1/3 옥타브"));
    EXPECT_EQ (p.colourBox.getText(), utf8 ("좌우 색"));
    EXPECT_EQ (p.colourMode, 1);
    EXPECT_EQ (p.bands.centres.size(), 30u);
    ASSERT_EQ (p.leftToggles.size(), 2);
    EXPECT_EQ (p.leftToggles[0]->getButtonText(), "Out 1");
    EXPECT_EQ (p.rightToggles[1]->getButtonText(), "Out 2");
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_EQ (p.selectedOutputs (false), std::vector<int> { 1 });
    EXPECT_EQ (p.computeVerdict().headline, utf8 ("측정 전"));
    EXPECT_EQ (p.listenLabel.getText(), utf8 ("목록에서 대역을 고르면 그 주파수를 들려줍니다"));
    EXPECT_FALSE (p.listenLeftButton.isEnabled());
    EXPECT_FALSE (p.listenStopButton.isEnabled());

    // Before a measurement a change of resolution leaves every level NaN and no regions.
    p.resolutionBox.setSelectedId (24, juce::sendNotificationSync);
    // Thirty bands at a third of an octave cover ten octaves, so 24 per octave make 240.
    EXPECT_EQ (p.bands.centres.size(), 240u);
    EXPECT_EQ (p.leftResult.bandLevels.size(), 240u);
    EXPECT_TRUE (std::isnan (p.leftResult.bandLevels[100]));
    EXPECT_TRUE (p.regions.empty());

    // A device of four outputs gives four toggles per column.
    Rig four (2, 4);
    EXPECT_EQ (four.panel->leftToggles.size(), 4);
    EXPECT_EQ (four.panel->rightToggles[3]->getButtonText(), "Out 4");
}

TEST (ImagingPanel, MeasuresBothSidesAndReadsTheLevelAndArrivalDifference)
{
    Rig rig;
    rig.paths = plainCar();
    // The run's signal must still be heard below with this gain at zero, so its level cannot
    // depend on it.
    rig.engine.outputGain = 0.0f;
    ASSERT_TRUE (rig.engine.setSource (1)); // the engine's pink noise, stopped for the whole run
    auto& p = *rig.panel;

    p.measureButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_EQ (p.state, ImagingPanel::measuringLeft);
    EXPECT_EQ (p.statusLabel.getText(), utf8 ("왼쪽 측정 중..."));
    EXPECT_FALSE (p.measureButton.isEnabled());
    EXPECT_TRUE (p.stopButton.isEnabled());
    EXPECT_FALSE (rig.engine.running.load());

    // The left side plays on output 1 only, from the run's first block.
    const auto first = rig.block();
    EXPECT_NE (first[0][1], 0.0f);
    EXPECT_EQ (*std::max_element (first[1].begin(), first[1].end()), 0.0f);

    ASSERT_TRUE (rig.runWhile (ImagingPanel::measuringLeft));
    ASSERT_EQ (p.state, ImagingPanel::gap);
    EXPECT_EQ (p.statusLabel.getText(), utf8 ("전환 중..."));
    EXPECT_TRUE (p.leftResult.valid);
    EXPECT_FALSE (rig.engine.running.load()); // nothing plays in the gap

    // Four ticks must leave the gap in place, and the fifth must end it.
    for (int i = 0; i < 4; ++i)
        p.timerCallback();
    EXPECT_EQ (p.state, ImagingPanel::gap);
    p.timerCallback();
    ASSERT_EQ (p.state, ImagingPanel::measuringRight);
    EXPECT_EQ (p.statusLabel.getText(), utf8 ("오른쪽 측정 중..."));
    const auto right = rig.block();
    EXPECT_EQ (*std::max_element (right[0].begin(), right[0].end()), 0.0f);
    EXPECT_NE (right[1][1], 0.0f);

    ASSERT_TRUE (rig.runWhile (ImagingPanel::measuringRight));
    EXPECT_EQ (p.state, ImagingPanel::idle);
    EXPECT_EQ (p.statusLabel.getText(), utf8 ("측정 완료"));
    EXPECT_TRUE (p.measureButton.isEnabled());
    EXPECT_FALSE (p.stopButton.isEnabled());
    EXPECT_TRUE (rig.engine.running.load()); // back after the run
    EXPECT_EQ (rig.engine.source.load(), 1);

    const auto v = p.computeVerdict();
    EXPECT_NEAR (v.levelDiffDb, 1.0f, 0.005f);
    EXPECT_NEAR (v.arrivalDiffMs, -10.0f / 48.0f, 0.002f);
    // The position is arrival / 0.7 ms minus level / 10 dB: -0.298 - 0.1 = -0.398. Negative means
    // left; here the earlier and the louder side agree.
    EXPECT_NEAR (v.position, (-10.0f / 48.0f) / 0.7f - 0.1f, 0.003f);
    EXPECT_EQ (v.headline, utf8 ("왼쪽으로 치우쳐 있습니다"));
    EXPECT_EQ (v.detail, utf8 ("레벨차 1.00 dB (왼쪽이 큼)   ·   도달차 -0.208 ms (왼쪽이 빠름)"));
    EXPECT_TRUE (p.regions.empty()); // 1 dB is below the 1.5 dB of a region
}

TEST (ImagingPanel, FailuresEndWithMeasurementFailedAndTheReason)
{
    {
        SCOPED_TRACE ("a microphone that hears nothing stops the run after the left side");
        // No paths are set, so the microphone signal is all zeros and the run itself reports the
        // silence. The measurement ends there, without a gap or a right side.
        Rig rig;
        rig.measure();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
        EXPECT_EQ (rig.panel->statusLabel.getText(), utf8 ("측정 실패 - Stopped: the input was recorded but is silent -- check the microphone and its input channel"));
        EXPECT_TRUE (rig.panel->measureButton.isEnabled());
        EXPECT_FALSE (rig.panel->leftResult.valid);
    }
    {
        SCOPED_TRACE ("a recording the analysis cannot use: both sides measured, the reasons given");
        Rig rig;
        // NaN gets past the silence check and fails only in the analysis. That failure does not
        // stop the sequence, so the right side is measured too and both reasons reach the status.
        rig.poisoned = true;
        rig.measure();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
        const auto reason = StereoImaging::failureText (StereoImaging::Failure::noPeak);
        EXPECT_EQ (rig.panel->statusLabel.getText(),
                   utf8 ("측정 실패 - 왼쪽: ") + reason + utf8 (", 오른쪽: ") + reason);
        EXPECT_EQ (rig.panel->computeVerdict().headline, utf8 ("측정 전"));
    }
    {
        SCOPED_TRACE ("no microphone input: refused, nothing starts, the engine's signal stays");
        Rig rig (0, 2);
        ASSERT_TRUE (rig.engine.setSource (1));
        // Called directly rather than by a click, so the refusal can be read at once without
        // running the message loop.
        rig.panel->startMeasurement();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
        EXPECT_FALSE (rig.panel->run.isRunning());
        EXPECT_EQ (rig.panel->statusLabel.getText(), utf8 ("측정 실패 - The audio device has no inputs"));
        EXPECT_TRUE (rig.engine.running.load());
        EXPECT_TRUE (rig.panel->measureButton.isEnabled());
    }
    {
        SCOPED_TRACE ("a column with nothing ticked");
        Rig rig;
        rig.panel->rightToggles[1]->setToggleState (false, juce::dontSendNotification);
        rig.panel->startMeasurement();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
        EXPECT_FALSE (rig.panel->run.isRunning());
        EXPECT_EQ (rig.panel->statusLabel.getText(), utf8 ("양쪽 출력 채널을 각각 하나 이상 선택하세요."));
    }
    {
        SCOPED_TRACE ("leaving the screen in the gap keeps the left side; the verdict waits for both");
        Rig rig;
        rig.paths = plainCar();
        ASSERT_TRUE (rig.engine.setSource (1));
        rig.panel->startMeasurement();
        ASSERT_TRUE (rig.runWhile (ImagingPanel::measuringLeft));
        ASSERT_EQ (rig.panel->state, ImagingPanel::gap);
        rig.panel->stopActivity();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
        EXPECT_TRUE (rig.panel->leftResult.valid);
        EXPECT_FALSE (rig.panel->rightResult.valid);
        EXPECT_EQ (rig.panel->computeVerdict().headline, utf8 ("측정 전"));
        EXPECT_TRUE (rig.panel->statusLabel.getText().isEmpty());
        EXPECT_TRUE (rig.engine.running.load());
        // Six ticks are one more than the gap needs, so a gap still counting after the stop would
        // start the right side here.
        for (int i = 0; i < 6; ++i)
            rig.panel->timerCallback();
        EXPECT_EQ (rig.panel->state, ImagingPanel::idle);
    }
}

TEST (ImagingPanel, RegionsAreListedSelectedByClickAndListenedTo)
{
    Rig rig;
    rig.paths = combCar();
    auto& p = *rig.panel;
    rig.measure();
    ASSERT_EQ (p.statusLabel.getText(), utf8 ("측정 완료"));
    ASSERT_GE (p.regions.size(), 2u);
    EXPECT_EQ (p.selectedRegion, 0);
    // Regions are ordered by mean difference times width, largest first: 3 dB over 4 bands (12)
    // comes before 5 dB over 2 bands (10).
    for (std::size_t i = 1; i < p.regions.size(); ++i)
        EXPECT_GE (std::abs (p.regions[i - 1].meanDiffDb) * p.regions[i - 1].bandCount,
                   std::abs (p.regions[i].meanDiffDb) * p.regions[i].bandCount);
    EXPECT_TRUE (p.listenLeftButton.isEnabled());
    // The geometric mean of the edges, the middle on a logarithmic frequency axis: 50 and 200 Hz
    // give 100 Hz.
    const auto centre = [&] (int i) { return std::sqrt (p.regions[(std::size_t) i].loHz * p.regions[(std::size_t) i].hiHz); };
    EXPECT_EQ (p.listenLabel.getText(), juce::String (juce::roundToInt (centre (0))) + utf8 (" Hz 사인파로 듣기"));

    // Clicks on the list in a real window: the title selects nothing, a row selects it,
    // below the last row nothing; a click never starts the tone.
    charttest::Mouse mouse (p);
    const auto list = p.regionList.getBounds().toFloat();
    mouse.click ({ list.getX() + 40.0f, list.getY() + 20.0f });
    EXPECT_EQ (p.selectedRegion, 0);
    // The title takes 36 pixels and each row 38, so y = 84 falls 10 pixels into the second row,
    // index 1.
    mouse.click ({ list.getX() + 40.0f, list.getY() + 36.0f + 38.0f + 10.0f });
    EXPECT_EQ (p.selectedRegion, 1);
    mouse.click ({ list.getX() + 40.0f, list.getY() + 36.0f + 38.0f * (float) p.regions.size() + 5.0f });
    EXPECT_EQ (p.selectedRegion, 1);
    EXPECT_EQ (p.tone.getMode(), ListeningTone::off);

    // The tone at the selected region's centre: left only, then moved to the right.
    p.listenLeftButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_EQ (p.tone.getMode(), ListeningTone::leftOnly);
    EXPECT_FLOAT_EQ (p.tone.getFrequency(), centre (1));
    EXPECT_TRUE (p.listenStopButton.isEnabled());
    // One block passes before the level is checked on the next. After the move to the right there
    // is no such allowance: the very next block must be silent on the left.
    rig.block();
    auto out = rig.block();
    EXPECT_GT (*std::max_element (out[0].begin(), out[0].end()), 0.2f);
    EXPECT_EQ (*std::max_element (out[1].begin(), out[1].end()), 0.0f);
    p.listenRightButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    out = rig.block();
    EXPECT_EQ (*std::max_element (out[0].begin(), out[0].end()), 0.0f);
    EXPECT_GT (*std::max_element (out[1].begin(), out[1].end()), 0.2f);

    // Starting a run ends the tone, and the listen buttons wait for its end.
    p.startMeasurement();
    EXPECT_EQ (p.tone.getMode(), ListeningTone::off);
    EXPECT_FALSE (p.listenLeftButton.isEnabled());
    // The request must be refused while a side is being measured, since a tone would mix with the
    // measuring signal.
    p.startListening (ListeningTone::both);
    EXPECT_EQ (p.tone.getMode(), ListeningTone::off);
    p.stopButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    // The stop button leaves a text in the status, whereas stopActivity() leaves it empty.
    EXPECT_EQ (p.statusLabel.getText(), utf8 ("중지됨"));
    EXPECT_EQ (p.state, ImagingPanel::idle);
}

TEST (ImagingPanel, ResolutionRecomputesRegionsFromTheStoredSpectra)
{
    Rig rig;
    rig.paths = combCar();
    auto& p = *rig.panel;
    rig.measure();
    ASSERT_FALSE (p.regions.empty());
    // Selects the second region first, so that the selection of 0 after the change of resolution
    // proves a reset. The event goes straight to the list, in its own coordinates.
    p.regionList.mouseDown (shelltest::mouseEventAt (p.regionList, { 40.0f, 36.0f + 38.0f + 10.0f }));
    // A copy, because the change of resolution rebuilds the panel's list.
    const auto third = p.regions;

    p.resolutionBox.setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (p.leftResult.bandLevels.size(), p.bands.centres.size());
    EXPECT_TRUE (std::isfinite (p.leftResult.bandLevels[40]));
    EXPECT_FALSE (p.regions.empty());
    EXPECT_EQ (p.selectedRegion, 0);
    // The finer bands split the same stretch of spectrum into more pieces, so the leading region
    // counts more of them. No block is rendered in between, so the levels come from the spectra
    // already held.
    EXPECT_GT (p.regions[0].bandCount, third[0].bandCount);
    EXPECT_TRUE (p.leftResult.valid && p.rightResult.valid);
}

TEST (ImagingPanel, ChartZoomLimitsGridAndReadoutTexts)
{
    Rig rig;
    auto& p = *rig.panel;
    // Thirty steps are meant to go past the widest view, so the values read afterwards are the
    // limits. The upper one is half of the 48 kHz sample rate.
    for (int i = 0; i < 30; ++i)
        p.zoom.xOutButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_FLOAT_EQ (p.freqMin, 10.0f);
    EXPECT_NEAR (p.freqMax, 24000.0f, 0.01f);
    for (int i = 0; i < 30; ++i)
        p.zoom.yOutButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_FLOAT_EQ (p.rangeDb, 48.0f);

    struct Text { float hz; const char* text; };
    // The digits depend on the size: three decimals of kHz at 12699 Hz, one at 1587 Hz, and whole
    // Hz at 504.2.
    for (auto t : { Text { 12699.0f, "12.699 kHz" }, Text { 1587.0f, "1.6 kHz" }, Text { 504.2f, "504 Hz" } })
        EXPECT_EQ (ImagingPanel::hoverFrequencyText (t.hz), t.text);
    EXPECT_EQ (ImagingPanel::hoverDifferenceText (1.234f), "+1.23 dB");
    EXPECT_EQ (ImagingPanel::hoverDifferenceText (-0.5f), "-0.50 dB");
    // The list uses a shorter form than the readout: one decimal at 50.4, none at 504, and a "k"
    // from the thousands, where 12699 rounds to 13k.
    EXPECT_EQ (ImagingPanel::RegionList::rangeText ({ 50.4f, 504.0f, 2.0f, 3 }), "50.4 - 504");
    EXPECT_EQ (ImagingPanel::RegionList::rangeText ({ 2520.0f, 12699.0f, 2.0f, 8 }), "2.5k - 13k");

    // styleModeToggle: toggleable, but a click leaves the state to the handler.
    juce::TextButton mode ("mode");
    styleModeToggle (mode);
    EXPECT_TRUE (mode.isToggleable());
    EXPECT_FALSE (mode.getClickingTogglesState());
    mode.triggerClick();
    testsupport::runMessageLoopFor (5);
    // No handler is attached, so the click must leave the state off.
    EXPECT_FALSE (mode.getToggleState());
    EXPECT_EQ (mode.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff1e8638u);
    EXPECT_EQ (mode.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff30d158u);
}

TEST (ImagingPanel, EveryControlFitsTheSmallestWindow)
{
    Rig rig;
    auto& p = *rig.panel;
    p.setSize (1100, 700);
    const auto bounds = p.getLocalBounds();
    for (auto* c : { (juce::Component*) &p.measureButton, (juce::Component*) &p.stopButton, (juce::Component*) &p.durationBox,
                     (juce::Component*) &p.resolutionBox, (juce::Component*) &p.colourBox, (juce::Component*) &p.statusLabel,
                     (juce::Component*) &p.hintLabel, (juce::Component*) &p.leftViewport, (juce::Component*) &p.rightViewport,
                     (juce::Component*) &p.listenLabel, (juce::Component*) &p.listenLeftButton,
                     (juce::Component*) &p.listenRightButton, (juce::Component*) &p.listenBothButton,
                     (juce::Component*) &p.listenStopButton, (juce::Component*) &p.regionList,
                     (juce::Component*) &p.zoom.xInButton, (juce::Component*) &p.zoom.yOutButton })
    {
        EXPECT_TRUE (bounds.contains (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        // The least size catches a control squeezed to nothing, which would still count as inside
        // the bounds.
        EXPECT_GE (c->getWidth(), 20) << c->getBounds().toString();
        EXPECT_GE (c->getHeight(), 16) << c->getBounds().toString();
    }
    const auto l = p.computeLayout();
    EXPECT_GT (l.chart.getHeight(), 250);
    EXPECT_FALSE (l.chart.intersects (l.list));
    EXPECT_FALSE (l.listenRow.intersects (l.dashboardBar));
    // The toggles are placed in the column's scrolled content, so their bounds are compared with
    // that component and not with the panel.
    for (auto* t : { p.leftToggles[0], p.leftToggles[1] })
        EXPECT_TRUE (p.leftContent.getLocalBounds().contains (t->getBounds()));
}

TEST (ImagingPanel, SnapshotAfterAMeasurement)
{
    Rig rig;
    rig.paths = combCar();
    auto& p = *rig.panel;
    rig.measure();
    ASSERT_TRUE (p.leftResult.valid && p.rightResult.valid);

    charttest::Mouse mouse (p);
    const auto chart = p.computeLayout().chart;
    p.mouseMove (shelltest::mouseEventAt (p, chart.getCentre().toFloat()));
    EXPECT_TRUE (p.hovering);
    const auto image = charttest::render (p);
    pixeltest::savePng (image, "imaging-panel");

    // The marker sits left of the bar's centre (the left side is louder at most bands) in
    // the verdict's colour; the region list's first row is highlighted.
    const auto v = p.computeVerdict();
    const auto bar = p.computeLayout().dashboardBar;
    // Position -1 to 1 spans the bar's width around its middle: with a bar 500 wide and a position
    // of -0.4, the marker is 100 pixels left of the centre.
    const int markerX = bar.getX() + bar.getWidth() / 2 + (int) std::floor ((float) bar.getWidth() * v.position * 0.5f);
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt (markerX, bar.getCentreY()), juce::Colour (v.colour), 10))
        << image.getPixelAt (markerX, bar.getCentreY()).toDisplayString (true);
    p.mouseExit (shelltest::mouseEventAt (p, { 0.0f, 0.0f }));
    EXPECT_FALSE (p.hovering);
}
