#include "engine/analysis/SweepResults.h"
#include "engine/analysis/TimeAlignment.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/signals/LogSweep.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/tuning/EQRecommendation.h"
#include "panels/realtime/LiveEQPanel.h"
#include "panels/realtime/SPLPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/AudioTimeLoop.h"
#include "tests/ui/LiveEQTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

// The live equaliser's automatic EQ and the SPL readout on a real audio path: JUCE's JACK
// device on the test run's dummy server, with the virtual car between the engine's first
// output and the microphone input. Real time: a few short tests.

namespace
{
    constexpr int band20 = 0, band25 = 1, band31 = 2, band100 = 7, band2500 = 21, band3150 = 22, band10k = 27;

    // A car that cannot play everything: a fourth-order high-pass at 35 Hz (20 Hz lies
    // 20 dB down) and two outputs 0.2 ms apart (a comb whose first null, at 2.5 kHz, lies
    // some 25 dB below the 1 kHz band in a third-octave window).
    const char* const highPassCombCar = "noise_db -100; output out_1 delay_ms 0.5 biquad highpass 35 0.7071 biquad highpass 35 0.7071"
                                        "; output out_2 delay_ms 0.7 biquad highpass 35 0.7071 biquad highpass 35 0.7071";

    struct Deviation
    {
        float peak = 0.0f, dip = 0.0f, rms = 0.0f;
        bool valid = false;
    };

    // The deviations the automatic EQ aims at (flat target), from the worker's newest result.
    Deviation measure (LiveEQPanel& panel, const TransferFunctionWorker::Results& r)
    {
        Deviation d;
        if (! r.valid || r.magnitudeDb.size() < 4)
            return d;
        const double binHz = r.sampleRate * 0.5 / (double) (r.magnitudeDb.size() - 1);
        const auto dev = panel.computeBandDeviations (r.magnitudeDb, binHz);
        double sum = 0.0;
        for (int i = band100; i <= band10k; ++i)
            sum += (double) dev[(size_t) i] * dev[(size_t) i];
        d.peak = dev[band100];
        d.dip = dev[band3150];
        d.rms = (float) std::sqrt (sum / (band10k - band100 + 1));
        d.valid = true;
        return d;
    }

    // Pumps the message loop (the panel's timer runs) until a result newer than 'after'.
    TransferFunctionWorker::Results nextResult (TransferFunctionWorker& worker, std::uint64_t& after, int timeoutMs)
    {
        if (! testsupport::runMessageLoopUntil ([&] { return worker.getResultSequence() > after; }, timeoutMs))
            return {};
        return worker.getResults (after);
    }

    class LiveEQJack : public testsupport::JackEngineTest
    {
    protected:
        // Shorter frames and lighter averaging than the engine's defaults, so a correction
        // shows in the results within a few frames.
        void useShortFrames() { useFrames (13, 0.5f, 4); }

        // Plays pink noise through the car (a virtual-car configuration) with the screen's
        // automatic EQ on for twelve results (each step waits for the worker's averages to
        // start afresh, about half a second, so they hold several steps) and returns the
        // bands' gains; nothing when the car or the measurement did not start.
        std::optional<std::array<float, LiveEQAnalysis::numBands>> autoEqGainsOn (const char* what, const char* config);

        // The screen shown with a flat target at 50 %, in transfer-function mode.
        static void showFlatTransfer (LiveEQPanel& panel)
        {
            panel.setSize (1230, 700);
            panel.setVisible (true);
            panel.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
            panel.levelSlider.setValue (50.0, juce::sendNotificationSync);
            liveeqtest::click (panel.transferButton);
        }
    };
}

