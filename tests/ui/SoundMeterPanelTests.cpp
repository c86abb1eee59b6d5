#include "engine/stores/MicCalibration.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The sound meter screen on a fake device in the engine's device manager: the test renders
// blocks through the manager, as a driver would, and runs the screen's timer.

namespace
{
using liveeqtest::click;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct SoundMeterPanelTest : public ::testing::Test
{
    void open (double rate = 48000.0, int blockSize = 480)
    {
        testsupport::sandboxSettingsFile();
        device = testsupport::openFakeDevice (engine.deviceManager, rate, blockSize, 2, 2);
        ASSERT_NE (device, nullptr);
        this->rate = rate;
        block = blockSize;
        panel = std::make_unique<SoundMeterPanel> (engine);
        panel->setSize (1230, 700);
        panel->setVisible (true);  // the screen on show: its views take the analyser's spectra
    }

    void TearDown() override
    {
        panel.reset();
        engine.deviceManager.closeAudioDevice();
    }

    // Renders numSamples with a sine of the given rms on input 1 (the microphone);
    // returns output 0.
    std::vector<float> feed (int numSamples, double freq, double rms)
    {
        std::vector<float> mic ((size_t) block), other ((size_t) block), o0 ((size_t) block, 1.0f), o1 ((size_t) block, 1.0f);
        for (int done = 0; done < numSamples; done += block)
        {
            for (int i = 0; i < block; ++i, ++t)
                mic[(size_t) i] = (float) (rms * std::sqrt (2.0) * std::sin (twoPi * freq * (double) t / rate));
            std::vector<float*> out { o0.data(), o1.data() };
            device->renderBlock ({ mic.data(), other.data() }, out, block);
        }
        return o0;
    }

    AudioEngine engine;
    testsupport::FakeAudioDevice* device = nullptr;
    std::unique_ptr<SoundMeterPanel> panel;
    double rate = 48000.0;
    int block = 480;
    long long t = 0;
};
} // namespace

TEST_F (SoundMeterPanelTest, MeasuresFromConstructionAndStopsWhenLeft)
{
    open();
    auto& p = *panel;
    EXPECT_TRUE (p.isRunning());
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getStartButton().getButtonText(), "Stop");
    EXPECT_EQ (p.getWeightingBox().getSelectedId(), 2);
    EXPECT_EQ (p.getMeter().getWeighting(), 1);
    EXPECT_EQ (p.getLevelText(), "94 dB");
    EXPECT_EQ (p.getOffsetText(), "0.00dB");

    // A full-scale 1 kHz sine reads -3.0 dB(A); the screen's own outputs stay silent.
    const auto out = feed (9600, 1000.0, std::sqrt (0.5));
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
    p.timerCallback();
    EXPECT_EQ (p.getLevelText(), "-3.0 dB(A)");
    EXPECT_NEAR (p.currentLevelDb, -3.01f, 0.02f);

    // 100 Hz: about 19.2 dB lower in A than in Z, 0.3 lower in C.
    p.getWeightingBox().setSelectedId (1, juce::sendNotificationSync);
    feed (9600, 100.0, 0.1);
    p.timerCallback();
    const float z = p.currentLevelDb;
    EXPECT_TRUE (p.getLevelText().endsWith (" dB(Z)"));
    p.getWeightingBox().setSelectedId (3, juce::sendNotificationSync);
    feed (9600, 100.0, 0.1);
    p.timerCallback();
    EXPECT_NEAR (p.currentLevelDb - z, -0.3f, 0.1f);
    p.getWeightingBox().setSelectedId (2, juce::sendNotificationSync);
    feed (9600, 100.0, 0.1);
    p.timerCallback();
    EXPECT_NEAR (p.currentLevelDb - z, -19.2f, 0.15f);

    // Leaving the screen: no callback, no timer, "Start"; the reading stays.
    p.stopActivity();
    EXPECT_FALSE (p.isRunning() || p.isTimerRunning());
    EXPECT_EQ (p.getStartButton().getButtonText(), "Start");
    const float last = p.currentLevelDb;
    feed (9600, 1000.0, 0.5);
    p.timerCallback();
    EXPECT_EQ (p.currentLevelDb, last) << "stopped meter still read new blocks";
    click (p.getStartButton());
    EXPECT_TRUE (p.isRunning());
    EXPECT_EQ (p.getStartButton().getButtonText(), "Stop");

    // Destroyed while running: the callback goes first.
    panel.reset();
    feed (block, 1000.0, 0.5);
}

