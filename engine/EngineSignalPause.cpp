/*
 * Carries the engine's running and file-playing state from pause to restore in two flags.
 */
#include "engine/EngineSignalPause.h"

#include "engine/AudioEngine.h"

void EngineSignalPause::pause (AudioEngine& engine)
{
    engineWasRunning = engine.running.load();
    transportWasPlaying = false;
    if (engineWasRunning)
    {
        // Read before stop(), which could change the answer.
        transportWasPlaying = engine.source.load() == 2 && engine.transport.isPlaying();
        engine.stop();
    }
}

void EngineSignalPause::restore (AudioEngine& engine)
{
    // Only what was stopped, and only when nothing else has started it meanwhile.
    if (! engineWasRunning || engine.running.load())
    {
        // Ends the hold, so a later restore does nothing.
        engineWasRunning = false;
        return;
    }

    // If the source changed meanwhile, the transport is not started, yet running is still set.
    if (transportWasPlaying && engine.source.load() == 2)
        engine.transport.start();
    engine.running = true;
    engineWasRunning = false;
}
