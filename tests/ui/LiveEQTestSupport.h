#pragma once

// Helpers for the live-equaliser and SPL screen tests: clicks as the framework delivers
// them, an engine on a fake device whose callback the test drives, and a small WAV file.

#include "engine/audio/AudioEngine.h"
#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace liveeqtest
{
    // A click through the button's own (asynchronous) click path, so toggling buttons
    // flip their state first as they do under the mouse.
    inline void click (juce::Button& b)
    {
        b.triggerClick();
        testsupport::runMessageLoopFor (5);
    }

    // One tick of a live-equaliser screen whose timer the test runs itself, then the
    // message loop until no measurement of it waits for the reading of the car's pass band
    // (made on the screen's own thread; the measurement is judged, the target drawn at its
    // level and the automatic EQ's step taken, when the reading is in). False when one
    // still waits after 10 s.
    template <typename Panel>
    bool tickAndJudge (Panel& panel)
    {
        panel.timerCallback();
        return testsupport::runMessageLoopUntil ([&panel] { return ! panel.awaitsReading(); }, 10000);
    }

    // A one-second 48 kHz WAV of a sine (peak amplitude, Hz), the same on every channel.
    inline juce::File writeToneWav (const juce::File& folder, const juce::String& name, int channels, double hz,
                                    float amplitude, int bits)
    {
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::AudioBuffer<float> buffer (channels, 48000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        for (int ch = 1; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, (unsigned) channels, bits, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // A one-second 48 kHz stereo WAV of a 440 Hz tone.
    inline juce::File writeTestWav (const juce::File& folder, const juce::String& name = "tone.wav")
    {
        return writeToneWav (folder, name, 2, 440.0, 0.25f, 16);
    }

    // Runs blocks of the engine's callback with its first output fed back to the
    // microphone one block later (a pure delay of one block), through throughCar when set
    // (which turns a block of the output into the microphone's block in place).
    struct LoopedEngine
    {
        LoopedEngine()
        {
            testsupport::sandboxSettingsFile();
            engine.audioDeviceAboutToStart (&device);
        }
        ~LoopedEngine() { engine.audioDeviceStopped(); }

        void run (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                auto out = enginetest::runBlock (engine, { fedBack, fedBack }, 2, blockSize);
                fedBack = out[0];
                if (throughCar)
                    throughCar (fedBack);
            }
        }

        static constexpr int blockSize = 512;
        std::function<void (std::vector<float>&)> throughCar;
        AudioEngine engine;
        enginetest::FakeDevice device { 48000.0, blockSize };
        std::vector<float> fedBack = std::vector<float> ((size_t) blockSize, 0.0f);
    };
}
