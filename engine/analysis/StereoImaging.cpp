#include "engine/analysis/StereoImaging.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/WorkBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace StereoImaging
{
namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // A result that is not valid, with its reason and NaN levels for every band.
    SideResult failed (Failure failure, const Bands& bands)
    {
        SideResult result;
        result.failure = failure;
        computeBandLevels (result, bands);
        return result;
    }

    bool isNumber (float v) noexcept
    {
        return std::isfinite (v);
    }

    // The number of bands both sides and the band table agree on (they differ only when a
    // side was analysed for another resolution and not recomputed).
    std::size_t commonBandCount (const SideResult& left, const SideResult& right, const Bands& bands)
    {
        return std::min ({ bands.centres.size(), left.bandLevels.size(), right.bandLevels.size() });
    }
}

//==============================================================================
Bands makeBands (int perOctave)
{
    Bands bands;
    bands.perOctave = perOctave;
    if (perOctave < 1 || perOctave > 96)
        return bands;

    for (int k = 0;; ++k)
    {
        const float centre = 20.0f * std::pow (2.0f, (float) k / (float) perOctave);
        if (centre > 20020.0f)
            break;
        bands.centres.push_back (centre);
    }
    return bands;
}

//==============================================================================
SideResult analyseRecording (const std::vector<float>& recording, const LogSweep& sweep, const Bands& bands)
{
    if (recording.size() < sweep.sweep.size())
        return failed (Failure::recordingTooShort, bands);

    const double fs = sweep.sampleRate;
    const auto& inverse = sweep.inverse;
    if (! (std::isfinite (fs) && fs > 0.0) || inverse.empty()
        || std::none_of (inverse.begin(), inverse.end(), [] (float v) { return v != 0.0f; }))
        return failed (Failure::noSweep, bands);

    // The impulse and the spectrum's buffers are kept per thread between calls.
    thread_local SweepImpulse impulse;
    thread_local WorkBuffer<float> samplesBuffer, spectrumBuffer;
    deconvolveSweep (recording, sweep, impulse);
    if (! impulse.valid || impulse.ir.empty() || impulse.peakIndex < 0
        || (std::size_t) impulse.peakIndex >= impulse.ir.size())
        return failed (Failure::noPeak, bands);

    // A silent recording peaks at index 0 with nothing there; a non-finite sample spoils
    // the whole transform.
    const float peak = impulse.ir[(std::size_t) impulse.peakIndex];
    if (! (std::isfinite (peak) && peak != 0.0f && std::isfinite (impulse.peakPosition)))
        return failed (Failure::noPeak, bands);

    // The deconvolution puts zero delay at index sweep length - 1. The device's own
    // latency stays in; it cancels in the left/right difference.
    const double zeroDelay = (double) std::max<std::size_t> (1, sweep.sweep.size()) - 1.0;
    const float arrivalMs = (float) (((double) impulse.peakPosition - zeroDelay) * 1000.0 / fs);

    // 5 ms before to 300 ms after the integer peak.
    const auto irLength = (std::int64_t) impulse.ir.size();
    const auto start = std::max<std::int64_t> (0, impulse.peakIndex - (std::int64_t) std::trunc (0.005 * fs));
    const auto end = std::min<std::int64_t> (impulse.peakIndex + (std::int64_t) std::trunc (0.3 * fs), irLength);
    const auto L = end - start;
    if (L < 64)
        return failed (Failure::windowTooShort, bands);

    const int order = std::max (1, fftOrderAtLeast (L));
    const auto N = (std::size_t) 1 << order;
    float* const samples = samplesBuffer.get (N);
    float* const buffer = spectrumBuffer.get (N + 2);
    std::fill (samples, samples + N, 0.0f);

    // Flat over the first 70 %, then a half cosine down to zero; no fade-in.
    const auto m = (std::int64_t) std::trunc (0.7 * (double) L);
    const double fall = (double) std::max<std::int64_t> (L - m, 1);
    for (std::int64_t j = 0; j < L; ++j)
    {
        const double w = j <= m ? 1.0 : (std::cos (pi * (double) (j - m) / fall) + 1.0) / 2.0;
        samples[(std::size_t) j] = (float) (w * impulse.ir[(std::size_t) (start + j)]);
    }

    RealFft::shared (order)->forward (samples, buffer);

    SideResult result;
    result.binHz = fs / (double) N;
    result.power.resize (N / 2);
    for (std::size_t k = 0; k < N / 2; ++k)
    {
        const float re = buffer[2 * k], im = buffer[2 * k + 1];
        result.power[k] = re * re + im * im;
    }
    result.arrivalMs = arrivalMs;
    result.valid = true;
    result.failure = Failure::none;
    computeBandLevels (result, bands);
    return result;
}

