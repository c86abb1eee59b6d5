#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/AudioTimeLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <functional>

// The device and reference-level screens in the whole program on JACK's dummy server: a
// device that goes away and comes back, and levels measured through the virtual car.
// Real time: kept short.

TEST (SetupJack, ALostDeviceIsShownStopsTheMeasurementAndChoosingItAgainReconnects)
{
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useScratchSettings();

    auto dir = testsupport::scratchDir ("setup-jack-loss");
    testsupport::JackServerProcess server (testsupport::privateServerName ("loss"), dir);
    ASSERT_TRUE (server.start());
    testsupport::ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());

    auto m = std::make_unique<MainComponent>();
    auto& manager = m->getEngine().deviceManager;
    ASSERT_EQ (testsupport::openJackDevice (manager), "");
    const auto deviceName = manager.getCurrentAudioDevice()->getName();

    auto* device = dynamic_cast<DevicePanel*> (m->findPanel ("device"));
    auto* reference = dynamic_cast<ReferenceLevelPanel*> (m->findPanel ("reflevel"));
    ASSERT_NE (device, nullptr);
    ASSERT_NE (reference, nullptr);

    m->showPanel ("reflevel");
    reference->monitorButton.onClick();
    ASSERT_TRUE (reference->listening);

    // The server stops: the loss is reported on the device screen, which comes forward,
    // and the measurement that ran is stopped.
    ASSERT_TRUE (server.stop());
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return m->getCurrentPanelId() == "device"; }, 3000));
    EXPECT_TRUE (device->deviceStatusLabel.getText().contains (juce::String::fromUTF8 ("연결이 끊어졌습니다")))
        << device->deviceStatusLabel.getText();
    EXPECT_FALSE (reference->listening);
    EXPECT_FALSE (reference->monitorRequested);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    // The server is back: choosing the JACK device again in the selector opens it.
    // The selector lists the device again once it has scanned the devices anew: on a loaded
    // machine that can take longer than a few message-loop turns.
    ASSERT_TRUE (server.start());
    juce::ComboBox* box = nullptr;
    testsupport::runMessageLoopUntil ([&]
    {
        box = shelltest::findChild<juce::ComboBox> (device->selector(), [&] (juce::ComboBox& b)
                                                    { return shelltest::itemIdOf (b, deviceName) != 0; });
        return box != nullptr;
    }, 5000);
    ASSERT_NE (box, nullptr);
    box->setSelectedId (shelltest::itemIdOf (*box, deviceName), juce::sendNotificationSync);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] {
        auto* d = manager.getCurrentAudioDevice();
        return d != nullptr && d->isOpen();
    }, 5000));
    EXPECT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");

    testsupport::InputLevelProbe probe;
    manager.addAudioCallback (&probe);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return probe.blocks.load() > 4; }, 3000)) << "the device runs";
    manager.removeAudioCallback (&probe);
    testsupport::runMessageLoopFor (150);
    EXPECT_TRUE (device->deviceStatusLabel.getText().contains (deviceName)) << device->deviceStatusLabel.getText();

    m = nullptr;
    server.stop();
    dir.deleteRecursively();
}

