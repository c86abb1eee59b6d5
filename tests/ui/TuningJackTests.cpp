#include "engine/signals/LogSweep.h"
#include "engine/analysis/SweepResults.h"
#include "engine/analysis/TimeAlignment.h"
#include "engine/dsp/DspHelpers.h"
#include "panels/tuning/EQRecommendPanel.h"
#include "panels/tuning/XoverPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// The tuning screens on a real audio path: JUCE's JACK device on the test run's dummy
// server, with the virtual car between the engine's first output and the microphone.
// Real time: two short tests.
//
// The designer's chart draws the analog prototypes of the filters; the engine runs their
// bilinear (digital) versions, whose low-pass responses fall faster than the analog ones
// as they approach half the sample rate. At 48 kHz the two agree within 0.5 dB wherever
// the chart is above -30 dB for low-pass corners up to about 1.2 kHz and high-pass
// corners up to about 3 kHz; the designs below stay inside that.

using TuningJack = testsupport::JackEngineTest;

TEST_F (TuningJack, PreviewedCrossoverMeasuresAsTheDesignerDrawsIt)
{
    ASSERT_TRUE (car->start ("output out_1", server)) << car->lastLog;

    XoverPanel panel (*engine);
    panel.setSize (1230, 700);
    panel.setEnabledChannels ({ "fl_mw" });

    // Frames of 2^15 samples: every second bin lies on the chart's grid (fs / 16384).
    // Long frames and averaging over about twenty of them keep the part of the filters'
    // responses that falls outside a frame (long at the high-pass corners) from scattering
    // the estimate: with five, bins 29 dB down at 35 Hz scattered by up to 0.85 dB.
    useFrames (15, 0.95f, 8);
    auto& worker = *engine->transferFunction;
    engine->acquireTransferFunction();

    struct Design
    {
        const char* name;
        float hpHz; int hpSlope, hpType;
        float lpHz; int lpSlope, lpType;
        std::vector<PeakingBand> peq;
    };
    const Design designs[] = {
        { "midwoofer: LR24 high-pass 80 Hz, Butterworth 24 low-pass 1 kHz, a cut at 300 Hz",
          80.0f, 24, 0, 1000.0f, 24, 1, { { 300.0f, -6.0f, 2.0f } } },
        { "tweeter: Bessel 18 high-pass 2.5 kHz, a boost at 5 kHz", 2500.0f, 18, 2, 0.0f, 24, 0, { { 5000.0f, 4.0f, 1.5f } } },
    };

    bool previewStarted = false;
    for (const auto& d : designs)
    {
        SCOPED_TRACE (d.name);
        panel.resetChannel();
        panel.hpSlopeBox.setSelectedId (d.hpSlope / 6, juce::sendNotificationSync);
        panel.hpTypeBox.setSelectedId (d.hpType + 1, juce::sendNotificationSync);
        panel.lpSlopeBox.setSelectedId (d.lpSlope / 6, juce::sendNotificationSync);
        panel.lpTypeBox.setSelectedId (d.lpType + 1, juce::sendNotificationSync);
        panel.hpFreqSlider.setValue (d.hpHz, juce::sendNotificationSync);
        panel.lpFreqSlider.setValue (d.lpHz, juce::sendNotificationSync);
        for (const auto& band : d.peq)
        {
            ASSERT_TRUE (panel.addBand());
            auto& row = *panel.peqRows.back();
            row.qSlider.setValue (band.q, juce::sendNotificationSync);
            row.gainSlider.setValue (band.gainDb, juce::sendNotificationSync);
            row.freqSlider.setValue (band.freqHz, juce::sendNotificationSync);
        }
        ASSERT_EQ (panel.settings["fl_mw"].peq.size(), d.peq.size());

        if (! previewStarted)
        {
            ASSERT_FALSE (engine->running.load());
            panel.togglePreview();
            previewStarted = true;
            EXPECT_TRUE (engine->running.load());
            EXPECT_EQ (engine->source.load(), 1);
        }
        EXPECT_TRUE (engine->crossoverEnabled.load());

        const auto chart = panel.responseDb;
        ASSERT_EQ (chart.size(), 8193u);

        // The newest result of four frames measured after the design took effect.
        worker.reset();
        std::uint64_t seen = worker.getResultSequence();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return worker.getResultSequence() > seen && worker.getFrameCount() >= 25; }, 30000));
        const auto r = worker.getResults (seen);
        ASSERT_TRUE (r.valid);
        ASSERT_EQ (r.magnitudeDb.size(), 2 * chart.size() - 1);
        ASSERT_EQ (r.sampleRate, 48000.0);

        // Each bin's difference is compared as the mean over it and its two neighbours on
        // the chart's grid (+-2.9 Hz). On a steep skirt (24 dB/octave at 35 Hz is 1.4 dB a
        // bin) the Hann window blends neighbouring bins with the noise's random weights, so
        // a single bin of an average of this length scatters: simulated with these frames
        // and this averaging (first frame whole, second half, then 1 - 0.95), the largest
        // single-bin error over 20 Hz-10 kHz exceeded 0.5 dB in about one run in fifty,
        // always at 35-65 Hz. Neighbouring errors largely cancel; the three-bin mean stayed
        // under 0.21 dB in a hundred runs. The filters' own features are far wider.
        const auto inRange = [&] (size_t k)
        {
            const double hz = (double) k * 48000.0 / 16384.0;
            return k >= 1 && k < chart.size() && hz >= 20.0 && hz <= 10000.0 && chart[k] > -30.0f;
        };
        float worst = 0.0f, worstHz = 0.0f;
        int compared = 0;
        for (size_t k = 2; k + 1 < chart.size(); ++k)
        {
            if (! inRange (k - 1) || ! inRange (k) || ! inRange (k + 1))
                continue;
            ++compared;
            float diff = 0.0f;
            for (size_t j = k - 1; j <= k + 1; ++j)
                diff += (r.magnitudeDb[2 * j] - chart[j]) / 3.0f;
            if (std::abs (diff) > std::abs (worst))
            {
                worst = diff;
                worstHz = (float) ((double) k * 48000.0 / 16384.0);
            }
        }
        std::printf ("%s: %d bins compared, largest difference %.3f dB at %.0f Hz\n", d.name, compared, worst, worstHz);
        EXPECT_GT (compared, 500);
        EXPECT_LT (std::abs (worst), 0.5f) << "at " << worstHz << " Hz";
    }

    panel.stopActivity();
    EXPECT_FALSE (engine->crossoverEnabled.load());
    EXPECT_FALSE (engine->running.load()) << "the preview started the noise, so it stops it";
    engine->releaseTransferFunction();
}

