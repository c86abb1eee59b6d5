#include "engine/audio/AudioDeviceStatus.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CallbackStallWatch.h"
#include "engine/audio/StalledDeviceHolder.h"
#include "engine/audio/WatchedAudioDevice.h"
#include "engine/audio/WatchedDeviceType.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>

// An ALSA device that stops answering, as an unplugged USB interface or a sound server
// that hangs does: ALSA's "jack" plugin makes an ALSA device of a private JACK server,
// which the test freezes (SIGSTOP). JUCE's ALSA thread then waits inside the plugin's
// write for ever while the device still claims to be open and playing. The program must
// find the device lost (as the device screen's watch looks for it), close it without
// waiting for the stuck thread, and open it again with "Retry" once the server answers
// again; the device it then opens must play and record right.

namespace
{
    // ALSA's plugin that makes a JACK client an ALSA device (Debian's libasound2-plugins):
    // where scripts/setup.sh unpacks it, else where the package installs it. Empty when
    // there is none.
    juce::File alsaJackPlugin()
    {
        const char* const name = "libasound_module_pcm_jack.so";
        const auto unpacked = juce::File ("/usr/local/lib/tolm-test/alsa-lib").getChildFile (name);
        if (unpacked.existsAsFile())
            return unpacked;
        for (const auto& dir : juce::File ("/usr/lib").findChildFiles (juce::File::findDirectories, false))
            if (dir.getChildFile ("alsa-lib").getChildFile (name).existsAsFile())
                return dir.getChildFile ("alsa-lib").getChildFile (name);
        return {};
    }

    const char* const deviceDescription = "Tolm test ALSA device";

    // The whole ALSA configuration of the test: the plugin, and one device through the JACK
    // server that JACK_DEFAULT_SERVER names.
    juce::String alsaConfiguration (const juce::File& plugin)
    {
        return "pcm_type.jack {\n"
               "    lib \"" + plugin.getFullPathName() + "\"\n"
               "}\n"
               "pcm.tolm_test_jack {\n"
               "    type jack\n"
               "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
               "    capture_ports { 0 system:capture_1 1 system:capture_2 }\n"
               "    hint { show on description \"" + juce::String (deviceDescription) + "\" }\n"
               "}\n";
    }

    // The JACK plugin's own PCM as Debian's libasound2-plugins defines it for every desktop
    // (/etc/alsa/conf.d/50-jack.conf), before the test's device.
    const char* const packageJackPcm =
        "pcm.jack {\n"
        "    type jack\n"
        "    playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
        "    capture_ports { 0 system:capture_1 1 system:capture_2 }\n"
        "    hint { show on description \"JACK Audio Connection Kit\" }\n"
        "}\n";

    double secondsSince (std::chrono::steady_clock::time_point from)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
    }

    // The device screen's watch, looked at every 100 ms until it finds the device lost;
    // the seconds that took (a large number when it never did).
    double secondsUntilLost (AudioEngine& engine, double timeout)
    {
        const auto from = std::chrono::steady_clock::now();
        while (AudioDeviceStatus::stateOf (engine.deviceManager) != AudioDeviceStatus::State::lost)
        {
            if (secondsSince (from) > timeout)
                return 1e9;
            juce::Thread::sleep (100);
        }
        return secondsSince (from);
    }

    // The port of the ALSA device's JACK clients ("<client>:out_000" or "<client>:in_000").
    juce::String pluginPort (const juce::String& serverName, const juce::File& dir, const juce::String& suffix)
    {
        const auto log = dir.getChildFile ("jack_lsp.log");
        log.deleteFile();
        if (testsupport::runCommand ({ "jack_lsp", "-s", serverName.toStdString() }, log) != 0)
            return {};
        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.endsWith (suffix) && ! line.startsWith ("system:"))
                return line.trim();
        return {};
    }
}

