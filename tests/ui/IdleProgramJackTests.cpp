#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/ModeSelectContent.h"
#include "app/ModeSelectDialog.h"
#include "app/SplashScreen.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/StartupTestSupport.h"

#include <fstream>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>

#include <unistd.h>

using namespace shelltest;

// The whole program, started as the user starts it (splash, manual mode, main window) on
// the test run's JACK server, left alone: no thread of its own may wake. Every sleep of a
// thread ends in a context switch, so the threads' switch counts (voluntary and not) over
// a few idle seconds count their wake-ups; CPU time would depend on the machine's load.
//
// Not counted, by name:
//  - the message thread (the framework's message loop). JUCE 7's Linux window runs a frame
//    timer of 100 Hz where the display reports no rate (as under Xvfb) whether or not
//    anything listens, and it also delivers the window's repaints: it cannot be stopped
//    without changing the framework, and it wakes this thread on every tick;
//  - "JUCE Timer", the framework's timer thread, which runs that frame timer;
//  - the JACK client's threads (its callback runs every period): the thread that calls the
//    audio callbacks, and the threads that carry no name of their own (the threads the
//    program keeps are named: "Tolm Transfer", "Tolm Update", "Tolm Analysis"; JUCE's
//    thread pools "Pool"; a thread carries its maker's name until it names itself).
// The program's own components run no timer while nothing happens either.
namespace idleprogram
{
    struct ThreadCount
    {
        std::string name;
        long long switches = 0;
    };

    // Every thread of this process: id -> name and voluntary + involuntary switches.
    std::map<int, ThreadCount> threadsNow()
    {
        std::map<int, ThreadCount> threads;
        for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const int id = entry.getFileName().getIntValue();
            ThreadCount t;
            std::ifstream comm (entry.getChildFile ("comm").getFullPathName().toStdString());
            std::getline (comm, t.name);
            std::ifstream status (entry.getChildFile ("status").getFullPathName().toStdString());
            for (std::string line; std::getline (status, line);)
            {
                std::istringstream fields (line);
                std::string key;
                long long value = 0;
                fields >> key >> value;
                if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
                    t.switches += value;
            }
            if (id > 0 && ! t.name.empty())
                threads[id] = t;
        }
        return threads;
    }

    // Counts the device's blocks and keeps the id of the thread that calls it.
    struct CallbackThreadProbe : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[ch], numSamples);
            if (thread.load() == 0)
                thread = (int) gettid();
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> blocks { 0 };
        std::atomic<int> thread { 0 };
    };

    std::set<int> idsOf (const std::map<int, ThreadCount>& threads)
    {
        std::set<int> ids;
        for (const auto& [id, t] : threads)
            ids.insert (id);
        return ids;
    }

    // The components under root that are timers of the program's own (not the framework's
    // classes) and run.
    juce::StringArray runningTimersUnder (juce::Component& root)
    {
        juce::StringArray found;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            {
                const juce::String type (typeid (c).name());
                if (! type.startsWith ("N4juce"))
                    found.add (type);
            }
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (root);
        return found;
    }
}

TEST (IdleProgram, NoThreadOfItsOwnWakesWhileTheMainWindowWaits)
{
    using namespace idleprogram;
    useProgramFonts();
    useScratchSettings();
    // The update check runs as at every start, against an address that refuses at once.
    testsupport::ScopedEnvironment updateServer ("TOLM_UPDATE_SERVER", "http://127.0.0.1:1");
    testsupport::ScopedEnvironment noProxy ("no_proxy", "127.0.0.1,localhost");

    const int messageThread = (int) getpid();
    const auto beforeProgram = idsOf (threadsNow());
    ScopedTestApplication app;
    app->initialise ({});
    auto* splash = findTopLevel<SplashScreen>();
    ASSERT_NE (splash, nullptr);
    finishSplash (*splash);
    auto* modeWindow = findTopLevel<ModeWindow>();
    ASSERT_NE (modeWindow, nullptr);
    clickCard (manualCardOf (*modeWindow));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->getMainWindow() != nullptr; }, 10000));
    auto* window = app->getMainWindow();
    auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
    ASSERT_NE (main, nullptr);

    // The program opens the test run's JACK server as its device (the bound is generous: a
    // dummy server on a loaded machine has been seen to take half a minute to take a new
    // client after another process's client went). The thread that calls the
    // audio callbacks is JACK's (a probe's callback names it); the JACK client's other
    // threads carry no name of their own (the process's), while every thread the program
    // makes is named.
    auto& manager = main->getEngine().deviceManager;
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
    {
        auto* device = manager.getCurrentAudioDevice();
        return ! main->getEngine().isDeviceStillOpening() && device != nullptr && device->isPlaying();
    }, 90000)) << "the program's device never opened";
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    CallbackThreadProbe probe;
    manager.addAudioCallback (&probe);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return probe.blocks.load() > 8; }, 10000)) << "the device runs";
    const auto processName = threadsNow()[messageThread].name;
    std::set<int> jackThreads { probe.thread.load() };
    for (const auto& [id, t] : threadsNow())
        if (beforeProgram.count (id) == 0 && id != messageThread && t.name == processName)
            jackThreads.insert (id);

    // Waits for the window on the screen, the device running, the footer showing it and
    // the update check's thread gone.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
    {
        auto* device = manager.getCurrentAudioDevice();
        bool checking = false;
        for (const auto& [id, t] : threadsNow())
            checking = checking || t.name == "Tolm Update";
        return window->isShowing() && window->getPeer() != nullptr && device != nullptr && device->isPlaying()
            && main->getFooterLabel().getText().contains ("kHz") && ! checking;
    }, 20000)) << "the idle main window never came about";
    EXPECT_EQ (main->getCurrentPanelId(), "device");

    // The measurement: a few idle seconds of the program's own message loop.
    const auto start = threadsNow();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    testsupport::runMessageLoopFor (3000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto end = threadsNow();

    juce::StringArray awake, notCounted;
    int counted = 0;
    for (const auto& [id, t] : end)
    {
        const auto at = start.find (id);
        const long long wakes = t.switches - (at != start.end() ? at->second.switches : 0);
        const auto line = juce::String (t.name) + " (" + juce::String (id) + "): "
                        + juce::String ((double) wakes / seconds, 1) + "/s";
        if (beforeProgram.count (id) != 0 || id == messageThread || t.name == "JUCE Timer" || jackThreads.count (id) != 0)
        {
            notCounted.add (line);
            continue;
        }
        ++counted;
        // "More than a few times a second": one wake-up a second at most.
        if ((double) wakes > seconds)
            awake.add (line);
    }
    EXPECT_TRUE (awake.isEmpty()) << "threads of the program's own woke while nothing happened: "
                                  << awake.joinIntoString (", ").toStdString()
                                  << "\n(not counted: " << notCounted.joinIntoString (", ").toStdString() << ")";
    std::printf ("IdleProgram: %d thread(s) of its own counted over %.1f s; not counted: %s\n", counted, seconds,
                 notCounted.joinIntoString (", ").toRawUTF8());

    EXPECT_TRUE (runningTimersUnder (*main).isEmpty())
        << "timers of the program's own run while nothing happens: " << runningTimersUnder (*main).joinIntoString (", ");

    manager.removeAudioCallback (&probe);
    // The device closed while the message loop still runs, before the program goes.
    manager.closeAudioDevice();
    testsupport::runMessageLoopFor (100);
    window->closeButtonPressed();
}
