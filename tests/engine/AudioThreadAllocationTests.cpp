#include <gtest/gtest.h>

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/RealFft.h"
#include "engine/audio/CaptureRing.h"
#include "engine/audio/DistortionTonePlayer.h"
#include "engine/audio/InputLevelMeter.h"
#include "engine/audio/MicCapture.h"
#include "engine/audio/NoiseLevelProbe.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "engine/audio/ScopeCapture.h"
#include "engine/audio/SoundMeterAudio.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/signals/ScopeGenerator.h"
#include "tests/support/EngineWorkload.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/JackTestSupport.h"

#include <jack/jack.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

// The audio callback must never allocate or free memory: a heap call can take a lock that
// another thread holds, and the device then misses its period. This binary replaces the C
// heap functions (malloc and the rest, which operator new, the framework and FFTW all end
// up in) with ones that count the calls made by a thread while it has asked for counting,
// and otherwise pass them to the C library's own allocator.
//
// The sanitizers bring heaps of their own, so under them nothing is replaced and the test
// is skipped.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TOLM_COUNTS_HEAP_CALLS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TOLM_COUNTS_HEAP_CALLS 0
 #endif
#endif
#ifndef TOLM_COUNTS_HEAP_CALLS
 #define TOLM_COUNTS_HEAP_CALLS 1
#endif

namespace
{
    thread_local bool countingOnThisThread = false;
    std::atomic<long> heapCalls { 0 };

    inline void noteHeapCall() noexcept
    {
        if (countingOnThisThread)
            heapCalls.fetch_add (1, std::memory_order_relaxed);
    }

    // Heap calls made by this thread while f() runs.
    template <typename Function>
    long heapCallsDuring (Function&& f)
    {
        const long before = heapCalls.load();
        countingOnThisThread = true;
        f();
        countingOnThisThread = false;
        return heapCalls.load() - before;
    }
}

#if TOLM_COUNTS_HEAP_CALLS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept                  { noteHeapCall(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size) noexcept    { noteHeapCall(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size) noexcept        { noteHeapCall(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) noexcept { noteHeapCall(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept { noteHeapCall(); return __libc_memalign (alignment, size); }
    void* valloc (size_t size) noexcept                  { noteHeapCall(); return __libc_valloc (size); }

    void free (void* p) noexcept
    {
        if (p != nullptr)
            noteHeapCall();
        __libc_free (p);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteHeapCall();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif

// The JACK library's process threads count their heap calls from their first moment on
// while countJackProcessThreads is set: this program's jack_activate (the executable's
// definition comes before the library's) asks the library to run, at the start of the
// client's process thread, a function that turns counting on there.
namespace
{
    std::atomic<bool> countJackProcessThreads { false };

    void startCountingOnJackThread (void*)
    {
        if (countJackProcessThreads.load())
            countingOnThisThread = true;
    }
}

#if TOLM_COUNTS_HEAP_CALLS
extern "C" int jack_activate (jack_client_t* client)
{
    using Activate = int (*) (jack_client_t*);
    static const auto real = reinterpret_cast<Activate> (::dlsym (RTLD_NEXT, "jack_activate"));
    if (real == nullptr)
        return -1;
    (void) jack_set_thread_init_callback (client, startCountingOnJackThread, nullptr);
    return real (client);
}
#endif

namespace
{
    void skipWithoutCounting()
    {
       #if ! TOLM_COUNTS_HEAP_CALLS
        GTEST_SKIP() << "the sanitizers replace the heap themselves";
       #endif
    }
}

// Without this the test below could pass because nothing was counted.
TEST (AudioThreadAllocation, TheCountSeesEveryKindOfHeapCall)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    EXPECT_EQ (heapCallsDuring ([] { std::vector<int> v (1000); v[10] = 1; }), 2);         // operator new + delete
    EXPECT_EQ (heapCallsDuring ([] { auto b = RealFft::allocate (4096); b[0] = 1.0f; }), 2); // FFTW's aligned heap
    EXPECT_EQ (heapCallsDuring ([] { juce::HeapBlock<float> h (100, true); }), 2);          // calloc + free
}

