/*
 * Measures how far apart two playback passes arrive and how loud they are, by FFT correlation of
 * each recording with a known probe. matchedFilter turns one recording into a MatchResult,
 * passFound decides whether that result may be believed, and combinePasses subtracts two believed
 * results into a RowResult for the position and display helpers. Delays keep the full playback
 * latency until that subtraction, so they cancel it only if setUpChange reports none for the pair.
 * The functions share no state of their own; the probe layout of passSignal must match the peak
 * positions matchedFilter expects.
 */
#include "engine/analysis/ChannelCentring.h"

#include "engine/dsp/RealFft.h"

#include <algorithm>
#include <cmath>

namespace ChannelCentring
{
namespace
{
    // Correlation samples on either side of a peak whose energy counts into the level.
    constexpr long long levelSpan = 32;
}

double latestArrivalMs (double loopbackLatencyMs, int bufferSize, double sampleRate) noexcept
{
    // Two device blocks in ms: 512 samples at 48 kHz give 21.3 ms. An unusable rate (zero,
    // negative or NaN) adds nothing rather than dividing by it.
    const double blocksMs = sampleRate > 0.0 ? 2.0 * std::max (bufferSize, 0) * 1000.0 / sampleRate : 0.0;
    // With no loopback latency and that 21.3 ms, the sum is 21.3 + 14.6 + 5 = 40.9 ms.
    return std::max (loopbackLatencyMs, 0.0) + blocksMs + carDistanceM / speedOfSound * 1000.0 + driverDelayMs;
}

MatchResult matchedFilter (const std::vector<float>& recording, const std::vector<float>& probe, double sampleRate,
                           double latestMs)
{
    const long long n = (long long) recording.size(), m = (long long) probe.size();
    if (n < m || m == 0 || ! (sampleRate > 0.0))
        return {};

    int order = 0;
    // The transform must hold all n + m - 1 lags. A shorter one would wrap the end of the
    // correlation onto its start and could create false peaks.
    while ((1LL << order) < n + m - 1)
        ++order;
    order = std::max (order, RealFft::minOrder);
    const auto fft = RealFft::shared (order);
    const long long N = fft->getSize();

    // Room for N / 2 + 1 complex bins stored as pairs of floats, hence N + 2.
    auto a = RealFft::allocate ((std::size_t) N + 2);
    auto b = RealFft::allocate ((std::size_t) N + 2);
    auto spectrumA = RealFft::allocate ((std::size_t) N + 2);
    auto spectrumB = RealFft::allocate ((std::size_t) N + 2);
    std::copy_n (recording.data(), (std::size_t) std::min (n, N), a.get());
    // The probe goes in reversed, so multiplying the spectra correlates with it instead of
    // convolving. The samples after both copied ranges have to be zero for the result to be
    // linear.
    for (long long j = 0; j < std::min (m, N); ++j)
        b[(std::size_t) j] = probe[(std::size_t) (m - 1 - j)];

    fft->forward (a.get(), spectrumA.get());
    fft->forward (b.get(), spectrumB.get());

    // The product of the spectra; the Nyquist bin stays 0.
    for (long long k = 0; k <= N / 2; ++k)
    {
        const std::size_t re = (std::size_t) (2 * k), im = re + 1;
        if (k == N / 2)
        {
            spectrumA[re] = spectrumA[im] = 0.0f;
            continue;
        }
        const float ra = spectrumA[re], ia = spectrumA[im], rb = spectrumB[re], ib = spectrumB[im];
        spectrumA[re] = ra * rb - ia * ib;
        spectrumA[im] = ra * ib + ia * rb;
    }
    fft->inverse (spectrumA.get(), a.get());
    const float* r = a.get();

    double lagSum = 0.0, magnitudeSum = 0.0, peakSum = 0.0;
    double matchedEnergy = 0.0, recordedEnergy = 0.0;
    long long lowestLag = 0, highestLag = 0;
    int count = 0;
    // Stopping one sample short of either end keeps r[best - 1] and r[best + 1] readable for the
    // parabola.
    const auto clampBound = [N] (long long v) { return v <= 0 ? 1LL : std::min (v, N - 2); };
    std::vector<std::pair<long long, long long>> windows;

    double probeEnergy = 0.0;
    for (float v : probe)
        probeEnergy += (double) v * (double) v;
    // Past this index the correlation is only padding, which would dilute the RMS and the matched
    // energy.
    const long long valid = std::min (N, n + m - 1);
    const long long before = (long long) std::lround (matchedBeforeMs * 0.001 * sampleRate);
    const long long after = (long long) std::lround (matchedAfterMs * 0.001 * sampleRate);

    for (int k = 0; k < probeRepeats; ++k)
    {
        // For m = 28800 the peaks are expected at 28799, 57599 and 86399. Capping the reach at
        // half a probe keeps a search from running into the next copy's peak.
        const long long c = (m - 1) + k * m, half = m / 2;
        long long early = half, late = half;
        if (latestMs >= 0.0)
        {
            early = std::min (half, (long long) std::lround (earliestMarginMs * 0.001 * sampleRate));
            late = std::min (half, (long long) std::lround (latestMs * 0.001 * sampleRate));
        }
        const long long lo = clampBound (c - early), hi = clampBound (c + late);
        // A one-sample probe has half = 0, so lo equals hi and the copy is left out of every mean.
        if (! (lo < hi))
            continue;
        windows.emplace_back (lo, hi);

        long long best = lo;
        for (long long i = lo + 1; i <= hi; ++i)
            if (std::abs (r[i]) > std::abs (r[best]))
                best = i;

        const double u = std::abs (r[best]), v = std::abs (r[best - 1]), w = std::abs (r[best + 1]);
        const double d = v - 2.0 * u + w;
        // The vertex moves towards the larger neighbour: v = 0.8, u = 1, w = 0.9 give d = -0.3 and
        // an offset of +0.17 sample. A flat top, as in silence, keeps the integer index.
        const double peak = std::abs (d) > 1e-12 ? (double) best + 0.5 * (v - w) / d : (double) best;

        // The level counts the energy of the peak and its close neighbours: a white probe
        // arriving between two samples spreads its peak over them (half a sample leaves
        // 0.64 of it, -3.9 dB, at the largest one), while the energy stays.
        double energy = 0.0;
        for (long long j = std::max (0LL, best - levelSpan); j <= std::min (N - 1, best + levelSpan); ++j)
            energy += (double) r[j] * (double) r[j];

        lagSum += peak - (double) c;
        magnitudeSum += std::sqrt (energy);
        peakSum += u;

        // The matched part of this copy, and the recording under it.
        double matched = 0.0;
        for (long long j = std::max (0LL, best - before); j <= std::min (valid - 1, best + after); ++j)
            matched += (double) r[j] * (double) r[j];
        matchedEnergy += probeEnergy > 0.0 ? matched / probeEnergy : 0.0;
        // Undoes the m - 1 shift of the correlation to get the copy's first sample, which may fall
        // before the recording; the loop clips both ends.
        const long long start = best - (m - 1);
        for (long long i = std::max (0LL, start); i < std::min (n, start + m); ++i)
            recordedEnergy += (double) recording[(std::size_t) i] * (double) recording[(std::size_t) i];

        const long long lag = best - c;
        // The first copy that was searched seeds both extremes; starting from 0 would count a
        // common latency as spread.
        if (count == 0)
            lowestLag = highestLag = lag;
        lowestLag = std::min (lowestLag, lag);
        highestLag = std::max (highestLag, lag);
        ++count;
    }

    if (count == 0)
        return {};

    MatchResult result;
    result.ok = true;
    result.delayMs = (float) (lagSum / count * 1000.0 / sampleRate);
    const double meanPeak = magnitudeSum / count;
    result.levelDb = (float) (20.0 * std::log10 (std::max (meanPeak, 1e-9)));

    // Silence under the copies reads 0, which passFound rejects.
    result.matchedFraction = recordedEnergy > 0.0 ? (float) std::min (matchedEnergy / recordedEnergy, 1e9) : 0.0f;
    result.lagSpreadMs = (float) ((double) (highestLag - lowestLag) * 1000.0 / sampleRate);

    // How far the peaks stand out of the rest of the correlation (its valid lags only).
    double energy = 0.0;
    long long outside = 0;
    for (long long i = 0; i < valid; ++i)
    {
        // Windows are excluded whole, so reflections near a peak do not raise the background it is
        // compared with.
        const bool inWindow = std::any_of (windows.begin(), windows.end(),
                                           [i] (const auto& w) { return i >= w.first && i <= w.second; });
        if (inWindow)
            continue;
        energy += (double) r[i] * (double) r[i];
        ++outside;
    }
    if (outside > 0)
    {
        const double rms = std::sqrt (energy / (double) outside);
        const double meanIntegerPeak = peakSum / count;
        // A peak over a perfectly silent background reads 1e9; no peak at all reads 0, so silence
        // cannot pass.
        result.peakToRms = rms > 0.0 ? (float) std::min (meanIntegerPeak / rms, 1e9)
                                     : (meanIntegerPeak > 0.0 ? 1e9f : 0.0f);
    }
    return result;
}

bool passFound (const MatchResult& pass) noexcept
{
    // Written as conditions that must hold, so a NaN in a compared field means not found.
    return pass.ok && pass.levelDb > floorDb + 1.0f && pass.peakToRms >= minPeakToRms
        && pass.matchedFraction >= minMatchedFraction && pass.lagSpreadMs <= maxLagSpreadMs;
}

SetUpChange setUpChange (const PassSetUp& first, const PassSetUp& second) noexcept
{
    // The first difference in this order is the one reported, so a new device hides the rate or
    // buffer change that came with it.
    if (first.deviceName != second.deviceName)
        return SetUpChange::device;
    // Negated so that a NaN rate counts as a change.
    if (! (std::abs (first.sampleRate - second.sampleRate) <= 0.5))
        return SetUpChange::sampleRate;
    if (first.bufferSize != second.bufferSize)
        return SetUpChange::bufferSize;
    if (first.blockSize > 0 && second.blockSize > 0 && first.blockSize != second.blockSize)
        return SetUpChange::bufferSize;
    // From the start of the first pass to the end of the second, so a change in the pause between
    // them is caught too.
    switch (DeviceTiming::changeBetween (first.timingAtStart, second.timingAtEnd))
    {
        case DeviceTiming::Change::period:  return SetUpChange::periodChanged;
        case DeviceTiming::Change::latency: return SetUpChange::latency;
        case DeviceTiming::Change::dropout: return SetUpChange::dropout;
        case DeviceTiming::Change::none:    break;
    }
    return SetUpChange::none;
}

bool arrivalDifferencePlausible (float delayMs) noexcept
{
    return std::abs (delayMs) <= maxArrivalDifferenceMs;
}

int passLength (int probeLength, double sampleRate) noexcept
{
    // A 28800-sample probe at 48 kHz gives 86400 + 14400 = 100800 samples.
    return probeRepeats * std::max (probeLength, 0) + (int) std::trunc (0.3 * std::max (sampleRate, 0.0));
}

std::vector<float> passSignal (const std::vector<float>& probe)
{
    std::vector<float> signal;
    signal.reserve (probe.size() * (std::size_t) probeRepeats);
    for (int k = 0; k < probeRepeats; ++k)
        signal.insert (signal.end(), probe.begin(), probe.end());
    return signal;
}

RowResult combinePasses (const MatchResult& first, const MatchResult& second) noexcept
{
    if (! passFound (first) || ! passFound (second))
        return {};
    // Initialised by position: level first, then delay, as RowResult declares them.
    return { first.levelDb - second.levelDb, first.delayMs - second.delayMs, true };
}

float position (float delayMs, float levelDb) noexcept
{
    // Left 0.35 ms earlier gives -0.5, and left 5 dB louder another -0.5, so together they reach
    // the left end.
    const float p = delayMs / 0.7f - levelDb / 10.0f;
    // std::clamp would let a NaN through, and percentText would then convert it to int.
    if (std::isnan (p))
        return 0.0f;
    return std::clamp (p, -1.0f, 1.0f);
}

int grade (float p) noexcept
{
    const float a = std::abs (p);
    return a < 0.15f ? 0 : a < 0.45f ? 1 : 2;
}

juce::String percentText (float p)
{
    // A negative number brings its own minus sign. For 0.125 the text is "+12%", as 12.5 rounds to
    // even.
    return (p >= 0.0f ? "+" : "") + juce::String ((int) std::nearbyint (p * 100.0f)) + "%";
}

float blendHeight (float riseDb) noexcept
{
    if (std::isnan (riseDb))
        return 0.0f;
    return std::clamp (riseDb / 6.0f, 0.0f, 1.0f);
}

int subSourceRow (const RowResult* rows) noexcept
{
    return rows[2].valid ? 2 : rows[3].valid ? 3 : -1;
}

std::vector<int> mergeOutputs (std::initializer_list<std::vector<int>> lists)
{
    std::vector<int> merged;
    for (const auto& list : lists)
        merged.insert (merged.end(), list.begin(), list.end());
    std::sort (merged.begin(), merged.end());
    // std::unique drops only adjacent repeats, so the sort must come first: {3, 1} and {1, 2}
    // become 1, 2, 3.
    merged.erase (std::unique (merged.begin(), merged.end()), merged.end());
    return merged;
}
}
