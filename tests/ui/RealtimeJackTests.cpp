#include <gtest/gtest.h>

#include "panels/realtime/PinkNoisePanel.h"
#include "panels/realtime/RTAPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/AudioTimeLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

// The analyser and pink-noise screens on a real audio device: JUCE's JACK device on the
// test run's dummy server, with the virtual car between the outputs and the microphone.
// Real time: kept short.

namespace
{
    class RealtimeJack : public testsupport::JackEngineTest
    {
    protected:
        void TearDown() override
        {
            micReader.release();
            testsupport::JackEngineTest::TearDown();
        }

        // The test reads the input analyser itself (as a screen does, while subscribed).
        void readMicSpectra()
        {
            if (! micReader.isActive())
                micReader = engine->inputAnalyser->subscribe();
        }

        SpectrumAnalyser::Subscription micReader;

        // A level read after 400 ms more of audio.
        template <typename ReadLevel>
        float levelAfter400Ms (ReadLevel&& read)
        {
            EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 400));
            return read();
        }

        // The pink noise's level over one 16384-sample spectrum scatters by about 0.5 dB
        // (standard deviation): the median of several readings, 400 ms of audio apart, is
        // one that a fixed tolerance can hold.
        template <typename ReadLevel>
        float medianLevel (int readings, ReadLevel&& read)
        {
            readMicSpectra();
            std::vector<float> levels;
            for (int i = 0; i < readings; ++i)
                levels.push_back (levelAfter400Ms (read));
            std::sort (levels.begin(), levels.end());
            return levels[levels.size() / 2];
        }

        // The broadband microphone level in dBFS from the engine's input analyser, once a
        // spectrum of samples that arrived after this call exists.
        float micLevelAfter (int waitMs)
        {
            readMicSpectra();
            EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, waitMs));
            std::vector<float> spectrum;
            if (! engine->inputAnalyser->getSpectrum (spectrum))
                return -999.0f;
            double power = 0.0;
            for (auto v : spectrum)
                power += std::pow (10.0, v / 10.0);
            return (float) (10.0 * std::log10 (power + 1e-20));
        }
    };
}

TEST_F (RealtimeJack, TransferFunctionViewShowsTheCarsResonance)
{
    ASSERT_TRUE (car->start ("noise_db -110; output out_1 biquad peaking 1000 6 4", server)) << car->lastLog;

    auto& worker = *engine->transferFunction;
    auto settings = worker.getSettings();
    settings.fftOrder = 14;
    settings.minFrames = 4;
    worker.setSettings (settings);
    engine->outputGain = 0.5f;

    RTAPanel panel (*engine);
    panel.setBounds (0, 0, 1230, 700);
    panel.modeCombo.setSelectedId (2, juce::sendNotificationSync);
    panel.resolutionCombo.setSelectedId (5, juce::sendNotificationSync); // "Full FFT"
    panel.playButton.onClick();
    EXPECT_EQ (engine->transferFunctionUsers, 1);

    auto atHz = [] (const std::vector<float>& v, double rate, double hz)
    {
        return v[(size_t) std::lround (hz * 2.0 * (double) (v.size() - 1) / rate)];
    };
    panel.display->clearTrace (0);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.display->traces[0].values.empty(); }, 15000));
    const auto& magnitude = panel.display->traces[0].values;
    const double rate = panel.display->sampleRate;
    const float peakDb = atHz (magnitude, rate, 1000.0);
    const float lowDb = atHz (magnitude, rate, 100.0);

    auto coherence = panel.strip->getCoherence();
    const size_t from = (size_t) std::lround (200.0 * 2.0 * (double) (coherence.size() - 1) / rate);
    const size_t to = (size_t) std::lround (5000.0 * 2.0 * (double) (coherence.size() - 1) / rate);
    std::vector<float> band (coherence.begin() + (long) from, coherence.begin() + (long) to);
    std::sort (band.begin(), band.end());
    const float coherenceMedian = band[band.size() / 2];
    EXPECT_NEAR (peakDb, 6.0f, 0.5f);
    EXPECT_NEAR (lowDb, 0.0f, 0.5f);
    EXPECT_GT (coherenceMedian, 0.95f);
    EXPECT_EQ (panel.display->traces[0].name, "H1 Magnitude");

    panel.stopActivity();
    EXPECT_FALSE (engine->running.load());
    EXPECT_EQ (engine->transferFunctionUsers, 0);
}

