#include <gtest/gtest.h>

#include "app/TolmLookAndFeel.h"
#include "panels/common/Palette.h"
#include "panels/sweep/AcousticsPanel.h"
#include "tests/engine/DecayBandReference.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/virtualcar/CarModel.h"

#include <cmath>

// The room-acoustics screen through its public operations: its controls and settings, its
// audio callback, the analysis of worker results, start and stop.

namespace
{
    constexpr double fs = 48000.0;

    // A worker result whose impulse, from its peak, decays by 60 dB in t60 (squared
    // samples; x(i) = +-10^(-3 i / (t60 fs)), random signs after the first, so every
    // octave band decays alike), with pre samples of silence before the peak.
    TransferFunctionWorker::Results decayResult (double t60, double seconds, int pre = 0)
    {
        TransferFunctionWorker::Results r;
        r.impulse.assign ((size_t) pre, 0.0f);
        juce::Random random (5);
        for (int i = 0; i < (int) (seconds * fs); ++i)
            r.impulse.push_back ((float) ((i == 0 || random.nextBool() ? 1.0 : -1.0) * std::pow (10.0, -3.0 * i / (t60 * fs))));
        r.peakIndex = pre;
        r.sampleRate = fs;
        r.settings = AcousticsPanel::workerSettingsFor (5, 4, fs); // made with the screen's first settings
        r.valid = true;
        return r;
    }

    class AcousticsPanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            testsupport::sandboxSettingsFile();
            charttest::useProgramFonts();
            device = testsupport::openFakeDevice (engine.deviceManager, fs, 512, 2, 2);
            ASSERT_NE (device, nullptr);
            engine.deviceManager.addAudioCallback (&engine);
            panel = std::make_unique<AcousticsPanel> (engine);
            panel->setLookAndFeel (&lookAndFeel);
            panel->setBounds (0, 0, 1230, 700);
        }

        void TearDown() override
        {
            panel->setLookAndFeel (nullptr);
            panel.reset();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        juce::String readout (AcousticsPanel::Readout r) const { return panel->readouts[(size_t) r].getText(); }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        TolmLookAndFeel lookAndFeel;
        std::unique_ptr<AcousticsPanel> panel;
    };
}

TEST_F (AcousticsPanelTest, StartsIdleWithItsControls)
{
    auto& p = *panel;
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_FALSE (p.running);
    EXPECT_EQ (p.levelSlider.getValue(), 40.0);
    EXPECT_FLOAT_EQ (p.noise.gain.load(), 0.16f);
    EXPECT_EQ (p.levelLabel.getText(), "40%");
    EXPECT_EQ (p.fftSizeBox.getText(), "Power:16");
    EXPECT_EQ (p.captureBox.getText(), "1500ms");
    EXPECT_EQ (p.fftSizeBox.getNumItems(), 6);
    EXPECT_EQ (p.captureBox.getItemText (5), "2700ms");

    const char* texts[] = { "EDT: --", "T20: --", "T30: --", "C50: --", "C80: --", "D50: --", "Ts: --", "STI (approx.): --" };
    for (int i = 0; i < AcousticsPanel::numReadouts; ++i)
        EXPECT_EQ (p.readouts[(size_t) i].getText(), texts[i]);
    EXPECT_FALSE (p.getResult().valid);
    EXPECT_TRUE (p.strip->bands.empty());

    // The worker has the screen's settings, as a whole.
    const auto s = p.worker->getSettings();
    EXPECT_EQ (s.fftOrder, 16);
    EXPECT_NEAR (s.postMs, 1140.53f, 0.01f);
    EXPECT_FLOAT_EQ (s.averaging, 0.92f);
    EXPECT_EQ (s.minFrames, 20);
    EXPECT_FLOAT_EQ (s.preMs, 20.0f);
    EXPECT_EQ (s.windowType, 0);
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_FALSE (p.worker->isEnabled());

    // The level slider sets only the screen's noise level.
    p.levelSlider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.noise.gain.load(), 0.0025f);
    EXPECT_EQ (p.levelLabel.getText(), "5%");
    p.levelSlider.setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.noise.gain.load(), 1.0f);
    EXPECT_EQ (engine.outputGain.load(), 1.0f);
}

