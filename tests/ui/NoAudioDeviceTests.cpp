#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "engine/audio/AudioDeviceStatus.h"
#include "panels/realtime/RTAPanel.h"
#include "panels/realtime/SPLPanel.h"
#include "panels/setup/DevicePanel.h"
#include "tests/support/SilentCallback.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/StartupTestSupport.h"

#include <cstdlib>

// The program started on a machine where no audio device opens: no sound card that ALSA
// can reach and no JACK server. It runs in a process of its own (ctest
// ui_no_audio_device), since ALSA reads its configuration once per process: the test
// points ALSA_CONFIG_PATH at a configuration that defines no device and names a JACK server
// that does not run. Elsewhere (the ordinary UI test run) it is skipped.

using namespace shelltest;

namespace
{
    bool inNoDeviceEnvironment()
    {
        const char* flag = std::getenv ("TOLM_NO_AUDIO_TEST");
        return flag != nullptr && juce::String (flag) == "1";
    }

    // Runs the start-up as the user does: the splash, the manual-mode card, the main window.
    MainComponent* startInManualMode (TestApplication& app)
    {
        app.initialise ({});
        auto* splash = findTopLevel<SplashScreen>();
        if (splash == nullptr)
            return nullptr;
        finishSplash (*splash);

        auto* modeWindow = findTopLevel<ModeWindow>();
        if (modeWindow == nullptr)
            return nullptr;
        clickCard (manualCardOf (*modeWindow));
        if (! testsupport::runMessageLoopUntil ([&] { return app.getMainWindow() != nullptr; }, 5000))
            return nullptr;
        return dynamic_cast<MainComponent*> (app.getMainWindow()->getContentComponent());
    }
}

TEST (NoAudioDevice, TheStartLandsOnTheDeviceScreenAndScreensThatNeedADeviceSaySo)
{
    if (! inNoDeviceEnvironment())
        GTEST_SKIP() << "runs as ctest ui_no_audio_device (TOLM_NO_AUDIO_TEST=1, no device reachable)";

    useProgramFonts();
    useScratchSettings();
    ScopedTestApplication app;
    auto* main = startInManualMode (*app);
    ASSERT_NE (main, nullptr) << "the main window did not open";

    auto& manager = main->getEngine().deviceManager;
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr) << "a device opened: the environment reaches one";

    // The start lands on the device screen, which says what is wrong and what to do.
    auto* device = dynamic_cast<DevicePanel*> (main->findPanel ("device"));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (main->getCurrentPanelId(), "device");
    EXPECT_TRUE (device->isVisible());
    const auto message = device->deviceStatusLabel.getText();
    EXPECT_TRUE (message.contains (utf8 ("열린 오디오 장치가 없습니다"))) << message;
    EXPECT_TRUE (message.contains ("JACK")) << message;

    // A screen that measures with its own callback, and one that plays the engine's signal,
    // each bring the device screen back with the message instead of seeming to run.
    auto* spl = dynamic_cast<SPLPanel*> (main->findPanel ("spl"));
    auto* rta = dynamic_cast<RTAPanel*> (main->findPanel ("rta"));
    ASSERT_NE (spl, nullptr);
    ASSERT_NE (rta, nullptr);

    // A screen asks for the device while this screen is shown (the sound meter does so at
    // every start-up); the request must not be answered later, against the next screen,
    // when the watch's tick comes only after the user has moved on.
    testsupport::SilentCallback early;
    main->getEngine().addScreenCallback (&early);
    manager.removeAudioCallback (&early);

    struct Case
    {
        const char* panelId;
        juce::Button* start;
    };
    for (const auto& c : { Case { "spl", &spl->startButton }, Case { "rta", &rta->playButton } })
    {
        SCOPED_TRACE (c.panelId);
        main->showPanel (c.panelId);
        ASSERT_EQ (main->getCurrentPanelId(), c.panelId);
        testsupport::runMessageLoopFor (250); // the user reads the screen; the watch ticks
        ASSERT_EQ (main->getCurrentPanelId(), c.panelId) << "an old request was answered against this screen";
        c.start->triggerClick();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return main->getCurrentPanelId() == "device"; }, 2000));
        EXPECT_TRUE (device->deviceStatusLabel.getText().startsWith (AudioDeviceStatus::deviceNeededMessage()))
            << device->deviceStatusLabel.getText();
        EXPECT_FALSE (main->getEngine().running.load());
    }
    EXPECT_FALSE (spl->running) << "leaving the screen stopped its measurement";

    // Retry finds nothing either, says so and keeps the program running.
    device->retryButton.triggerClick();
    testsupport::runMessageLoopFor (100);
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (device->deviceStatusLabel.getText().contains (utf8 ("열린 오디오 장치가 없습니다")))
        << device->deviceStatusLabel.getText();

    app->getMainWindow()->closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
}
