#pragma once

#include "engine/dsp/RealFft.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

// The parameters of a transfer-function worker (TransferFunctionWorker::Settings).
struct TransferFunctionSettings
{
    int fftOrder = 14;
    float averaging = 0.95f;
    int minFrames = 20;
    float preMs = 5.0f;
    float postMs = 150.0f;
    int windowType = 0;
    double sampleRate = 48000.0;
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
//  - reset, the parameters, sampleRate and enabled: any other thread. reset only records a
//    request that the worker carries out before it cuts its next frame; the parameters are
//    read once at the start of each frame.
//  - getResults / hasNewResults: the reader (message thread).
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
        bool valid = false;
    };

    // Starts the worker thread; throws std::system_error when it cannot be started.
    TransferFunctionWorker();
    // Stops the thread within one wait period and joins it.
    ~TransferFunctionWorker();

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

    // The largest FFT order the 262144-sample rings allow (a frame of N plus the N/4
    // samples of lead-in must fit in the ring).
    static constexpr int maxFftOrder = 17;
    static constexpr int minFftOrder = 8;
    static constexpr int ringSize = 1 << 18;

    // All parameters and the sample rate together, with their defaults: the one list of
    // them. The atomics below hold them between frames; each frame reads them into one
    // Settings, held inside their ranges.
    using Settings = TransferFunctionSettings;

    // Any thread but the audio thread: hands over a whole set of parameters. A frame reads
    // either all of it or none of it, never part of it.
    void setSettings (const Settings& settings);
    Settings getSettings() const;

    // Parameters, written by owners from any thread and read once per frame. A write of
    // one of them alone may take effect a frame before or after another one's; setSettings
    // hands them over together.
    std::atomic<int> fftOrder { Settings{}.fftOrder };       // frame length N = 2^fftOrder, clamped to 8..17
    std::atomic<float> averaging { Settings{}.averaging };   // exponential averaging factor 0..1
    std::atomic<int> minFrames { Settings{}.minFrames };     // frames averaged before the first result
    std::atomic<float> preMs { Settings{}.preMs };           // impulse window start before the peak
    std::atomic<float> postMs { Settings{}.postMs };         // impulse window end after the peak
    std::atomic<int> windowType { Settings{}.windowType };   // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular
    std::atomic<double> sampleRate { Settings{}.sampleRate };

    std::atomic<bool> hasNewResults { false }; // set on publication, cleared by getResults
    std::atomic<bool> enabled { false };       // gate of pushSamples and of the analysis

    // Lag of meas behind ref in samples by phase-transform cross-correlation over the
    // first min(size, 4096) samples, searched in 0 .. min(0.3 s, L/2) - 1. 0 for fewer
    // than 512 samples.
    static int findDelay (const std::vector<float>& ref, const std::vector<float>& meas, double sampleRate);

private:
    void run();
    Settings readParameters() const;
    void carryOutPendingReset();
    void analyse (const std::vector<float>& ref, const std::vector<float>& meas, const Settings& p,
                  std::uint64_t generation);
    void publish (Results&& newResults, std::uint64_t generation);

    static std::uint64_t generationOf (std::uint64_t request) noexcept { return request >> 32; }
    static std::uint32_t markOf (std::uint64_t request) noexcept { return (std::uint32_t) request; }

    // Rings: written by the audio thread only.
    std::vector<float> referenceRing;
    std::vector<float> measuredRing;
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
    int fftOrderInUse = -1;
    std::unique_ptr<RealFft> fft;
    RealFft::Buffer samplesX, samplesY, spectrumX, spectrumY; // the transform's buffers
    std::vector<float> frameRef, frameMeas, window;
    int windowOrderInUse = -1, windowTypeInUse = -1;

    mutable std::mutex settingsMutex; // held by setSettings and while a frame reads the parameters

    Results results;
    std::mutex resultsMutex;
    std::atomic<std::uint64_t> resultSequence { 0 }; // publications so far; raised with the results

    std::atomic<bool> alive { false };
    std::atomic<bool> newData { false };
    sem_t wakeSemaphore;   // posted by pushSamples (lock-free) and the destructor
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (TransferFunctionWorker)
};
