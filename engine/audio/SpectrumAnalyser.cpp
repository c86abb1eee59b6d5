#include "engine/audio/SpectrumAnalyser.h"

#include "engine/dsp/DspHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    int roundUpToPowerOfTwo (int size)
    {
        return 1 << juce::jlimit (2, 30, fftOrderAtLeast (size));
    }

    constexpr float silenceDb = -120.0f;

    // 10 log10 (p) for p > 0 (normal floats), to within about 1e-6 dB: the exponent from
    // the float's bits, and ln of the mantissa m in [1, 2) from the series
    // ln m = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1) <= 1/3. Branch-free, so the
    // per-bin loop vectorises; 8193 calls of std::log10 would cost more than the FFT.
    inline float powerToDb (float p) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        const float exponent = (float) ((int) ((bits >> 23) & 0xffu) - 127);
        const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
        float m;
        std::memcpy (&m, &mantissaBits, sizeof (m));

        const float s = (m - 1.0f) / (m + 1.0f);
        const float s2 = s * s;
        const float series = 1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f
                           + s2 * (1.0f / 9.0f + s2 * (1.0f / 11.0f + s2 * (1.0f / 13.0f))))));
        const float lnMantissa = 2.0f * s * series;

        constexpr float dbPerLn = 4.3429448190325182f;   // 10 / ln 10
        constexpr float dbPerOctave = 3.0102999566398120f; // 10 log10 2
        return exponent * dbPerOctave + lnMantissa * dbPerLn;
    }
}

SpectrumAnalyser::SpectrumAnalyser (int size, float smoothingWeight, int hopSamples)
    : fftSize (roundUpToPowerOfTwo (size)),
      smoothing (juce::jlimit (0.0f, 1.0f, smoothingWeight)),
      hop (juce::jlimit (1, fftSize, hopSamples)),
      ring (1, fftSize),
      window ((size_t) fftSize),
      fft (RealFft::shared (fftOrderAtLeast (fftSize))),
      fftInput (RealFft::allocate ((size_t) fftSize)),
      fftSpectrum (RealFft::allocate ((size_t) fftSize + 2)),
      last ((size_t) (fftSize / 2 + 1), silenceDb)
{
    ring.clear();

    window = hannWindow ((size_t) fftSize, false);
    double sum = 0.0, sumSquares = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        sum += (double) window[(size_t) i];
        sumSquares += (double) window[(size_t) i] * (double) window[(size_t) i];
    }
    windowGain = (float) (1.0 / std::sqrt (2.0 * sumSquares / fftSize));
    toneOffset = sum > 0.0 ? (float) (10.0 * std::log10 ((double) fftSize * sumSquares / (sum * sum))) : 0.0f;

    for (auto& slot : slots)
        slot.db.assign ((size_t) (fftSize / 2 + 1), silenceDb);
}

void SpectrumAnalyser::reset() noexcept
{
    requestedClears.fetch_add (1, std::memory_order_acq_rel);
    requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
}

SpectrumAnalyser::Subscription SpectrumAnalyser::subscribe (int readEverySamples) noexcept
{
    const int hops = juce::jlimit (1, maxHopsPerSpectrum, readEverySamples / hop);
    subscribersByHops[(size_t) hops - 1].fetch_add (1, std::memory_order_acq_rel);

    // A spectrum left from before a time without readers is stale: hide it, and have the
    // writer compute one at its next push.
    if (subscribers.load (std::memory_order_acquire) == 0)
        requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
    subscribers.fetch_add (1, std::memory_order_acq_rel);
    return Subscription (*this, hops);
}

void SpectrumAnalyser::unsubscribe (int hops) noexcept
{
    [[maybe_unused]] const int before = subscribers.fetch_sub (1, std::memory_order_acq_rel);
    jassert (before > 0);
    subscribersByHops[(size_t) hops - 1].fetch_sub (1, std::memory_order_acq_rel);
}

void SpectrumAnalyser::Subscription::release() noexcept
{
    if (auto* analyser = std::exchange (owner, nullptr))
        analyser->unsubscribe (hops);
}

int SpectrumAnalyser::samplesPerSpectrum() const noexcept
{
    for (int k = 0; k < maxHopsPerSpectrum; ++k)
        if (subscribersByHops[(size_t) k].load (std::memory_order_relaxed) > 0)
            return hop * (k + 1);
    return hop;
}

