#pragma once

#include "engine/dsp/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// dB magnitude spectrum of the most recent N samples of one signal.
//
// The audio thread pushes every block and the history always follows it, but spectra are
// only computed while at least one reader holds a Subscription: then once N samples have
// arrived, and after that every `hop` samples (whatever the block size), the whole history
// is windowed (Hann) and transformed. With no subscriber a push costs a copy into the
// history. One reader thread (the message thread) copies the newest finished spectrum.
// Bin k of the N/2 + 1 values lies at k * sampleRate / N Hz.
//
// Thread safety: pushSamples never locks or allocates (the transform is planned in the
// constructor and runs out of place on buffers of its own). Finished spectra travel through a
// triple buffer, so the reader never sees a buffer the writer is filling. reset() only
// raises a request that the writer carries out at its next push; from the moment it is
// called, getSpectrum reports nothing until a spectrum of the new history exists. The
// first subscription after a time without any does the same (without clearing the
// history), so that no reader takes a spectrum made before it subscribed; the next push
// computes a fresh one. Subscriptions are taken and dropped on the reader thread.
class SpectrumAnalyser
{
public:
    // Spectra per this many samples while subscribed (at most the size): 1024 samples are
    // 47 spectra a second at 48 kHz, more than any screen draws.
    static constexpr int defaultHop = 1024;

    // A reader that reads only every so many samples may ask for spectra that often: at
    // most this many hops apart.
    static constexpr int maxHopsPerSpectrum = 8;

    // size is rounded up to the next power of two (at least 4). smoothing is the weight
    // 0..1 of the previous spectrum in each new one; 0 means none. hop is clamped to
    // 1 .. size.
    SpectrumAnalyser (int size, float smoothing, int hop = defaultHop);

    // A reader's claim on the spectra: while any is held, the writer computes them. Empty
    // when default-made or moved from; dropping the last one stops the computing. Reader
    // thread only; must not outlive its analyser.
    class Subscription
    {
    public:
        Subscription() = default;
        ~Subscription() { release(); }
        Subscription (Subscription&& other) noexcept
            : owner (std::exchange (other.owner, nullptr)), hops (other.hops) {}
        Subscription& operator= (Subscription&& other) noexcept
        {
            if (this != &other)
            {
                release();
                owner = std::exchange (other.owner, nullptr);
                hops = other.hops;
            }
            return *this;
        }
        Subscription (const Subscription&) = delete;
        Subscription& operator= (const Subscription&) = delete;

        bool isActive() const noexcept { return owner != nullptr; }
        void release() noexcept;

    private:
        friend class SpectrumAnalyser;
        Subscription (SpectrumAnalyser& analyser, int hopsApart) noexcept : owner (&analyser), hops (hopsApart) {}
        SpectrumAnalyser* owner = nullptr;
        int hops = 1; // the hops between spectra it asked for
    };

    // Reader thread. readEverySamples: how often the reader reads (0: as often as it can);
    // the spectra then come the most hops apart that are no more than that (1 to
    // maxHopsPerSpectrum), or one hop apart while any reader asks for that. A screen
    // that reads ten times a second thus has the audio thread transform no spectrum that
    // it would never read.
    [[nodiscard]] Subscription subscribe (int readEverySamples = 0) noexcept;
    int getNumSubscribers() const noexcept { return subscribers.load (std::memory_order_acquire); }

    // Audio thread. Only the newest N samples of a longer block are used.
    void pushSamples (const float* samples, int count) noexcept;

    // Any thread: forget the history. Carried out by the writer at its next push.
    void reset() noexcept;

    // Reader thread: false (out untouched) until a spectrum has been computed since the
    // last reset; otherwise out = the newest finished spectrum (N/2 + 1 dB values), and
    // *endSample (when given) = the number of samples pushed when it was computed (its
    // newest sample's end), so that a reader can tell how much of it is new audio.
    bool getSpectrum (std::vector<float>& out, std::uint64_t* endSample = nullptr);

    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }
    int getNumBins() const noexcept { return fftSize / 2 + 1; }
    float getWindowGain() const noexcept { return windowGain; }
    // The spectrum is scaled for power: the bins of a sine sum to its level. Its peak bin
    // (a sine centred on it) lies this many dB lower, the window's equivalent noise
    // bandwidth in bins (1.76 dB for Hann): add it to read a sine's level from one bin.
    float getToneOffsetDb() const noexcept { return toneOffset; }

private:
    void computeSpectrum() noexcept;
    void performPendingRequests() noexcept;
    void unsubscribe (int hopsApart) noexcept;
    int samplesPerSpectrum() const noexcept; // writer: the hop times what the readers ask

    struct Slot
    {
        std::vector<float> db;
        unsigned generation = 0;
        std::uint64_t endSample = 0;
    };

    static constexpr unsigned newDataBit = 4;

    const int fftSize;
    const float smoothing;
    const int hop;

    // Writer (audio thread) state.
    juce::AudioBuffer<float> ring;
    int writePos = 0;
    int filledCount = 0;
    std::uint64_t samplesIn = 0;   // every sample pushed (never reset)
    int sinceSpectrum = 0;         // samples pushed since the last spectrum's hop
    bool spectrumDue = true;       // none computed yet for the current generation
    bool haveLast = false;
    unsigned writerGeneration = 0;
    unsigned writerClears = 0;
    std::vector<float> window;
    float windowGain = 1.0f;
    float toneOffset = 0.0f;
    // The process's shared transform of this size, made at start-up: a screen that builds
    // an analyser plans nothing.
    std::shared_ptr<const RealFft> fft;
    RealFft::Buffer fftInput;    // the windowed history, N samples
    RealFft::Buffer fftSpectrum; // bins 0 .. N/2 as (re, im) pairs
    std::vector<float> last; // the writer's previous finished spectrum, for smoothing

    // Triple buffer of finished spectra: the writer owns one slot, the reader one, and
    // the third waits in 'middle' (with newDataBit set when it is newer than the reader's).
    std::array<Slot, 3> slots;
    int writerSlot = 0;
    std::atomic<unsigned> middle { 1 };
    int readerSlot = 2;
    bool readerHasData = false;

    // Incremented by reset() and by the first subscription after none; the writer and
    // reader compare against it. Only reset() also increments requestedClears (first), so
    // a writer that sees the new generation also sees whether to clear its history.
    std::atomic<unsigned> requestedGeneration { 0 };
    std::atomic<unsigned> requestedClears { 0 };
    std::atomic<int> subscribers { 0 };
    std::array<std::atomic<int>, maxHopsPerSpectrum> subscribersByHops {}; // [k]: readers asking k + 1 hops apart

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