TEST_F (LiveEQJack, AutomaticEqFlattensAPeakAndADipOfTheVirtualCar)
{
    ASSERT_TRUE (car->start ("noise_db -100; output out_1 biquad peaking 100 6 2 biquad peaking 3000 -4 2", server))
        << car->lastLog;
    useShortFrames();
    auto& worker = *engine->transferFunction;

    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    liveeqtest::click (panel.playButton);
    ASSERT_EQ (engine->transferFunctionUsers, 1);

    // The car as it is: the last of four results (the first ones let the averages
    // settle).
    std::uint64_t seen = 0;
    Deviation before;
    for (int i = 0; i < 4; ++i)
        before = measure (panel, nextResult (worker, seen, 10000));
    ASSERT_TRUE (before.valid);
    EXPECT_NEAR (before.peak, 6.0f, 1.5f);
    EXPECT_NEAR (before.dip, -3.5f, 1.5f);

    // Automatic EQ on: at most 150 results (about 13 s) to converge.
    liveeqtest::click (panel.autoEqButton);
    Deviation now;
    int results = 0, goodInARow = 0, steps = 0;
    float lowest = 0.0f, highest = 0.0f;
    auto previous = panel.bandGains;
    while (results < 150 && goodInARow < 4)
    {
        now = measure (panel, nextResult (worker, seen, 6000));
        ++results;
        steps += panel.bandGains != previous ? 1 : 0;
        previous = panel.bandGains;
        for (auto g : panel.bandGains)
        {
            lowest = std::min (lowest, g);
            highest = std::max (highest, g);
        }
        const bool good = now.valid && std::abs (now.peak) <= 1.5f && std::abs (now.dip) <= 1.5f
                          && now.rms <= 0.5f * before.rms;
        goodInARow = good ? goodInARow + 1 : 0;
    }

    std::printf ("auto EQ: %d results, %d steps; before peak %.2f dip %.2f rms %.2f; after peak %.2f dip %.2f rms %.2f; "
                 "100 Hz band %.2f dB, 3150 Hz band %.2f dB\n",
                 results, steps, before.peak, before.dip, before.rms, now.peak, now.dip, now.rms, panel.bandGains[band100],
                 panel.bandGains[band3150]);

    EXPECT_EQ (goodInARow, 4);
    // It converges in about five steps.
    EXPECT_LE (steps, 20);
    EXPECT_LE (std::abs (now.peak), 1.5f);
    EXPECT_LE (std::abs (now.dip), 1.5f);
    EXPECT_LE (now.rms, 0.5f * before.rms);
    EXPECT_GE (lowest, -12.0f);
    EXPECT_LE (highest, 12.0f);
    EXPECT_LT (panel.bandGains[band100], -2.0f);   // the peak was cut

    panel.stopActivity();
    EXPECT_EQ (engine->transferFunctionUsers, 0);
}

// The automatic EQ in transfer-function mode for 'results' worker results on a fresh
// equaliser.
static void runAutoEq (LiveEQPanel& panel, AudioEngine& engine, int results)
{
    auto& worker = *engine.transferFunction;
    liveeqtest::click (panel.resetButton);
    worker.reset();
    std::uint64_t seen = worker.getResultSequence();
    liveeqtest::click (panel.autoEqButton);
    for (int i = 0; i < results; ++i)
        nextResult (worker, seen, 6000);
    liveeqtest::click (panel.autoEqButton);
}

std::optional<std::array<float, LiveEQAnalysis::numBands>> LiveEQJack::autoEqGainsOn (const char* what, const char* config)
{
    if (! car->start (config, server))
    {
        ADD_FAILURE() << "the virtual car did not start: " << car->lastLog;
        return std::nullopt;
    }
    useShortFrames();

    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    liveeqtest::click (panel.playButton);
    if (engine->transferFunctionUsers != 1)
    {
        ADD_FAILURE() << "the transfer function did not start";
        car->stop();
        return std::nullopt;
    }

    runAutoEq (panel, *engine, 12);
    std::printf ("auto EQ on %s:", what);
    for (auto g : panel.bandGains)
        std::printf (" %.2f", g);
    std::printf ("\n");

    const auto gains = panel.bandGains;
    panel.stopActivity();
    car->stop();
    return gains;
}

