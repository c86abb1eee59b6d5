#include "panels/tuning/ImagingPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/support/SineFrequency.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The imaging screen end to end: JUCE's JACK device on the test run's dummy server, the
// virtual car between the outputs and the microphone. The left output reaches the
// microphone 1 dB louder and 0.2 ms later than the right one, with a 6 dB peak at 31.5 Hz
// (a region below the verdict's 100 Hz .. 10 kHz); the left output is also wired straight
// to the second input, where the listening tone is read. Real time: one short test.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Records the inputs with the engine's device (silent outputs of its own); false when
    // the recording did not complete within 10 s.
    bool capture (AudioEngine& engine, testsupport::LoopRecorder& recorder)
    {
        engine.deviceManager.addAudioCallback (&recorder);
        testsupport::runMessageLoopUntil ([&] { return recorder.complete(); }, 10000);
        engine.deviceManager.removeAudioCallback (&recorder);
        return recorder.complete();
    }
}

using ImagingJack = testsupport::JackEngineTest;

TEST_F (ImagingJack, VirtualCarWithALouderLaterLeftSideAndTheToneOfTheSelectedRegion)
{
    ASSERT_TRUE (car->start ("output out_1 gain_db 1 delay_ms 1.2 biquad peaking 31.5 6 4; "
                             "output out_2 delay_ms 1.0; loopback out_1 in_2",
                             server))
        << car->lastLog;

    {
        ImagingPanel panel (*engine);
        panel.setSize (1200, 760);
        panel.durationBox.setSelectedId (2, juce::sendNotificationSync);
        ASSERT_EQ (panel.selectedOutputs (true), std::vector<int> { 0 });
        ASSERT_EQ (panel.selectedOutputs (false), std::vector<int> { 1 });

        // A whole measurement (two sides of 2.5 s and the gap between them).
        panel.measureButton.triggerClick();
        testsupport::runMessageLoopUntil ([&] { return panel.state != ImagingPanel::idle; }, 1000);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.state == ImagingPanel::idle; }, 30000));
        ASSERT_EQ (panel.statusLabel.getText(), utf8 ("측정 완료"));
        const auto v = panel.computeVerdict();
        std::printf ("imaging: level difference %.3f dB, arrival difference %.4f ms\n", v.levelDiffDb, v.arrivalDiffMs);

        EXPECT_NEAR (v.levelDiffDb, 1.0f, 0.2f);
        EXPECT_NEAR (v.arrivalDiffMs, 0.2f, 0.02f);
        // 0.2 / 0.7 - 1 / 10: the later left side outweighs its extra level.
        EXPECT_NEAR (v.position, 0.2f / 0.7f - 0.1f, 0.04f);
        EXPECT_EQ (v.headline, utf8 ("오른쪽으로 치우쳐 있습니다"));
        EXPECT_TRUE (v.detail.startsWith (utf8 ("레벨차 1.0")) || v.detail.startsWith (utf8 ("레벨차 0.9"))) << v.detail;

        // The peak makes a region, left louder, below 100 Hz.
        ASSERT_FALSE (panel.regions.empty());
        ASSERT_EQ (panel.selectedRegion, 0);
        const auto& region = panel.regions[0];
        EXPECT_GT (region.meanDiffDb, 1.5f);
        EXPECT_LT (region.hiHz, 100.0f);
        const double centre = std::sqrt ((double) region.loHz * region.hiHz);

        // The tone on the left output, read on its loopback.
        panel.listenLeftButton.triggerClick();
        testsupport::runMessageLoopFor (100);
        ASSERT_EQ (panel.tone.getMode(), ListeningTone::leftOnly);
        testsupport::LoopRecorder tone (48000, {});
        ASSERT_TRUE (capture (*engine, tone));
        const double measured = testsupport::sineFrequency (tone.in2.data(), 1, tone.in2.size(), 48000.0);
        float peak = 0.0f;
        for (auto s : tone.in2)
            peak = std::max (peak, std::abs (s));
        EXPECT_NEAR (measured, centre, centre * 0.002);
        EXPECT_NEAR (peak, 0.25f, 0.01f);

        // Moved to the right output: the left one falls silent.
        panel.listenRightButton.triggerClick();
        testsupport::runMessageLoopFor (100);
        testsupport::LoopRecorder after (9600, {});
        ASSERT_TRUE (capture (*engine, after)) << "nothing was recorded after the move";
        float rest = 0.0f;
        for (auto s : after.in2)
            rest = std::max (rest, std::abs (s));
        EXPECT_LT (rest, 1e-4f);

        panel.stopActivity();
        EXPECT_FALSE (panel.tone.isRegistered());
    }
}
