#include <gtest/gtest.h>

#include "engine/stores/ReferenceLevels.h"
#include "panels/sweep/DistortionPanel.h"
#include "panels/sweep/ImpedancePanel.h"
#include "panels/sweep/THDPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/AudioTimeLoop.h"

#include <cmath>

// The distortion sweep, THD and impedance screens on a real audio device: JUCE's JACK
// device on the test run's dummy server, with the virtual car's nonlinearity
// (y = x + a2 x^2 + a3 x^3) and its impedance circuit between outputs and inputs.

namespace
{
    // At the screens' default level (-12 dBFS, peak A = 0.25): H2 = a2 A / 2, H3 = a3 A^2 / 4.
    constexpr double a2 = 0.2, a3 = 0.1, amplitude = 0.25;
    constexpr float expectedH2Pct = (float) (100.0 * a2 * amplitude / 2.0);
    constexpr float expectedH3Pct = (float) (100.0 * a3 * amplitude * amplitude / 4.0);

    using SweepScreensJack = testsupport::JackEngineTest;
}

TEST_F (SweepScreensJack, DistortionSweepReadsTheNonlinearity)
{
    ASSERT_TRUE (car->start ("output out_1 poly 0.2 0.1", server)) << car->lastLog;

    DistortionPanel panel (*engine);
    panel.setSize (836, 528);
    panel.lengthBox.setSelectedId (1, juce::dontSendNotification);   // 1 s
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync);   // "Out: 1"

    panel.startSweep();
    ASSERT_TRUE (panel.isMeasuring()) << panel.statusLabel.getText();
    // The box changed during the run: the run and its result keep the first output.
    panel.outputBox.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.isMeasuring(); }, 15000));

    const auto& r = panel.getResult();
    ASSERT_TRUE (r.valid) << panel.statusLabel.getText();
    EXPECT_EQ (panel.getResultChannelName(), "Out: 1");
    int checked = 0;
    for (std::size_t i = 0; i < r.freqs.size(); ++i)
    {
        if (r.freqs[i] < 50.0f || r.freqs[i] > 4000.0f)
            continue;
        EXPECT_NEAR (r.h2Pct[i], expectedH2Pct, 0.1f * expectedH2Pct) << r.freqs[i] << " Hz";
        if (r.freqs[i] <= 2000.0f)
        {
            EXPECT_NEAR (r.h3Pct[i], expectedH3Pct, 0.1f * expectedH3Pct) << r.freqs[i] << " Hz";
        }
        ++checked;
    }
    EXPECT_GT (checked, 70);
    EXPECT_TRUE (panel.summaryLabel.getText().isNotEmpty());

    // A 1 s sweep separates the harmonics only from about 36 Hz: nothing is listed below,
    // and the headline says from where its figures hold.
    EXPECT_GT (r.cleanFromHz, 30.0f);
    EXPECT_GE (r.firstHz, r.cleanFromHz);
    EXPECT_TRUE (panel.summaryLabel.getText().contains (juce::String ((int) std::ceil (r.cleanFromHz))
                                                        + juce::String::fromUTF8 (" Hz 이상 유효)")))
        << panel.summaryLabel.getText();
}

TEST_F (SweepScreensJack, ThdOfAToneReadsTheNonlinearity)
{
    ASSERT_TRUE (car->start ("output out_1 poly 0.2 0.1", server)) << car->lastLog;

    THDPanel panel (*engine);
    panel.setSize (836, 528);
    testsupport::runMessageLoopFor (20);
    panel.start();

    // The newest half second, once 700 ms were played and recorded after the start.
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 700));
    panel.analyseNewest();
    panel.stopActivity();

    ASSERT_GE (panel.bars->bars.size(), 2u) << panel.resultLabel.getText();
    EXPECT_NEAR (panel.bars->bars[0].percent, expectedH2Pct, 0.1f * expectedH2Pct);
    EXPECT_NEAR (panel.bars->bars[1].percent, expectedH3Pct, 0.1f * expectedH3Pct);
    EXPECT_NEAR (panel.bars->total, std::hypot (expectedH2Pct, expectedH3Pct), 0.1f * expectedH2Pct);
    EXPECT_TRUE (panel.resultLabel.getText().startsWith ("THD = 2.")) << panel.resultLabel.getText();
}