// The bench's generator replaces the engine's own signal only while it is on: switching
// it off, "Stop" and leaving the screen each switch it off and bring the signal back; a
// signal that was not playing stays off.
TEST_F (SoundMeterPanelTest, GeneratorPausesTheEngineSignalUntilItGoesOff)
{
    open();
    auto& p = *panel;
    struct Case
    {
        const char* how;
        void (*end) (SoundMeterPanel&);
    };
    const Case cases[] { { "generator off", [] (SoundMeterPanel& s) { s.setGeneratorOn (false); } },
                         { "Stop", [] (SoundMeterPanel& s) { click (s.getStartButton()); } },
                         { "leaving the screen", [] (SoundMeterPanel& s) { s.stopActivity(); } } };
    for (const auto& c : cases)
    {
        if (! p.isRunning())
            p.startMeasurement();
        engine.running = true; // the engine's own pink noise
        p.setGeneratorOn (true);
        EXPECT_FALSE (engine.running.load()) << c.how;
        c.end (p);
        EXPECT_FALSE (p.isGeneratorOn()) << c.how;
        EXPECT_TRUE (engine.running.load()) << c.how;
    }

    engine.running = false;
    p.startMeasurement();
    p.setGeneratorOn (true);
    p.setGeneratorOn (false);
    p.stopActivity();
    EXPECT_FALSE (engine.running.load()) << "nothing was playing before";

    // Destroyed with the generator on: the signal comes back too.
    p.startMeasurement();
    engine.running = true;
    p.setGeneratorOn (true);
    panel.reset();
    EXPECT_TRUE (engine.running.load());
    engine.running = false;
}

TEST_F (SoundMeterPanelTest, CalibrationRefusesSilenceAndClippingAndKeepsTheOffset)
{
    open (44100.0, 441);
    auto& p = *panel;
    p.setCalibration (3.5f, true);
    EXPECT_EQ (p.getSplOffset(), 3.5f);
    // The bench's own offset is the user's: the microphone's offset does not move a
    // transfer function.
    EXPECT_EQ (p.getMagnitudeOffset(), 0.0f);
    EXPECT_EQ (p.getOffsetText(), "0.00dB");

    // Silence: refused, the offset stays, the status says why.
    feed (4410, 1000.0, 0.0);
    p.timerCallback();
    EXPECT_NEAR (p.currentLevelDb, -200.0f + 3.5f, 1e-3f);
    p.calibrate();
    EXPECT_EQ (p.getSplOffset(), 3.5f);
    EXPECT_TRUE (p.getStatusText().contains ("-80 dBFS"));

    // Clipped: peaks above -1 dBFS.
    feed (4410, 1000.0, 0.95);
    p.timerCallback();
    click (p.getCalibrateButton());
    EXPECT_EQ (p.getSplOffset(), 3.5f);
    EXPECT_TRUE (p.getStatusText().contains ("-1 dBFS"));

    // A calibrator tone at -26 dBFS rms: the next reading is 94.0 dB; again, unchanged.
    feed (4410, 1000.0, std::pow (10.0, -26.0 / 20.0));
    p.timerCallback();
    p.calibrate();
    EXPECT_NEAR (p.getSplOffset(), 120.0f, 0.05f);
    EXPECT_EQ (p.getMagnitudeOffset(), 0.0f);
    EXPECT_EQ (p.getOffsetText(), "0.00dB");
    const float offset = p.getSplOffset();
    feed (4410, 1000.0, std::pow (10.0, -26.0 / 20.0));
    p.timerCallback();
    EXPECT_EQ (p.getLevelText(), "94.0 dB(A)");
    p.calibrate();
    EXPECT_NEAR (p.getSplOffset(), offset, 1e-3f);

    p.setCalibration (12.0f, false);
    EXPECT_EQ (p.getSplOffset(), 0.0f);
    EXPECT_EQ (p.getOffsetText(), "0.00dB");
}

