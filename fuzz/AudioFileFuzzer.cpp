// An audio file from anywhere, through the engine: opening it is quick and small, a
// refusal leaves the playing file alone, and what plays is finite and bounded. The file is
// read whole (at most a few seconds) through the reader the engine uses, and a few blocks
// are played through the engine's own callback with a seek in between.
#include "fuzz/FuzzSupport.h"

#include "engine/audio/AudioEngine.h"
#include "engine/io/PlayableAudioFile.h"
#include "engine/stores/ReferenceLevels.h"
#include "engine/io/SndfileReader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    AudioEngine* engine = nullptr;

    // The file that plays while the input is tried (a refusal must leave it playing).
    juce::File knownGood;

    std::vector<float> playBlocks (int blocks)
    {
        constexpr int n = 256;
        std::vector<float> out ((size_t) n), all;
        float* outs[] = { out.data() };
        for (int b = 0; b < blocks; ++b)
        {
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, outs, 1, n, {});
            all.insert (all.end(), out.begin(), out.end());
        }
        return all;
    }

    // Runs action while another thread pulls blocks as a device would (the transport's stop
    // waits for its audio callback to confirm).
    template <typename Action>
    void whileDevicePlays (Action&& action)
    {
        std::atomic<bool> done { false };
        std::thread device ([&]
        {
            while (! done.load())
            {
                playBlocks (1);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
        action();
        done = true;
        device.join();
    }

    bool allBounded (const std::vector<float>& x, float bound)
    {
        for (float v : x)
            if (! std::isfinite (v) || std::abs (v) > bound)
                return false;
        return true;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ReferenceLevels::getInstance().useSettingsFile (fuzzsupport::scratchFolder().getChildFile ("levels.settings"));

    // A short ramp, 16-bit mono WAV.
    knownGood = fuzzsupport::scratchFolder().getChildFile ("good.wav");
    {
        juce::WavAudioFormat wav;
        knownGood.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (knownGood.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> b (1, 4800);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    engine = new AudioEngine();
    engine->audioDeviceAboutToStart (nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".mp3", ".ogg" };
    const auto name = juce::String ("input") + extensions[size > 0 ? data[0] % 5 : 0];
    const auto file = fuzzsupport::writeInput (name, data, size);

    // The reader alone: the whole file (a few seconds at most), in uneven pieces.
    {
        juce::String error;
        auto reader = openPlayableAudioFile (file, error);
        if (reader == nullptr)
        {
            check (error.isNotEmpty(), "a refusal says why");
        }
        else
        {
            check (reader->numChannels >= 1 && reader->numChannels <= 2, "one or two channels");
            check (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0, "a playable rate");
            const auto length = std::min<juce::int64> (reader->lengthInSamples, 4 * 48000);
            juce::AudioBuffer<float> b ((int) reader->numChannels, 3001);
            for (juce::int64 at = 0; at < length; at += b.getNumSamples())
            {
                reader->read (&b, 0, b.getNumSamples(), at, true, true);
                for (int c = 0; c < b.getNumChannels(); ++c)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        check (std::isfinite (b.getSample (c, i))
                                   && std::abs (b.getSample (c, i)) <= SndfileReader::maxSampleValue,
                               "decoded values are finite and within +24 dBFS");
            }
            // A seek back and forth, as the transport's looping does.
            reader->read (&b, 0, b.getNumSamples(), length / 2, true, true);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
    }

    // Through the engine, with a known file playing.
    juce::String error;
    bool loaded = false;
    whileDevicePlays ([&] { loaded = engine->loadAudioFile (knownGood, error); });
    check (loaded, "the known file loads");
    check (engine->setSource (2), "the known file plays");
    playBlocks (2);

    whileDevicePlays ([&] { loaded = engine->loadAudioFile (file, error); });
    if (! loaded)
    {
        check (engine->loadedFileName == "good.wav", "a refusal keeps the playing file");
        check (engine->source.load() == 2 && engine->running.load() && engine->transport.isPlaying(),
               "and keeps it playing");
        return 0;
    }

    check (engine->setSource (2), "a loaded file plays");
    check (allBounded (playBlocks (4), SndfileReader::maxSampleValue), "what plays is bounded");
    engine->pendingSeekSec = engine->fileLengthSec.load() * 0.5;
    check (allBounded (playBlocks (4), SndfileReader::maxSampleValue), "what plays after a seek is bounded");
    whileDevicePlays ([] { engine->stop(); });
    return 0;
}
