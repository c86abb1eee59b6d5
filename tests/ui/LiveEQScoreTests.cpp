#include "panels/realtime/LiveEQPanel.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The live equaliser's score of a car playing the screen's pink noise, with the engine's
// callback driven by the test through the virtual car's model (no audio device): the same
// car scores the same in the analyser and the transfer-function views, a view change
// shows no score until the new view has one, and a steady car's score holds still.

namespace
{
    struct ScoredCar
    {
        explicit ScoredCar (const std::string& words)
        {
            virtualcar::Config config;
            std::string error;
            EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (words), config, error)) << error;
            car = std::make_unique<virtualcar::CarModel> (config, 48000.0);
            looped.throughCar = [this] (std::vector<float>& block)
            {
                std::vector<float> mic (block.size());
                const float* inputs[] = { block.data() };
                car->process (inputs, mic.data(), (int) mic.size());
                block = mic;
            };

            panel = std::make_unique<LiveEQPanel> (looped.engine);
            panel->setSize (1230, 700);
            panel->setVisible (true);
            testsupport::runPostedMessages();
            panel->stopTimer(); // the test runs the ticks itself
            panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
            panel->levelSlider.setValue (50.0, juce::sendNotificationSync);
            liveeqtest::click (panel->playButton);
            EXPECT_TRUE (looped.engine.running.load());
        }

        ~ScoredCar()
        {
            panel->stopActivity();
            panel.reset();
        }

        // One tick of the screen after 32 ms of audio (analyser view), or after the worker's
        // next result (transfer-function view), and the judgement of a measurement it left
        // waiting for its reading; returns the audio time in seconds.
        double tick()
        {
            if (panel->transferMode)
            {
                auto& worker = *looped.engine.transferFunction;
                const auto sequence = worker.getResultSequence();
                EXPECT_TRUE (testsupport::waitFor ([&]
                {
                    looped.run (2);
                    samples += 2 * liveeqtest::LoopedEngine::blockSize;
                    return worker.getResultSequence() > sequence;
                }, 10000));
            }
            else
            {
                looped.run (3);
                samples += 3 * liveeqtest::LoopedEngine::blockSize;
            }
            EXPECT_TRUE (liveeqtest::tickAndJudge (*panel));
            return seconds();
        }

        double seconds() const { return (double) samples / 48000.0; }

        // Ticks until the gauge shows a score; false when none came within maxSeconds.
        bool untilScored (double maxSeconds)
        {
            const double until = seconds() + maxSeconds;
            while (! panel->scoreGauge->hasAScore() && seconds() < until)
                tick();
            return panel->scoreGauge->hasAScore();
        }

        // The score read once a second of audio over the given time.
        std::vector<float> readings (double overSeconds)
        {
            std::vector<float> scores;
            double next = seconds() + 1.0;
            const double until = seconds() + overSeconds;
            while (seconds() < until)
                if (tick() >= next)
                {
                    EXPECT_TRUE (panel->scoreGauge->hasAScore()) << "at " << seconds() << " s";
                    scores.push_back (panel->smoothedScore);
                    next += 1.0;
                }
            return scores;
        }

        liveeqtest::LoopedEngine looped;
        std::unique_ptr<virtualcar::CarModel> car;
        std::unique_ptr<LiveEQPanel> panel;
        std::uint64_t samples = 0;
    };

    float mean (const std::vector<float>& v)
    {
        double sum = 0.0;
        for (float x : v)
            sum += x;
        return v.empty() ? 0.0f : (float) (sum / (double) v.size());
    }

    float spread (const std::vector<float>& v)
    {
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        return v.empty() ? 0.0f : *hi - *lo;
    }
}