TEST_F (SoundMeterPanelTest, OffsetStepperAndTypedOffset)
{
    open();
    auto& p = *panel;
    click (p.getOffsetUpButton());
    click (p.getOffsetUpButton());
    click (p.getOffsetDownButton());
    EXPECT_EQ (p.getMagnitudeOffset(), 0.5f);
    EXPECT_EQ (p.getOffsetText(), "0.50dB");

    const std::pair<const char*, const char*> typed[] = {
        { "7.25dB", "7.25dB" }, { " -3 ", "-3.00dB" }, { "abc", "-3.00dB" }, { "", "-3.00dB" }, { "dB", "-3.00dB" },
    };
    for (auto [text, shown] : typed)
    {
        p.getOffsetLabel().setText (text, juce::sendNotificationSync);
        EXPECT_EQ (p.getOffsetText(), shown) << text;
    }
    EXPECT_EQ (p.getMagnitudeOffset(), -3.0f);
}

// The meter measures from its construction, shown or not (the guided mode reads its
// level); its spectrum views take the analyser's spectra only while they can be seen, so
// a hidden meter leaves the analyser idle, and its timer (which only shows what it
// measures) rests while the screen is hidden and the generator silent: the level is read
// when asked for.
TEST_F (SoundMeterPanelTest, MeasuresWhileHiddenButHoldsTheAnalyserOnlyWhileShown)
{
    open();
    auto& p = *panel;
    auto& analyser = *engine.inputAnalyser;
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (analyser.getNumSubscribers(), 1);

    p.setVisible (false);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_TRUE (p.isRunning());
    EXPECT_EQ (analyser.getNumSubscribers(), 0);

    // Hidden, its level still follows the microphone: 0.1 rms is -20 dBFS, 0.001 rms -60.
    feed (4800, 1000.0, 0.1);
    p.refreshLevel();
    const float loud = p.currentLevelDb;
    feed (4800, 1000.0, 0.001);
    p.refreshLevel();
    EXPECT_NEAR (loud - p.currentLevelDb, 40.0f, 1.0f);

    // The generator's bench results are shown by the timer, hidden or not.
    p.setGeneratorOn (true);
    EXPECT_TRUE (p.isTimerRunning());
    p.setGeneratorOn (false);
    EXPECT_FALSE (p.isTimerRunning());

    p.setVisible (true);
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (analyser.getNumSubscribers(), 1);
    p.stopActivity();
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (analyser.getNumSubscribers(), 0);
    p.setVisible (false);
    p.setVisible (true);
    EXPECT_EQ (analyser.getNumSubscribers(), 0) << "a stopped meter takes nothing when shown";
}

TEST_F (SoundMeterPanelTest, AveragesTheMicrophoneSpectrum)
{
    open();
    auto& p = *panel;
    ASSERT_NE (engine.inputAnalyser, nullptr);
    // The engine's analyser is fed by the engine's callback (not registered here); this
    // screen averages what it delivers. The first LPF spectrum equals the input.
    std::vector<float> tone (16384);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * (float) std::sin (twoPi * 1000.0 * (double) i / 48000.0);
    engine.inputAnalyser->pushSamples (tone.data(), (int) tone.size());
    p.timerCallback();
    ASSERT_FALSE (p.getAveragedSpectrum().empty());
    std::vector<float> direct;
    ASSERT_TRUE (engine.inputAnalyser->getSpectrum (direct));
    std::vector<float> calibrated = direct;
    MicCalibration::getInstance().applyTo (calibrated, 48000.0);
    EXPECT_EQ (p.getAveragedSpectrum(), calibrated);

    p.getAveragingModeBox().setSelectedId (3, juce::sendNotificationSync);
    p.timerCallback();
    EXPECT_EQ (p.getAveragedSpectrum(), calibrated);

    // FIFO "0.5Hz/8": the mean of equal spectra is the spectrum.
    p.getAveragingModeBox().setSelectedId (2, juce::sendNotificationSync);
    p.getAveragingAmountBox().setSelectedId (2, juce::sendNotificationSync);
    for (int i = 0; i < 10; ++i)
        p.timerCallback();
    ASSERT_EQ (p.getAveragedSpectrum().size(), calibrated.size());
    for (size_t i = 0; i < calibrated.size(); i += 97)
        EXPECT_NEAR (p.getAveragedSpectrum()[i], calibrated[i], 1e-3f);
}