// The whole callback with everything running, as in the engine benchmark: pink noise or a
// playing file through all 31 equaliser bands, the crossover and peaking sections, both
// analysers computing a 16384-point spectrum on every block and the transfer-function
// rings. Driven on a thread of its own, like a device's, for several seconds of audio;
// also with blocks 2 and 4 times the size the device announced at its start (a JACK
// server's period grows without a restart when another client sets it).
TEST (AudioThreadAllocation, TheWholeCallbackNeitherAllocatesNorFrees)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    constexpr double rate = 48000.0;

    // A second of a 440 Hz tone on disk, for the file source.
    const auto wav = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> tone (2, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    struct Case
    {
        int announced; // the block size at the device's start
        int block;     // the blocks it then delivers
        int source;    // 1 pink noise, 2 the file
    };
    for (const auto c : { Case { 64, 64, 1 }, Case { 256, 256, 1 }, Case { 1024, 1024, 1 }, Case { 256, 256, 2 },
                          Case { 512, 1024, 1 }, Case { 512, 2048, 2 }, Case { 1024, 4096, 1 } })
    {
        SCOPED_TRACE ("start for " + std::to_string (c.announced) + ", blocks of " + std::to_string (c.block)
                      + ", source " + std::to_string (c.source));

        AudioEngine engine;
        testsupport::FakeAudioDevice device (rate, c.announced);
        engine.audioDeviceAboutToStart (&device);

        testsupport::loadEveryFilter (engine);
        if (c.source == 2)
        {
            ASSERT_TRUE (engine.loadAudioFile (wav));
        }
        ASSERT_TRUE (engine.setSource (c.source));

        // A screen reads both analysers: they compute their spectra (every 1024 samples).
        const auto outputReader = engine.outputAnalyser->subscribe();
        const auto inputReader = engine.inputAnalyser->subscribe();

        std::vector<float> in0 ((size_t) c.block, 0.01f), in1 ((size_t) c.block, -0.02f);
        std::vector<float> out0 ((size_t) c.block), out1 ((size_t) c.block);
        const float* ins[] = { in0.data(), in1.data() };
        float* outs[] = { out0.data(), out1.data() };

        // Three seconds of audio, from the first block on (the analysers' first spectra,
        // the file's first reads and the worker's first frames included).
        const int blocks = (int) (3.0 * rate) / c.block;
        long calls = -1;
        std::thread audio ([&]
        {
            calls = heapCallsDuring ([&]
            {
                for (int b = 0; b < blocks; ++b)
                {
                    engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, c.block, {});
                    if (b % 8 == 0)
                        std::this_thread::yield(); // lets the worker and the file reader run
                }
            });
        });
        audio.join();

        std::vector<float> spectrum;
        EXPECT_TRUE (engine.outputAnalyser->getSpectrum (spectrum)) << "the analysers ran";
        EXPECT_TRUE (engine.inputAnalyser->getSpectrum (spectrum)) << "the analysers ran";
        EXPECT_EQ (calls, 0);

        engine.releaseTransferFunction();
        engine.stop();
        engine.audioDeviceStopped();
    }

    wav.deleteFile();
}

// Pink noise with no screen reading the analysers, as the engine plays while the user is on
// a screen without a spectrum: callbacks at the pace of a device (what the engine does
// once a second by the clock shows only then), 50 to warm up and 250 counted (1.3 s of
// audio in blocks of 256).
TEST (AudioThreadAllocation, PinkNoiseWithoutReadersNeverAllocatesInItsSteadyState)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    // Through the engine's own device manager, as a device calls it.
    constexpr int block = 256;
    AudioEngine engine;
    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, block, 2, 2);
    ASSERT_NE (device, nullptr);
    engine.deviceManager.addAudioCallback (&engine);   // as initialiseAudio does
    testsupport::loadEveryFilter (engine);
    ASSERT_TRUE (engine.setSource (1));

    std::vector<float> in0 ((size_t) block, 0.01f), in1 ((size_t) block, -0.02f);
    std::vector<float> out0 ((size_t) block), out1 ((size_t) block);
    const std::vector<const float*> ins { in0.data(), in1.data() };
    std::vector<float*> outs { out0.data(), out1.data() };

    const auto period = std::chrono::microseconds ((long long) block * 1000000 / 48000);
    long calls = -1;
    std::thread audio ([&]
    {
        auto next = std::chrono::steady_clock::now();
        auto callback = [&]
        {
            device->renderBlock (ins, outs, block);
            // The microphone hears what was played (a loopback).
            std::copy (out0.begin(), out0.end(), in0.begin());
            std::copy (out1.begin(), out1.end(), in1.begin());
            next += period;
            std::this_thread::sleep_until (next);
        };
        for (int b = 0; b < 50; ++b)
            callback();
        calls = heapCallsDuring ([&]
        {
            for (int b = 0; b < 250; ++b)
                callback();
        });
    });
    audio.join();
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (out0.data(), block), 0.0f) << "the noise played";
    EXPECT_EQ (calls, 0);
    engine.stop();
}

TEST (AudioThreadAllocation, TheScopeGeneratorAndItsCapturesNeitherAllocateNorFree)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    ScopeGenerator generator (5);
    generator.prepare (48000.0);
    CaptureRing ring;
    ring.prepare (192000, 1024);
    std::vector<float> block (1024);
    long calls = -1;
    std::thread audio ([&]
    {
        calls = heapCallsDuring ([&]
        {
            for (int waveform = 0; waveform < ScopeGenerator::numWaveforms; ++waveform)
                for (int b = 0; b < 50; ++b)
                {
                    generator.render ({ waveform, 440.0f + 50.0f * (float) b, b % 2 == 0 }, block.data(), 1024);
                    ring.write (block.data(), 1024);
                }
        });
    });
    audio.join();
    EXPECT_EQ (calls, 0);
}

