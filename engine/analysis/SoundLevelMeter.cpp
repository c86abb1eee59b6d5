/*
 * Measures microphone level over a short sliding window and turns readings into a calibration
 * offset. Each incoming sample goes into two rings at the same position, one raw and one weighted;
 * a reading takes its level from the weighted ring and its peak from the raw one. The write
 * position links the writing and reading sides. Separate helpers smooth spectra from frame to
 * frame.
 */
#include "engine/analysis/SoundLevelMeter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

SoundLevelMeter::SoundLevelMeter()
    : weightedRing (std::make_unique<std::atomic<float>[]> ((size_t) ringSize)),
      rawRing (std::make_unique<std::atomic<float>[]> ((size_t) ringSize))
{
    for (int i = 0; i < ringSize; ++i)
    {
        weightedRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
        rawRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    prepare (48000.0);
}

void SoundLevelMeter::prepare (double rate)
{
    // A zero, negative or non-finite rate leaves the previous one in force, and the filters are
    // designed again for that.
    if (rate > 0.0 && std::isfinite (rate))
        sampleRate.store (rate);
    const double r = sampleRate.load();
    designWeightingFilter (cascades[0], WeightingCascade::zWeighting, r);
    designWeightingFilter (cascades[1], WeightingCascade::aWeighting, r);
    designWeightingFilter (cascades[2], WeightingCascade::cWeighting, r);
}

void SoundLevelMeter::setWeighting (int index) noexcept
{
    weightingIndex.store (std::clamp (index, 0, 2));
}

void SoundLevelMeter::pushBlock (const float* mic, int numSamples) noexcept
{
    if (mic == nullptr || numSamples <= 0)
        return;

    // Chosen once per block, so a weighting change takes effect at the next block; samples already
    // in the ring keep their old weighting.
    auto& cascade = cascades[std::clamp (weightingIndex.load (std::memory_order_relaxed), 0, 2)];
    int pos = writePos.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = mic[i];
        rawRing[(size_t) pos].store (x, std::memory_order_relaxed);
        weightedRing[(size_t) pos].store (cascade.process (x), std::memory_order_relaxed);
        // The mask wraps the position only if ringSize is a power of two.
        pos = (pos + 1) & (ringSize - 1);
    }
    // The release store pairs with the acquire load in readWindow, so a reader that sees this
    // position also sees the samples stored before it.
    writePos.store (pos, std::memory_order_release);
    pushed.fetch_add ((std::uint64_t) numSamples, std::memory_order_relaxed);
}

int SoundLevelMeter::windowSamples() const noexcept
{
    return std::clamp ((int) (getSampleRate() * 0.05), 1, ringSize);
}

SoundLevelMeter::Reading SoundLevelMeter::readWindow() const
{
    const int m = windowSamples();
    const int end = writePos.load (std::memory_order_acquire);
    double sum = 0.0;
    float peak = 0.0f;
    for (int k = 0; k < m; ++k)
    {
        // Adding ringSize keeps the sum from going negative when the window reaches back past
        // index 0, which works because m is at most ringSize.
        const auto idx = (size_t) ((end - m + k + ringSize) & (ringSize - 1));
        const double w = weightedRing[idx].load (std::memory_order_relaxed);
        sum += w * w;
        peak = std::max (peak, std::abs (rawRing[idx].load (std::memory_order_relaxed)));
    }
    Reading r;
    // The 1e-10 keeps the logarithm finite: silence reads -200 dB, and an RMS of 0.1 reads -20 dB.
    r.levelDb = (float) (20.0 * std::log10 (std::sqrt (sum / m) + 1e-10));
    r.peakDbfs = (float) (20.0 * std::log10 ((double) peak + 1e-10));
    return r;
}

const char* weightingSuffix (int weightingIndex) noexcept
{
    static const char* const suffixes[] = { " dB(Z)", " dB(A)", " dB(C)" };
    return suffixes[std::clamp (weightingIndex, 0, 2)];
}

CalibrationOutcome calibrationOffsetFor (const SoundLevelMeter::Reading& r, float currentOffsetDb, float referenceDb)
{
    CalibrationOutcome out;
    out.offsetDb = currentOffsetDb;
    // A rejected reading hands back the current offset unchanged. An accepted one replaces it
    // rather than adding to it: a level of -30 against a reference of 94 gives 124.
    if (! std::isfinite (r.levelDb) || r.levelDb < -80.0f)
        out.check = CalibrationCheck::tooQuiet;
    else if (! std::isfinite (r.peakDbfs) || r.peakDbfs > -1.0f)
        out.check = CalibrationCheck::clipped;
    else
        out.offsetDb = referenceDb - r.levelDb;
    return out;
}

float lpfAveragingAlpha (double cutoffHz) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    // A cutoff of 1 Hz gives about 0.34; the clamp keeps a cutoff of 0 from freezing the average.
    return (float) std::clamp (1.0 - std::exp (-2.0 * pi * cutoffHz / 15.0), 0.01, 0.99);
}

void lpfAverageInto (std::vector<float>& state, const std::vector<float>& spectrum, float alpha)
{
    // A first call or a changed bin count restarts the average from this spectrum, since old bins
    // would not line up.
    if (state.size() != spectrum.size())
    {
        state = spectrum;
        return;
    }
    for (size_t i = 0; i < spectrum.size(); ++i)
        state[i] = (1.0f - alpha) * state[i] + alpha * spectrum[i];
}