// The charts are given only what is new: the spectrogram a frame per new microphone
// spectrum (none while nothing arrives); a chart switched to another view its curve at the
// next tick, though nothing new arrived.
TEST_F (SoundMeterPanelTest, ChartsAreGivenOnlyNewResults)
{
    open();
    auto& p = *panel;
    auto& spectrogram = p.getChart (1);
    spectrogram.setView (MeasurementView::spectrogram);
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (spectrogram.getFrameCount(), 0u);

    std::vector<float> tone (16384);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * (float) std::sin (twoPi * 1000.0 * (double) i / 48000.0);
    for (size_t round = 1; round <= 3; ++round)
    {
        engine.inputAnalyser->pushSamples (tone.data(), (int) tone.size());
        for (int i = 0; i < 4; ++i)
            p.timerCallback();
        EXPECT_EQ (spectrogram.getFrameCount(), round);
    }

    auto& other = p.getChart (2);
    other.setView (MeasurementView::spectrum);
    p.timerCallback();
    ASSERT_NE (other.getLiveTrace(), nullptr);
    EXPECT_EQ (other.getLiveTrace()->values, p.getAveragedSpectrum());
    EXPECT_EQ (spectrogram.getFrameCount(), 3u);
}

TEST_F (SoundMeterPanelTest, ControlsFitTheSmallestWindow)
{
    open();
    auto& p = *panel;
    p.setSize (1100, 700);
    for (auto* c : p.getChildren())
    {
        if (! c->isVisible())
            continue;
        EXPECT_FALSE (c->getBounds().isEmpty()) << c->getName();
        EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << c->getName();
    }
    EXPECT_EQ (p.getStartButton().getBounds(), juce::Rectangle<int> (5, 700 - 56 + 4, 60, 23));
}