TEST_F (SweepScreensJack, ImpedanceScreenFindsTheLoudspeakersResonance)
{
    ASSERT_TRUE (car->start ("impedance out_1 in_1 in_2 ref_ohms 10 re 3.2 fs 45 qms 5 qes 0.5", server)) << car->lastLog;

    ImpedancePanel panel (*engine);
    panel.setSize (836, 528);

    panel.startMeasurement();
    ASSERT_TRUE (panel.isMeasuring()) << panel.statusLabel.getText();
    EXPECT_FALSE (panel.measureButton.isEnabled());
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.isMeasuring(); }, 15000));

    const auto& c = panel.getCurve();
    ASSERT_TRUE (c.valid) << panel.statusLabel.getText();
    ASSERT_GE (c.resonanceIndex, 0) << panel.resultLabel.getText();
    EXPECT_NEAR (c.freqs[(std::size_t) c.resonanceIndex], 45.0f, 0.02f * 45.0f);
    EXPECT_NEAR (c.zMinOhms, 3.2f, 0.1f);
    EXPECT_TRUE (panel.resultLabel.getText().startsWith ("Fs = 4")) << panel.resultLabel.getText();
    EXPECT_EQ (panel.statusLabel.getText(), "Done");
}

// Noise at the microphone is no distortion: a harmonic counts only where it stands clear
// of the noise in its own window. A linear car in white noise reads no THD, only the bound
// the noise sets; a car of 2.50 % THD in louder noise reads its own THD, not the noise's,
// and neither reads Rub & Buzz.
TEST_F (SweepScreensJack, DistortionSweepDoesNotReadNoiseAsDistortion)
{
    struct Case { const char* car; bool linear; };
    for (const Case c : { Case { "output out_1; noise_db -50", true },
                          Case { "output out_1 poly 0.2 0.1; noise_db -40", false } })
    {
        SCOPED_TRACE (c.car);
        ASSERT_TRUE (car->start (c.car, server)) << car->lastLog;

        DistortionPanel panel (*engine);
        panel.setSize (836, 528);
        panel.lengthBox.setSelectedId (2, juce::dontSendNotification);   // 2 s
        panel.outputBox.setSelectedId (2, juce::sendNotificationSync);   // "Out: 1"
        panel.startSweep();
        ASSERT_TRUE (panel.isMeasuring()) << panel.statusLabel.getText();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.isMeasuring(); }, 15000));

        const auto& r = panel.getResult();
        ASSERT_TRUE (r.valid) << panel.statusLabel.getText();
        const auto summary = panel.summaryLabel.getText();
        const auto status = panel.statusLabel.getText();
        std::printf ("%s: %s / limits %.3f %% and %.3f %%\n", c.car, summary.toRawUTF8(), r.noiseFloorPct, r.rubBuzzFloorPct);

        // The worst point lies at or above the floor the headline names.
        EXPECT_GE (r.worstThdHz, r.worstThdPct > 0.0f ? std::ceil (r.cleanFromHz) : 0.0f);
        EXPECT_FALSE (status.contains (juce::String::fromUTF8 ("트림 떨림"))) << status;
        if (c.linear)
        {
            EXPECT_EQ (r.worstThdPct, 0.0f) << summary;
            EXPECT_EQ (r.worstRubPct, 0.0f) << summary;
            EXPECT_GT (r.noiseFloorPct, 0.0f);
            EXPECT_TRUE (summary.contains ("< ")) << summary;
            EXPECT_FALSE (summary.contains ("Rub&Buzz")) << summary;
        }
        else
        {
            EXPECT_NEAR (r.worstThdPct, std::hypot (expectedH2Pct, expectedH3Pct), 0.3f) << summary;
            EXPECT_EQ (r.worstRubPct, 0.0f) << summary;
        }
        car->stop();
    }
}