TEST_F (AcousticsPanelTest, EveryControlFitsTheSmallestWindow)
{
    auto& p = *panel;
    p.setBounds (0, 0, 1100 - 180, 700 - 90); // the window's minimum less the sidebar and the header
    for (auto* c : p.getChildren())
    {
        EXPECT_FALSE (c->getBounds().isEmpty()) << c->getName();
        EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << c->getName();
    }
    EXPECT_EQ (p.startButton.getBounds(), juce::Rectangle<int> (8, 8, 76, 34));
    EXPECT_EQ (p.strip->getBounds().getHeight(), 74);
    EXPECT_EQ (p.strip->getBottom(), p.getHeight() - 6);
    EXPECT_GT (p.chart->getHeight(), 300);
    const int column = (p.getWidth() - 12) / 8;
    EXPECT_EQ (p.readouts[7].getX(), 6 + 7 * column + 2);
}

TEST_F (AcousticsPanelTest, WorkerSettingsOfTheBoxes)
{
    struct Case { int fftId, captureId; double rate; int order; float postMs; };
    for (const Case c : {
             Case { 5, 4, 48000.0, 16, 1140.533f },  // default: the capture exceeds 85 % of the frame less 20 ms
             Case { 6, 6, 48000.0, 17, 2301.067f },
             Case { 1, 1, 96000.0, 12, 20.0f },      // never below 20 ms
             Case { 4, 1, 48000.0, 15, 200.0f },     // the capture length itself
             Case { 3, 2, 48000.0, 14, 270.133f },
             Case { 0, 0, 48000.0, 11, 20.0f },      // nothing chosen: the smallest frame, the first capture
             Case { 6, 9, 48000.0, 17, 2301.067f },  // capture id limited to 1..6
         })
    {
        const auto s = AcousticsPanel::workerSettingsFor (c.fftId, c.captureId, c.rate);
        EXPECT_EQ (s.fftOrder, c.order) << c.fftId << "/" << c.captureId;
        EXPECT_NEAR (s.postMs, c.postMs, 0.01f) << c.fftId << "/" << c.captureId;
        EXPECT_EQ (s.sampleRate, c.rate);
    }

    // A box change while running goes to the worker at once, and the figures of the
    // measurement before it are gone (a new measurement starts).
    auto& p = *panel;
    p.startButton.onClick();
    ASSERT_TRUE (p.running);
    p.analyseResult (decayResult (0.5, 1.0));
    const auto before = p.readouts[AcousticsPanel::t20].getText();
    p.fftSizeBox.setSelectedId (2, juce::sendNotificationSync);
    p.captureBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (p.worker->getSettings().fftOrder, 13);
    EXPECT_NEAR (p.worker->getSettings().postMs, 125.07f, 0.01f);
    EXPECT_NEAR (p.settings.postMs, 125.07f, 0.01f);
    EXPECT_TRUE (p.running);
    EXPECT_NE (before, "T20: --");
    EXPECT_EQ (p.readouts[AcousticsPanel::t20].getText(), "T20: --");
    p.stopActivity();
}

TEST_F (AcousticsPanelTest, PlaysItsNoiseInPiecesOnEveryOutputInsteadOfTheEnginesSignal)
{
    auto& p = *panel;
    ASSERT_TRUE (engine.setSource (1)); // the engine plays pink noise
    p.startButton.onClick();
    ASSERT_TRUE (p.running);
    EXPECT_FALSE (engine.running.load());  // stopped while the screen plays its own noise
    EXPECT_TRUE (p.worker->isEnabled());
    ASSERT_EQ ((size_t) p.noise.blockSamples(), 1024u); // sized when the device started

    // A block longer than the noise block: played in pieces, the block does not grow, and
    // the outputs carry exactly the screen's noise (the engine adds nothing).
    p.noise.random.setSeed (99);
    juce::Random reference (99);
    PinkNoiseFilter filter;
    constexpr int n = 3000;
    std::vector<float> mic (n, 0.25f), a (n, 9.0f), b (n, 9.0f);
    std::vector<const float*> ins { mic.data(), mic.data() };
    std::vector<float*> outs { a.data(), b.data() };
    device->renderBlock (ins, outs, n);
    EXPECT_EQ ((size_t) p.noise.blockSamples(), 1024u);
    for (int i = 0; i < n; ++i)
    {
        const float expected = (float) ((double) filter.next (nextWhiteNoise (reference)) * (double) 0.16f);
        ASSERT_NEAR (a[(size_t) i], expected, 1e-7f) << i;
        ASSERT_EQ (a[(size_t) i], b[(size_t) i]) << i;
    }

    // Stop restores the engine's signal; the screen's noise is gone.
    p.startButton.onClick();
    EXPECT_FALSE (p.running);
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_TRUE (engine.running.load());
    EXPECT_FALSE (p.worker->isEnabled());

    // A callback without a sized block (never started) writes silence.
    AcousticsPanel fresh (engine);
    float* direct[] = { a.data(), nullptr };
    fresh.noise.audioDeviceIOCallbackWithContext (nullptr, 0, direct, 2, n, {});
    EXPECT_EQ (*std::max_element (a.begin(), a.end()), 0.0f);
}