namespace
{
    // One time-alignment run of the first output, as the time-alignment screen makes it,
    // handed to the EQ recommendation as the shell hands it over (referred to 1 kHz,
    // smoothed to 1/6 octave), calculated against Flat.
    void recommendFromASweep (AudioEngine& engine, EQRecommendPanel& panel)
    {
        const auto device = MeasurementRun::currentDevice (engine);
        ASSERT_GT (device.sampleRate, 0.0);
        const auto sweep = makeLogSweep (device.sampleRate, 500, 20.0, 20000.0);

        MeasurementRun::Request request;
        request.signal = sweep.sweep;
        request.gain = 0.5f;
        request.outputChannel = 0;
        request.recordSamples = (int) (1.0 * sweep.sampleRate);

        auto finished = testsupport::runMeasurement (engine, request);
        ASSERT_TRUE (finished.started) << finished.status;
        ASSERT_TRUE (finished.result.has_value());
        ASSERT_EQ (finished.result->outcome, MeasurementRun::Outcome::completed) << finished.result->status;
        const auto& result = finished.result;

        const auto a = analyseTimeAlignment (result->recordings[0], sweep, 0.0);
        ASSERT_TRUE (a.valid);
        auto magDb = a.rawMagDb;
        smoothMagnitudeDb (magDb, 1.0f / 6.0f, BinZero::followsBinOne);

        // The shell's frequency axis for the recommendation: 0 .. fs/2 over the points.
        std::vector<float> axis (magDb.size());
        for (size_t i = 0; i < axis.size(); ++i)
            axis[i] = (float) ((double) i * (a.sampleRate * 0.5) / (double) std::max<size_t> (1, magDb.size() - 1));

        panel.setSize (1230, 700);
        panel.setMeasured (axis, magDb);
        panel.targetBox.setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
        panel.calculate();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel.calculationPending(); }, 60000));
        for (const auto& b : panel.bands)
            std::printf ("  band %.1f Hz %.2f dB Q %.2f\n", b.freq, b.gainDb, b.q);
    }
}