TEST (AlsaDeviceLostJack, ADeviceThatStopsAnsweringIsLostAndRetryOpensItAgain)
{
    if (const auto reason = testsupport::jackSkipReason (false); reason.isNotEmpty())
        GTEST_SKIP() << reason;
    const auto plugin = alsaJackPlugin();
    if (plugin == juce::File())
        GTEST_SKIP() << "no ALSA jack plugin (libasound_module_pcm_jack.so); scripts/setup.sh unpacks it";

    const auto dir = testsupport::scratchDir ("alsa-device-lost");
    const auto configFile = dir.getChildFile ("asound.conf");
    ASSERT_TRUE (configFile.replaceWithText (alsaConfiguration (plugin)));

    testsupport::JackServerProcess server (testsupport::privateServerName ("alsa"), dir);
    testsupport::ScopedEnvironment environment;
    environment.set ("JACK_DEFAULT_SERVER", server.getName());
    environment.set ("JACK_NO_START_SERVER", "1");
    // ALSA reads its configuration again when the list of files changes.
    environment.set ("ALSA_CONFIG_PATH", configFile.getFullPathName());
    ASSERT_TRUE (server.start()) << server.logFile().loadFileAsString();

    testsupport::sandboxSettingsFile();
    ReferenceLevels::getInstance().micInputChannel = 0;
    StalledDeviceHolder::instance().sweep();
    const int parkedBefore = StalledDeviceHolder::instance().parkedCount();

    testsupport::InputLevelProbe probe;
    {
        AudioEngine engine;
        // The program's own start: the first device type (ALSA) and its default device,
        // which is the only one this configuration defines.
        engine.initialiseAudio();
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << engine.openError;
        ASSERT_EQ (device->getTypeName(), "ALSA");
        ASSERT_EQ (device->getName(), deviceDescription);
        ASSERT_NE (dynamic_cast<WatchedAudioDevice*> (device), nullptr);
        engine.addScreenCallback (&probe);
        ASSERT_TRUE (probe.runs());
        ASSERT_TRUE (engine.setSource (1)); // the engine plays its pink noise

        // Still there after more than the stall time while it plays.
        EXPECT_GT (secondsUntilLost (engine, CallbackStallWatch::defaultStallSeconds + 0.5), 1e8);

        // The server freezes: the device stops answering.
        ASSERT_TRUE (server.pause());
        const double lostAfter = secondsUntilLost (engine, 20.0);
        EXPECT_GE (lostAfter, CallbackStallWatch::defaultStallSeconds - 0.2);
        EXPECT_LT (lostAfter, CallbackStallWatch::defaultStallSeconds + 3.0);
        ASSERT_EQ (AudioDeviceStatus::stateOf (engine.deviceManager), AudioDeviceStatus::State::lost);
        EXPECT_TRUE (AudioDeviceStatus::messageFor (AudioDeviceStatus::State::lost, deviceDescription, {})
                         .contains (juce::String::fromUTF8 ("오디오 장치 연결이 끊어졌습니다")));

        // What the watch then does: the engine's signal stops and the device is closed,
        // without waiting for the thread that is stuck in the plugin (JUCE's close would
        // wait up to 6.4 s and free the device under it): that device is kept aside.
        engine.stop();
        const auto closing = std::chrono::steady_clock::now();
        engine.closeLostDevice();
        EXPECT_LT (secondsSince (closing), 0.5);
        EXPECT_EQ (AudioDeviceStatus::stateOf (engine.deviceManager), AudioDeviceStatus::State::none);
        EXPECT_EQ (StalledDeviceHolder::instance().parkedCount(), parkedBefore + 1);
        EXPECT_EQ (engine.lastDeviceName(), deviceDescription);

        // The server answers again; "Retry" opens the device anew.
        ASSERT_TRUE (server.resume());
        juce::String error;
        for (int attempt = 0; attempt < 10; ++attempt)
            if ((error = engine.reconnectDevice()).isEmpty())
                break;
        ASSERT_EQ (error, "");
        device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), deviceDescription);
        EXPECT_TRUE (probe.runs());

        // The device kept aside answered too (its thread left the plugin): it is freed.
        EXPECT_TRUE (testsupport::waitFor ([&] { return StalledDeviceHolder::instance().sweep() == parkedBefore; }, 5000));

        // A measurement on the reopened device: the engine's pink noise, 6 dB down, from its
        // first output into its first input reads the noise's level.
        const auto out = pluginPort (server.getName(), dir, ":out_000");
        const auto in = pluginPort (server.getName(), dir, ":in_000");
        ASSERT_TRUE (out.isNotEmpty() && in.isNotEmpty()) << dir.getChildFile ("jack_lsp.log").loadFileAsString();
        ASSERT_EQ (testsupport::runCommand ({ "jack_connect", "-s", server.getName().toStdString(), out.toStdString(), in.toStdString() },
                                            dir.getChildFile ("jack_connect.log")), 0);
        engine.outputGain = 0.5f;
        ASSERT_TRUE (engine.setSource (1));
        juce::Thread::sleep (300);
        probe.restart = true;
        juce::Thread::sleep (1000);
        EXPECT_NEAR (probe.levelDb(), AudioEngine::pinkNoiseRmsDbfs() - 6.02, 1.0);

        engine.stop();
        engine.deviceManager.removeAudioCallback (&probe);
        engine.shutdownAudio();
    }

    server.stop();
    dir.deleteRecursively();
}