//==============================================================================
void computeBandLevels (SideResult& side, const Bands& bands)
{
    side.bandLevels.assign (bands.centres.size(), notANumber);

    if (! side.valid || side.power.size() < 2 || ! (side.binHz > 0.0) || bands.perOctave < 1)
        return;

    const double halfBand = std::pow (2.0, 1.0 / (2.0 * bands.perOctave));
    const auto last = (std::int64_t) side.power.size() - 1;

    // A bin index limited to 1 .. last (bin 0 never counts), computed before the cast.
    const auto limitBin = [last] (double bin)
    {
        if (! (bin >= 1.0))
            return std::min<std::int64_t> (1, last);
        return bin >= (double) last ? last : (std::int64_t) bin;
    };

    for (std::size_t b = 0; b < bands.centres.size(); ++b)
    {
        const double c = bands.centres[b];
        const auto lo = limitBin (std::ceil (c / halfBand / side.binHz));
        const auto hi = std::max (lo, limitBin (std::floor (c * halfBand / side.binHz)));

        double sum = 0.0;
        for (auto k = lo; k <= hi; ++k)
            sum += side.power[(std::size_t) k];

        side.bandLevels[b] = (float) (10.0 * std::log10 (sum / (double) (hi - lo + 1) + 1e-20));
    }
}

//==============================================================================
std::vector<Region> findBiasedRegions (const SideResult& left, const SideResult& right, const Bands& bands)
{
    std::vector<Region> regions;
    if (! left.valid || ! right.valid)
        return regions;

    const auto count = commonBandCount (left, right, bands);

    float maxL = -1.0e9f, maxR = -1.0e9f;
    for (std::size_t b = 0; b < count; ++b)
    {
        if (isNumber (left.bandLevels[b]))
            maxL = std::max (maxL, left.bandLevels[b]);
        if (isNumber (right.bandLevels[b]))
            maxR = std::max (maxR, right.bandLevels[b]);
    }

    const auto difference = [&] (std::size_t b) { return left.bandLevels[b] - right.bandLevels[b]; };

    // Both levels are numbers within 25 dB of their side's loudest band, and one side is
    // louder by at least 1.5 dB.
    const auto qualifies = [&] (std::size_t b)
    {
        const float l = left.bandLevels[b], r = right.bandLevels[b];
        return isNumber (l) && isNumber (r) && l > maxL - 25.0f && r > maxR - 25.0f
            && std::abs (l - r) >= 1.5f;
    };

    const double quarterOctave = std::pow (2.0, 0.25) * 0.999;

    std::size_t j = 0;
    while (j < count)
    {
        if (! qualifies (j))
        {
            ++j;
            continue;
        }

        const bool leftLouder = difference (j) > 0.0f;
        double sum = 0.0;
        int bandCount = 0;
        std::size_t k = j;
        while (k < count && qualifies (k) && (difference (k) > 0.0f) == leftLouder)
        {
            sum += difference (k);
            ++bandCount;
            ++k;
        }

        const float first = bands.centres[j], last = bands.centres[k - 1];
        if (bandCount >= 2 && (double) last / (double) first >= quarterOctave)
            regions.push_back ({ first, last, (float) (sum / bandCount), bandCount });

        // The band that ended the run may start the next one.
        j = k;
    }

    std::stable_sort (regions.begin(), regions.end(), [] (const Region& a, const Region& b)
    {
        return std::abs (a.meanDiffDb) * (float) a.bandCount > std::abs (b.meanDiffDb) * (float) b.bandCount;
    });
    return regions;
}