TEST_F (TuningJack, EqRecommendedFromASweepCutsThePeakOfTheCar)
{
    ASSERT_TRUE (car->start ("output out_1 biquad peaking 100 6 2", server)) << car->lastLog;

    EQRecommendPanel panel (*engine);
    recommendFromASweep (*engine, panel);
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_FALSE (panel.bands.empty());
    const auto strongest = *std::max_element (panel.bands.begin(), panel.bands.end(), [] (const auto& x, const auto& y)
                                              { return std::abs (x.gainDb) < std::abs (y.gainDb); });
    std::printf ("%d bands; strongest %.1f Hz %.2f dB Q %.1f\n", (int) panel.bands.size(), strongest.freq, strongest.gainDb, strongest.q);
    EXPECT_LT (std::abs (std::log2 (strongest.freq / 100.0f)), 1.0f / 6.0f);
    EXPECT_LT (strongest.gainDb, -4.0f);
    EXPECT_GE (strongest.gainDb, -6.0f);
    for (const auto& b : panel.bands)
    {
        if (std::abs (std::log2 (b.freq / 100.0f)) > 0.5f)
        {
            EXPECT_LT (std::abs (b.gainDb), 2.0f) << b.freq << " Hz: the car is flat elsewhere";
        }
    }
}

TEST_F (TuningJack, EqRecommendedForAPeakAndANullCutsThePeakAndLeavesTheNull)
{
    // +6 dB at 250 Hz (Q 4) and a -10 dB null at 800 Hz (Q 5); the sweep's response is
    // referred to 1 kHz, on the null's skirt, so the rest of the car reads about 1.5 dB
    // high.
    ASSERT_TRUE (car->start ("output out_1 biquad peaking 250 6 4 biquad peaking 800 -10 5", server)) << car->lastLog;

    EQRecommendPanel panel (*engine);
    recommendFromASweep (*engine, panel);
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_FALSE (panel.bands.empty());
    bool peakCut = false;
    for (const auto& b : panel.bands)
    {
        SCOPED_TRACE (juce::String (b.freq) + " Hz " + juce::String (b.gainDb) + " dB");
        EXPECT_FALSE (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / 800.0f)) < 1.0f / 3.0f) << "a boost into the null";
        EXPECT_GT (b.freq, 150.0f) << "a band spent on the level offset";
        if (std::abs (std::log2 (b.freq / 250.0f)) < 0.1f)
        {
            peakCut = true;
            EXPECT_LT (b.gainDb, -4.5f);
            EXPECT_GT (b.q, 2.0f) << "the Q of a narrow peak";
            EXPECT_LT (b.q, 6.0f);
        }
        else
        {
            EXPECT_LT (std::abs (b.gainDb), 2.0f) << "the car is flat elsewhere";
        }
    }
    EXPECT_TRUE (peakCut);
    EXPECT_TRUE (panel.statusLabel.getText().contains ("1 null left unboosted")) << panel.statusLabel.getText();
}