TEST_F (LiveEQJack, AutomaticEqLeavesBandsASineDoesNotExcite)
{
    // No noise in the car: the window's leakage of the sine is then coherent in both
    // signals at every frequency; only the reference's level shows that nothing was played there.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 0.5 biquad highpass 35 0.7071 biquad highpass 35 0.7071", server))
        << car->lastLog;
    useShortFrames();

    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    // A looping one-second mono file of a 1 kHz sine at -6 dBFS (1000 whole cycles).
    panel.handleChosenFile (liveeqtest::writeToneWav (rig->dir, "sine1k.wav", 1, 1000.0, 0.5f, 24));
    ASSERT_TRUE (engine->running.load());
    ASSERT_EQ (engine->transferFunctionUsers, 1);

    runAutoEq (panel, *engine, 40);
    for (int i = 0; i < LiveEQAnalysis::numBands; ++i)
        EXPECT_EQ (panel.bandGains[(size_t) i], 0.0f) << "band " << i;

    panel.stopActivity();
}

TEST_F (LiveEQJack, AutomaticEqNeverBoostsBelowTheHighPassNorIntoACombNull)
{
    const auto gains = autoEqGainsOn ("the high-pass and comb car", highPassCombCar);
    ASSERT_TRUE (gains.has_value());

    // Below the high-pass the car falls at the filter's slope (20 dB down at 20 Hz, 14 dB
    // at 25 Hz, 8 dB at 31.5 Hz): that is the driver's own roll-off, not a deficit a boost
    // could fill; it would only spend excursion and amplifier power.
    for (const int band : { band20, band25, band31 })
        EXPECT_LE ((*gains)[(size_t) band], 0.0f) << "a boost below the high-pass, band " << band;
    EXPECT_LE ((*gains)[band2500], 0.0f);   // the comb's null
}

TEST_F (LiveEQJack, AutomaticEqBoostsNoDriverBeyondItsOwnFilters)
{
    // A tweeter behind a fourth-order Linkwitz-Riley high-pass at 3 kHz over a noise floor
    // (white noise at -80 dBFS), and a subwoofer behind one at 80 Hz low-pass. Beyond its
    // filter a driver falls away at the filter's slope into the floor: no boost fills
    // that, it only spends excursion and amplifier power. No band more than a third of an
    // octave beyond the corner is boosted.
    struct Car
    {
        const char* what;
        const char* config;
        double hpHz, lpHz;
    };
    const Car cars[] {
        { "tweeter", "noise_db -80; output out_1 biquad highpass 3000 0.7071 biquad highpass 3000 0.7071", 3000.0, 0.0 },
        { "subwoofer", "noise_db -100; output out_1 biquad lowpass 80 0.7071 biquad lowpass 80 0.7071", 0.0, 80.0 },
    };
    for (const auto& c : cars)
    {
        SCOPED_TRACE (c.what);
        const auto gains = autoEqGainsOn (c.what, c.config);
        ASSERT_TRUE (gains.has_value());

        const auto& centres = thirdOctaveCentres();
        for (size_t i = 0; i < (size_t) LiveEQAnalysis::numBands; ++i)
        {
            const double f = centres[i];
            if ((c.hpHz > 0.0 && f < c.hpHz / std::exp2 (1.0 / 3.0)) || (c.lpHz > 0.0 && f > c.lpHz * std::exp2 (1.0 / 3.0)))
            {
                EXPECT_LE ((*gains)[i], 0.0f) << "a boost beyond the filter at " << f << " Hz";
            }
        }
    }
}