TEST_F (SoundMeterPanelTest, BenchMeasuresALoopbackAndStoresUniqueMeasurements)
{
    open (48000.0, 512);
    auto& p = *panel;
    // A calibrated microphone: its SPL offset makes dBFS read as dB SPL, but a transfer
    // function (output over input) stays where it is.
    p.setCalibration (124.0f, true);
    // Output 2 only: the other output stays silent.
    p.setOutputId (3);
    p.setGeneratorOn (true);
    std::vector<float> mic (512), other (512), o0 (512), o1 (512);
    std::vector<float*> out { o0.data(), o1.data() };
    device->renderBlock ({ mic.data(), other.data() }, out, 512);
    EXPECT_TRUE (std::all_of (o0.begin(), o0.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::any_of (o1.begin(), o1.end(), [] (float v) { return v != 0.0f; }));

    // The analyser settings: written once, and again only on a change.
    p.timerCallback();
    auto s = p.getWorker().getSettings();
    EXPECT_EQ (s.fftOrder, 14);
    EXPECT_NEAR (s.postMs, 285.1f, 0.05f);

    // Loopback: the microphone hears output 2 halved, 608 samples (12.67 ms) late.
    constexpr int lag = 608;
    std::vector<float> line;   // everything output 2 played
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (p.getLiveMagnitude().empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        for (int i = 0; i < 16; ++i)
        {
            const size_t t0 = line.size();
            for (size_t k = 0; k < 512; ++k)
                mic[k] = t0 + k >= (size_t) lag ? 0.5f * line[t0 + k - lag] : 0.0f;
            device->renderBlock ({ mic.data(), other.data() }, out, 512);
            line.insert (line.end(), o1.begin(), o1.end());
        }
        juce::Thread::sleep (5);
        p.timerCallback();
    }
    ASSERT_FALSE (p.getLiveMagnitude().empty()) << "no bench result";
    EXPECT_NEAR (p.getLiveDelayMs(), 1000.0f * lag / 48000.0f, 0.05f);
    // -6 dB across the band (1/12-octave smoothing), coherence near 1.
    const auto& mag = p.getLiveMagnitude();
    const auto& coh = p.getLiveCoherence();
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        const auto k = (size_t) std::lround (hz * 16384.0 / 48000.0);
        EXPECT_NEAR (mag[k], -6.02f, 0.3f) << hz;
        EXPECT_GT (coh[k], 0.95f) << hz;
    }
    p.getChart (0).setView (MeasurementView::magnitude);

    // Stores: unique, ever-increasing names; charts keep one trace per measurement.
    for (int i = 0; i < 3; ++i)
        p.store();
    ASSERT_EQ (p.getStored().size(), 3);
    EXPECT_EQ (p.getStored()[2].name, "Stored 3");
    EXPECT_EQ (p.getStored()[2].colour, 0xfff87171u);
    EXPECT_TRUE (p.getChart (2).hasTrace ("Stored 2"));
    p.deleteStored (0);
    p.store();
    EXPECT_EQ (p.getStored()[2].name, "Stored 4");
    EXPECT_FALSE (p.getChart (2).hasTrace ("Stored 1"));
    EXPECT_TRUE (p.getChart (2).hasTrace ("Stored 2") && p.getChart (2).hasTrace ("Stored 4"));

    p.renameStored (0, "Stored 3");   // in use: refused, both traces stay
    EXPECT_EQ (p.getStored()[0].name, "Stored 2");
    EXPECT_TRUE (p.getChart (2).hasTrace ("Stored 2") && p.getChart (2).hasTrace ("Stored 3"));
    p.renameStored (0, "  Door open ");
    EXPECT_EQ (p.getStored()[0].name, "Door open");
    EXPECT_TRUE (p.getChart (2).hasTrace ("Door open"));
    EXPECT_FALSE (p.getChart (2).hasTrace ("Stored 2"));
    p.cycleColour (0);
    EXPECT_EQ (p.getChart (2).findTrace ("Door open")->colour, nextBenchColour (0xff34d399));
    p.deleteStored (7);
    EXPECT_EQ (p.getStored().size(), 3);
    EXPECT_EQ (p.getRowsContent().getNumChildComponents(), 4);

    // Delay reference: "+0.00ms" in green.
    p.clickDelayButton();
    EXPECT_EQ (p.getDeltaText(), "+0.00ms");
    p.clickDelayButton();
    EXPECT_EQ (p.getDeltaText(), "---");

    // The reference trim scales the reference: +6 dB reads about 6 dB lower.
    const float before = p.getLiveMagnitude()[(size_t) std::lround (1000.0 * 16384.0 / 48000.0)];
    p.setRefTrimDb (6.0f);
    p.setGeneratorOn (false);
    p.setGeneratorOn (true);
    const auto seq = p.getWorker().getResultSequence();
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while ((p.getWorker().getResultSequence() == seq || p.getWorker().getFrameCount() < 20)
           && juce::Time::getMillisecondCounter() < until)
    {
        for (int i = 0; i < 16; ++i)
        {
            const size_t t0 = line.size();
            for (size_t k = 0; k < 512; ++k)
                mic[k] = 0.5f * line[t0 + k - lag];
            device->renderBlock ({ mic.data(), other.data() }, out, 512);
            line.insert (line.end(), o1.begin(), o1.end());
        }
        juce::Thread::sleep (5);
    }
    juce::Thread::sleep (50);
    p.timerCallback();
    EXPECT_NEAR (p.getLiveMagnitude()[(size_t) std::lround (1000.0 * 16384.0 / 48000.0)], before - 6.0f, 0.3f);
    p.setRefTrimDb (0.0f);

    p.getChart (1).setView (MeasurementView::spectrogram);
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    p.setSize (1230, 760);
    auto image = p.createComponentSnapshot (p.getLocalBounds());
    auto file = testsupport::artifactDir().getChildFile ("soundmeter-bench.png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, stream);

    p.setGeneratorOn (false);
}

// Hidden (it measures from start-up for the guided noise check), the screen keeps the
// level current but leaves the label (the only thing the tick would draw) alone until it is
// shown again.
TEST_F (SoundMeterPanelTest, HiddenItKeepsTheLevelCurrentWithoutDrawingTheLabel)
{
    open();
    auto& p = *panel;
    feed (9600, 1000.0, 0.1);
    p.timerCallback();
    const auto shownText = p.getLevelText();
    EXPECT_TRUE (shownText.startsWith ("-20.")) << shownText;

    // A full-scale sine: -3.0 dB(A) read while hidden, the label untouched.
    p.setVisible (false);
    feed (9600, 1000.0, std::sqrt (0.5));
    p.timerCallback();
    EXPECT_NEAR (p.currentLevelDb, -3.01f, 0.02f);
    EXPECT_EQ (p.getLevelText(), shownText);

    // Shown again: the next tick writes it.
    p.setVisible (true);
    p.timerCallback();
    EXPECT_EQ (p.getLevelText(), "-3.0 dB(A)");
}