TEST_F (AcousticsPanelTest, FiguresOfAnExponentialDecay)
{
    auto& p = *panel;
    ASSERT_TRUE (p.analyseResult (decayResult (1.0, 1.6, 960)));

    const auto& r = p.getResult();
    EXPECT_TRUE (r.valid);
    EXPECT_NEAR (r.edtMs, 1000.0f, 20.0f);
    EXPECT_NEAR (r.t20Ms, 1000.0f, 20.0f);
    EXPECT_NEAR (r.t30Ms, 1000.0f, 20.0f);
    EXPECT_NEAR (r.c50Db, -0.02f, 0.05f);
    EXPECT_NEAR (r.c80Db, 3.05f, 0.05f);
    EXPECT_NEAR (r.d50Pct, 49.9f, 0.2f);
    EXPECT_NEAR (r.tsMs, 72.4f, 0.5f);
    EXPECT_EQ (r.sti, 0.0f);
    EXPECT_TRUE (r.bandCentres.empty());

    EXPECT_EQ (readout (AcousticsPanel::edt), "EDT: " + juce::String (r.edtMs / 1000.0f, 2) + " s");
    EXPECT_EQ (readout (AcousticsPanel::t30), "T30: 1.00 s");
    EXPECT_EQ (readout (AcousticsPanel::c80), "C80: " + juce::String (r.c80Db, 1) + " dB");
    EXPECT_EQ (readout (AcousticsPanel::ts), "Ts: " + juce::String (r.tsMs, 1) + " ms");
    EXPECT_EQ (readout (AcousticsPanel::d50), "D50: 49.9 %");
    // No estimate yet: no placeholder figure, the wait said in the status line.
    EXPECT_EQ (readout (AcousticsPanel::sti), "STI (approx.): --");
    EXPECT_TRUE (p.hintLabel.getText().contains ("STI --: estimated with the octave bands every 15th response, the first in 14"))
        << p.hintLabel.getText();

    // The chart has the curve from the peak on and the three fits down to -60 dB.
    EXPECT_FALSE (p.chart->decayDb.empty());
    EXPECT_EQ (p.chart->decayDb.front(), 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        const auto& line = p.chart->fitLines[(size_t) i];
        EXPECT_TRUE (line.valid);
        EXPECT_EQ (line.y1Db, -60.0f);
        EXPECT_EQ (line.x0Ms, 0.0f);
    }
    EXPECT_EQ (p.chart->fitLines[0].label, "EDT");
    EXPECT_EQ (p.chart->fitLines[1].colour, 0xffffd60au);
    EXPECT_EQ (p.chart->fitLines[2].colour, 0xffff9f0au);
}

TEST_F (AcousticsPanelTest, SpeechIndexAndBandsWithEveryFifteenthResult)
{
    auto& p = *panel;
    const auto room = decayResult (0.4, 1.0);
    for (int i = 1; i < 15; ++i)
    {
        ASSERT_TRUE (p.analyseResult (room));
        ASSERT_EQ (readout (AcousticsPanel::sti), "STI (approx.): --") << i;
        ASSERT_EQ (p.getResult().sti, 0.0f);
        ASSERT_TRUE (p.strip->bands.empty());
        // Waiting is no failure.
        ASSERT_EQ (p.hintLabel.findColour (juce::Label::textColourId), Palette::amber) << p.hintLabel.getText();
    }
    ASSERT_TRUE (p.analyseResult (room));
    EXPECT_GT (p.stiValue, 0.3f);
    EXPECT_EQ (p.getResult().sti, p.stiValue);
    EXPECT_EQ (readout (AcousticsPanel::sti), "STI (approx.): " + juce::String (p.stiValue, 2) + " - " + p.stiRating);
    ASSERT_EQ (p.strip->bands.size(), 8u);
    ASSERT_EQ (p.getResult().bandCentres.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.getResult().bandCentres[i], octaveBandCentres[i]);
        EXPECT_EQ (p.getResult().bandT20Ms[i], p.strip->bands[i].t20Valid ? p.strip->bands[i].t20Ms : 0.0f);
    }
    EXPECT_NEAR (p.getResult().bandT20Ms[5], 400.0f, 20.0f); // 2 kHz

    // Nothing to analyse changes nothing and is not counted.
    const auto before = p.getResult();
    auto unusable = room;
    unusable.peakIndex = (int) unusable.impulse.size() + 5; // beyond the end: fewer than 16 samples
    EXPECT_FALSE (p.analyseResult (unusable));
    unusable = room;
    unusable.valid = false;
    EXPECT_FALSE (p.analyseResult (unusable));
    EXPECT_FALSE (p.analyseResult (TransferFunctionWorker::Results()));
    EXPECT_EQ (p.resultCounter, 0);
    EXPECT_EQ (p.getResult().t20Ms, before.t20Ms);

    const auto image = charttest::render (p);
    charttest::savePng (image, "acoustics-panel");
}

