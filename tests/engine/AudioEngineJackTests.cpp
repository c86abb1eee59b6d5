#include <gtest/gtest.h>

#include "tests/support/JackEngineRig.h"
#include "tests/support/ScopedEnvironment.h"

#include "engine/audio/AudioEngine.h"
#include "engine/audio/JackAudioDevice.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include <mutex>

#include <fcntl.h>
#include <jack/jack.h>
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
}

TEST (AudioEngineJack, PlaysPinkNoiseAndHearsTheVirtualCar)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;

    // The engine starts on the system's default device, whatever it is here, then opens
    // the JACK device at 48 kHz.
    testsupport::JackEngineRig rig ("engine-jack");
    ASSERT_EQ (rig.open ("noise_db -100; output out_1 gain_db -6 biquad lowpass 2000 0.70710678"), "");
    auto& engine = rig.engine;

    const auto inputReader = engine.inputAnalyser->subscribe();
    const auto outputReader = engine.outputAnalyser->subscribe();
    ASSERT_TRUE (engine.setSource (1));
    engine.outputGain = 0.5f;

    // 16384 samples after the reset both analysers have a spectrum (the input one a period
    // later). Three snapshots, a little apart (each of new blocks); per band the median of
    // the three input against output differences.
    const std::vector<double> bands { 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
    const double binHz = 48000.0 / 16384.0;
    std::vector<std::vector<double>> differences (bands.size());
    std::vector<float> in, out;
    ASSERT_TRUE (testsupport::waitFor ([&] { return engine.inputAnalyser->getSpectrum (in); }, 3000));

    for (int snapshot = 0; snapshot < 3; ++snapshot)
    {
        juce::Thread::sleep (60);
        ASSERT_TRUE (testsupport::waitFor ([&] { return engine.inputAnalyser->getSpectrum (in); }, 3000));
        ASSERT_TRUE (testsupport::waitFor ([&] { return engine.outputAnalyser->getSpectrum (out); }, 3000));
        for (size_t b = 0; b < bands.size(); ++b)
            differences[b].push_back (bandAverage (in, binHz, (float) bands[b], 1.0f / 3.0f)
                                      - bandAverage (out, binHz, (float) bands[b], 1.0f / 3.0f));
    }

    engine.stop();
    rig.car.stop();

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& d = differences[b];
        std::sort (d.begin(), d.end());
        EXPECT_NEAR (d[1], -6.0 + carLowPassDb (bands[b], 2000.0, 0.70710678, 48000.0), 1.0)
            << bands[b] << " Hz; the three snapshots: " << d[0] << ", " << d[1] << ", " << d[2];
    }

    engine.shutdownAudio();
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
}

// A scan of the JACK devices while the engine's device is open (the device screen's
// selector scans as it is built) reads the server's clients through that device's client;
// only without an open device does it open a client of its own, which costs a round of the
// server's. A client of the test's own sees every client that opens on the server.
TEST (AudioEngineJack, AScanWhileTheDeviceIsOpenOpensNoClientOfItsOwn)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;

    testsupport::JackEngineRig rig ("engine-jack-scan");
    ASSERT_EQ (rig.open ("noise_db -100"), "");
    auto& manager = rig.engine.deviceManager;
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr);
    ASSERT_EQ (type->getTypeName(), "JACK");

    struct Registrations
    {
        std::mutex lock;
        juce::StringArray names;
        int count (const juce::String& name)
        {
            const std::lock_guard<std::mutex> l (lock);
            int n = 0;
            for (auto& s : names)
                n += s == name ? 1 : 0;
            return n;
        }
    } registrations;

    const auto serverName = rig.server.toStdString();
    const auto watchName = "scan_watch_" + std::to_string ((long) getpid());
    jack_status_t status {};
    jack_client_t* watch = jack_client_open (watchName.c_str(), (jack_options_t) (JackNoStartServer | JackServerName),
                                             &status, serverName.c_str());
    ASSERT_NE (watch, nullptr) << "status " << (int) status;
    jack_set_client_registration_callback (watch, [] (const char* name, int registered, void* arg)
    {
        auto& r = *static_cast<Registrations*> (arg);
        if (registered != 0)
        {
            const std::lock_guard<std::mutex> l (r.lock);
            r.names.add (juce::String::fromUTF8 (name));
        }
    }, &registrations);
    ASSERT_NE (jack_port_register (watch, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0), nullptr);
    ASSERT_EQ (jack_activate (watch), 0);

    type->scanForDevices();
    EXPECT_TRUE (type->getDeviceNames (true).contains ("system")) << type->getDeviceNames (true).joinIntoString (", ");
    EXPECT_TRUE (type->getDeviceNames (false).contains ("system")) << type->getDeviceNames (false).joinIntoString (", ");
    EXPECT_TRUE (type->getDeviceNames (true).contains (watchName.c_str())) << "the scan sees the server's clients as they are now";
    EXPECT_FALSE (type->getDeviceNames (true).contains (JackAudioDevice::clientName));

    // Without a device the scan opens its client, and the watch sees it: had the first scan
    // opened one too, the watch would have seen that first (its notices come in order).
    manager.closeAudioDevice();
    type->scanForDevices();
    EXPECT_TRUE (type->getDeviceNames (true).contains ("system"));
    EXPECT_TRUE (testsupport::waitFor ([&] { return registrations.count ("TolmJackScan") > 0; }, 10000));
    EXPECT_EQ (registrations.count ("TolmJackScan"), 1) << registrations.names.joinIntoString (", ");

    jack_client_close (watch);
}

