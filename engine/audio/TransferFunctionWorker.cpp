#include "engine/audio/TransferFunctionWorker.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace
{
    constexpr std::uint32_t ringMask = (std::uint32_t) TransferFunctionWorker::ringSize - 1;
    constexpr double pi = juce::MathConstants<double>::pi;

    bool isPositiveFinite (double x) noexcept { return std::isfinite (x) && x > 0.0; }

    void fillWindow (std::vector<float>& w, int type)
    {
        const auto n = w.size();
        if (type < 1 || type > 3)
        {
            w = hannWindow (n, true);
            return;
        }

        for (size_t j = 0; j < n; ++j)
        {
            const double t = 2.0 * pi * (double) j / (double) n;
            double v;
            switch (type)
            {
                case 1:  v = 0.54 - 0.46 * std::cos (t); break;
                case 2:  v = 0.42 - 0.5 * std::cos (t) + 0.08 * std::cos (2.0 * t); break;
                default: v = 1.0; break;
            }
            w[j] = (float) v;
        }
    }

    // Waits on the semaphore until it is posted (interrupted waits go on).
    void waitForPost (sem_t& semaphore)
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
    }
}

TransferFunctionWorker::TransferFunctionWorker()
{
    if (sem_init (&wakeSemaphore, 0, 0) != 0)
        throw std::system_error (errno, std::generic_category(), "TransferFunctionWorker semaphore");
}

TransferFunctionWorker::~TransferFunctionWorker()
{
    enabled = false;
    alive = false;
    sem_post (&wakeSemaphore);
    if (thread.joinable())
        thread.join();
    sem_destroy (&wakeSemaphore);
}

void TransferFunctionWorker::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled)
    {
        const std::lock_guard<std::mutex> lock (startMutex);
        if (! thread.joinable())
            start();
    }

    // The rings are in place before the audio thread can see the gate open.
    enabled.store (shouldBeEnabled);
}

bool TransferFunctionWorker::hasStarted() const
{
    const std::lock_guard<std::mutex> lock (startMutex);
    return thread.joinable();
}

void TransferFunctionWorker::start()
{
    if (referenceRing == nullptr)
        referenceRing = std::make_unique<ResidentSamples> ((std::size_t) ringSize);
    if (measuredRing == nullptr)
        measuredRing = std::make_unique<ResidentSamples> ((std::size_t) ringSize);

    alive = true;
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (...)
    {
        alive = false;
        throw;
    }
}

void TransferFunctionWorker::pushSamples (const float* reference, const float* measured, int count) noexcept
{
    if (! enabled.load() || reference == nullptr || measured == nullptr || count <= 0)
        return;

    // Orders the worker's copy of its last frame before this thread overwrites those slots
    // a ring later.
    (void) copiedUpTo.load (std::memory_order_acquire);

    const auto start = writeCount.load (std::memory_order_relaxed); // only this thread writes it

    // Of a block longer than the ring only the newest ringSize samples can be kept.
    const int skip = std::max (0, count - ringSize);
    const int n = count - skip;
    const auto first = (start + (std::uint32_t) skip) & ringMask;
    const int firstPart = std::min (n, ringSize - (int) first);

    float* const referenceSamples = referenceRing->data();
    float* const measuredSamples = measuredRing->data();
    std::copy (reference + skip, reference + skip + firstPart, referenceSamples + first);
    std::copy (measured + skip, measured + skip + firstPart, measuredSamples + first);
    std::copy (reference + skip + firstPart, reference + count, referenceSamples);
    std::copy (measured + skip + firstPart, measured + count, measuredSamples);

    writeCount.store (start + (std::uint32_t) count, std::memory_order_release);

    // sem_post is lock-free; one post per false-to-true change of newData is enough.
    if (! newData.exchange (true))
        sem_post (&wakeSemaphore);
}

void TransferFunctionWorker::reset()
{
    {
        const std::lock_guard<std::mutex> lock (resultsMutex);
        const auto generation = generationOf (resetRequest.load()) + 1;
        resetRequest.store ((generation << 32) | (std::uint64_t) writeCount.load());
        hasNewResults = false;
    }
    sem_post (&wakeSemaphore);
}