TEST_F (AcousticsPanelTest, UnitImpulse)
{
    auto& p = *panel;
    // 200 ms (150 before the window's fade-out): long enough for C80's 80 ms.
    TransferFunctionWorker::Results r;
    r.impulse.assign (9600, 0.0f);
    r.impulse[0] = 1.0f;
    r.valid = true;
    r.sampleRate = fs;
    r.settings = AcousticsPanel::workerSettingsFor (5, 4, fs);
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE (p.analyseResult (r));

    EXPECT_EQ (readout (AcousticsPanel::edt), "EDT: --");
    EXPECT_EQ (readout (AcousticsPanel::t20), "T20: --");
    EXPECT_EQ (p.getResult().edtMs, 0.0f);
    EXPECT_FALSE (p.chart->fitLines[0].valid);
    EXPECT_NEAR (p.getResult().c50Db, 300.0f, 0.1f);
    EXPECT_EQ (readout (AcousticsPanel::d50), "D50: 100.0 %");
    EXPECT_EQ (readout (AcousticsPanel::ts), "Ts: 0.0 ms");
    EXPECT_GT (p.stiValue, 0.95f);
    EXPECT_EQ (p.stiRating, "Excellent");
}

// Stop keeps the figures of the measurement; Start begins a new one, from a reset worker and
// without a figure of the one before (ANewMeasurementShowsNoFigureOfTheOneBefore).
TEST_F (AcousticsPanelTest, StopKeepsTheFiguresAndStartResetsTheWorker)
{
    auto& p = *panel;
    p.startButton.onClick();
    p.analyseResult (decayResult (0.5, 1.0));
    const auto shown = readout (AcousticsPanel::t20);

    // Samples pushed in the first run.
    std::vector<float> mic (512, 0.1f), a (512), b (512);
    std::vector<const float*> ins { mic.data(), mic.data() };
    std::vector<float*> outs { a.data(), b.data() };
    for (int i = 0; i < 200; ++i)
        device->renderBlock (ins, outs, 512);

    p.stopActivity();
    p.stopActivity(); // nothing more
    EXPECT_EQ (readout (AcousticsPanel::t20), shown);
    EXPECT_TRUE (p.getResult().valid);

    p.startButton.onClick();
    ASSERT_TRUE (p.running);
    EXPECT_EQ (p.startButton.getButtonText(), "Stop");
    EXPECT_TRUE (p.worker->isEnabled());
    EXPECT_FALSE (p.worker->hasNewResults.load());
    EXPECT_EQ (readout (AcousticsPanel::t20), "T20: --");
    EXPECT_FALSE (p.getResult().valid);
    EXPECT_TRUE (p.isTimerRunning());
    p.stopActivity();
    EXPECT_FALSE (p.isTimerRunning());
}