TEST_F (LiveEQJack, AutomaticEqCutsThePeakAndLeavesTheNullOfTheVirtualCar)
{
    // +6 dB at 250 Hz (Q 4) and a -10 dB null at 800 Hz (Q 5): the null lies on the skirt
    // of the 1 kHz band, so an equaliser referred to that band would see every other band
    // low and push them all up while it fills the null.
    ASSERT_TRUE (car->start ("noise_db -100; output out_1 biquad peaking 250 6 4 biquad peaking 800 -10 5", server))
        << car->lastLog;
    useShortFrames();

    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    liveeqtest::click (panel.playButton);
    ASSERT_EQ (engine->transferFunctionUsers, 1);

    constexpr size_t band250 = 11, band800 = 16;
    auto& worker = *engine->transferFunction;
    liveeqtest::click (panel.resetButton);
    worker.reset();
    std::uint64_t seen = worker.getResultSequence();
    liveeqtest::click (panel.autoEqButton);
    float highest800 = 0.0f, highest = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        nextResult (worker, seen, 6000);
        highest800 = std::max (highest800, panel.bandGains[band800]);
        for (auto g : panel.bandGains)
            highest = std::max (highest, g);
    }
    liveeqtest::click (panel.autoEqButton);
    std::printf ("auto EQ on the peak-and-null car:");
    for (auto g : panel.bandGains)
        std::printf (" %.1f", g);
    std::printf ("\n");

    EXPECT_LE (highest800, 0.5f) << "a boost into the null";
    EXPECT_LT (panel.bandGains[band250], -2.0f) << "the peak is cut";
    EXPECT_LE (highest, LiveEQAnalysis::maxBoostDb);
    // Away from both the car is flat: no band drifts.
    for (size_t i = 3; i < 28; ++i)
        if (i < 9 || i > 19)
        {
            EXPECT_LE (std::abs (panel.bandGains[i]), 1.6f) << "band " << i << " drifted";
        }

    panel.stopActivity();
}

TEST_F (LiveEQJack, AutomaticEqTakesNoStaleStepWhenTheEqualiserComesBack)
{
    // The peak-and-null car, corrected by the automatic EQ, then the equaliser bypassed and
    // switched on again four times. While it is bypassed the worker measures the car
    // without the corrections; a step taken from that reading on resume would cut the
    // 250 Hz peak again (1.5 dB at once with these short averages) and push the null's
    // neighbours up, on every cycle. After a resume the next step waits for a fresh
    // average through the equaliser: at least the path's settling time and a full
    // average, so nothing moves in the first 200 ms, no cycle moves a band by a stale
    // step's 1.5 dB, and over the four cycles no band drifts by more than two steps of a
    // reading just outside the dead band. (A fresh reading may still step: a band reads
    // 0.8-0.9 dB off now and then, which moves it 0.7 x that, 0.56-0.64 dB, and its
    // neighbours follow the mean over the bands.)
    ASSERT_TRUE (car->start ("noise_db -100; output out_1 biquad peaking 250 6 4 biquad peaking 800 -10 5", server))
        << car->lastLog;
    useShortFrames();

    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    liveeqtest::click (panel.playButton);
    auto& worker = *engine->transferFunction;
    liveeqtest::click (panel.resetButton);
    std::uint64_t seen = worker.getResultSequence();
    liveeqtest::click (panel.autoEqButton);
    // Until it has settled: eight results in a row without a step (at most 100).
    auto last = panel.bandGains;
    for (int i = 0, still = 0; i < 100 && still < 8; ++i)
    {
        nextResult (worker, seen, 6000);
        still = panel.bandGains == last ? still + 1 : 0;
        last = panel.bandGains;
    }
    ASSERT_LT (panel.bandGains[11], -2.0f) << "the 250 Hz peak is cut";
    const auto settled = panel.bandGains;

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        // The gains as the bypass finds them: the click goes through the message loop, where
        // a result published just before it may still take its (fresh, legitimate) step.
        liveeqtest::click (panel.eqButton);
        ASSERT_FALSE (engine->eqEnabled.load());
        const auto before = panel.bandGains;
        EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 1200));
        EXPECT_EQ (panel.bandGains, before) << "a step while bypassed";

        liveeqtest::click (panel.eqButton);
        ASSERT_TRUE (engine->eqEnabled.load());
        EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 200));
        EXPECT_EQ (panel.bandGains, before) << "a step on resume, from what was measured while bypassed";

        // Results enough for a step from a fresh average through the equaliser.
        seen = worker.getResultSequence();
        for (int i = 0; i < 6; ++i)
            nextResult (worker, seen, 6000);
        std::printf ("cycle %d: 250 Hz band %.2f -> %.2f dB, 630 Hz %.2f -> %.2f dB, 1 kHz %.2f -> %.2f dB\n", cycle,
                     before[11], panel.bandGains[11], before[15], panel.bandGains[15], before[17], panel.bandGains[17]);
        for (size_t b = 0; b < before.size(); ++b)
            EXPECT_LE (std::abs (panel.bandGains[b] - before[b]), 1.0f) << "band " << b << " took a stale step";
    }
    for (size_t b = 0; b < settled.size(); ++b)
        EXPECT_LE (std::abs (panel.bandGains[b] - settled[b]), 1.4f) << "band " << b << " drifted over the cycles";
    panel.stopActivity();
}