TEST (SetupJack, ReferencePlaysAtItsLevelAndACalibratorToneCalibratesTheSplScreen)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::ProgramOnJack rig ("setup-jack-levels");
    auto& levels = ReferenceLevels::getInstance();
    levels.micCalibrated = false;
    ASSERT_EQ (rig.open(), "");
    auto& m = rig.program;
    auto& manager = m->getEngine().deviceManager;
    auto* reference = dynamic_cast<ReferenceLevelPanel*> (m->findPanel ("reflevel"));
    auto* spl = dynamic_cast<SPLPanel*> (m->findPanel ("spl"));
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (spl, nullptr);

    // The microphone hears output 1 unchanged: the played reference measures its level.
    ASSERT_TRUE (rig.car.start ("output out_1", rig.server)) << rig.car.lastLog;
    testsupport::runMessageLoopFor (100); // the screens' start-up notifications (the live level)
    m->showPanel ("reflevel");
    reference->outputRefSlider.setValue (-26.0, juce::sendNotificationSync);
    reference->playButton.onClick();
    ASSERT_TRUE (reference->referencePlaying);

    // Pink noise's level over a stretch scatters with its low frequencies: about 0.17 dB
    // (one standard deviation) over 2.5 s, 0.08 dB over 12 s. Measured over 12 s, so that
    // the 0.3 dB holds by more than three deviations.
    testsupport::InputLevelProbe probe;
    manager.addAudioCallback (&probe);
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (manager, 300));
    probe.restart = true;
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (manager, 12000));
    EXPECT_NEAR (probe.levelDb(), -26.0, 0.3);

    // "Calibrate Mic" while the reference plays would take its pink noise for the
    // calibrator: refused, nothing stored.
    reference->calibrateMic();
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_TRUE (reference->statusLabel.getText().startsWith ("Stop the reference signal first")) << reference->statusLabel.getText();

    reference->playButton.onClick();
    EXPECT_FALSE (m->getEngine().running.load());
    manager.removeAudioCallback (&probe);
    rig.car.stop();

    // Noise at the microphone instead of a calibrator: refused too.
    ASSERT_TRUE (rig.car.start ("noise_db -30 seed 5", rig.server)) << rig.car.lastLog;
    reference->monitorButton.onClick();
    ASSERT_TRUE (reference->listening);
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (manager, 900));
    reference->calibrateMic();
    EXPECT_FALSE (levels.micCalibrated.load());
    EXPECT_TRUE (reference->statusLabel.getText().startsWith ("No steady 1 kHz calibrator tone")) << reference->statusLabel.getText();
    rig.car.stop();

    // A 94 dB calibrator that the microphone turns into -30 dBFS RMS.
    ASSERT_TRUE (rig.car.start ("tone_hz 1000 tone_db -30", rig.server)) << rig.car.lastLog;
    // The level is judged steady over the last second of readings, after the meter's half
    // second of noise has gone.
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (manager, 1800));
    reference->sourceLevelBox.setSelectedId (1, juce::sendNotificationSync);
    reference->calibrateMic();
    ASSERT_TRUE (levels.micCalibrated.load()) << reference->statusLabel.getText();
    EXPECT_NEAR (levels.micCalOffset.load(), 124.0f, 0.2f);

    // The SPL screen got the offset through the shell and reads the calibrator's level.
    EXPECT_FLOAT_EQ (spl->calOffsetDb, levels.micCalOffset.load());
    EXPECT_EQ (spl->calibrationLabel.getText(),
               "Cal offset: " + juce::String (levels.micCalOffset.load(), 1) + " dB  (Reference Level)");
    m->showPanel ("spl");
    EXPECT_FALSE (reference->listening) << "leaving the screen stops its measurement";
    spl->start();
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (manager, 1500));
    const auto text = spl->levelLabel.getText();
    ASSERT_TRUE (text.startsWith ("SPL: ")) << text;
    EXPECT_NEAR (text.fromFirstOccurrenceOf ("SPL: ", false, false).getDoubleValue(), 94.0, 0.3) << text;
    spl->stopActivity();

    m = nullptr;
    levels.micCalibrated = false;
}

namespace
{
    // The mean of a drawn spectrum trace (bin layout over 0 .. rate / 2) between two
    // frequencies.
    double meanOfTrace (const std::vector<float>& values, double rate, double fromHz, double toHz)
    {
        double sum = 0.0;
        int count = 0;
        const double binHz = rate * 0.5 / (double) std::max<size_t> (values.size() - 1, 1);
        for (size_t i = 1; i < values.size(); ++i)
        {
            const double f = (double) i * binHz;
            if (f >= fromHz && f <= toHz)
            {
                sum += values[i];
                ++count;
            }
        }
        return count > 0 ? sum / count : -1000.0;
    }

