#pragma once

class AudioEngine;

// Stops the engine's own signal (pink noise or a playing file) while a screen plays a
// signal of its own, and later restarts what it stopped. Message thread only.
class EngineSignalPause
{
public:
    // Stops the engine's signal and remembers whether it ran (and whether its file played).
    void pause (AudioEngine& engine);

    // Restarts only what pause stopped, and only when nothing else has started the
    // engine meanwhile. Does nothing after a restore or without a pause.
    void restore (AudioEngine& engine);

    bool isHolding() const noexcept { return engineWasRunning; }

private:
    bool engineWasRunning = false;
    bool transportWasPlaying = false;
};
