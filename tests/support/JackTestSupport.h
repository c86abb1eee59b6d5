#pragma once

// Helpers for tests that run audio through a JACK server: child processes (a private
// jackd, the virtual car) and opening JUCE's JACK device.
//
// The test command starts one JACK server with the dummy backend and exports its name as
// TOLM_JACK_SERVER (and JACK_DEFAULT_SERVER). Tests that need a server skip when it is not
// set. The dummy server runs in real time: keep the tests through it few and short.
//
// The server runs synchronously (jackd -S): every period waits until each client has run
// it. On a loaded machine periods come late, and JACK reports each late one as an xrun,
// but no client misses or repeats a period, so what the program plays reaches the virtual
// car and comes back whole, one period later. Tests measure straight through such xruns;
// they neither count them nor repeat a run because of them. (A server started without -S
// goes on without a late client: the loop through the car then slips by a period, and
// the recordings around it are spoiled, several times a second on a busy machine.)

#include "engine/dsp/DspHelpers.h"
#include "tests/support/Artifacts.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
    // Name of the test run's JACK server; empty when there is none.
    inline juce::String testJackServer()
    {
        return juce::SystemStats::getEnvironmentVariable ("TOLM_JACK_SERVER", {});
    }

    // Period of the test run's JACK server in samples: TOLM_JACK_PERIOD, which the test
    // command passes to the server (a loaded machine runs it with a larger period), else
    // 256. Tests take latencies and block sizes from here, never assume 256.
    inline int testJackPeriod()
    {
        const int period = juce::SystemStats::getEnvironmentVariable ("TOLM_JACK_PERIOD", "256").getIntValue();
        return period > 0 ? period : 256;
    }

    // Name for a private server a test starts and stops on purpose: the test run's server
    // name with the role appended, the same in every test process of one run.
    //
    // JACK keeps a table of eight servers per machine. A server that ends properly gives
    // its entry back; one that is killed keeps it until a server of the same name starts
    // again. Names made afresh for every test would fill the table with killed servers
    // after a few runs, and then no server at all could start; fixed names reuse their
    // own entries.
    inline juce::String privateServerName (const juce::String& role)
    {
        const auto base = testJackServer();
        return (base.isNotEmpty() ? base : juce::String ("tolm-test")) + "-" + role;
    }

    // Path of the virtual car program (see tests/virtualcar).
    inline juce::String virtualCarPath()
    {
       #ifdef TOLM_VIRTUAL_CAR_PATH
        return TOLM_VIRTUAL_CAR_PATH;
       #else
        return juce::SystemStats::getEnvironmentVariable ("TOLM_VIRTUAL_CAR", {});
       #endif
    }

    // Why a test through the test run's JACK server cannot run here, for GTEST_SKIP: no
    // server, or (when the test needs it) no virtual car. Empty when it can run.
    inline juce::String jackSkipReason (bool needsVirtualCar = true)
    {
        if (testJackServer().isEmpty())
            return "no JACK server (TOLM_JACK_SERVER)";
        if (needsVirtualCar && virtualCarPath().isEmpty())
            return "no virtual car";
        return {};
    }

    // One child process started with posix_spawn (safe in a process with threads). Its
    // output goes to a log file. Stopped with SIGTERM (SIGKILL after the time-out).
    //
    // A JACK client or server is given all the time it needs to end by itself: every JACK
    // process of the user shares one metadata database (/dev/shm/jack_db-<uid>), whose lock
    // a client takes when it opens and closes and a server when it lets a client go. One
    // killed while it holds that lock leaves every later JACK client and server of the user
    // waiting for it for ever, and a synchronous server in trouble takes up to 24 s (20 s
    // deactivation, 4 s closing) to let a client go.
    class ChildProcess
    {
    public:
        ChildProcess() = default;
        ChildProcess (const ChildProcess&) = delete;
        ChildProcess& operator= (const ChildProcess&) = delete;
        ~ChildProcess() { stop(); }

        // Long enough for any JACK process to end by itself (see above).
        static constexpr int jackEndMs = 60000;

        // ownProcessGroup: the child leads a process group of its own (signals to the test's
        // group do not reach it) but stays in the test's session. The kernel schedules each
        // session as one group (autogroup): a JACK server in a session of its own (jackd
        // makes one unless it leads a process group already) had its threads sit runnable
        // for 6-20 s on two busy cores, and every client's audio stood still.
        bool start (const std::vector<std::string>& args, const juce::File& logFile, bool ownProcessGroup)
        {
            stop();
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            const std::string log = logFile.getFullPathName().toStdString();
            posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            posix_spawnattr_t attr;
            posix_spawnattr_init (&attr);
            if (ownProcessGroup)
            {
                posix_spawnattr_setpgroup (&attr, 0);
                posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETPGROUP);
            }

            const int r = posix_spawnp (&pid, argv[0], &actions, &attr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            posix_spawnattr_destroy (&attr);

            if (r != 0)
                pid = -1;
            return pid > 0;
        }

        bool isRunning()
        {
            if (pid <= 0)
                return false;
            int status = 0;
            const pid_t r = waitpid (pid, &status, WNOHANG);
            if (r == pid)
            {
                exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                pid = -1;
                return false;
            }
            return true;
        }

        // Sends the signal and waits for the end; true when it ended in time.
        bool stop (int signal = SIGTERM, int timeoutMs = 5000)
        {
            if (pid <= 0)
                return true;

            ::kill (pid, signal);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            while (std::chrono::steady_clock::now() < deadline)
            {
                if (! isRunning())
                    return true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            ::kill (pid, SIGKILL);
            int status = 0;
            waitpid (pid, &status, 0);
            pid = -1;
            return false;
        }

        int getExitStatus() const { return exitStatus; }

        // Sends a signal without waiting; false when the process is not running.
        bool signal (int sig) { return pid > 0 && ::kill (pid, sig) == 0; }

    private:
        pid_t pid = -1;
        int exitStatus = -1;
    };

    // Runs a command to its end; returns its exit status (-1 when it could not run).
    inline int runCommand (const std::vector<std::string>& args, const juce::File& logFile, int timeoutMs = 20000)
    {
        ChildProcess p;
        if (! p.start (args, logFile, false))
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (p.isRunning())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                p.stop (SIGTERM, ChildProcess::jackEndMs); // the commands run here are JACK clients
                return -1;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return p.getExitStatus();
    }

    // A private JACK server with the dummy backend (48 kHz, the test run's period, 2 in,
    // 2 out, no real-time, synchronous like the test run's), for tests that stop a server
    // on purpose.
    //
    // The server writes a line for each late period from the thread that runs its periods,
    // and a write to a file on disk can wait for the file system: the log is written to
    // memory (/dev/shm) while the server runs and moved into logFolder when this object goes.
    class JackServerProcess
    {
    public:
        // outputs: the dummy backend's playback ports ("system:playback_1" ...).
        explicit JackServerProcess (juce::String serverName, juce::File logFolder, int outputs = 2)
            : name (std::move (serverName)), logs (std::move (logFolder)), playbackPorts (outputs),
              runningLog (memoryFolder().getChildFile ("tolm-jackd-" + name + "-" + juce::String (::getpid()) + ".log"))
        {
            runningLog.deleteFile();
        }

        ~JackServerProcess()
        {
            stop();
            if (runningLog != keptLog() && runningLog.existsAsFile())
            {
                runningLog.copyFileTo (keptLog());
                runningLog.deleteFile();
            }
        }

        const juce::String& getName() const { return name; }

        bool start() { return launch() && waitUntilReady(); }

        // Starts the server without waiting for it (on a loaded machine it takes seconds);
        // waitUntilReady then waits until clients can connect.
        bool launch()
        {
            return process.start ({ "jackd", "-r", "-S", "-t", "2000", "-n", name.toStdString(), "-d", "dummy", "-r", "48000", "-p",
                                    std::to_string (testJackPeriod()),
                                    "-C", "2", "-P", std::to_string (playbackPorts) },
                                  logFile(), true);
        }

        bool waitUntilReady()
        {
            return runCommand ({ "jack_wait", "-s", name.toStdString(), "-w", "-t", "10" }, logFile(), 15000) == 0;
        }

        // The log while the server runs (in memory where there is /dev/shm).
        juce::File logFile() const { return runningLog; }

        bool stop()
        {
            process.signal (SIGCONT); // a paused server would not see SIGTERM
            return process.stop (SIGTERM, ChildProcess::jackEndMs);
        }
        // Gone at once, as a server that crashes (its clients find out from the closed
        // socket); a new server of the same name starts over its leftovers.
        bool kill() { return process.stop (SIGKILL, 8000); }

        // Frozen (SIGSTOP): its clients wait for it, nothing tells them why; resume (SIGCONT)
        // lets it go on where it stopped.
        bool pause() { return process.signal (SIGSTOP); }
        bool resume() { return process.signal (SIGCONT); }

    private:
        static juce::File memoryFolder()
        {
            const juce::File shm ("/dev/shm");
            return shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        }
        juce::File keptLog() const { return logs.getChildFile ("jackd-" + name + ".log"); }

        juce::String name;
        juce::File logs;
        int playbackPorts = 2;
        juce::File runningLog;
        ChildProcess process;
    };

    // The virtual car, started with configuration text against a server, connected to the
    // client "JUCEJack" unless the configuration names another target.
    class VirtualCarProcess
    {
    public:
        explicit VirtualCarProcess (juce::File workFolder) : folder (std::move (workFolder)) {}
        ~VirtualCarProcess() { stop(); }

        // Starts the car and waits until all its connections are made. False (with the
        // car's log in lastLog) when it did not get there within timeoutMs.
        bool start (const juce::String& configText, const juce::String& serverName, int timeoutMs = 5000)
        {
            const auto path = virtualCarPath();
            if (path.isEmpty())
            {
                lastLog = "virtual car path unknown";
                return false;
            }

            const auto ready = folder.getChildFile ("car-ready-" + juce::String (++starts));
            ready.deleteFile();
            logFile = folder.getChildFile ("car-" + juce::String (starts) + ".log");

            std::vector<std::string> args { path.toStdString(), "--set", configText.toStdString(),
                                            "--ready-file", ready.getFullPathName().toStdString() };
            if (serverName.isNotEmpty())
            {
                args.push_back ("--server");
                args.push_back (serverName.toStdString());
            }

            if (! process.start (args, logFile, false))
            {
                lastLog = "cannot start " + path;
                return false;
            }

            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            while (std::chrono::steady_clock::now() < deadline)
            {
                if (ready.existsAsFile())
                    return true;
                if (! process.isRunning())
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            lastLog = logFile.loadFileAsString();
            process.stop (SIGTERM, ChildProcess::jackEndMs);
            return false;
        }

        bool stop() { return process.stop (SIGTERM, ChildProcess::jackEndMs); }
        bool isRunning() { return process.isRunning(); }

        juce::String lastLog;

    private:
        juce::File folder, logFile;
        ChildProcess process;
        int starts = 0;
    };

    // Switches a device manager to JUCE's JACK device type and opens its default device
    // (the server's "system" client) with the given channel counts. A JACK device that is
    // already open with those channels is kept (opening one takes about half a second).
    inline juce::String openJackDevice (juce::AudioDeviceManager& manager, int inputs = 2, int outputs = 2)
    {
        if (auto* open = manager.getCurrentAudioDevice())
            if (open->getTypeName() == "JACK" && open->isOpen()
                && open->getActiveInputChannels().countNumberOfSetBits() == inputs
                && open->getActiveOutputChannels().countNumberOfSetBits() == outputs)
                return {};

        // Closing first spares the 1.5 s pause JUCE makes when it switches an open device.
        manager.closeAudioDevice();
        (void) manager.getAvailableDeviceTypes(); // creates and scans the types
        manager.setCurrentAudioDeviceType ("JACK", false);

        auto* type = manager.getCurrentDeviceTypeObject();
        if (type == nullptr || type->getTypeName() != "JACK")
            return "no JACK device type";

        type->scanForDevices();
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        manager.getAudioDeviceSetup (setup);
        setup.inputDeviceName = type->getDeviceNames (true)[type->getDefaultDeviceIndex (true)];
        setup.outputDeviceName = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, inputs, true);
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, outputs, true);

        auto error = manager.setAudioDeviceSetup (setup, true);
        if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
            error = "no JACK device opened";
        return error;
    }

    // Counts the samples the device has run since it was made: the time of the audio, which
    // a loaded machine makes slower than the wall clock (the synchronous server's periods
    // come late). Registers itself with the device manager (silent outputs) while it lives.
    class AudioClock : public juce::AudioIODeviceCallback
    {
    public:
        explicit AudioClock (juce::AudioDeviceManager& m) : manager (m) { manager.addAudioCallback (this); }
        ~AudioClock() override { manager.removeAudioCallback (this); }

        double seconds() const noexcept
        {
            const double rate = sampleRate.load();
            return rate > 0.0 ? (double) samples.load() / rate : 0.0;
        }

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            samples += numSamples;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* d) override { sampleRate = d->getCurrentSampleRate(); }
        void audioDeviceStopped() override {}

    private:
        juce::AudioDeviceManager& manager;
        std::atomic<long long> samples { 0 };
        std::atomic<double> sampleRate { 0.0 };
    };

    // Waits until pred() holds or the time-out passes.
    template <typename Predicate>
    bool waitFor (Predicate pred, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! pred())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    // Plays fixed signals on the outputs from its first block on and records the first two
    // inputs, length samples in all, then plays silence. Everything is sized before it is
    // added to a device manager: the callback neither allocates nor locks.
    class LoopRecorder : public juce::AudioIODeviceCallback
    {
    public:
        // play[ch] is output ch's signal; outputs without one, and samples past its end,
        // are silent.
        LoopRecorder (int lengthToRecord, std::vector<std::vector<float>> play)
            : length (lengthToRecord), signals (std::move (play)),
              in1 ((std::size_t) lengthToRecord), in2 ((std::size_t) lengthToRecord)
        {
        }

        const int length;
        const std::vector<std::vector<float>> signals;
        std::vector<float> in1, in2;
        std::atomic<int> recorded { 0 };
        std::atomic<int> blockSize { 0 };

        bool complete() const noexcept { return recorded.load() >= length; }

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            const int start = recorded.load();
            for (int ch = 0; ch < numOutputs; ++ch)
            {
                if (outputs[ch] == nullptr)
                    continue;
                const auto* signal = (std::size_t) ch < signals.size() ? &signals[(std::size_t) ch] : nullptr;
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto t = (std::size_t) (start + i);
                    outputs[ch][i] = signal != nullptr && t < signal->size() ? (*signal)[t] : 0.0f;
                }
            }

            const int n = std::min (numSamples, length - start);
            if (n <= 0)
                return;
            if (numInputs > 0 && inputs[0] != nullptr)
                std::copy (inputs[0], inputs[0] + n, in1.begin() + start);
            if (numInputs > 1 && inputs[1] != nullptr)
                std::copy (inputs[1], inputs[1] + n, in2.begin() + start);
            recorded = start + n;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice* d) override { blockSize = d->getCurrentBufferSizeSamples(); }
        void audioDeviceStopped() override {}
    };

    // Plays and records one LoopRecorder run through the open device (at most 10 s).
    inline std::unique_ptr<LoopRecorder> recordThroughLoop (juce::AudioDeviceManager& manager, int length,
                                                            const std::vector<std::vector<float>>& play)
    {
        auto recorder = std::make_unique<LoopRecorder> (length, play);
        manager.addAudioCallback (recorder.get());
        waitFor ([&] { return recorder->complete(); }, 10000);
        manager.removeAudioCallback (recorder.get());
        return recorder;
    }

    // Opens a device manager of its own on the test run's server with the virtual car,
    // started with this configuration, between its outputs and inputs, and records one
    // LoopRecorder run through it (as recordThroughLoop). Null, with the reason in error,
    // when the device or the car did not start.
    inline std::unique_ptr<LoopRecorder> recordThroughCar (const juce::String& carConfig, int length,
                                                           const std::vector<std::vector<float>>& play, juce::String& error)
    {
        juce::AudioDeviceManager manager;
        manager.initialise (2, 2, nullptr, false);
        error = openJackDevice (manager);
        if (error.isNotEmpty())
            return {};

        const auto dir = scratchDir ("virtual-car-jack");
        VirtualCarProcess car (dir);
        std::unique_ptr<LoopRecorder> recorder;
        if (car.start (carConfig, testJackServer()))
            recorder = recordThroughLoop (manager, length, play);
        else
            error = car.lastLog;
        car.stop();
        manager.closeAudioDevice();
        dir.deleteRecursively();
        return recorder;
    }

    // Plays silence and measures the mean square of the first input since the last
    // restart, outside the program's own meters; counts the blocks too. sum and count
    // belong to the audio thread; the atomics are read and set from any thread.
    struct InputLevelProbe : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            if (restart.exchange (false))
            {
                sum = 0.0;
                count = 0;
            }
            // A block of exact silence while a signal plays is a dropout (a cycle the server,
            // the virtual car or this process missed under load: the server's log shows the
            // XRuns), not the signal's level: it is left out of the mean. Silence throughout
            // still reads as silence.
            double blockSum = 0.0;
            bool silent = true;
            if (numInputs > 0 && inputs[0] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                {
                    blockSum += (double) inputs[0][i] * inputs[0][i];
                    silent = silent && inputs[0][i] == 0.0f;
                }
            if (! silent)
            {
                sum += blockSum;
                count += numSamples;
            }
            meanSquare.store (count > 0 ? sum / (double) count : 0.0);
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        double levelDb() const { return 10.0 * std::log10 (meanSquare.load() + 1e-30); }

        // True when the device runs this callback: three more blocks come within 3 s.
        bool runs()
        {
            const int from = blocks.load();
            return waitFor ([&] { return blocks.load() > from + 2; }, 3000);
        }

        double sum = 0.0;
        long long count = 0;
        std::atomic<bool> restart { true };
        std::atomic<double> meanSquare { 0.0 };
        std::atomic<int> blocks { 0 };
    };
}