// Cars with a floor of noise at the microphone, 4 ms away: a flat one, one shaped by a
// treble peak and a bass dip, and one in a reverberant cabin (whose tail colours what the
// analyser's long frames hear a little more than the worker's windowed impulse shows).
// Each view scores the car as its response scores against a flat target: the shaped car's
// two bells (the cookbook's peaking sections at 48 kHz, from scipy.signal.freqz) deviate
// from their third-octave level at 1 kHz by an RMS of 2.785 dB over the score's 61 points,
// a score of 76.8; the reverberant car's flat direct sound, coloured a little by its tail,
// scores near 100.
TEST (LiveEQScore, OneScorePerCarInBothViewsHeldStillAndClearedOnAViewChange)
{
    struct Case { const char* name; const char* words; float expected, within; };
    const Case cases[] = {
        { "flat car", "noise_db -70; output out_1 delay_ms 4", 100.0f, 2.0f },
        { "shaped car", "noise_db -70; output out_1 delay_ms 4 biquad peaking 2000 6 1 biquad peaking 150 -5 2", 76.8f, 1.5f },
        { "reverberant car", "noise_db -70; reverb_rt60 0.4; output out_1 delay_ms 4", 100.0f, 8.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScoredCar car (c.words);

        // Analyser view: 30 s of a steady car read once a second after the first score.
        ASSERT_TRUE (car.untilScored (10.0));
        const auto analyser = car.readings (30.0);
        ASSERT_FALSE (analyser.empty());
        float largestStep = 0.0f;
        for (size_t i = 1; i < analyser.size(); ++i)
            largestStep = std::max (largestStep, std::abs (analyser[i] - analyser[i - 1]));
        EXPECT_LE (largestStep, 1.0f) << "between one-second readings";
        EXPECT_LE (spread (analyser), 1.0f) << "over 30 s";

        // A view change clears the gauge until the new view has a score of its own, which
        // is that view's from the first reading on (no glide from the other view's).
        liveeqtest::click (car.panel->transferButton);
        EXPECT_FALSE (car.panel->scoreGauge->hasAScore());
        ASSERT_TRUE (car.untilScored (20.0));
        const float first = car.panel->smoothedScore;
        const auto transfer = car.readings (10.0);
        EXPECT_LE (spread (transfer), 1.0f);
        EXPECT_NEAR (first, mean (transfer), 1.0f);

        // One score for one car.
        std::printf ("%s: analyser view %.2f (30 s within %.2f), transfer-function view %.2f\n", c.name, mean (analyser),
                     spread (analyser), mean (transfer));
        EXPECT_NEAR (mean (analyser), mean (transfer), 2.0f);
        EXPECT_NEAR (mean (analyser), c.expected, c.within);
        EXPECT_NEAR (mean (transfer), c.expected, c.within);

        liveeqtest::click (car.panel->transferButton);
        EXPECT_FALSE (car.panel->scoreGauge->hasAScore()) << "back in the analyser view";
        ASSERT_TRUE (car.untilScored (10.0));
        EXPECT_NEAR (car.panel->smoothedScore, mean (analyser), 1.0f);
    }
}

// The transfer-function view draws the target where the automatic EQ matches the measured
// response's level to it: the response is a ratio of microphone to reference, and at the
// screen's level of 50 % the virtual car's lies far below 0 dB. Before, the target stood
// at 0 dB while the measured trace lay about 60 dB lower. Back in the analyser view the
// target is drawn at its own level again.
TEST (LiveEQScore, TransferViewDrawsTheTargetAtTheMeasuredLevel)
{
    struct Case { const char* name; const char* words; };
    const Case cases[] = {
        { "flat car", "noise_db -70; output out_1 delay_ms 4" },
        { "shaped car 12 dB down", "noise_db -70; output out_1 delay_ms 4 gain_db -12 biquad peaking 2000 6 1 biquad peaking 150 -5 2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScoredCar car (c.words);
        auto& display = *car.panel->display;
        ASSERT_EQ (display.targetDb, (std::vector<float> { 0.0f, 0.0f }));

        liveeqtest::click (car.panel->transferButton);
        ASSERT_TRUE (car.untilScored (20.0));
        car.tick();
        const auto& trace = display.traces[1];
        ASSERT_TRUE (trace.active);
        ASSERT_EQ (trace.values.size(), trace.freqs.size());

        // The measured trace's level in the band the car plays well: the median of its
        // points from 200 Hz to 5 kHz.
        std::vector<float> inBand;
        for (size_t i = 0; i < trace.values.size(); ++i)
            if (trace.freqs[i] >= 200.0f && trace.freqs[i] <= 5000.0f)
                inBand.push_back (trace.values[i]);
        ASSERT_FALSE (inBand.empty());
        std::nth_element (inBand.begin(), inBand.begin() + (long) inBand.size() / 2, inBand.end());
        const float measured = inBand[inBand.size() / 2];
        std::printf ("%s: measured in-band level %.1f dB, target drawn at %.1f dB\n", c.name, measured, display.targetDb.front());

        ASSERT_EQ (display.targetFreqs, (std::vector<float> { 20.0f, 20000.0f }));
        ASSERT_EQ (display.targetDb.size(), 2u);
        EXPECT_LT (measured, -20.0f) << "the car's transfer function lies well below 0 dB";
        EXPECT_NEAR (display.targetDb[0], measured, 3.0f);
        EXPECT_EQ (display.targetDb[0], display.targetDb[1]) << "the target's shape is kept";

        liveeqtest::click (car.panel->transferButton);
        EXPECT_EQ (display.targetDb, (std::vector<float> { 0.0f, 0.0f })) << "back in the analyser view";
    }
}
