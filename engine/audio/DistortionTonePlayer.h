#pragma once

#include "engine/audio/MicCapture.h"

#include <atomic>

// The distortion screen's signal and recording: a steady sine at f1 (THD) or the SMPTE
// two-tone (f1 and f2 at four times its amplitude, scaled to the level: IMD) on every
// output, and the microphone's newest two seconds.
//
// Threads: as MicCapture. The message thread writes mode, f1Hz, f2Hz and level (atomics);
// render reads each once per block. phase1 and phase2 belong to the audio thread.
class DistortionTonePlayer : public MicCapture
{
public:
    static constexpr double keepSeconds = 2.0;
    enum Mode { harmonics = 0, intermodulation = 1 };

    explicit DistortionTonePlayer (const std::atomic<int>& micChannel) : MicCapture (micChannel, keepSeconds) {}

    std::atomic<int> mode { harmonics };
    std::atomic<float> f1Hz { 1000.0f };
    std::atomic<float> f2Hz { 60.0f };
    std::atomic<float> level { 0.25f };

protected:
    void render (float* const* outputs, int numOutputs, int numSamples) noexcept override;

private:
    float phase1 = 0.0f, phase2 = 0.0f;
};