TEST (AudioThreadAllocation, TheLevelScreensNoiseAndMeterNeitherAllocateNorFree)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    AudioEngine engine;
    NoiseLevelProbe probe (engine);
    // Blocks far larger than the device announced are filled in place as well.
    testsupport::FakeAudioDevice device (48000.0, 64, 1, 2);
    probe.audioDeviceAboutToStart (&device);
    std::vector<float> mic (16384, 0.1f), out0 (16384), out1 (16384);
    const float* in[] { mic.data() };
    float* out[] { out0.data(), out1.data() };
    long calls = -1;
    std::thread audio ([&]
    {
        calls = heapCallsDuring ([&]
        {
            for (int b = 0; b < 40; ++b)
            {
                if (b == 10)
                    probe.play (NoiseLevelProbe::everyOutput);
                if (b == 20)
                    probe.play (1);
                probe.audioDeviceIOCallbackWithContext (in, 1, out, 2, b % 2 == 0 ? 64 : 16384, {});
            }
        });
    });
    audio.join();
    EXPECT_EQ (calls, 0);
}

// The screens' own audio paths, each started by a device of 64-sample blocks and then given
// blocks far longer than that (played and recorded in pieces) while their settings change.
TEST (AudioThreadAllocation, TheScreensAudioPathsNeitherAllocateNorFree)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;

    std::atomic<int> mic { 0 };
    TransferFunctionWorker acousticsWorker, benchWorker;
    for (auto* w : { &acousticsWorker, &benchWorker })
    {
        auto settings = w->getSettings();
        settings.fftOrder = 11;
        settings.minFrames = 2;
        w->setSettings (settings);
        w->setEnabled (true);
    }
    PinkNoisePlayer noise (mic, &acousticsWorker);
    MicCapture capture (mic, 1.0);
    DistortionTonePlayer tones (mic);
    InputLevelMeter level (mic, 0.5);
    ScopeCapture scope;
    SoundMeterAudio meter (mic, benchWorker);
    meter.bench.playing = true;
    scope.generatorOn = true;

    std::vector<juce::AudioIODeviceCallback*> paths { &noise, &capture, &tones, &level, &scope, &meter };
    testsupport::FakeAudioDevice device (48000.0, 64, 2, 2);
    for (auto* p : paths)
        p->audioDeviceAboutToStart (&device);

    std::vector<float> in0 (16384, 0.1f), in1 (16384, -0.2f), out0 (16384), out1 (16384);
    const float* in[] { in0.data(), in1.data() };
    float* out[] { out0.data(), out1.data() };
    long calls = -1;
    std::thread audio ([&]
    {
        calls = heapCallsDuring ([&]
        {
            for (int b = 0; b < 60; ++b)
            {
                const int n = b % 3 == 0 ? 16384 : b % 3 == 1 ? 64 : 1000;
                noise.output = b % 4 - 1;
                noise.referenceInput = b % 3 - 1;
                noise.referenceGain = b % 2 == 0 ? 1.0f : 0.5f;
                tones.mode = b % 2;
                scope.waveform = b % ScopeGenerator::numWaveforms;
                meter.bench.output = b % 3 - 1;
                mic = b % 2;
                for (auto* p : paths)
                    p->audioDeviceIOCallbackWithContext (in, 2, out, 2, n, {});
                if (b % 8 == 0)
                    std::this_thread::yield(); // lets the workers run
            }
        });
    });
    audio.join();
    EXPECT_EQ (calls, 0);
}

// A real JACK device through the engine's own device manager, from its first callback on:
// JUCE's manager once sized its mixing buffer in the first callbacks that the engine took
// part in (JackAudioDevice::process -> AudioDeviceManager::audioDeviceIOCallbackInt ->
// AudioBuffer::setSize -> malloc). The JACK library's process thread counts from its start.
TEST (AudioThreadAllocation, AJackDeviceThroughTheEnginesManagerFromItsFirstCallback)
{
    skipWithoutCounting();
    if (::testing::Test::IsSkipped())
        return;
    if (testsupport::testJackServer().isEmpty())
        GTEST_SKIP() << testsupport::jackSkipReason (false);

    const long before = heapCalls.load();
    countJackProcessThreads = true;
    {
        AudioEngine engine;
        // As the program opens it: the device first, then the engine as its first callback.
        const auto error = testsupport::openJackDevice (engine.deviceManager);
        ASSERT_EQ (error, juce::String()) << error;
        engine.deviceManager.addAudioCallback (&engine);
        ASSERT_TRUE (engine.setSource (1));
        {
            // A second callback, as a screen's beside the engine (the manager then mixes).
            testsupport::AudioClock clock (engine.deviceManager);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (clock.seconds() < 0.5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            EXPECT_GE (clock.seconds(), 0.5) << "the JACK device did not run";
        }
        engine.shutdownAudio();
    }
    countJackProcessThreads = false;
    EXPECT_EQ (heapCalls.load() - before, 0) << "heap calls on the JACK process thread";
}
