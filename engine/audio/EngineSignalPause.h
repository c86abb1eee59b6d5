#pragma once

class AudioEngine;

// Stops the engine's own signal (pink noise, a playing file) while a screen measures with
// its own, and restarts it afterwards: only what it stopped, only when nothing else has
// started the engine meanwhile, and only while a device is open.
//
// Message thread only.
class EngineSignalPause
{
public:
    explicit EngineSignalPause (AudioEngine& engine) : engine (engine) {}

    // Stops the engine's signal when it runs; remembers whether a file was playing.
    void pause();

    // Restarts what pause stopped. Calling it again, or without a pause, does nothing.
    void restore();

private:
    AudioEngine& engine;
    bool engineWasRunning = false;
    bool transportWasPlaying = false;
};