TEST_F (LiveEQJack, GaugeScoresAFlatCarAsFlatInBothViewsAndForgetsAfterStop)
{
    // A flat car playing pink noise against a flat target: the microphone's spectrum falls
    // 3 dB per octave bin by bin, its band levels and the transfer function are level.
    ASSERT_TRUE (car->start ("noise_db -100; output out_1", server)) << car->lastLog;

    LiveEQPanel panel (*engine);
    panel.setSize (1100, 700);
    panel.setVisible (true);
    panel.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    panel.levelSlider.setValue (50.0, juce::sendNotificationSync);
    liveeqtest::click (panel.playButton);

    float scores[2] {};
    for (int view = 0; view < 2; ++view)
    {
        if (view == 1)
        {
            // The worker's first result takes its minimum of frames.
            liveeqtest::click (panel.transferButton);
            const auto before = engine->transferFunction->getResultSequence();
            EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return engine->transferFunction->getResultSequence() > before; }, 10000));
        }
        // The gauge shows a score once the view's averaged band levels cover enough time.
        EXPECT_FALSE (panel.scoreGauge->hasAScore()) << "a view's first score is its own";
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.scoreGauge->hasAScore(); }, 20000));
        scores[view] = panel.smoothedScore;
    }
    std::printf ("live EQ, flat car: score %.1f in the analyser view, %.1f in the transfer-function view\n", scores[0], scores[1]);
    EXPECT_GE (scores[0], 90.0f);
    EXPECT_GE (scores[1], 90.0f);
    // Both read a flat car as flat (they read 49 and 99 when the analyser view scored the
    // pink noise's slope bin by bin, 93 and 99 when it scored the microphone's band
    // levels alone): one score for one car.
    EXPECT_NEAR (scores[0], scores[1], 2.0f);

    // Stop in the transfer-function view: no trace, phase, coherence or score of the car
    // that no longer plays.
    ASSERT_TRUE (panel.display->traces[1].active);
    ASSERT_FALSE (panel.phaseStrip->getPhase().empty());
    liveeqtest::click (panel.playButton);
    ASSERT_FALSE (engine->running.load());
    testsupport::runMessageLoopFor (300);
    EXPECT_FALSE (panel.display->traces[1].active);
    EXPECT_TRUE (panel.phaseStrip->getPhase().empty());
    EXPECT_TRUE (panel.phaseStrip->getCoherence().empty());
    EXPECT_FALSE (panel.scoreGauge->hasAScore());
}

TEST_F (LiveEQJack, SplReadsTheVirtualCarsLevelWithTheReferenceCalibration)
{
    ASSERT_TRUE (car->start ("noise_db -100; output out_1 gain_db -6", server)) << car->lastLog;

    SPLPanel spl (*engine);
    spl.setCalibration (120.0f, true);
    liveeqtest::click (spl.startButton);

    // Pink noise (-14.15 dBFS before the gain) at 25 % (gain 0.0625), -6 dB in the car.
    const float expected = AudioEngine::pinkNoiseRmsDbfs() + 20.0f * std::log10 (0.0625f) - 6.0f;
    // The readout covers the last second.
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 1500));
    spl.stopActivity();

    // The level of one second of pink noise scatters by 0.3 dB (standard deviation) about
    // its long-run value: four of those.
    EXPECT_NEAR (spl.micLevelDbfs, expected, 1.2f);
    EXPECT_EQ (spl.levelLabel.getText(), "SPL: " + juce::String (spl.micLevelDbfs + 120.0f, 1) + " dBSPL  ("
                                             + juce::String (spl.micLevelDbfs, 1) + " dBFS)");
    EXPECT_TRUE (spl.gauge->hasAScore());
}

