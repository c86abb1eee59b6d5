/*
 * Keeps the newest fftSize samples in a ring and turns them into a smoothed dB spectrum after each
 * push once the ring is full. One thread pushes and another reads, without locks: the writer fills
 * its own slot and swaps it with the middle one, and the reader swaps its slot for the middle one
 * when a new spectrum waits there. A reset only raises a generation number; the writer clears its
 * state at its next push, and the reader ignores spectra of an older generation until then.
 */
#include "engine/SpectrumAnalyser.h"

#include <cmath>

namespace
{
    // The result lies between 4 and 2^30, and 1000 becomes 1024. The lower bound also keeps the
    // window's divisor, fftSize - 1, above zero.
    int roundUpToPowerOfTwo (int size)
    {
        int order = 2;
        while ((1 << order) < size && order < 30)
            ++order;
        return 1 << order;
    }

    int orderOf (int powerOfTwo)
    {
        int order = 0;
        while ((1 << order) < powerOfTwo)
            ++order;
        return order;
    }

    constexpr float silenceDb = -120.0f;
}

// The buffers are sized from fftSize, so it must be declared ahead of them in the class: members
// are initialised in order of declaration.
SpectrumAnalyser::SpectrumAnalyser (int size, float smoothingWeight)
    : fftSize (roundUpToPowerOfTwo (size)),
      smoothing (juce::jlimit (0.0f, 1.0f, smoothingWeight)),
      ring (1, fftSize),
      window ((size_t) fftSize),
      fft (std::make_unique<juce::dsp::FFT> (orderOf (fftSize))),
      fftBuffer ((size_t) fftSize * 2, 0.0f),
      last ((size_t) (fftSize / 2 + 1), silenceDb)
{
    ring.clear();

    double sumSquares = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));
        window[(size_t) i] = (float) w;
        sumSquares += (double) window[(size_t) i] * (double) window[(size_t) i];
    }
    // Makes up for the power the window removes. Its mean square is near 0.375 at large sizes,
    // which gives a gain of about 1.155.
    windowGain = (float) (1.0 / std::sqrt (2.0 * sumSquares / fftSize));

    for (auto& slot : slots)
        slot.db.assign ((size_t) (fftSize / 2 + 1), silenceDb);
}

void SpectrumAnalyser::reset() noexcept
{
    // Touches nothing the writer owns, so it does not disturb a push under way. getSpectrum
    // returns false from here until a spectrum of the new generation is published.
    requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
}

void SpectrumAnalyser::performPendingReset() noexcept
{
    const auto requested = requestedGeneration.load (std::memory_order_acquire);
    if (requested == writerGeneration)
        return;

    // Takes the value loaded above, so several resets between two pushes are handled as one, and a
    // reset arriving now waits for the next push.
    writerGeneration = requested;
    ring.clear();
    writePos = 0;
    filledCount = 0;
    // Keeps the first spectrum after a reset from being blended with levels from before it.
    haveLast = false;
}

void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    performPendingReset();

    if (samples == nullptr || count <= 0)
        return;

    // Samples older than one transform would be overwritten anyway, so only the block's tail is
    // copied.
    const int used = std::min (fftSize, count);
    const float* src = samples + (count - used);
    float* dst = ring.getWritePointer (0);

    // Splits the copy where the ring wraps. With size 1024, writePos 1000 and 100 samples, 24 go
    // to the end, 76 to the start, and writePos becomes 76.
    const int firstPart = std::min (used, fftSize - writePos);
    std::copy (src, src + firstPart, dst + writePos);
    std::copy (src + firstPart, src + used, dst);
    writePos = (writePos + used) % fftSize;

    filledCount = std::min (fftSize, filledCount + used);
    if (filledCount < fftSize)
        return;

    computeSpectrum();
}

void SpectrumAnalyser::computeSpectrum() noexcept
{
    // Window the ring, oldest sample first, into the FFT buffer.
    const float* r = ring.getReadPointer (0);
    // In a full ring writePos is the oldest sample, so the part from there to the end comes first.
    // With writePos 0 the second multiply has length zero.
    const int tail = fftSize - writePos;
    juce::FloatVectorOperations::multiply (fftBuffer.data(), r + writePos, window.data(), tail);
    juce::FloatVectorOperations::multiply (fftBuffer.data() + tail, r, window.data() + tail, writePos);
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);

    fft->performRealOnlyForwardTransform (fftBuffer.data(), true);

    // 20 log10 (|X| * scale) == 10 log10 (|X|^2 * scale^2), floored at -200 dB.
    const float scale = windowGain / ((float) fftSize * 0.5f);
    const float powerScale = scale * scale;
    const int bins = fftSize / 2 + 1;
    Slot& out = slots[(size_t) writerSlot];
    float* db = out.db.data();

    for (int k = 0; k < bins; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)];
        const float im = fftBuffer[(size_t) (2 * k + 1)];
        const float power = std::max (1.0e-20f, (re * re + im * im) * powerScale);
        db[k] = 10.0f * std::log10 (power);
    }

    // Blends levels in dB, not power: with smoothing 0.8, -40 before and -20 now give -36.
    if (smoothing > 0.0f && haveLast)
        for (int k = 0; k < bins; ++k)
            db[k] = smoothing * last[(size_t) k] + (1.0f - smoothing) * db[k];

    // The blend needs its own copy, since the published slot now passes to the reader and a
    // different one is filled next.
    std::copy (db, db + bins, last.begin());
    haveLast = true;
    // Must be written before the exchange, whose release makes the whole slot visible to the
    // reader.
    out.generation = writerGeneration;

    // Publish: the filled slot becomes the middle one, the old middle the next to fill.
    const auto previous = middle.exchange ((unsigned) writerSlot | newDataBit, std::memory_order_acq_rel);
    writerSlot = (int) (previous & ~newDataBit);
}

bool SpectrumAnalyser::getSpectrum (std::vector<float>& out)
{
    // Swapping without the new-data bit would trade the reader's spectrum for an older one. When
    // several were published since the last call, the newest is the one in the middle.
    if ((middle.load (std::memory_order_acquire) & newDataBit) != 0)
    {
        const auto previous = middle.exchange ((unsigned) readerSlot, std::memory_order_acq_rel);
        readerSlot = (int) (previous & ~newDataBit);
        readerHasData = true;
    }

    const Slot& slot = slots[(size_t) readerSlot];
    // The generation is compared on each call, so a spectrum already fetched also stops being
    // returned after a reset. On false, out is left unchanged.
    if (! readerHasData || slot.generation != requestedGeneration.load (std::memory_order_acquire))
        return false;

    out.assign (slot.db.begin(), slot.db.end());
    return true;
}