TransferFunctionWorker::Results TransferFunctionWorker::getResults()
{
    const std::lock_guard<std::mutex> lock (resultsMutex);
    hasNewResults = false;
    return results;
}

TransferFunctionWorker::Results TransferFunctionWorker::getResults (std::uint64_t& sequence)
{
    const std::lock_guard<std::mutex> lock (resultsMutex);
    sequence = resultSequence.load();
    return results;
}

void TransferFunctionWorker::handOver (const Settings& s)
{
    lastSettings = s;
    settingsSlots[(size_t) writerSlot] = s;
    const auto previous = middleSlot.exchange ((unsigned) writerSlot | freshBit, std::memory_order_acq_rel);
    writerSlot = (int) (previous & ~freshBit);
}

void TransferFunctionWorker::setSettings (const Settings& s)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    handOver (s);
}

void TransferFunctionWorker::setSampleRate (double rate)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    auto s = lastSettings;
    s.sampleRate = rate;
    handOver (s);
}

TransferFunctionWorker::Settings TransferFunctionWorker::getSettings() const
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    return lastSettings;
}

TransferFunctionWorker::Settings TransferFunctionWorker::readParameters()
{
    if ((middleSlot.load (std::memory_order_relaxed) & freshBit) != 0)
        workerSlot = (int) (middleSlot.exchange ((unsigned) workerSlot, std::memory_order_acq_rel) & ~freshBit);

    const auto& given = settingsSlots[(size_t) workerSlot];
    Settings p = given;
    p.fftOrder = juce::jlimit (minFftOrder, maxFftOrder, given.fftOrder);
    p.averaging = std::isfinite (given.averaging) ? juce::jlimit (0.0f, 1.0f, given.averaging) : Settings{}.averaging;
    p.minFrames = std::max (1, given.minFrames);
    p.preMs = std::isfinite (given.preMs) ? juce::jlimit (0.0f, 1000.0f, given.preMs) : 0.0f;
    p.postMs = std::isfinite (given.postMs) ? juce::jlimit (0.0f, 10000.0f, given.postMs) : 0.0f;
    return p;
}

void TransferFunctionWorker::carryOutPendingReset()
{
    const auto request = resetRequest.load();
    if (generationOf (request) == handledGeneration)
        return;

    handledGeneration = generationOf (request);
    frameMark = markOf (request);
    clearAverages();
}

// The averages start again, and the delay is searched for again with the next frame.
void TransferFunctionWorker::clearAverages()
{
    crossReal.clear();
    crossImag.clear();
    referencePower.clear();
    measuredPower.clear();
    frameCount = 0;
    frameCountShared = 0;
    delaySamples = -1;
}

void TransferFunctionWorker::run()
{
    juce::Thread::setCurrentThreadName ("Tolm Transfer");
    const float* const referenceSamples = referenceRing->data();
    const float* const measuredSamples = measuredRing->data();

    while (alive.load())
    {
        // No period: every reason to look again (new samples, a reset, the end) posts.
        if (! newData.load())
            waitForPost (wakeSemaphore);

        if (! alive.load())
            break;

        carryOutPendingReset();

        if (! newData.exchange (false) || ! enabled.load())
            continue;

        const auto p = readParameters();
        if (! isPositiveFinite (p.sampleRate))
            continue;

        const auto w = writeCount.load (std::memory_order_acquire);
        const auto n = (std::uint32_t) 1 << p.fftOrder;
        const auto q = n / 4;
        if (w - frameMark < n + q)
            continue;

        frameRef.resize (n);
        frameMeas.resize (n);
        const auto begin = w - n;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const auto index = (begin + i) & ringMask;
            frameRef[i] = referenceSamples[index];
            frameMeas[i] = measuredSamples[index];
        }
        copiedUpTo.store (w, std::memory_order_release);

        // A writer that lapped the frame while it was copied has torn it: skip it.
        if (writeCount.load (std::memory_order_acquire) - begin > (std::uint32_t) ringSize)
            continue;

        // A reset requested since this pass carried out the last one: the frame was cut
        // from the old mark and may hold samples from before the request, and it would be
        // counted in the old generation. Carry out the reset first and cut the frame again
        // from its mark, without waiting for the next push (the samples may all be here).
        if (generationOf (resetRequest.load()) != handledGeneration)
        {
            newData = true;
            continue;
        }

        frameMark = w + q - n;
        analyse (frameRef, frameMeas, p, handledGeneration);
    }

    alive = false;
}