TEST (AudioEngineJack, SurvivesItsServerStoppingAndOpensADeviceAgain)
{
    // The engine plays on a JACK server of this test's own, which is then stopped. When
    // the device list changes afterwards the engine opens its last set-up again, here on
    // the test run's server (starting a second server would cost another second).
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;

    auto dir = testsupport::scratchDir ("engine-jack-vanish");
    testsupport::JackServerProcess server (testsupport::privateServerName ("vanish"), dir);
    ASSERT_TRUE (server.start()) << dir.getChildFile ("jackd-" + server.getName() + ".log").loadFileAsString();

    AudioEngine engine;
    testsupport::InputLevelProbe counter; // counts the blocks
    {
        testsupport::ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());
        const auto error = testsupport::openJackDevice (engine.deviceManager);
        ASSERT_TRUE (error.isEmpty()) << error;
    }
    engine.deviceManager.addAudioCallback (&engine);
    engine.deviceManager.addAudioCallback (&counter);
    ASSERT_TRUE (engine.setSource (1));
    ASSERT_TRUE (counter.runs());

    // The server goes away: the device reports itself lost, without a crash, and the
    // device screen's watch closes it, which stops the engine.
    ASSERT_TRUE (server.stop());
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (testsupport::waitFor ([&] { return ! device->isOpen(); }, 3000));
    const int blocksAfterLoss = counter.blocks.load();
    juce::Thread::sleep (50);
    EXPECT_EQ (counter.blocks.load(), blocksAfterLoss) << "no callback from a lost device";
    engine.closeLostDevice();
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    // A change of the device list while no device can be opened: nothing opens, nothing
    // breaks, and the set-up is not forgotten.
    {
        testsupport::ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());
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
    const auto reader = engine.outputAnalyser->subscribe();
    ASSERT_TRUE (engine.setSource (1));
    EXPECT_TRUE (testsupport::waitFor ([&] { return engine.outputAnalyser->getSpectrum (spectrum); }, 3000));

    engine.deviceManager.removeAudioCallback (&counter);
    engine.deviceManager.removeAudioCallback (&engine);
    engine.deviceManager.closeAudioDevice();
    dir.deleteRecursively();
}

// A failed open says whether a server answered: a server that is running but did not take
// the client (busy or stuck) is not reported as a missing one.
TEST (AudioEngineJack, AFailedOpenSaysWhetherAServerAnswered)
{
    struct Case { int status; const char* starts; };
    const Case cases[] = {
        { JackFailure | JackServerFailed, "No JACK server is running." },
        { JackFailure, "No JACK server is running." },
        { JackFailure | JackServerError, "The JACK server is running but did not take the program's client (status 0x21)" },
        { JackFailure | JackServerFailed | JackServerError, "The JACK server is running but did not take" },
        { JackFailure | JackInitFailure, "The JACK server is running but did not take" },
        { JackFailure | JackVersionError, "The JACK server speaks another protocol version" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (JackAudioDevice::describeOpenFailure (c.status).startsWith (c.starts))
            << "status 0x" << juce::String::toHexString (c.status) << ": " << JackAudioDevice::describeOpenFailure (c.status);

    // And through the JACK library, against a server name nothing answers to.
    testsupport::ScopedEnvironment server ("JACK_DEFAULT_SERVER", "tolm-no-such-server");
    testsupport::ScopedEnvironment noStart ("JACK_NO_START_SERVER", "1");
    JackAudioDevice device ("system", "system");
    EXPECT_EQ (device.getLastError(), "No JACK server is running.");
    juce::BigInteger channels;
    channels.setRange (0, 2, true);
    EXPECT_EQ (device.open (channels, channels, 48000.0, 256), "No JACK server is running.");
}