TEST_F (RealtimeJack, CalibrationTakesTheCarsKnownLevelAndRefusesSilence)
{
    // The car passes output 1 unchanged at -6 dB: the engine's pink noise at gain 0.5
    // arrives at its known level, pinkNoiseRmsDbfs - 6.02 - 6.
    ASSERT_TRUE (car->start ("noise_db -130; output out_1 gain_db -6", server)) << car->lastLog;

    RTAPanel panel (*engine);
    panel.playButton.onClick(); // RTA mode: the panel's silent callback joins the device
    engine->outputGain = 0.5f;
    ASSERT_TRUE (engine->setSource (1));

    const float known = AudioEngine::pinkNoiseRmsDbfs() + 20.0f * std::log10 (0.5f) - 6.0f;
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.inputLevelDb > -60.0f; }, 5000));
    auto panelLevel = [&] { return panel.inputLevelDb; };
    const float median = medianLevel (5, panelLevel); // of the noise only
    EXPECT_NEAR (median, known, 1.5f);

    // Calibration takes the level of the spectrum shown at the click. It is clicked, as an
    // installer would, once the level shown is steady: within 1 dB of the noise's median (one
    // spectrum scatters by about 0.5 dB, but a period the server was late with on a busy
    // machine can leave one several dB off).
    panel.refSplSlider.setValue (94.0, juce::sendNotificationSync);
    float measured = levelAfter400Ms (panelLevel);
    for (int reading = 0; reading < 10 && std::abs (measured - median) > 1.0f; ++reading)
        measured = levelAfter400Ms (panelLevel);
    panel.calibrateButton.onClick();
    ASSERT_TRUE (panel.calibrated);
    EXPECT_FLOAT_EQ (panel.calOffsetDb, 94.0f - measured);
    EXPECT_NEAR (panel.calOffsetDb, 94.0f - known, 2.2f);
    EXPECT_EQ (panel.rangeCombo.getSelectedId(), 7);

    // Silence at the microphone (the engine stopped; the car's noise is at -130 dBFS).
    panel.calibrateButton.onClick(); // clear
    engine->stop();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.inputLevelDb < -100.0f; }, 5000));
    panel.calibrateButton.onClick();
    EXPECT_FALSE (panel.calibrated);
    EXPECT_EQ (panel.calibrationLabel.getText(), "Play a reference signal first (no input level)");

    // The screen's own callback runs only during an RTA run: stopping removes it, and so
    // does a mode switch in the middle of a run (removal waits for a call in progress).
    EXPECT_GT ((long) panel.rateWatch.blocksServed(), 0);
    panel.stopActivity();
    const long afterStop = (long) panel.rateWatch.blocksServed();
    testsupport::runMessageLoopFor (120);
    EXPECT_EQ ((long) panel.rateWatch.blocksServed(), afterStop);

    panel.playButton.onClick();
    testsupport::runMessageLoopFor (120);
    EXPECT_GT ((long) panel.rateWatch.blocksServed(), afterStop);
    panel.modeCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (panel.running);
    const long afterSwitch = (long) panel.rateWatch.blocksServed();
    panel.playButton.onClick(); // a transfer-function run uses the engine's noise, no callback of its own
    testsupport::runMessageLoopFor (120);
    EXPECT_EQ ((long) panel.rateWatch.blocksServed(), afterSwitch);
    panel.stopActivity();
}

TEST_F (RealtimeJack, PinkNoiseScreenPlaysOnlyWhileRunning)
{
    // The car loops output 1 to the microphone unchanged.
    ASSERT_TRUE (car->start ("noise_db -130; output out_1", server)) << car->lastLog;

    PinkNoisePanel panel (*engine);
    panel.outputLevelSlider.setValue (50.0, juce::sendNotificationSync); // gain 0.25
    panel.startButton.onClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.frameCount > 3; }, 5000));
    const float playing = medianLevel (5, [this] { return micLevelAfter (0); });
    EXPECT_NEAR (playing, AudioEngine::pinkNoiseRmsDbfs() + 20.0f * std::log10 (0.25f), 1.5f);
    EXPECT_FALSE (panel.averagedSpectrum.empty());

    // Stopping removes the panel's callback: the microphone falls silent.
    panel.stopActivity();
    EXPECT_LT (micLevelAfter (500), -100.0f);

    // And so does leaving it after a second start.
    panel.startButton.onClick();
    EXPECT_GT (micLevelAfter (500), -40.0f);
    panel.stopActivity();
    EXPECT_LT (micLevelAfter (500), -100.0f);
}