void TransferFunctionWorker::analyse (const std::vector<float>& ref, const std::vector<float>& meas,
                                      const Settings& p, std::uint64_t generation)
{
    const int n = (int) ref.size();
    const int half = n / 2;
    const int bins = half + 1;
    const double sr = p.sampleRate;

    if (delaySamples < 0)
        delaySamples = findDelay (ref, meas, sr);
    const int d = juce::jlimit (0, half, delaySamples);

    if (fftOrderInUse != p.fftOrder || fft == nullptr)
    {
        fft = std::make_unique<RealFft> (p.fftOrder);
        samplesX = RealFft::allocate ((size_t) n);
        samplesY = RealFft::allocate ((size_t) n);
        spectrumX = RealFft::allocate ((size_t) n + 2);
        spectrumY = RealFft::allocate ((size_t) n + 2);
        fftOrderInUse = p.fftOrder;
    }

    if (windowOrderInUse != p.fftOrder || windowTypeInUse != p.windowType)
    {
        window.resize ((size_t) n);
        fillWindow (window, p.windowType);
        windowOrderInUse = p.fftOrder;
        windowTypeInUse = p.windowType;
    }

    float* const x = samplesX.get();
    float* const y = samplesY.get();
    std::fill (x, x + d, 0.0f);
    for (int j = d; j < n; ++j)
        x[j] = window[(size_t) j] * ref[(size_t) (j - d)];
    for (int j = 0; j < n; ++j)
        y[j] = window[(size_t) j] * meas[(size_t) j];

    fft->forward (x, spectrumX.get());
    fft->forward (y, spectrumY.get());
    const float* const bufferX = spectrumX.get();
    const float* const bufferY = spectrumY.get();

    double a;
    if (crossReal.size() != (size_t) bins)
    {
        crossReal.assign ((size_t) bins, 0.0);
        crossImag.assign ((size_t) bins, 0.0);
        referencePower.assign ((size_t) bins, 0.0);
        measuredPower.assign ((size_t) bins, 0.0);
        frameCount = 0;
        a = 1.0;
    }
    else
    {
        a = frameCount > 1 ? 1.0 - (double) p.averaging : 1.0 / (frameCount + 1);
    }

    for (int k = 0; k < bins; ++k)
    {
        const double xr = bufferX[(size_t) (2 * k)], xi = bufferX[(size_t) (2 * k + 1)];
        const double yr = bufferY[(size_t) (2 * k)], yi = bufferY[(size_t) (2 * k + 1)];
        const auto kk = (size_t) k;
        crossReal[kk] = (1.0 - a) * crossReal[kk] + a * (xr * yr + xi * yi);
        crossImag[kk] = (1.0 - a) * crossImag[kk] + a * (xr * yi - xi * yr);
        referencePower[kk] = (1.0 - a) * referencePower[kk] + a * (xr * xr + xi * xi);
        measuredPower[kk] = (1.0 - a) * measuredPower[kk] + a * (yr * yr + yi * yi);
    }

    ++frameCount;
    frameCountShared = frameCount;
    if (frameCount < p.minFrames)
        return;

    Results r;
    r.magnitudeDb.resize ((size_t) bins);
    r.phaseDeg.resize ((size_t) bins);
    r.coherence.resize ((size_t) bins);
    r.referenceDb.resize ((size_t) bins);
    r.groupDelayMs.assign ((size_t) bins, 0.0f);

    // H1 estimate; the impulse spectrum weights each bin by coherence squared.
    float* const impulseSpectrum = spectrumX.get();

    for (int k = 0; k < bins; ++k)
    {
        const auto kk = (size_t) k;
        const double power = referencePower[kk] + 1e-20;
        const double hr = crossReal[kk] / power;
        const double hi = crossImag[kk] / power;
        const double cross2 = crossReal[kk] * crossReal[kk] + crossImag[kk] * crossImag[kk];
        const double coherence = juce::jlimit (0.0, 1.0, cross2 / (referencePower[kk] * measuredPower[kk] + 1e-20));

        r.phaseDeg[kk] = (float) (std::atan2 (hi, hr) * 180.0 / pi);
        r.coherence[kk] = (float) coherence;
        r.referenceDb[kk] = (float) (10.0 * std::log10 (power));
        r.magnitudeDb[kk] = (float) (20.0 * std::log10 (std::sqrt (hr * hr + hi * hi) + 1e-10));

        const double weight = coherence * coherence;
        impulseSpectrum[2 * kk] = (float) (weight * hr);
        impulseSpectrum[2 * kk + 1] = (float) (weight * hi);
    }

    // Group delay from the central difference of the phase.
    const double df = (sr * 0.5) / std::max (half, 1);
    for (int k = 1; k < half; ++k)
    {
        double delta = (double) r.phaseDeg[(size_t) (k + 1)] - (double) r.phaseDeg[(size_t) (k - 1)];
        if (delta > 180.0)
            delta -= 360.0;
        else if (delta < -180.0)
            delta += 360.0;
        r.groupDelayMs[(size_t) k] = (float) (-(delta * pi / 180.0) / (4.0 * pi * df) * 1000.0);
    }
    if (half >= 2)
    {
        r.groupDelayMs[0] = r.groupDelayMs[1];
        r.groupDelayMs[(size_t) half] = r.groupDelayMs[(size_t) (half - 1)];
    }

    // Impulse response.
    fft->inverse (impulseSpectrum, samplesX.get());
    float* h = samplesX.get();

    float largest = 0.0f;
    int peak = 0;
    for (int i = 0; i < n; ++i)
    {
        const float v = std::abs (h[i]);
        if (v > largest)
        {
            largest = v;
            peak = i;
        }
    }

    // The response is circular: lags from n/2 on are negative. A direct sound before the
    // delayed reference means the delay found no longer holds (a device that dropped or
    // repeated a period moves the microphone against the reference by whole periods):
    // the averages mix two alignments, and a response cut from them would be a wrong one.
    // The analysis starts afresh, with a new delay search on the next frame. A peak a few
    // samples before lag 0 is the same direct sound (the delay is found to whole samples);
    // a peak that does not stand out of the response (a microphone that hears nothing of
    // the reference) is no direct sound at all.
    const int lag = peak >= half ? peak - n : peak;
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) h[i] * (double) h[i];
    const bool directSound = (double) largest * (double) largest > directSoundCrest * energy / n;
    if (lag < -maxLeadSamples && directSound)
    {
        clearAverages();
        realignments.fetch_add (1);
        return;
    }

    if (largest > 0.0f)
        for (int i = 0; i < n; ++i)
            h[i] /= largest;

    // Samples around the peak, taken circularly (a peak just before lag 0 has its decay
    // at the start of h).
    const auto at = [h, n] (int i) { return h[((i % n) + n) % n]; };

    double peakFractional = lag;
    if (peak > 0 && peak < n - 1)
    {
        const double c = std::abs (h[peak - 1]);
        const double e = std::abs (h[peak + 1]);
        const double den = c - 2.0 * std::abs (h[peak]) + e;
        if (std::abs (den) > 1e-12)
            peakFractional = lag + 0.5 * (c - e) / den;
    }

    // The window from pre before the peak to post after it, in lags: never before lag 0
    // unless the peak itself lies there (then the window starts at the peak), and never
    // more than a frame.
    const int pre = (int) (p.preMs * sr / 1000.0);
    const int post = (int) (p.postMs * sr / 1000.0);
    const int first = lag >= 0 ? std::max (0, lag - pre) : lag;
    const int last = std::min (lag + post, n + std::min (lag, 0)); // exclusive
    const int length = std::max (0, last - first);
    r.impulse.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
        r.impulse[(size_t) i] = at (first + i);
    const int peakInImpulse = lag - first;

    // Fades at both ends; neither reaches the peak itself.
    const int fadeIn = std::min ({ length / 8, pre, peakInImpulse });
    for (int i = 0; i < fadeIn; ++i)
        r.impulse[(size_t) i] *= (float) (0.5 * (1.0 - std::cos (pi * i / fadeIn)));
    const int fadeOut = std::max (0, std::min ({ length / 4, post / 4, length - peakInImpulse - 1 }));
    for (int k = 0; k < fadeOut; ++k)
        r.impulse[(size_t) (length - fadeOut + k)] *= (float) (0.5 * (1.0 + std::cos (pi * k / fadeOut)));

    float impulsePeak = 0.0f;
    for (auto v : r.impulse)
        impulsePeak = std::max (impulsePeak, std::abs (v));
    if (impulsePeak > 0.0f)
        for (auto& v : r.impulse)
            v /= impulsePeak;

    r.delayMs = (float) ((lag + d) * 1000.0 / sr);
    r.peakMs = (float) (peakFractional * 1000.0 / sr);
    r.peakIndex = peakInImpulse;
    r.sampleRate = sr;
    r.settings = p;
    r.valid = true;

    publish (std::move (r), generation);
}

