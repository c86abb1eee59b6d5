#include "engine/audio/EngineSignalPause.h"

#include "engine/audio/AudioEngine.h"

void EngineSignalPause::pause()
{
    engineWasRunning = engine.running.load();
    transportWasPlaying = false;
    if (engineWasRunning)
    {
        transportWasPlaying = engine.source.load() == 2 && engine.transport.isPlaying();
        engine.stop();
    }
}

void EngineSignalPause::restore()
{
    // Nothing restarts without an open device: a device lost during the run was closed by
    // the device screen's watch, and the signal must not come back by itself (at full
    // level, unasked) the moment the user reconnects.
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (! engineWasRunning || engine.running.load() || device == nullptr || ! device->isOpen())
    {
        engineWasRunning = false;
        return;
    }

    if (transportWasPlaying && engine.source.load() == 2)
        engine.transport.start();
    engine.running = true;
    engineWasRunning = false;
}