// The speech index stands only where the response it was estimated from stands far enough
// above its noise: "STI (approx.): 0.00 - N/A" stood beside valid figures for 14 results,
// and an index estimated from a response in noise stood on afterwards. The status line says
// why it is left out, in the failure colour; a clean straight decay leaves nothing to say.
TEST_F (AcousticsPanelTest, SpeechIndexOnlyFromAResponseThatSupportsIt)
{
    auto& p = *panel;
    const auto clean = decayResult (0.4, 1.0);
    // The same decay in white noise 25 dB under its peak: 20-odd dB above the noise.
    auto noisy = clean;
    juce::Random random (9);
    for (auto& x : noisy.impulse)
        x += (float) (std::pow (10.0, -25.0 / 20.0) * std::sqrt (3.0) * (2.0 * random.nextDouble() - 1.0));

    for (int i = 1; i < 15; ++i)
        ASSERT_TRUE (p.analyseResult (clean));
    ASSERT_TRUE (p.analyseResult (noisy)); // the fifteenth: its index is not shown
    EXPECT_EQ (readout (AcousticsPanel::sti), "STI (approx.): --");
    EXPECT_EQ (readout (AcousticsPanel::c50), "C50: --");
    EXPECT_FALSE (p.getResult().ratiosShown) << "the stored ratios are marked as not shown, for the reports";

    ASSERT_TRUE (p.analyseResult (clean));
    EXPECT_TRUE (readout (AcousticsPanel::c50).endsWith (" dB")) << readout (AcousticsPanel::c50);
    EXPECT_TRUE (p.getResult().ratiosShown);
    EXPECT_EQ (readout (AcousticsPanel::sti), "STI (approx.): --");
    EXPECT_EQ (p.getResult().sti, 0.0f);
    const auto hint = p.hintLabel.getText();
    EXPECT_TRUE (hint.contains ("STI --: its response stood only ") && hint.contains (" dB above the noise (needs 35 dB); next estimate in 14"))
        << hint;
    EXPECT_EQ (p.hintLabel.findColour (juce::Label::textColourId), Palette::softRed);

    for (int i = 2; i <= 15; ++i)
        ASSERT_TRUE (p.analyseResult (clean));
    EXPECT_TRUE (readout (AcousticsPanel::sti).startsWith ("STI (approx.): 0.")) << readout (AcousticsPanel::sti);
    EXPECT_GT (p.getResult().sti, 0.3f);
    EXPECT_EQ (p.hintLabel.getText(), "Capturing a long pink-noise IR takes a few seconds -- decay/STI figures settle in gradually.");
    EXPECT_EQ (p.hintLabel.findColour (juce::Label::textColourId), Palette::dimText);
    for (const auto& b : p.strip->bands)
        EXPECT_TRUE (b.t20Valid) << b.centreHz;
}

// A curved decay shows its T20 and T30 and says its curvature in the status line, in the
// notice colour: nothing is refused.
TEST_F (AcousticsPanelTest, CurvedDecayShowsItsFiguresAndItsCurvature)
{
    auto& p = *panel;
    // Decay curve falling at the rate of 0.25 s down to -15 dB, then at the rate of 1.0 s.
    TransferFunctionWorker::Results r;
    const int n = (int) (1.5 * fs);
    const auto remaining = [] (int i, int count)
    {
        const double t = i / fs;
        return i >= count ? 0.0 : std::pow (10.0, (t < 0.0625 ? -240.0 * t : -15.0 - 60.0 * (t - 0.0625)) / 10.0);
    };
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
        r.impulse.push_back ((float) ((i == 0 || random.nextBool() ? 1.0 : -1.0) * std::sqrt (remaining (i, n) - remaining (i + 1, n))));
    r.sampleRate = fs;
    r.settings = AcousticsPanel::workerSettingsFor (5, 4, fs);
    r.valid = true;
    ASSERT_TRUE (p.analyseResult (r));

    EXPECT_NEAR (p.getResult().t20Ms, 762.2f, 2.0f); // scipy's regression figures of this curve
    EXPECT_NEAR (p.getResult().t30Ms, 906.7f, 2.0f);
    EXPECT_EQ (readout (AcousticsPanel::t20), "T20: 0.76 s");
    EXPECT_EQ (readout (AcousticsPanel::t30), "T30: 0.91 s");
    EXPECT_EQ (readout (AcousticsPanel::edt), "EDT: 0.25 s");
    EXPECT_TRUE (p.hintLabel.getText().startsWith ("Curved decay: C = 19 %")) << p.hintLabel.getText();
    EXPECT_EQ (p.hintLabel.findColour (juce::Label::textColourId), Palette::amber);
}

