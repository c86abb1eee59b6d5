#include "tests/support/JackEngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The engine's transfer-function worker on a real audio device: JUCE's JACK device on the
// test run's dummy server, with the virtual car delaying, scaling and inverting the
// engine's first output on its way to the microphone input. Real time: one short test.

using TransferFunctionWorkerJack = testsupport::JackEngineTest;

TEST_F (TransferFunctionWorkerJack, FindsTheVirtualCarsDelayExactly)
{
    const double rate = engine->sampleRate.load();
    ASSERT_TRUE (car->start ("noise_db -100; output out_1 delay_samples 100 gain_db -6 polarity -1", server)) << car->lastLog;

    // Shorter frames and fewer of them than the engine's own settings, to keep it short.
    auto& worker = *engine->transferFunction;
    auto settings = worker.getSettings();
    settings.fftOrder = 13;
    settings.minFrames = 3;
    worker.setSettings (settings);

    engine->outputGain = 0.5f;
    ASSERT_TRUE (engine->setSource (1));

    // One measurement from a fresh reset; "" when it shows the car, else what was wrong.
    auto measure = [&]() -> juce::String
    {
        engine->acquireTransferFunction();
        const bool arrived = testsupport::waitFor ([&] { return worker.hasNewResults.load(); }, 10000);
        const auto r = worker.getResults();
        engine->releaseTransferFunction();

        if (! arrived || ! r.valid || r.coherence.size() != 4097)
            return "no result";

        std::vector<float> coherence, magnitude;
        double phaseSin = 0.0, phaseCos = 0.0;
        for (auto k = (size_t) std::lround (100.0 * 8192 / rate); k <= (size_t) std::lround (10000.0 * 8192 / rate); ++k)
        {
            coherence.push_back (r.coherence[k]);
            magnitude.push_back (r.magnitudeDb[k]);
            phaseSin += std::sin (r.phaseDeg[k] * juce::MathConstants<double>::pi / 180.0);
            phaseCos += std::cos (r.phaseDeg[k] * juce::MathConstants<double>::pi / 180.0);
        }
        std::sort (coherence.begin(), coherence.end());
        std::sort (magnitude.begin(), magnitude.end());
        const float medianCoherence = coherence[coherence.size() / 2];
        const float medianDb = magnitude[magnitude.size() / 2];
        const double phase = std::abs (std::atan2 (phaseSin, phaseCos)) * 180.0 / juce::MathConstants<double>::pi;
        const auto delay = std::lround (r.delayMs * rate / 1000.0);

        // The car's 100 samples plus the one period of the round trip through JACK; -6 dB
        // and inverted.
        if (delay == 100 + testsupport::testJackPeriod() && r.peakMs == 0.0f && medianCoherence > 0.99f && std::abs (medianDb + 6.0f) < 0.1f
            && std::abs (phase - 180.0) < 1.0)
            return {};

        return "delay " + juce::String (delay) + " samples, peak " + juce::String (r.peakMs) + " ms, coherence "
               + juce::String (medianCoherence) + ", magnitude " + juce::String (medianDb) + " dB, phase "
               + juce::String (phase) + " degrees";
    };

    const auto failure = measure();
    EXPECT_TRUE (failure.isEmpty()) << failure;
}