//==============================================================================
Verdict computeVerdict (const SideResult& left, const SideResult& right, const Bands& bands)
{
    Verdict verdict;
    if (! left.valid || ! right.valid)
    {
        verdict.headline = utf8 ("측정 전");
        return verdict;
    }

    double sum = 0.0;
    int used = 0;
    const auto count = commonBandCount (left, right, bands);
    for (std::size_t b = 0; b < count; ++b)
    {
        const float c = bands.centres[b];
        if (c >= 100.0f && c <= 10000.0f && isNumber (left.bandLevels[b]) && isNumber (right.bandLevels[b]))
        {
            sum += (double) left.bandLevels[b] - (double) right.bandLevels[b];
            ++used;
        }
    }

    // In single precision like the levels, so that differences written as 1 dB and
    // 0.05 ms compare as such against the limits.
    const float e = used > 0 ? (float) (sum / used) : 0.0f;
    const float d = left.arrivalMs - right.arrivalMs;

    // 0.7 ms of arrival difference or 10 dB of level difference moves the image to an end;
    // an earlier or louder left side moves it to the left.
    verdict.position = juce::jlimit (-1.0f, 1.0f, d / 0.7f - e / 10.0f);
    verdict.levelDiffDb = e;
    verdict.arrivalDiffMs = d;

    if (std::abs (e) <= 1.0f && std::abs (d) <= 0.05f)
    {
        verdict.headline = utf8 ("중앙 - 대시보드 정중앙에서 들립니다");
        verdict.colour = 0xff30d158;
    }
    else
    {
        verdict.headline = utf8 (verdict.position < 0.0f ? "왼쪽" : "오른쪽") + utf8 ("으로 치우쳐 있습니다");
        verdict.colour = 0xffff9f0a;
    }

    verdict.detail = utf8 ("레벨차 ") + juce::String (e, 2) + " dB ("
                   + utf8 (e >= 0.0f ? "왼쪽이 큼" : "오른쪽이 큼") + ")   " + utf8 ("·") + "   "
                   + utf8 ("도달차 ") + juce::String (d, 3) + " ms ("
                   + utf8 (d <= 0.0f ? "왼쪽이 빠름" : "오른쪽이 빠름") + ")";
    return verdict;
}

//==============================================================================
juce::String regionAdvice (const Region& region)
{
    const auto amount = juce::String (std::abs (region.meanDiffDb), 1);
    if (region.meanDiffDb > 0.0f)
        return utf8 ("왼쪽을 ") + amount + utf8 (" dB 내리거나 오른쪽을 그만큼 올리세요");
    return utf8 ("오른쪽을 ") + amount + utf8 (" dB 내리거나 왼쪽을 그만큼 올리세요");
}

juce::String failureText (Failure failure)
{
    switch (failure)
    {
        case Failure::none:              return {};
        case Failure::notMeasured:       return utf8 ("측정하지 않았습니다");
        case Failure::recordingTooShort: return utf8 ("녹음이 스윕보다 짧습니다");
        case Failure::noSweep:           return utf8 ("스윕 신호를 만들 수 없습니다");
        case Failure::noPeak:            return utf8 ("임펄스 응답에 피크가 없습니다");
        case Failure::windowTooShort:    return utf8 ("분석 구간이 64샘플보다 짧습니다");
    }
    return {};
}
}