    // How much higher a trace lies at 3-8 kHz than at 150-600 Hz, averaged over a few
    // screen updates (the microphone hears white noise).
    double tilt (const std::function<const std::vector<float>&()>& trace, double rate)
    {
        double sum = 0.0;
        const int reads = 8;
        for (int i = 0; i < reads; ++i)
        {
            testsupport::runMessageLoopFor (150);
            const auto& values = trace();
            sum += meanOfTrace (values, rate, 3000.0, 8000.0) - meanOfTrace (values, rate, 150.0, 600.0);
        }
        return sum / reads;
    }
}

TEST (SetupJack, ACalibrationFileLoadedOnTheReferenceScreenChangesTheAnalyserAndSplCurves)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::ProgramOnJack rig ("setup-jack-calfile");
    ReferenceLevels::getInstance().micCalibrated = false;
    // A microphone whose response rises 10 dB above 2 kHz: its file asks for 10 dB less there.
    const auto calFile = rig.dir.getChildFile ("mic.txt");
    ASSERT_TRUE (calFile.replaceWithText ("\"Sens Factor =-1.5dB\"\n20 0\n1000 0\n2000 10\n20000 10\n"));

    ASSERT_EQ (rig.open(), "");
    auto& m = rig.program;
    const double rate = m->getEngine().deviceManager.getCurrentAudioDevice()->getCurrentSampleRate();
    auto* reference = dynamic_cast<ReferenceLevelPanel*> (m->findPanel ("reflevel"));
    auto* rta = dynamic_cast<RTAPanel*> (m->findPanel ("rta"));
    auto* spl = dynamic_cast<SPLPanel*> (m->findPanel ("spl"));
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (rta, nullptr);
    ASSERT_NE (spl, nullptr);

    // White noise at the microphone, nothing of the outputs.
    ASSERT_TRUE (rig.car.start ("noise_db -30 seed 11", rig.server)) << rig.car.lastLog;

    const auto rtaTrace = [&]() -> const std::vector<float>& { return rta->display->traces[0].values; };
    const auto splTrace = [&]() -> const std::vector<float>& { return spl->display->traces[0].values; };
    // The SPL screen blends each new spectrum into the drawn one (a fifth per 200 ms
    // update), so it is given longer to settle.
    const auto measure = [&] (const juce::String& id, juce::Button& start,
                              const std::function<const std::vector<float>&()>& trace)
    {
        m->showPanel (id);
        start.triggerClick();
        EXPECT_TRUE (testsupport::runMessageLoopForAudio (m->getEngine().deviceManager, id == "spl" ? 3500 : 1000));
        const double t = tilt (trace, rate);
        m->showPanel ("reflevel"); // leaving stops the screen
        return t;
    };

    const double rtaBefore = measure ("rta", rta->playButton, rtaTrace);
    const double splBefore = measure ("spl", spl->startButton, splTrace);
    // The analyser's default fractional-octave view shows band levels (each band's power
    // summed): white noise rises 3 dB per octave in them, on average 11.8 dB between the
    // two stretches (10 log10 f averaged over the bins of each). The SPL screen's
    // spectrum is per bin: flat.
    EXPECT_NEAR (rtaBefore, 11.8, 1.0);
    EXPECT_NEAR (splBefore, 0.0, 1.0);

    reference->loadCalibrationFile (calFile);
    ASSERT_TRUE (MicCalibration::getInstance().isLoaded()) << reference->statusLabel.getText();
    EXPECT_TRUE (reference->removeCalButton.isEnabled());

    EXPECT_NEAR (measure ("rta", rta->playButton, rtaTrace) - rtaBefore, -10.0, 1.0);
    EXPECT_NEAR (measure ("spl", spl->startButton, splTrace) - splBefore, -10.0, 1.0);

    // Removing it gives the raw curves back.
    reference->removeCalibrationFile();
    EXPECT_NEAR (measure ("rta", rta->playButton, rtaTrace) - rtaBefore, 0.0, 1.0);
}
