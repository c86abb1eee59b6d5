#pragma once

#include "app/MainComponent.h"
#include "app/TolmApplication.h"
#include "engine/audio/AudioDeviceOpening.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace shelltest
{
    // The application object of the program, with quit requests counted instead of
    // ending the test process's message loop.
    class TestApplication : public TolmApplication
    {
    public:
        void systemRequestedQuit() override { ++quitRequests; }
        int quitRequests = 0;
    };

    // Makes a TestApplication the running application for the scope of a test (the
    // framework accepts an application object only in a standalone program).
    class ScopedTestApplication
    {
    public:
        ScopedTestApplication()
        {
            // The instance lock of the program under test lies in a runtime folder of the
            // test run's own, away from a Tolm the user may be running.
            static const juce::File runtime = []
            {
                auto dir = testsupport::scratchDir ("runtime");
                setenv ("XDG_RUNTIME_DIR", dir.getFullPathName().toRawUTF8(), 1);
                return dir;
            }();
            juce::ignoreUnused (runtime);

            previousFactory = juce::JUCEApplicationBase::createInstance;
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            app = std::make_unique<TestApplication>();
        }

        ~ScopedTestApplication()
        {
            app->shutdown();
            // A quit during start-up leaves an audio device still opening to its thread; the
            // tests after this one must not find its JACK client beside their own. A server
            // that does not answer holds the opening for ever: that is the test's failure,
            // and the run goes on (the test program then ends without static destructors).
            if (! AudioDeviceOpening::waitForLeftOpenings (leftOpeningLimitMs))
                ADD_FAILURE() << "an audio device opening left at the program's quit still waits for its driver after "
                              << leftOpeningLimitMs / 1000 << " s (a JACK server that does not answer?)";
            app = nullptr;
            juce::JUCEApplicationBase::createInstance = previousFactory;
        }

        TestApplication& operator*()  { return *app; }
        TestApplication* operator->() { return app.get(); }

        // A JACK client opens in well under a second; a loaded machine's dummy server has
        // been seen to take half a minute after another process's client went.
        static constexpr int leftOpeningLimitMs = 90000;

    private:
        juce::JUCEApplicationBase::CreateInstanceFunction previousFactory = nullptr;
        std::unique_ptr<TestApplication> app;
    };

    // Keeps the reference levels of every test in a settings file of their own.
    inline void useScratchSettings()
    {
        static const bool bound = []
        {
            auto file = testsupport::scratchDir ("shell-settings").getChildFile ("Tolm Reference Levels.settings");
            ReferenceLevels::getInstance().useSettingsFile (file);
            return true;
        }();
        juce::ignoreUnused (bound);
    }

    // The whole program on JUCE's JACK device of the test run's server, with the virtual
    // car (started by the test) between its outputs and inputs. Made with scratch settings,
    // the microphone on input 1 and no calibration file; the program comes with open(). The
    // car is stopped, the program closed, a calibration file a test loaded removed and the
    // car's folder deleted when the rig goes.
    struct ProgramOnJack
    {
        explicit ProgramOnJack (const juce::String& scratchName) : dir (testsupport::scratchDir (scratchName)), car (dir)
        {
            useScratchSettings();
            ReferenceLevels::getInstance().micInputChannel = 0;
            MicCalibration::getInstance().clear();
        }

        ~ProgramOnJack()
        {
            car.stop();
            program = nullptr;
            MicCalibration::getInstance().clear();
            dir.deleteRecursively();
        }

        // Makes the program and opens its JACK device; "" or what went wrong.
        juce::String open()
        {
            program = std::make_unique<MainComponent>();
            return testsupport::openJackDevice (program->getEngine().deviceManager);
        }

        const juce::String server = testsupport::testJackServer();
        juce::File dir;
        testsupport::VirtualCarProcess car;
        std::unique_ptr<MainComponent> program;
    };

    // Runs a program (xdotool) while this thread keeps dispatching window events.
    inline bool runWhilePumping (const juce::StringArray& command, int timeoutMilliseconds = 5000)
    {
        juce::ChildProcess process;
        if (! process.start (command, 0))
            return false;
        const bool finished = testsupport::runMessageLoopUntil ([&] { return ! process.isRunning(); }, timeoutMilliseconds);
        return finished && process.getExitCode() == 0;
    }

    inline juce::StringArray xdotool (const juce::String& arguments)
    {
        auto command = juce::StringArray::fromTokens (arguments, " ", {});
        command.insert (0, "xdotool");
        return command;
    }
}