void TransferFunctionWorker::publish (Results&& newResults, std::uint64_t generation)
{
    const std::lock_guard<std::mutex> lock (resultsMutex);

    // A reset requested while this frame was analysed makes its result stale.
    if (generationOf (resetRequest.load()) != generation)
        return;

    results = std::move (newResults);
    resultSequence.fetch_add (1);
    hasNewResults = true;
}

int TransferFunctionWorker::findDelay (const std::vector<float>& ref, const std::vector<float>& meas, double sampleRate)
{
    const int length = (int) std::min ({ ref.size(), meas.size(), (size_t) 4096 });
    if (length < 512)
        return 0;

    const int order = fftOrderAtMost (length);
    const int size = 1 << order;

    // The window spans all length samples; the transform reads the first size of them.
    const auto window = hannWindow ((size_t) length, true);
    const auto transform = RealFft::shared (order);
    auto samples = RealFft::allocate ((size_t) size);
    auto x = RealFft::allocate ((size_t) size + 2), y = RealFft::allocate ((size_t) size + 2);
    for (int j = 0; j < size; ++j)
        samples[(size_t) j] = ref[(size_t) j] * window[(size_t) j];
    transform->forward (samples.get(), x.get());
    for (int j = 0; j < size; ++j)
        samples[(size_t) j] = meas[(size_t) j] * window[(size_t) j];
    transform->forward (samples.get(), y.get());

    // Phase transform: unit-magnitude cross-spectrum, so every bin counts alike.
    auto r = RealFft::allocate ((size_t) size + 2);
    const int lastBin = std::min (length / 2 - 1, size / 2);
    for (int k = 0; k <= lastBin; ++k)
    {
        const double xr = x[(size_t) (2 * k)], xi = x[(size_t) (2 * k + 1)];
        const double yr = y[(size_t) (2 * k)], yi = y[(size_t) (2 * k + 1)];
        const double re = xr * yr + xi * yi;
        const double im = xr * yi - xi * yr;
        const double norm = std::sqrt (xr * xr + xi * xi) * std::sqrt (yr * yr + yi * yi) + 1e-15;
        r[(size_t) (2 * k)] = (float) (re / norm);
        r[(size_t) (2 * k + 1)] = (float) (im / norm);
    }
    transform->inverse (r.get(), samples.get());
    const float* const correlation = samples.get();

    const double maxLag = isPositiveFinite (sampleRate) ? std::floor (0.3 * sampleRate) : 0.0;
    const int searchLength = (int) std::min ({ maxLag, (double) (length / 2), (double) size });
    if (searchLength <= 0)
        return 0;

    // The largest magnitude, so that a measurement of inverted polarity is found too.
    return (int) (std::max_element (correlation, correlation + searchLength,
                                    [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - correlation);
}
