/*
 * Plays periodic noise and measures the microphone, using a generation count to tie each level to
 * the setting it was recorded under. publishSetting sends the setting as one packed atomic; the
 * audio callback takes it, notes the ring position and echoes the generation. read gives a level
 * when the echo matches and enough samples follow that position. A device start restarts the ring
 * and voids the echo, so measuring begins again.
 */
#include "engine/audio/NoiseLevelProbe.h"

#include "engine/audio/AudioEngine.h"
#include "engine/audio/BlockRmsMeter.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/signals/PeriodicPinkNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

NoiseLevelProbe::NoiseLevelProbe (AudioEngine& e) : engine (e), noise (e.micInputChannel)
{
    noise.gain = noiseGain;
    noise.playing = false;
    random.setSeedRandomly();
    publishSetting();
}

NoiseLevelProbe::~NoiseLevelProbe()
{
    stop();
}

void NoiseLevelProbe::start()
{
    if (running)
        return;
    enginePause.pause();
    running = true;
    engine.addScreenCallback (this);
}

void NoiseLevelProbe::stop()
{
    if (! running)
        return;
    engine.deviceManager.removeAudioCallback (this);
    running = false;
    playing = false;
    // No block runs now to take this new generation, so read() stays invalid until a later start.
    publishSetting();
    enginePause.restore();
}

void NoiseLevelProbe::play (int out)
{
    playing = true;
    // output + 1 has to fit in 8 bits: everyOutput is stored as 0 and 254 as 255.
    output = out < 0 ? everyOutput : std::min (out, 254);
    publishSetting();
}

void NoiseLevelProbe::silence()
{
    playing = false;
    publishSetting();
}

void NoiseLevelProbe::publishSetting()
{
    ++generation;
    // Generation 3 playing on output 1 packs to 0x30102. A single word keeps the audio thread from
    // seeing a new output with an old playing flag.
    const auto packed = (generation << 16) | (std::uint64_t (playing ? 1 : 0) << 8) | std::uint64_t ((output + 1) & 0xff);
    setting.store (packed, std::memory_order_release);
}

NoiseLevelProbe::Reading NoiseLevelProbe::read()
{
    Reading r;
    if (appliedGeneration.load (std::memory_order_acquire) != generation)
        return r; // the audio thread has not taken the newest setting yet
    const auto start = appliedStart.load (std::memory_order_relaxed);
    const auto window = windowSamples.load();
    // At 48 kHz with no reported latency this is 4800 + 32768 = 37568 samples after the change,
    // about 0.78 s.
    const auto needed = start + (std::uint64_t) settleSamples.load() + (std::uint64_t) window;
    if (ring.samplesWritten() < needed)
        return r;

    if (ring.copyNewest (newest, window) < window)
        return r;
    BlockRmsMeter meter;
    meter.reset (window);
    meter.process (newest.data(), (int) newest.size());
    r.valid = true;
    r.levelDb = meter.levelDb.load();
    return r;
}

void NoiseLevelProbe::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    const auto rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    // At 96 kHz half a second is 48000 samples, which rounds up to 65536. The same length serves
    // as the noise period below.
    const auto window = 1 << fftOrderAtLeast ((long long) std::max (16.0, std::ceil (rate * windowSeconds)));
    windowSamples = window;
    deviceRate = rate;
    settleSamples = (int) (rate * settleSeconds) + std::max (0, device->getInputLatencyInSamples())
                    + std::max (0, device->getOutputLatencyInSamples());
    ring.prepare (window, device->getCurrentBufferSizeSamples());
    noise.audioDeviceAboutToStart (device);
    if (rate != periodRate)
    {
        periodRate = rate;
        // The upper band edge stays below half the rate: 19845 Hz at 44.1 kHz, 20000 Hz at 48 kHz.
        noise.playPeriod (makePeriodicPinkNoise (window, rate, 20.0, std::min (20000.0, 0.45 * rate),
                                                 std::pow (10.0, AudioEngine::pinkNoiseRmsDbfs() / 20.0), noiseSeed));
    }
    // The ring starts again from sample 0: the next block republishes the setting's start.
    audioGeneration = ~std::uint64_t (0);
    // Generations taken from the packed word have 48 bits, so all ones matches none of them and
    // the next block counts as a change.
    appliedGeneration.store (~std::uint64_t (0), std::memory_order_release);
}

void NoiseLevelProbe::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext& context)
{
    const auto packed = setting.load (std::memory_order_acquire);
    const auto gen = packed >> 16;
    if (gen != audioGeneration)
    {
        audioGeneration = gen;
        // Taken before this block is written, so it is the index of the block's first sample. It
        // is stored before the generation, whose release makes it visible to read().
        appliedStart.store (ring.samplesWritten(), std::memory_order_relaxed);
        appliedGeneration.store (gen, std::memory_order_release);
    }

    noise.playing.store (((packed >> 8) & 1) != 0, std::memory_order_relaxed);
    noise.output.store ((int) (packed & 0xff) - 1, std::memory_order_relaxed);
    noise.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);

    // Without a microphone buffer the sample count stands still, and read() keeps waiting for its
    // window.
    if (const auto* mic = micInputOf (inputs, numInputs, engine.micInputChannel.load()))
        ring.write (mic, numSamples);
}