// With the JACK plugin's package installed and no working "default" device, JUCE's own
// choice of ALSA device would be the plugin's "jack" PCM (the first one listed): a second
// JACK client inside the program, beside its own JACK device. The program neither lists
// nor opens it; it starts on the next device, and the plugin's PCM opens under no name.
TEST (AlsaDeviceLostJack, TheJackPluginsOwnPcmIsNeverListedOrOpened)
{
    if (const auto reason = testsupport::jackSkipReason (false); reason.isNotEmpty())
        GTEST_SKIP() << reason;
    const auto plugin = alsaJackPlugin();
    if (plugin == juce::File())
        GTEST_SKIP() << "no ALSA jack plugin (libasound_module_pcm_jack.so); scripts/setup.sh unpacks it";

    const auto dir = testsupport::scratchDir ("alsa-jack-pcm");
    const auto configFile = dir.getChildFile ("asound.conf");
    const auto configuration = alsaConfiguration (plugin).replace ("pcm.tolm_test_jack", juce::String (packageJackPcm) + "pcm.tolm_test_jack");
    ASSERT_TRUE (configFile.replaceWithText (configuration));

    testsupport::JackServerProcess server (testsupport::privateServerName ("alsajack"), dir);
    testsupport::ScopedEnvironment environment;
    environment.set ("JACK_DEFAULT_SERVER", server.getName());
    environment.set ("JACK_NO_START_SERVER", "1");
    environment.set ("ALSA_CONFIG_PATH", configFile.getFullPathName());
    ASSERT_TRUE (server.start()) << server.logFile().loadFileAsString();

    // ALSA itself lists the plugin's PCM first (what JUCE's default choice would take).
    const auto hints = WatchedDeviceType::currentPcmHints();
    ASSERT_GE (hints.size(), 2u);
    ASSERT_EQ (hints[0].id, "jack");
    ASSERT_EQ (hints[1].id, "tolm_test_jack");

    testsupport::sandboxSettingsFile();
    {
        AudioEngine engine;
        engine.initialiseAudio();
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << engine.openError;
        EXPECT_EQ (device->getTypeName(), "ALSA");
        EXPECT_EQ (device->getName(), juce::String (deviceDescription));

        juce::AudioIODeviceType* alsa = nullptr;
        for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
            if (type->getTypeName() == "ALSA")
                alsa = type;
        ASSERT_NE (alsa, nullptr);
        for (bool input : { false, true })
        {
            EXPECT_EQ (alsa->getDeviceNames (input).joinIntoString ("|"), juce::String (deviceDescription)) << "input " << input;
            EXPECT_EQ (alsa->getDefaultDeviceIndex (input), 0);
            EXPECT_EQ (alsa->getIndexOfDevice (device, input), 0);
        }
        EXPECT_EQ (std::unique_ptr<juce::AudioIODevice> (alsa->createDevice ("JACK Audio Connection Kit", "JACK Audio Connection Kit")), nullptr);

        // One ALSA device on the server (the plugin makes a capture and a playback client per
        // device): the test device's, none of the plugin's own PCM.
        // The ports are listed by a client of this process (jack_lsp, run as a child, could die in
        // its allocator on a machine whose JACK server table other tests had churned).
        juce::StringArray ports, clients;
        {
            jack_status_t status {};
            const auto serverName = server.getName().toStdString();
            jack_client_t* lister = jack_client_open ("tolm-port-list", (jack_options_t) (JackNoStartServer | JackServerName),
                                                      &status, serverName.c_str());
            ASSERT_NE (lister, nullptr) << "status " << (int) status;
            if (const char** names = jack_get_ports (lister, nullptr, nullptr, 0))
            {
                for (auto** n = names; *n != nullptr; ++n)
                    ports.add (juce::String::fromUTF8 (*n));
                jack_free (names);
            }
            jack_client_close (lister);
        }
        for (const auto& port : ports)
            if (! port.startsWith ("system:"))
                clients.addIfNotAlreadyThere (port.upToFirstOccurrenceOf (":", false, false));
        EXPECT_EQ (clients.size(), 2) << ports.joinIntoString ("\n");

        // Asked for by name (as a setup saved before would), it is no device.
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        engine.deviceManager.getAudioDeviceSetup (setup);
        setup.outputDeviceName = setup.inputDeviceName = "JACK Audio Connection Kit";
        EXPECT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isNotEmpty());
        EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);

        engine.shutdownAudio();
    }

    server.stop();
    dir.deleteRecursively();
}
