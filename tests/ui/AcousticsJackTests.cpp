#include <gtest/gtest.h>

#include "panels/sweep/AcousticsPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/virtualcar/CarModel.cpp"

#include <algorithm>
#include <cmath>
#include <string>

// The room-acoustics screen end to end: JUCE's JACK device on the test run's dummy server,
// the virtual car with a reverberant tail of known decay time between the outputs and the
// microphone. Real time: each case uses the smallest frame that holds its tail.

namespace
{
    juce::String carConfig (double rt60)
    {
        return "output out_1; noise_db -100; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 " + juce::String (rt60);
    }

    // What the car's own impulse response implies: its figures, computed from the
    // response the model gives for a unit impulse (no noise).
    RoomFigures impliedFigures (double rt60, double rate)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (carConfig (rt60).toStdString() + "; noise_db -1000"), config, error))
            << error;
        virtualcar::CarModel car (config, rate);
        const int n = (int) (rate * (rt60 * 70.0 / 60.0 + 0.1));
        std::vector<float> impulse ((size_t) n, 0.0f), ir ((size_t) n, 0.0f);
        impulse[0] = 1.0f;
        const float* in[] = { impulse.data() };
        car.process (in, ir.data(), n);
        return analyseRoomResponse (ir, 0, rate, 0.0f, false);
    }

    class AcousticsJack : public testsupport::JackEngineTest
    {
    protected:
        // Runs the screen until it has analysed `count` results and returns each one's
        // figures (the test takes the median of each figure over them).
        std::vector<AcousticsResult> measure (AcousticsPanel& panel, int count, int firstTimeoutMs, int laterTimeoutMs)
        {
            std::vector<AcousticsResult> results;
            auto sequence = panel.worker->getResultSequence();
            panel.startButton.onClick();
            for (int i = 0; i < count; ++i)
            {
                const bool got = testsupport::runMessageLoopUntil ([&] { return panel.worker->getResultSequence() > sequence
                                                                                && ! panel.worker->hasNewResults.load(); },
                                                                   i == 0 ? firstTimeoutMs : laterTimeoutMs);
                if (! got)
                    break;
                sequence = panel.worker->getResultSequence();
                results.push_back (panel.getResult());
            }
            panel.stopActivity();
            return results;
        }

        static float median (const std::vector<AcousticsResult>& results, float AcousticsResult::* field)
        {
            std::vector<float> values;
            for (const auto& r : results)
                values.push_back (r.*field);
            std::sort (values.begin(), values.end());
            return values.empty() ? -1.0f : values[values.size() / 2];
        }
    };
}

TEST_F (AcousticsJack, MeasuresTheDecayTimeOfTheCarsTail)
{
    struct Case { double rt60; int fftSizeId; int captureId; };
    // Frames of 65536 points (1.37 s) for the 0.3 s tail and 131072 for the 0.8 s one: the
    // decay must stand well above the averaged response's noise for its last 45 dB.
    for (const Case c : { Case { 0.3, 5, 3 }, Case { 0.8, 6, 5 } })
    {
        SCOPED_TRACE ("T60 " + juce::String (c.rt60).toStdString());
        ASSERT_TRUE (car->start (carConfig (c.rt60), server)) << car->lastLog;

        AcousticsPanel panel (*engine);
        panel.setBounds (0, 0, 1230, 700);
        panel.fftSizeBox.setSelectedId (c.fftSizeId, juce::sendNotificationSync);
        panel.captureBox.setSelectedId (c.captureId, juce::sendNotificationSync);
        const int frame = 1 << panel.settings.fftOrder;
        // Time-outs for the audio each result needs, twice over: a loaded machine makes the
        // server's periods late.
        const int firstMs = (int) (2.0 * (frame * 1.25 + 19.0 * frame / 2) / 48.0) + 10000;
        const auto results = measure (panel, 5, firstMs, 2 * frame / 2 / 48 + 5000);
        ASSERT_EQ (results.size(), 5u);
        ASSERT_TRUE (results.back().valid);

        const float t20 = median (results, &AcousticsResult::t20Ms);
        const float t30 = median (results, &AcousticsResult::t30Ms);
        const float edt = median (results, &AcousticsResult::edtMs);
        const float c50 = median (results, &AcousticsResult::c50Db);
        const float c80 = median (results, &AcousticsResult::c80Db);
        std::printf ("T60 %.1f: EDT %.1f T20 %.1f T30 %.1f C50 %.2f C80 %.2f\n", c.rt60, edt, t20, t30, c50, c80);

        const float t60Ms = (float) c.rt60 * 1000.0f;
        EXPECT_NEAR (t20, t60Ms, 0.05f * t60Ms);
        // T30 needs 45 dB above the noise; for the long tail it may be left out ("--", 0),
        // never wrong.
        if (c.rt60 < 0.5 || t30 != 0.0f)
        {
            EXPECT_NEAR (t30, t60Ms, 0.05f * t60Ms);
        }

        // The direct sound carries 10 dB more than the tail: the early figures follow it.
        const auto implied = impliedFigures (c.rt60, 48000.0);
        std::printf ("implied: EDT %d %.1f C50 %.2f C80 %.2f\n", (int) implied.decay.edt.valid, implied.decay.edt.decayTimeMs,
                     implied.ratios.c50Db, implied.ratios.c80Db);
        EXPECT_EQ (edt > 0.0f, implied.decay.edt.valid);
        if (implied.decay.edt.valid)
        {
            EXPECT_NEAR (edt, implied.decay.edt.decayTimeMs, 0.1f * implied.decay.edt.decayTimeMs);
        }
        EXPECT_NEAR (c50, implied.ratios.c50Db, 1.0f);
        EXPECT_NEAR (c80, implied.ratios.c80Db, 1.0f);

        charttest::savePng (charttest::render (panel), "acoustics-jack-" + juce::String (c.rt60));
        car->stop();
    }
}