// The screen measured as the device drives it: its noise through the virtual car's 0.3 s tail
// (computed here, block by block, one block late as a loopback returns it) back into its
// callback. Two measurements in one run of the program, the FFT and capture boxes changed
// between them; in the second the device drops one period of the microphone's signal just
// after the worker found the delay, as a loaded JACK server does while the first frame of a
// new size is planned. The worker's delay then put the direct sound 256 samples before the
// reference: its results came back a few hundred samples long with the peak at the 20 ms
// window's start, and the screen showed C50 0.0 dB, D50 0.0 % and an STI of 1.00
// "Excellent". Every result the worker publishes holds its whole window from the direct
// sound, and the screen shows the car's own figures.
TEST_F (AcousticsPanelTest, SettingsChangedBetweenMeasurementsNeverBringAWrongResponse)
{
    auto& p = *panel;
    virtualcar::Config config;
    std::string error;
    ASSERT_TRUE (virtualcar::parseConfig (virtualcar::tokenize ("output out_1; noise_db -90; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 0.3"),
                                          config, error)) << error;
    virtualcar::CarModel car (config, fs);

    // What the car's response itself gives.
    std::vector<float> unit ((size_t) (fs * 0.6), 0.0f), own (unit.size(), 0.0f);
    unit[0] = 1.0f;
    {
        virtualcar::CarModel quiet (config, fs);
        const float* in[] = { unit.data() };
        quiet.process (in, own.data(), (int) unit.size());
    }
    const auto implied = analyseRoomResponse (own, 0, fs, 0.0f, true);
    ASSERT_TRUE (implied.ratiosSupported);

    constexpr int block = 512;
    std::vector<float> a (block), b (block), mic (block);
    std::vector<float> returning ((size_t) 2 * block, 0.0f); // the loop's latency: two blocks
    auto render = [&]
    {
        std::copy (returning.begin(), returning.begin() + block, mic.begin());
        returning.erase (returning.begin(), returning.begin() + block);
        std::vector<const float*> ins { mic.data(), mic.data() };
        std::vector<float*> outs { a.data(), b.data() };
        device->renderBlock (ins, outs, block);
        std::vector<float> heard (block);
        const float* in[] = { a.data() };
        car.process (in, heard.data(), block);
        returning.insert (returning.end(), heard.begin(), heard.end());
    };

    std::uint64_t sequence = p.worker->getResultSequence();
    int published = 0;
    auto checkPublished = [&]
    {
        if (p.worker->getResultSequence() == sequence)
            return;
        const auto r = p.worker->getResults (sequence);
        ++published;
        const int pre = (int) (r.settings.preMs * fs / 1000.0), post = (int) (r.settings.postMs * fs / 1000.0);
        EXPECT_LE (r.peakIndex, pre);
        EXPECT_EQ ((int) r.impulse.size(), r.peakIndex + post)
            << "peak " << r.peakIndex << ", frame of " << (1 << r.settings.fftOrder);
    };

    struct Run { int fftSizeId, captureId; bool dropPeriod; };
    for (const Run run : { Run { 4, 3, false }, Run { 5, 2, true } })
    {
        SCOPED_TRACE ("FFT id " + std::to_string (run.fftSizeId) + ", capture id " + std::to_string (run.captureId));
        p.fftSizeBox.setSelectedId (run.fftSizeId, juce::sendNotificationSync);
        p.captureBox.setSelectedId (run.captureId, juce::sendNotificationSync);
        p.startButton.onClick();
        ASSERT_TRUE (p.running);

        const int frame = 1 << p.settings.fftOrder;
        const int shownBefore = p.getResultCount();
        // The worker carries out the reset before its next frame (it was woken for it).
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.worker->getFrameCount() == 0; }, 5000));
        bool dropped = ! run.dropPeriod;
        int lastFrames = p.worker->getFrameCount();
        int nextWait = frame + frame / 4;
        // Paced by the worker: once a frame's audio is in, and every half frame after it,
        // the worker takes its frame before more audio comes.
        for (int pushed = 0; p.getResultCount() < shownBefore + 3 && pushed < 200 * frame;)
        {
            render();
            pushed += block;
            if (! dropped && p.worker->getFrameCount() >= 1)
            {
                returning.erase (returning.begin(), returning.begin() + 256); // from now 768 samples late
                dropped = true;
            }
            if (pushed >= nextWait)
            {
                const auto sequenceBefore = p.worker->getResultSequence();
                testsupport::runMessageLoopUntil ([&] { return p.worker->getFrameCount() != lastFrames
                                                               || p.worker->getResultSequence() != sequenceBefore; }, 5000);
                lastFrames = p.worker->getFrameCount();
                nextWait += frame / 2;
            }
            juce::dispatchNextMessageOnSystemQueue (true);
            checkPublished();
        }
        ASSERT_GE (p.getResultCount(), shownBefore + 3) << "published " << published;
        testsupport::runMessageLoopUntil ([&] { return ! p.worker->hasNewResults.load(); }, 5000);
        p.stopActivity();
        testsupport::runMessageLoopFor (200);
        checkPublished();

        const auto& r = p.getResult();
        std::printf ("shown: %s | %s | %s | %s | %s\n", p.readouts[AcousticsPanel::c50].getText().toRawUTF8(),
                     p.readouts[AcousticsPanel::d50].getText().toRawUTF8(), p.readouts[AcousticsPanel::t20].getText().toRawUTF8(),
                     p.readouts[AcousticsPanel::sti].getText().toRawUTF8(), p.hintLabel.getText().toRawUTF8());
        EXPECT_TRUE (r.ratiosShown) << p.hintLabel.getText();
        EXPECT_NEAR (r.c50Db, implied.ratios.c50Db, 1.0f);
        EXPECT_NEAR (r.d50Pct, implied.ratios.d50Pct, 3.0f);
        EXPECT_NEAR (r.t20Ms, 300.0f, 30.0f);
    }
    EXPECT_GE (published, 6);
}

