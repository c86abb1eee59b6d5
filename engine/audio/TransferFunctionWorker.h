#pragma once

#include "engine/audio/ResidentSamples.h"
#include "engine/dsp/RealFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

// The parameters of a transfer-function worker (TransferFunctionWorker::Settings), the one
// place they are declared. Plain value; a frame holds each inside its range.
struct TransferFunctionSettings
{
    int fftOrder = 14;            // frame length N = 2^fftOrder, 8..17
    float averaging = 0.95f;      // exponential averaging factor 0..1 (not a number: 0.95)
    int minFrames = 20;           // frames averaged before the first result, at least 1
    float preMs = 5.0f;           // impulse window start before the peak, 0..1000
    float postMs = 150.0f;        // impulse window end after the peak, 0..10000
    int windowType = 0;           // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular (others Hann)
    double sampleRate = 48000.0;  // of the pushed samples; a frame waits for a positive one
};

// Dual-channel transfer-function analyser running on a thread of its own.
//
// An audio callback pushes the reference (what was played) and the measured signal (what
// the microphone heard) into two rings. The worker cuts half-overlapping frames of the
// newest samples, finds the delay between the two signals once per reset, averages cross-
// and auto-spectra and, once minFrames frames are in, publishes magnitude, phase,
// coherence, group delay and a windowed impulse response for the message thread.
//
// Threads:
//  - pushSamples: one audio thread. It never locks or allocates; it is the only writer of
//    the write counter and the rings.
//  - reset, setSettings, setSampleRate and setEnabled: any other thread. reset only records
//    a request that the worker carries out before it cuts its next frame; the parameters
//    are read once, as one whole set, at the start of each frame.
//  - getResults / hasNewResults: the reader (message thread).
//  - the worker's own thread ("Tolm Transfer"), which the first setEnabled (true) starts
//    together with the rings: a worker that is never enabled holds neither. It sleeps on a
//    semaphore that pushSamples, reset and the destructor post, with no period: while no
//    samples come it never wakes.
class TransferFunctionWorker
{
public:
    struct Results
    {
        std::vector<float> impulse;      // trimmed, faded impulse response, peak 1
        std::vector<float> magnitudeDb;  // N/2 + 1 bins; bin k at k * sampleRate / N Hz
        std::vector<float> phaseDeg;
        std::vector<float> coherence;
        std::vector<float> referenceDb;  // the reference's averaged power per bin, dB (any offset)
        std::vector<float> groupDelayMs;
        float delayMs = 0.0f;            // (impulse peak index + applied delay) in ms
        float peakMs = 0.0f;             // interpolated impulse peak, without the applied delay
        int peakIndex = 0;               // peak position inside impulse
        double sampleRate = 48000.0;
        TransferFunctionSettings settings; // the parameters the frame was analysed with
        bool valid = false;
    };

    // Makes the worker, disabled; its thread and rings come with the first enable.
    TransferFunctionWorker();
    // Stops the thread, if it was started, and joins it.
    ~TransferFunctionWorker();

