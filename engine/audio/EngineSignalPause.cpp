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
    if (! engineWasRunning || engine.running.load())
    {
        engineWasRunning = false;
        return;
    }

    if (transportWasPlaying && engine.source.load() == 2)
        engine.transport.start();
    engine.running = true;
    engineWasRunning = false;
}
