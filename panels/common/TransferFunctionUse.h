#pragma once

#include "engine/audio/AudioEngine.h"

#include <cstdint>

// One screen's part in the engine's transfer-function worker: the use it holds (the
// engine counts uses; this keeps a screen from taking two or giving back one it does not
// hold) and its place among the worker's readers (each reader keeps the sequence of the
// result it took last, so reading hides nothing from the other screens). Message thread.
class TransferFunctionUse
{
public:
    explicit TransferFunctionUse (AudioEngine& engine);
    ~TransferFunctionUse();   // gives back a use still held

    // Takes a use unless one is held; results published before it are not new to this reader.
    void take();
    // Gives the use back when one is held.
    void giveBack();
    bool isHeld() const noexcept { return held; }

    // The worker's newest result when it was published after the one this reader took
    // last (it then becomes the last taken); false otherwise, leaving out as it was.
    bool takeNewResult (TransferFunctionWorker::Results& out);
    std::uint64_t lastSequence() const noexcept { return sequence; }

private:
    AudioEngine& engine;
    bool held = false;
    std::uint64_t sequence = 0;
};