// The screen keeps figures of one measurement only. The octave bands, their status text and
// the speech index come with every fifteenth result; a new Start or a changed box did not
// touch them, so that the bands and the band text of the car measured before stood beside
// the new car's decay times (for up to 27 s at the largest FFT size, nothing saying so), and
// the job saved them with the new figures. Measured through the screen with the virtual
// car: a 0.3 s car, then a 0.15 s car after a new Start or a box changed while it runs.
TEST_F (AcousticsPanelTest, ANewMeasurementShowsNoFigureOfTheOneBefore)
{
    auto& p = *panel;
    const auto reference = loadDecayBandT20();
    const auto makeCar = [] (double rt60)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize ("output out_1; noise_db -90; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 "
                                                                    + std::to_string (rt60)),
                                              config, error)) << error;
        return std::make_unique<virtualcar::CarModel> (config, fs);
    };

    constexpr int block = 512;
    std::vector<float> a (block), b (block), mic (block), heard (block);
    std::vector<float> returning ((size_t) 2 * block, 0.0f); // the loop's latency: two blocks
    std::unique_ptr<virtualcar::CarModel> car;
    const auto render = [&]
    {
        std::copy (returning.begin(), returning.begin() + block, mic.begin());
        returning.erase (returning.begin(), returning.begin() + block);
        std::vector<const float*> ins { mic.data(), mic.data() };
        std::vector<float*> outs { a.data(), b.data() };
        device->renderBlock (ins, outs, block);
        const float* in[] = { a.data() };
        car->process (in, heard.data(), block);
        returning.insert (returning.end(), heard.begin(), heard.end());
    };
    // Plays until the screen has shown `count` more results, paced by the worker (it takes
    // each frame before more audio comes).
    const auto measureUntil = [&] (int count)
    {
        const int target = p.getResultCount() + count;
        const int frame = 1 << p.settings.fftOrder;
        int lastFrames = p.worker->getFrameCount();
        // After a reset the first frame needs a frame and a quarter, every later one half a frame.
        int nextWait = p.worker->getFrameCount() == 0 ? frame + frame / 4 : frame / 2;
        for (int pushed = 0; p.getResultCount() < target && pushed < 100 * frame;)
        {
            render();
            pushed += block;
            if (pushed >= nextWait)
            {
                const auto sequenceBefore = p.worker->getResultSequence();
                testsupport::runMessageLoopUntil ([&] { return p.worker->getFrameCount() != lastFrames
                                                               || p.worker->getResultSequence() != sequenceBefore; }, 5000);
                lastFrames = p.worker->getFrameCount();
                nextWait += frame / 2;
            }
            juce::dispatchNextMessageOnSystemQueue (true);
        }
        testsupport::runMessageLoopUntil ([&] { return p.getResultCount() >= target; }, 5000);
        return p.getResultCount() >= target;
    };
    const auto bandsText = [&]
    {
        juce::String text;
        for (const auto& band : p.strip->bands)
            text << bandLabel (band.centreHz) << ":" << (band.t20Valid ? juce::String ((int) band.t20Ms) : "--") << " ";
        return text;
    };
    // Nothing of a measurement shows, on the screen or in what the job saves.
    const auto expectNothingShown = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        for (int r = 0; r < AcousticsPanel::numReadouts; ++r)
        {
            EXPECT_TRUE (p.readouts[(size_t) r].getText().endsWith (": --")) << p.readouts[(size_t) r].getText();
        }
        EXPECT_TRUE (p.strip->bands.empty()) << bandsText();
        EXPECT_TRUE (p.chart->decayDb.empty());
        for (const auto& line : p.chart->fitLines)
        {
            EXPECT_FALSE (line.valid);
        }
        EXPECT_FALSE (p.getResult().valid);
        EXPECT_TRUE (p.getResult().bandT20Ms.empty());
        EXPECT_EQ (p.getResult().t20Ms, 0.0f);
        EXPECT_FALSE (p.hintLabel.getText().contains ("Band T20")) << p.hintLabel.getText();
    };

    enum class Change { newStart, fftSizeWhileRunning, captureWhileIdle };
    struct Case { const char* name; Change change; };
    for (const Case c : { Case { "new start", Change::newStart }, Case { "FFT size changed while it runs", Change::fftSizeWhileRunning },
                          Case { "capture changed after Stop, then Start", Change::captureWhileIdle } })
    {
        SCOPED_TRACE (c.name);
        // The first car: measured until its bands and speech index are shown.
        car = makeCar (0.3);
        p.fftSizeBox.setSelectedId (4, juce::sendNotificationSync); // 32768 points
        p.captureBox.setSelectedId (3, juce::sendNotificationSync);
        p.startButton.onClick();
        // The worker carries out the reset before its next frame (it was woken for it).
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.worker->getFrameCount() == 0; }, 5000));
        ASSERT_TRUE (measureUntil (AcousticsPanel::resultsPerSpeechUpdate));
        ASSERT_FALSE (p.strip->bands.empty());
        ASSERT_FALSE (p.getResult().bandT20Ms.empty());
        EXPECT_NEAR (p.getResult().t20Ms, 300.0f, 30.0f);

        // The second car, in a new measurement.
        car = makeCar (0.15);
        switch (c.change)
        {
            case Change::newStart:
                p.stopActivity();
                p.startButton.onClick();
                break;
            case Change::fftSizeWhileRunning:
                p.fftSizeBox.setSelectedId (5, juce::sendNotificationSync); // 65536 points
                break;
            case Change::captureWhileIdle:
                p.stopActivity();
                p.captureBox.setSelectedId (2, juce::sendNotificationSync);
                expectNothingShown ("after the change, before Start");
                p.startButton.onClick();
                break;
        }
        ASSERT_TRUE (p.running);
        expectNothingShown ("after the change");
        if (c.change != Change::fftSizeWhileRunning)
        {
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.worker->getFrameCount() == 0; }, 5000));
        }

        // Its first results: its own decay times, no band and no speech index yet (said so).
        ASSERT_TRUE (measureUntil (2));
        std::printf ("%s, 2 results: %s | %s | bands %s\n", c.name, p.readouts[AcousticsPanel::t20].getText().toRawUTF8(),
                     p.hintLabel.getText().toRawUTF8(), bandsText().toRawUTF8());
        EXPECT_TRUE (p.getResult().valid);
        EXPECT_NEAR (p.getResult().t20Ms, 150.0f, 15.0f);
        EXPECT_TRUE (p.strip->bands.empty()) << bandsText();
        EXPECT_TRUE (p.getResult().bandT20Ms.empty());
        EXPECT_EQ (p.readouts[AcousticsPanel::sti].getText(), "STI (approx.): --");
        EXPECT_TRUE (p.hintLabel.getText().contains ("STI --: estimated with the octave bands every 15th response, the first in 13"))
            << p.hintLabel.getText();

        // Its bands when they come: the second car's, in the strip and in what the job saves.
        ASSERT_TRUE (measureUntil (AcousticsPanel::resultsPerSpeechUpdate - 2));
        std::printf ("%s, 15 results: bands %s | %s\n", c.name, bandsText().toRawUTF8(), p.hintLabel.getText().toRawUTF8());
        const auto& r = p.getResult();
        ASSERT_EQ (r.bandT20Ms.size(), p.strip->bands.size());
        int shown = 0;
        for (size_t i = 0; i < r.bandT20Ms.size(); ++i)
        {
            const auto& band = p.strip->bands[i];
            EXPECT_EQ (r.bandT20Ms[i], band.t20Valid ? band.t20Ms : 0.0f);
            if (band.t20Valid && band.centreHz >= 250.0f)
            {
                // The 0.15 s car's own T20 in the band (scipy's; 117-158 ms, the 0.3 s car's 271-324 ms).
                ++shown;
                const float expected = referenceBandT20 (reference, "car", 0.15, 1, band.centreHz);
                ASSERT_GT (expected, 0.0f);
                EXPECT_NEAR (band.t20Ms, expected, 0.15f * expected) << bandLabel (band.centreHz);
            }
        }
        EXPECT_GE (shown, 4) << bandsText();
        p.stopActivity();
    }
}