TEST_F (LiveEQJack, SplScoresAFlatCarAsFlatInBothViews)
{
    // A flat car against a flat target. The microphone's spectrum of pink noise falls
    // 3 dB per octave bin by bin; its band levels (power summed over each band) are level,
    // as is the transfer function: both views score the car as flat.
    ASSERT_TRUE (car->start ("noise_db -100; output out_1", server)) << car->lastLog;

    SPLPanel spl (*engine);
    spl.setSize (1230, 700);
    spl.setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    liveeqtest::click (spl.startButton);

    float scores[2] {};
    for (int view = 0; view < 2; ++view)
    {
        if (view == 1)
            liveeqtest::click (spl.transferButton);
        // The drawn curve averages over the ticks: a few seconds of audio.
        EXPECT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 3000));
        scores[view] = spl.harmanScore;
    }
    spl.stopActivity();

    std::printf ("flat car: score %.1f in the microphone view, %.1f in the transfer-function view\n", scores[0], scores[1]);
    EXPECT_GE (scores[0], 90.0f);
    EXPECT_GE (scores[1], 90.0f);
    EXPECT_NEAR (scores[0], scores[1], 5.0f);
}

namespace
{
    // The hand-offs through the real parts: a mid-woofer of the virtual car behind cookbook
    // Linkwitz-Riley slopes (two Butterworth sections each) at 60 Hz and 6 kHz, with a
    // +6 dB, Q 1.4 resonance at 250 Hz and a -4 dB, Q 1.4 dip at 1.6 kHz.
    const char* const handoffCar = "noise_db -100; output out_1 biquad highpass 60 0.7071068 biquad highpass 60 0.7071068"
                                   " biquad lowpass 6000 0.7071068 biquad lowpass 6000 0.7071068"
                                   " biquad peaking 250 6 1.4 biquad peaking 1600 -4 1.4";
    constexpr double handoffLowHz = 60.0, handoffHighHz = 6000.0;

    // The car's response in dB at f (the same cookbook sections, 48 kHz).
    double handoffCarDb (double f)
    {
        auto lr4 = [] (double x) { return -20.0 * std::log10 (1.0 + std::pow (x, 4.0)); };
        auto bell = [] (double f, double f0, double g, double q)
        {
            const double a = std::pow (10.0, g / 40.0), x = f / f0, base = (1.0 - x * x) * (1.0 - x * x);
            return 10.0 * std::log10 ((base + std::pow (a * x / q, 2.0)) / (base + std::pow (x / (a * q), 2.0)));
        };
        return lr4 (handoffLowHz / f) + lr4 (f / handoffHighHz) + bell (f, 250.0, 6.0, 1.4) + bell (f, 1600.0, -4.0, 1.4);
    }

    // The worker's response averaged in dB over a sixth of an octave around f.
    double sixthOctaveDb (const TransferFunctionWorker::Results& r, double f)
    {
        const double binHz = r.sampleRate * 0.5 / (double) (r.magnitudeDb.size() - 1);
        const auto from = (size_t) std::ceil (f * std::exp2 (-1.0 / 12.0) / binHz), to = (size_t) std::floor (f * std::exp2 (1.0 / 12.0) / binHz);
        double sum = 0.0;
        int n = 0;
        for (size_t k = std::max<size_t> (from, 1); k <= to && k < r.magnitudeDb.size(); ++k, ++n)
            sum += (double) r.magnitudeDb[k];
        return n > 0 ? sum / n : (double) r.magnitudeDb[std::min (r.magnitudeDb.size() - 1, (size_t) std::lround (f / binHz))];
    }

    // The response through the car with the equaliser as it now is: the worker's averages
    // started afresh twice (the second time clear of what the path still carried from
    // before), then its third result.
    TransferFunctionWorker::Results settledResponse (TransferFunctionWorker& worker)
    {
        worker.reset();
        std::uint64_t seen = worker.getResultSequence();
        nextResult (worker, seen, 10000);
        worker.reset();
        seen = worker.getResultSequence();
        TransferFunctionWorker::Results r;
        for (int i = 0; i < 3; ++i)
            r = nextResult (worker, seen, 10000);
        return r;
    }

