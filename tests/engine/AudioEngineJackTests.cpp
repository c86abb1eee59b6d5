#include <gtest/gtest.h>

#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/StderrCapture.h"

#include "engine/AudioEngine.h"
#include "engine/DspHelpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

// The engine on a real audio device: JUCE's JACK device on a dummy JACK server, with the
// virtual car in place of a car. These run in real time, so they are few and short.

namespace
{
    // Magnitude in dB of the car's RBJ low-pass at f.
    double carLowPassDb (double f, double corner, double q, double rate)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * corner / rate;
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        const double b[] = { (1 - c) / 2, 1 - c, (1 - c) / 2 };
        const double a[] = { 1 + alpha, -2 * c, 1 - alpha };
        const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
        return 20.0 * std::log10 (std::abs ((b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1)));
    }

    // Sets an environment variable for the life of the object.
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* n, const juce::String& value) : name (n)
        {
            if (const char* old = std::getenv (name))
            {
                hadValue = true;
                previous = old;
            }
            setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironment()
        {
            if (hadValue)
                setenv (name, previous.c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        bool hadValue = false;
        std::string previous;
    };
}

TEST (AudioEngineJack, PlaysPinkNoiseAndHearsTheVirtualCar)
{
    const auto server = testsupport::testJackServer();
    if (server.isEmpty())
        GTEST_SKIP() << "no JACK server (TOLM_JACK_SERVER)";

    testsupport::sandboxSettingsFile();
    ReferenceLevels::getInstance().micInputChannel = 0;

    AudioEngine engine;
    engine.initialiseAudio(); // the system's default device, whatever it is here
    const auto error = testsupport::openJackDevice (engine.deviceManager);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_DOUBLE_EQ (engine.sampleRate.load(), 48000.0);

    auto dir = testsupport::scratchDir ("engine-jack");
    testsupport::VirtualCarProcess car (dir);
    ASSERT_TRUE (car.start ("noise_db -100; output out_1 gain_db -6 biquad lowpass 2000 0.70710678", server)) << car.lastLog;

    ASSERT_TRUE (engine.setSource (1));
    engine.outputGain = 0.5f;

    // 16384 samples after the reset both analysers have a spectrum (the input one a period
    // later). Three snapshots, a little apart; per band the median of the three input
    // against output differences, so that one glitch of a loaded machine does not count.
    const std::vector<double> bands { 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
    const double binHz = 48000.0 / 16384.0;
    std::vector<std::vector<double>> differences (bands.size());
    std::vector<float> in, out;
    ASSERT_TRUE (testsupport::waitFor ([&] { return engine.inputAnalyser->getSpectrum (in); }, 3000));

    for (int snapshot = 0; snapshot < 3; ++snapshot)
    {
        juce::Thread::sleep (60);
        ASSERT_TRUE (engine.inputAnalyser->getSpectrum (in));
        ASSERT_TRUE (engine.outputAnalyser->getSpectrum (out));
        for (size_t b = 0; b < bands.size(); ++b)
            differences[b].push_back (bandAverage (in, binHz, (float) bands[b], 1.0f / 3.0f)
                                      - bandAverage (out, binHz, (float) bands[b], 1.0f / 3.0f));
    }

    engine.stop();
    car.stop();

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& d = differences[b];
        std::sort (d.begin(), d.end());
        EXPECT_NEAR (d[1], -6.0 + carLowPassDb (bands[b], 2000.0, 0.70710678, 48000.0), 1.0)
            << bands[b] << " Hz; the three snapshots: " << d[0] << ", " << d[1] << ", " << d[2];
    }

    engine.shutdownAudio();
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    dir.deleteRecursively();
}

namespace
{
    // Counts the blocks of the device it is registered with.
    struct BlockCounter : juce::AudioIODeviceCallback
    {
        std::atomic<int> blocks { 0 };

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[ch], numSamples);
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        bool runs()
        {
            const int from = blocks.load();
            return testsupport::waitFor ([&] { return blocks.load() > from + 2; }, 3000);
        }
    };
}

TEST (AudioEngineJack, SurvivesItsServerStoppingAndOpensADeviceAgain)
{
    // The engine plays on a JACK server of this test's own, which is then stopped. When
    // the device list changes afterwards the engine opens its last set-up again, here on
    // the test run's server (starting a second server would cost another second).
    const auto runServer = testsupport::testJackServer();
    if (runServer.isEmpty())
        GTEST_SKIP() << "no JACK server (TOLM_JACK_SERVER)";

    auto dir = testsupport::scratchDir ("engine-jack-vanish");
    testsupport::JackServerProcess server ("tolm-vanish-" + juce::String (juce::Time::getHighResolutionTicks()), dir);
    ASSERT_TRUE (server.start()) << dir.getChildFile ("jackd-" + server.getName() + ".log").loadFileAsString();

    AudioEngine engine;
    BlockCounter counter;
    {
        ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());
        const auto error = testsupport::openJackDevice (engine.deviceManager);
        ASSERT_TRUE (error.isEmpty()) << error;
    }
    engine.deviceManager.addAudioCallback (&engine);
    engine.deviceManager.addAudioCallback (&counter);
    ASSERT_TRUE (engine.setSource (1));
    ASSERT_TRUE (counter.runs());

    // The server goes away: the device stops and the engine with it, without a crash.
    // JUCE's JACK device asserts on the shutdown notice of a server that went away; that
    // one line is expected here, any other assertion still reaches the output.
    {
        testsupport::StderrCapture capture;
        ASSERT_TRUE (server.stop());
        ASSERT_TRUE (testsupport::waitFor ([&] { return ! engine.running.load(); }, 3000));
        capture.finish ("juce_linux_JackAudio.cpp:");
    }
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    EXPECT_TRUE (device == nullptr || ! device->isOpen());

    // A change of the device list while no device can be opened: nothing opens, nothing
    // breaks, and the set-up is not forgotten.
    {
        ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());
        engine.audioDeviceListChanged();
        EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    }

    // A server is there again: the set-up opens and the engine plays.
    engine.audioDeviceListChanged();
    device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isOpen());
    EXPECT_TRUE (counter.runs());

    std::vector<float> spectrum;
    ASSERT_TRUE (engine.setSource (1));
    EXPECT_TRUE (testsupport::waitFor ([&] { return engine.outputAnalyser->getSpectrum (spectrum); }, 3000));

    engine.deviceManager.removeAudioCallback (&counter);
    engine.deviceManager.removeAudioCallback (&engine);
    engine.deviceManager.closeAudioDevice();
    dir.deleteRecursively();
}