void SpectrumAnalyser::performPendingRequests() noexcept
{
    const auto requested = requestedGeneration.load (std::memory_order_acquire);
    if (requested == writerGeneration)
        return;

    writerGeneration = requested;
    spectrumDue = true;
    haveLast = false;

    const auto clears = requestedClears.load (std::memory_order_acquire);
    if (clears == writerClears)
        return;

    writerClears = clears;
    ring.clear();
    writePos = 0;
    filledCount = 0;
}

void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    performPendingRequests();

    if (samples == nullptr || count <= 0)
        return;

    samplesIn += (std::uint64_t) count;
    const int used = std::min (fftSize, count);
    const float* src = samples + (count - used);
    float* dst = ring.getWritePointer (0);

    const int firstPart = std::min (used, fftSize - writePos);
    std::copy (src, src + firstPart, dst + writePos);
    std::copy (src + firstPart, src + used, dst);
    writePos = (writePos + used) % fftSize;

    filledCount = std::min (fftSize, filledCount + used);

    // Spectra fall due every hop samples (or the multiple of it that the readers ask for),
    // counted from the first one, so that their rate is the same for every block size; a
    // block longer than that makes one.
    const int every = samplesPerSpectrum();
    sinceSpectrum = (int) std::min<std::int64_t> ((std::int64_t) sinceSpectrum + count, (std::int64_t) every + fftSize);
    if (filledCount < fftSize || subscribers.load (std::memory_order_relaxed) == 0)
        return;
    if (! spectrumDue && sinceSpectrum < every)
        return;

    sinceSpectrum = spectrumDue ? 0 : sinceSpectrum % every;
    spectrumDue = false;
    computeSpectrum();
}

void SpectrumAnalyser::computeSpectrum() noexcept
{
    // Window the ring, oldest sample first, into the FFT's input.
    const float* r = ring.getReadPointer (0);
    const int tail = fftSize - writePos;
    juce::FloatVectorOperations::multiply (fftInput.get(), r + writePos, window.data(), tail);
    juce::FloatVectorOperations::multiply (fftInput.get() + tail, r, window.data() + tail, writePos);

    fft->forward (fftInput.get(), fftSpectrum.get());

    // 20 log10 (|X| * scale) == 10 log10 (|X|^2 * scale^2), floored at -200 dB.
    const float scale = windowGain / ((float) fftSize * 0.5f);
    const float powerScale = scale * scale;
    const int bins = fftSize / 2 + 1;
    Slot& out = slots[(size_t) writerSlot];
    float* __restrict db = out.db.data();
    const float* __restrict spectrum = fftSpectrum.get();

    for (int k = 0; k < bins; ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        db[k] = std::max (1.0e-20f, (re * re + im * im) * powerScale);
    }

    // A loop of its own: together with the one above it does not vectorise.
    for (int k = 0; k < bins; ++k)
        db[k] = powerToDb (db[k]);

    // Only smoothing needs the previous spectrum.
    if (smoothing > 0.0f)
    {
        if (haveLast)
            for (int k = 0; k < bins; ++k)
                db[k] = smoothing * last[(size_t) k] + (1.0f - smoothing) * db[k];

        std::copy (db, db + bins, last.begin());
    }
    haveLast = true;
    out.generation = writerGeneration;
    out.endSample = samplesIn;

    // Publish: the filled slot becomes the middle one, the old middle the next to fill.
    const auto previous = middle.exchange ((unsigned) writerSlot | newDataBit, std::memory_order_acq_rel);
    writerSlot = (int) (previous & ~newDataBit);
}

bool SpectrumAnalyser::getSpectrum (std::vector<float>& out, std::uint64_t* endSample)
{
    if ((middle.load (std::memory_order_acquire) & newDataBit) != 0)
    {
        const auto previous = middle.exchange ((unsigned) readerSlot, std::memory_order_acq_rel);
        readerSlot = (int) (previous & ~newDataBit);
        readerHasData = true;
    }

    const Slot& slot = slots[(size_t) readerSlot];
    if (! readerHasData || slot.generation != requestedGeneration.load (std::memory_order_acquire))
        return false;

    out.assign (slot.db.begin(), slot.db.end());
    if (endSample != nullptr)
        *endSample = slot.endSample;
    return true;
}