    // A twelfth-octave grid from lowHz to highHz.
    std::vector<double> twelfthOctaves (double lowHz, double highHz)
    {
        std::vector<double> f;
        for (double hz = lowHz; hz <= highHz * 1.0001; hz *= std::exp2 (1.0 / 12.0))
            f.push_back (hz);
        return f;
    }
}

// Apply and Send through JACK and the virtual car: the channel measured by sweep (as the
// time-alignment screen measures and smooths it), the EQ recommendation (Flat) applied to
// the live equaliser and the channel target's corrections sent to it, as the screens hand
// them over, then pink noise played through the engine's equaliser and the car. The
// corrected response, as the transfer function measures it: where the equaliser may act
// it is what the hand-off asked for (the recommendation's correction, as third-octave
// bands make it, and the channel target's at each correction's centre) within 1 dB, and
// the recommendation's response flat within 1 dB from 150 Hz to 3 kHz; below the
// high-pass and above the low-pass corner nothing is boosted (0.5 dB).
TEST_F (LiveEQJack, ApplyAndSendCorrectTheVirtualCarThroughTheLiveEqualiser)
{
    ASSERT_TRUE (car->start (handoffCar, server)) << car->lastLog;
    const double rate = engine->sampleRate.load();

    // The channel measured by sweep.
    const auto sweep = makeLogSweep (rate, 1000, 20.0, 20000.0);
    MeasurementRun::Request request;
    request.signal = sweep.sweep;
    request.gain = 0.5f;
    request.outputChannel = 0;
    request.inputChannels = { 0 };
    request.recordSamples = (int) (1.5 * rate);
    const auto run = testsupport::runMeasurement (*engine, request);
    ASSERT_TRUE (run.started) << run.status;
    ASSERT_TRUE (run.result.has_value());
    ASSERT_EQ (run.result->outcome, MeasurementRun::Outcome::completed) << run.result->status;
    const auto analysed = analyseTimeAlignment (run.result->recordings[0], sweep, 0.0);
    ASSERT_TRUE (analysed.valid);
    auto swept = makeSweepChannelResult (analysed);
    reprocessSweepResult (swept, 1.0f / 6.0f, SweepPhaseMode::asMeasured);
    const std::vector<float> magDb = swept.magDb;

    // Pink noise through the equaliser and the car, the equaliser flat; frames of a third
    // of a second, eight averaged, so that the response 30 dB down below the high-pass
    // reads steadily.
    useFrames (14, 0.8f, 8);
    auto& worker = *engine->transferFunction;
    LiveEQPanel panel (*engine);
    showFlatTransfer (panel);
    liveeqtest::click (panel.playButton);
    ASSERT_EQ (engine->transferFunctionUsers, 1);
    const auto before = settledResponse (worker);
    ASSERT_TRUE (before.valid);
    // The measurement reads the car: its shape within 1 dB (at 1 kHz's level).
    for (const double f : twelfthOctaves (80.0, 4000.0))
        EXPECT_NEAR (sixthOctaveDb (before, f) - sixthOctaveDb (before, 1000.0), handoffCarDb (f) - handoffCarDb (1000.0), 1.0) << f << " Hz";

    // What the equaliser changed through the car at f, averaged over the third of an
    // octave around it (nine points 1/24 octave apart: 30 dB down under the high-pass a
    // sixth of an octave of the response reads within about 1 dB).
    const auto thirdOctaveChange = [&] (const TransferFunctionWorker::Results& after, double f)
    {
        double sum = 0.0;
        for (int k = -4; k <= 4; ++k)
            sum += sixthOctaveDb (after, f * std::exp2 (k / 24.0)) - sixthOctaveDb (before, f * std::exp2 (k / 24.0));
        return sum / 9.0;
    };
    // asked: the boost the hand-off asked for at f (0 where it asked for none).
    const auto judge = [&] (const char* what, const TransferFunctionWorker::Results& after, const std::function<double (double)>& wanted,
                            const std::vector<double>& at, const std::function<double (double)>& asked)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (after.valid);
        // The equaliser's change through the car: what was asked for, where it may act.
        for (const double f : at)
            EXPECT_NEAR (sixthOctaveDb (after, f) - sixthOctaveDb (before, f), wanted (f), 1.0) << f << " Hz";
        // Nothing boosted below the high-pass corner nor above the low-pass one beyond what
        // was asked there: the equaliser's own sum at most 0.25 dB over it, and no rise
        // through the car beyond what the measurement reads 30 dB down (1 dB).
        for (const double f : { 31.5, 40.0, 50.0, 6300.0, 8000.0, 10000.0, 12500.0 })
        {
            const double boost = std::max (asked (f), 0.0);
            EXPECT_LE (GraphicEqualiser::responseDb (panel.bandGains, f, rate), boost + 0.25) << f << " Hz";
            EXPECT_LE (thirdOctaveChange (after, f), boost + 1.0) << f << " Hz";
        }
    };

    // Apply: the recommendation on the swept curve.
    EQRecommendation::Settings settings;
    settings.target = EQRecommendation::flat;
    const auto recommendation = EQRecommendation::recommend (linearBinFrequencies (magDb.size(), rate), magDb, {}, {}, settings);
    ASSERT_FALSE (recommendation.bands.empty());
    std::vector<LiveEQFit::Bell> bells;
    for (const auto& b : recommendation.bands)
    {
        bells.push_back ({ b.freq, b.gainDb, b.q });
        std::printf ("recommended %.0f Hz %+.2f dB Q %.2f\n", b.freq, b.gainDb, b.q);
    }
    panel.applyEqBands (bells);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.fitPending(); }, 10000));
    ASSERT_TRUE (engine->eqEnabled.load());
    const auto applied = settledResponse (worker);
    judge ("Apply", applied, [&] (double f) { return LiveEQFit::bellsThirdOctaveDb (bells, f); }, twelfthOctaves (100.0, 3500.0),
           [&] (double f) { return LiveEQFit::bellsDb (bells, f); });
    {
        const auto inBand = twelfthOctaves (150.0, 3000.0);
        std::vector<double> levels;
        for (const double f : inBand)
            levels.push_back (sixthOctaveDb (applied, f));
        auto sorted = levels;
        std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
        const double level = sorted[sorted.size() / 2];
        for (size_t i = 0; i < inBand.size(); ++i)
            EXPECT_NEAR (levels[i], level, 1.0) << "Apply, flat within the band: " << inBand[i] << " Hz";
    }

    // Send: the channel target's corrections of the same curve (Flat), as the screen sends them.
    ChannelTargetScoring::State state;
    state.rows = { { "fl_mw", "fl_mw", 0, -1 } };
    state.selected = { "fl_mw" };
    state.targetFreqs = { 20.0f, 20000.0f };
    state.targetDb = { 0.0f, 0.0f };
    state.measured = { { "fl_mw", "fl_mw", 0, SharedCurve (magDb), rate, analysed.snrDb } };
    const auto scored = ChannelTargetScoring::scoreAlone (state, "fl_mw");
    ASSERT_TRUE (scored.evaluation.valid);
    const auto& corrections = scored.evaluation.corrections;
    ASSERT_FALSE (corrections.empty());
    std::vector<double> centres;
    for (const auto& c : corrections)
    {
        centres.push_back ((double) c.frequencyHz);
        std::printf ("sent %.0f Hz %+.1f dB (deviation %+.2f dB)\n", c.frequencyHz, c.gainDb, c.deviationDb);
    }
    liveeqtest::click (panel.resetButton);
    panel.applyChannelCorrections ({ "fl_mw" }, ChannelTargetScoring::correctionPairs (scored.evaluation), rate);
    EXPECT_EQ (panel.eqChannel, "fl_mw");
    const auto sent = settledResponse (worker);
    judge ("Send", sent, [&] (double f)
    {
        for (const auto& c : corrections)
            if (std::abs (f / c.frequencyHz - 1.0) < 0.01)
                return std::min (-(double) c.deviationDb, 6.0);
        return 0.0;
    }, centres, [] (double) { return 0.0; });

    panel.stopActivity();
    EXPECT_EQ (engine->transferFunctionUsers, 0);
}
