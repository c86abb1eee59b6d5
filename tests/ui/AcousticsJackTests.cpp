#include <gtest/gtest.h>

#include "panels/common/Palette.h"
#include "panels/sweep/AcousticsPanel.h"
#include "tests/engine/DecayBandReference.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/virtualcar/CarModel.cpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
        return analyseRoomResponse (ir, 0, rate, 0.0f, true);
    }

    // Counts the device's callbacks and those that brought a microphone buffer, outside
    // the program's own code: when a result does not come, the failure says whether the
    // device still called back.
    class CallbackCount : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackCount (juce::AudioDeviceManager& m) : manager (m) { manager.addAudioCallback (this); }
        ~CallbackCount() override { manager.removeAudioCallback (this); }

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            calls.fetch_add (1);
            if (numInputs > 0 && inputs != nullptr && inputs[0] != nullptr)
                withInput.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> calls { 0 }, withInput { 0 };

    private:
        juce::AudioDeviceManager& manager;
    };

    class AcousticsJack : public testsupport::JackEngineTest
    {
    protected:
        // Runs the screen until it has analysed `count` results and returns each one's
        // figures (the test takes the median of each figure over them). The first result
        // needs the audio of frame * 1.25 + 19 half frames, each later one half a frame;
        // a result is waited for until twice that much audio has reached the worker, or
        // until no audio has reached it for 60 s. The bound is in audio, not in wall-clock
        // time: a loaded machine makes the server's periods late, and a car with a long
        // tail costs its client most of each period, so that the audio then runs at a
        // fraction of real time. Under the two-core load, the server's periods once stood
        // still for 20-60 s, while the scheduler kept its thread waiting (the server had a
        // session of its own then): a pause of over 2 s is printed, and a failure says what
        // the device and the car did.
        std::vector<AcousticsResult> measure (AcousticsPanel& panel, int count)
        {
            const auto frame = (std::uint32_t) (1 << panel.settings.fftOrder);
            std::vector<AcousticsResult> results;
            auto sequence = panel.worker->getResultSequence();
            CallbackCount callbacks (engine->deviceManager);
            panel.startButton.onClick();
            for (int i = 0; i < count; ++i)
            {
                const std::uint32_t audioNeeded = i == 0 ? frame + frame / 4 + 19 * (frame / 2) : frame / 2;
                const auto startedAt = panel.worker->getSamplesPushed();
                auto lastPushed = startedAt;
                auto lastProgress = juce::Time::getMillisecondCounter();
                juce::uint32 longestPauseMs = 0;
                bool got = false;
                testsupport::runMessageLoopUntil ([&]
                {
                    got = panel.worker->getResultSequence() > sequence && ! panel.worker->hasNewResults.load();
                    const auto pushed = panel.worker->getSamplesPushed();
                    if (pushed != lastPushed)
                    {
                        lastPushed = pushed;
                        lastProgress = juce::Time::getMillisecondCounter();
                    }
                    const bool audioSpent = pushed - startedAt > 2 * audioNeeded;
                    const auto now = juce::Time::getMillisecondCounter();
                    longestPauseMs = std::max (longestPauseMs, now - lastProgress);
                    const bool audioStopped = now - lastProgress > 60000;
                    return got || audioSpent || audioStopped;
                }, 30 * 60 * 1000); // only against a hang: the audio bounds above end the wait
                if (! got)
                {
                    auto* device = engine->deviceManager.getCurrentAudioDevice();
                    const auto timing = engine->deviceManager.timing().snapshot();
                    ADD_FAILURE() << "no result " << i + 1 << " after " << (lastPushed - startedAt)
                                  << " samples of audio (" << audioNeeded << " needed); the device: "
                                  << (device == nullptr ? juce::String ("none")
                                                        : juce::String (device->isOpen() ? "open" : "not open")
                                                              + (device->isPlaying() ? ", playing" : ", not playing")
                                                              + ", xruns " + juce::String (device->getXRunCount()))
                                  << ", " << callbacks.calls.load() << " callbacks (" << callbacks.withInput.load()
                                  << " with a microphone buffer), period changes " << timing.periodChanges
                                  << ", dropouts " << timing.dropouts << "; the screen "
                                  << (panel.running ? "runs" : "stopped") << ", its worker "
                                  << (panel.worker->isEnabled() ? "enabled" : "disabled") << "; the car "
                                  << (car->isRunning() ? "runs" : "ended") << "; the longest pause of the audio "
                                  << longestPauseMs << " ms";
                    break;
                }
                if (longestPauseMs > 2000)
                    std::printf ("result %d: the audio paused for up to %u ms\n", i + 1, (unsigned) longestPauseMs);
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
        const auto results = measure (panel, 5);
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

        // No speech index yet, and no placeholder for it.
        EXPECT_EQ (panel.readouts[AcousticsPanel::sti].getText(), "STI (approx.): --");
        EXPECT_TRUE (panel.hintLabel.getText().contains ("STI --: estimated with the octave bands")) << panel.hintLabel.getText();

        if (c.rt60 < 0.5)
        {
            // The newest response once more, with the speech index and the bands: a clean
            // car shows every band from 125 Hz up, each within 15 % of the car's own decay
            // in that band (scipy's), and the status line has no failure to report.
            panel.resultCounter = AcousticsPanel::resultsPerSpeechUpdate - 1;
            ASSERT_TRUE (panel.analyseResult (panel.worker->getResults()));
            const auto& r = panel.getResult();
            const auto hint = panel.hintLabel.getText();
            std::printf ("T60 %.1f bands:", c.rt60);
            for (size_t b = 0; b < r.bandT20Ms.size(); ++b)
                std::printf (" %g:%.0f", r.bandCentres[b], r.bandT20Ms[b]);
            std::printf (" | %s | %s\n", panel.readouts[AcousticsPanel::sti].getText().toRawUTF8(), hint.toRawUTF8());
            const auto reference = loadDecayBandT20();
            ASSERT_EQ (r.bandT20Ms.size(), 8u);
            for (size_t b = 0; b < r.bandT20Ms.size(); ++b)
            {
                const float expected = referenceBandT20 (reference, "car", c.rt60, 1, r.bandCentres[b]);
                if (r.bandCentres[b] >= 125.0f || r.bandT20Ms[b] > 0.0f)
                {
                    EXPECT_NEAR (r.bandT20Ms[b], expected, 0.15f * expected) << r.bandCentres[b] << " Hz: " << hint;
                }
                else
                {
                    EXPECT_TRUE (hint.contains (juce::String (bandLabel (r.bandCentres[b])))) << hint;
                }
            }
            // (The 63 Hz band may stand just short of its range above the response's noise.)
            if (r.bandT20Ms.front() > 0.0f)
            {
                EXPECT_NE (panel.hintLabel.findColour (juce::Label::textColourId), Palette::softRed) << hint;
            }
            EXPECT_FALSE (hint.contains ("no straight decay")) << hint;
            EXPECT_NEAR (r.sti, implied.speech.sti, 0.05f);
            EXPECT_EQ (panel.readouts[AcousticsPanel::sti].getText(),
                       "STI (approx.): " + juce::String (r.sti, 2) + " - " + panel.stiRating);
            EXPECT_TRUE (panel.readouts[AcousticsPanel::d50].getText().matchesWildcard ("D50: ??.? %", false))
                << panel.readouts[AcousticsPanel::d50].getText();
        }

        charttest::savePng (charttest::render (panel), "acoustics-jack-" + juce::String (c.rt60));
        car->stop();
    }
}

// Background noise at the microphone, from far above the tail to below it: every figure
// the screen shows is the car's own (within the scatter of a noisy measurement) or "--"
// with the decay's range above the noise in the status line, in the failure colour. Never
// a decay time of 0.00 s, a clarity of hundreds of dB or a speech index read from noise.
// A band shown reads the car's own decay in that band within 15 %.
TEST_F (AcousticsJack, NoiseNeverFakesAFigure)
{
    constexpr double rt60 = 0.3;
    const auto implied = [] (double rate)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (carConfig (rt60).toStdString() + "; noise_db -1000"), config, error));
        virtualcar::CarModel car (config, rate);
        const int n = (int) (rate * 0.6);
        std::vector<float> impulse ((size_t) n, 0.0f), ir ((size_t) n, 0.0f);
        impulse[0] = 1.0f;
        const float* in[] = { impulse.data() };
        car.process (in, ir.data(), n);
        return analyseRoomResponse (ir, 0, rate, 0.0f, true);
    } (48000.0);

    for (const double noiseDb : { -25.0, -35.0, -45.0 })
    {
        SCOPED_TRACE ("noise " + std::to_string (noiseDb) + " dBFS");
        ASSERT_TRUE (car->start ("output out_1; noise_db " + juce::String (noiseDb)
                                     + "; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 " + juce::String (rt60),
                                 server))
            << car->lastLog;

        AcousticsPanel panel (*engine);
        panel.setBounds (0, 0, 1230, 700);
        panel.fftSizeBox.setSelectedId (4, juce::sendNotificationSync); // 32768 points, 0.68 s
        panel.captureBox.setSelectedId (3, juce::sendNotificationSync);
        const auto results = measure (panel, 1);
        ASSERT_EQ (results.size(), 1u);

        // The newest response once more, with the speech index and the bands.
        panel.resultCounter = AcousticsPanel::resultsPerSpeechUpdate - 1;
        ASSERT_TRUE (panel.analyseResult (panel.worker->getResults()));
        const auto& r = panel.getResult();

        juce::StringArray shown;
        for (const auto& label : panel.readouts)
            shown.add (label.getText());
        const auto hint = panel.hintLabel.getText();
        std::printf ("noise %.0f dBFS: %s | %s\n", noiseDb, shown.joinIntoString (" | ").toRawUTF8(), hint.toRawUTF8());

        const auto near = [] (float value, float expected, float tolerance) { return std::abs (value - expected) <= tolerance; };
        for (const auto& text : shown)
        {
            EXPECT_FALSE (text.contains ("0.00 s")) << text;
        }
        if (r.t20Ms > 0.0f)
        {
            EXPECT_TRUE (near (r.t20Ms, 300.0f, 30.0f)) << "T20 " << r.t20Ms;
        }
        if (r.t30Ms > 0.0f)
        {
            EXPECT_TRUE (near (r.t30Ms, 300.0f, 30.0f)) << "T30 " << r.t30Ms;
        }
        if (r.edtMs > 0.0f && implied.decay.edt.valid)
        {
            EXPECT_TRUE (near (r.edtMs, implied.decay.edt.decayTimeMs, 0.15f * implied.decay.edt.decayTimeMs)) << "EDT " << r.edtMs;
        }
        const bool ratiosShown = ! shown[AcousticsPanel::c50].endsWith ("--");
        EXPECT_EQ (ratiosShown, ! shown[AcousticsPanel::sti].endsWith ("--"));
        if (ratiosShown)
        {
            EXPECT_TRUE (near (r.c50Db, implied.ratios.c50Db, 1.5f)) << "C50 " << r.c50Db;
            EXPECT_TRUE (near (r.c80Db, implied.ratios.c80Db, 1.5f)) << "C80 " << r.c80Db;
            EXPECT_TRUE (near (r.sti, implied.speech.sti, 0.05f)) << "STI " << r.sti << " against " << implied.speech.sti;
        }
        ASSERT_FALSE (r.bandT20Ms.empty());
        const auto reference = loadDecayBandT20();
        for (size_t b = 0; b < r.bandT20Ms.size(); ++b)
        {
            if (r.bandT20Ms[b] > 0.0f)
            {
                // The car's own decay in the band (scipy's; 235 ms at 63 Hz).
                const float expected = referenceBandT20 (reference, "car", rt60, 1, r.bandCentres[b]);
                EXPECT_TRUE (near (r.bandT20Ms[b], expected, 0.15f * expected)) << r.bandCentres[b] << " Hz: " << r.bandT20Ms[b];
            }
            else
            {
                // A band without a figure is named with its reason.
                EXPECT_TRUE (hint.contains ("Band T20 --") && hint.contains (juce::String (bandLabel (r.bandCentres[b]))))
                    << r.bandCentres[b] << " Hz: " << hint;
            }
        }

        // Whatever shows "--" has its reason, with the decay's range above the noise.
        const bool anyWithheld = std::any_of (shown.begin(), shown.end(), [] (const juce::String& t) { return t.endsWith ("--"); });
        if (anyWithheld)
        {
            EXPECT_TRUE (hint.contains (" dB")) << hint;
            EXPECT_EQ (panel.hintLabel.findColour (juce::Label::textColourId), Palette::softRed);
        }
        // At the loudest noise the tail lies in it: nothing but the decay's start stands.
        if (noiseDb > -30.0)
        {
            EXPECT_FALSE (ratiosShown);
            EXPECT_EQ (r.t20Ms, 0.0f);
            EXPECT_EQ (r.t30Ms, 0.0f);
        }
        charttest::savePng (charttest::render (panel), "acoustics-jack-noise-" + juce::String ((int) -noiseDb));
        car->stop();
    }
}
