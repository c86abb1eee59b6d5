#include <gtest/gtest.h>

#include "engine/audio/AudioDeviceOpening.h"
#include "engine/audio/AudioEngine.h"

// The engine is made and its device opened on the opening's thread, then used here (the
// message thread). Also runs under ThreadSanitizer, which sees whether the handover orders
// the opening thread's writes before this thread's reads.
TEST (AudioDeviceOpeningThreaded, TakeHandsOverAnEngineWhoseDeviceTheThreadOpened)
{
    AudioDeviceOpening opening;
    auto engine = opening.take();
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (opening.take(), nullptr) << "the engine is handed over once";

    // What the opening thread found (this machine may have no sound card and no JACK
    // server): an error comes without a device.
    auto* device = engine->deviceManager.getCurrentAudioDevice();
    if (engine->openError.isNotEmpty())
    {
        EXPECT_EQ (device, nullptr) << engine->openError;
    }

    // initialiseAudio keeps the device the thread opened instead of opening another.
    engine->initialiseAudio();
    EXPECT_EQ (engine->deviceManager.getCurrentAudioDevice(), device);
    if (device != nullptr)
    {
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (engine->sampleRate.load(), device->getCurrentSampleRate()) << "the engine was told of the device";
    }
    engine->shutdownAudio();
    EXPECT_FALSE (AudioDeviceOpening::leftOpening());
}