    // Any thread but the audio thread: opens or closes the gate of pushSamples and of the
    // analysis. The first opening maps the rings and starts the worker's thread; it throws
    // std::bad_alloc or std::system_error when they cannot be had (the gate stays shut).
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }
    // Whether the thread has been started (for tests of what an unused worker holds).
    bool hasStarted() const;

    // Audio thread: appends count samples of each signal. Ignored while disabled.
    void pushSamples (const float* reference, const float* measured, int count) noexcept;

    // Any thread but the audio thread: start the analysis afresh (averages, delay search
    // and frame counting). Only samples pushed after this call take part. The last
    // published results stay readable; hasNewResults is cleared at once.
    void reset();

    // Reader thread: a copy of the last published results; clears hasNewResults.
    Results getResults();

    // Any reader: a copy of the last published results and, in sequence, the number of
    // that publication (0 before the first). hasNewResults is left alone, so several
    // readers can each keep the last sequence they took and compare it with
    // getResultSequence() instead of sharing the one flag.
    Results getResults (std::uint64_t& sequence);
    std::uint64_t getResultSequence() const noexcept { return resultSequence.load(); }

    // Frames averaged since the last reset that the worker has carried out (for progress
    // displays and tests).
    int getFrameCount() const noexcept { return frameCountShared.load(); }

    // Samples pushed since construction, counting on past 2^32 (compare differences). For
    // tests that bound a wait by the audio that passed rather than by wall-clock time.
    std::uint32_t getSamplesPushed() const noexcept { return writeCount.load(); }

    // Times the worker found its averaged response's direct sound before the delayed
    // reference (more than maxLeadSamples) and started afresh with a new delay search.
    int getRealignments() const noexcept { return realignments.load(); }
    static constexpr int maxLeadSamples = 16;
    // A peak whose energy stands this far above the response's mean energy per sample (20 dB;
    // the largest of n samples of noise stands about 14 dB above it at n = 131072).
    static constexpr double directSoundCrest = 100.0;

    // The largest FFT order the 262144-sample rings allow (a frame of N plus the N/4
    // samples of lead-in must fit in the ring).
    static constexpr int maxFftOrder = 17;
    static constexpr int minFftOrder = 8;
    static constexpr int ringSize = 1 << 18;

    // All parameters and the sample rate together, with their defaults: the one list of
    // them. Each frame works with one whole Settings, held inside its ranges.
    using Settings = TransferFunctionSettings;

    // Any thread but the audio thread: hands over a whole set of parameters. A frame reads
    // either all of it or none of it, never part of it. Writers take turns; the worker
    // never waits for them.
    void setSettings (const Settings& settings);
    // The same with only the sample rate changed (a device that starts).
    void setSampleRate (double sampleRate);
    // The last set handed over (as given, before the worker holds it inside the ranges).
    Settings getSettings() const;

    std::atomic<bool> hasNewResults { false }; // set on publication, cleared by getResults

    // Lag of meas behind ref in samples by phase-transform cross-correlation over the
    // first min(size, 4096) samples, searched in 0 .. min(0.3 s, L/2) - 1. 0 for fewer
    // than 512 samples.
    static int findDelay (const std::vector<float>& ref, const std::vector<float>& meas, double sampleRate);

private:
    void run();
    void start();          // with startMutex held
    Settings readParameters();
    void carryOutPendingReset();
    void clearAverages();
    void analyse (const std::vector<float>& ref, const std::vector<float>& meas, const Settings& p,
                  std::uint64_t generation);
    void publish (Results&& newResults, std::uint64_t generation);

    static std::uint64_t generationOf (std::uint64_t request) noexcept { return request >> 32; }
    static std::uint32_t markOf (std::uint64_t request) noexcept { return (std::uint32_t) request; }

    // Rings: written by the audio thread only; made before the gate first opens, with their
    // pages in place.
    std::unique_ptr<ResidentSamples> referenceRing, measuredRing;
    std::atomic<std::uint32_t> writeCount { 0 };   // samples pushed; audio thread only writes
    std::atomic<std::uint32_t> copiedUpTo { 0 };   // end of the worker's last copied frame

    // Reset request: generation (high 32 bits) and the write count at the request (low 32).
    std::atomic<std::uint64_t> resetRequest { 0 };

    // Worker thread state.
    std::uint32_t frameMark = 0;
    std::uint64_t handledGeneration = 0;
    std::vector<double> crossReal, crossImag, referencePower, measuredPower;
    int frameCount = 0;
    int delaySamples = -1;
    std::atomic<int> frameCountShared { 0 };
    std::atomic<int> realignments { 0 };
    int fftOrderInUse = -1;
    std::unique_ptr<RealFft> fft;
    RealFft::Buffer samplesX, samplesY, spectrumX, spectrumY; // the transform's buffers
    std::vector<float> frameRef, frameMeas, window;
    int windowOrderInUse = -1, windowTypeInUse = -1;

    // Parameters, a triple buffer: the writers' slot, the worker's slot, and the slot in
    // between that the two exchange. A writer fills its own slot and swaps it into the
    // middle with the fresh bit; the worker, before each frame, swaps a fresh middle slot
    // for its own. Neither ever touches the slot the other owns, so a set is read whole.
    static constexpr unsigned freshBit = 4;
    std::array<Settings, 3> settingsSlots;
    std::atomic<unsigned> middleSlot { 1 };
    int writerSlot = 0;                // writers only, under writerMutex
    int workerSlot = 2;                // worker thread only
    Settings lastSettings;             // writers only, under writerMutex
    mutable std::mutex writerMutex;    // writers take turns; never held by the worker
    void handOver (const Settings&);   // with writerMutex held

    Results results;
    std::mutex resultsMutex;
    std::atomic<std::uint64_t> resultSequence { 0 }; // publications so far; raised with the results

    std::atomic<bool> enabled { false };   // gate of pushSamples and of the analysis
    std::atomic<bool> alive { false };
    std::atomic<bool> newData { false };
    sem_t wakeSemaphore;   // posted by pushSamples (lock-free), reset and the destructor
    mutable std::mutex startMutex;   // the start of the thread and rings; never the worker's
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (TransferFunctionWorker)
};
