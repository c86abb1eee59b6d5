#include "engine/analysis/TimeAlignment.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/FastMath.h"
#include "engine/stores/MicCalibration.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/WorkBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#include <cmath>
#include <complex>
#include <limits>

namespace
{
    // The analysis's large buffers, kept per thread between calls, so that run after run
    // touches the same pages (a 4 s sweep's analysis works on several megabytes).
    struct Buffers
    {
        SweepImpulse impulse;
        WorkBuffer<float> samples, spectrum;
        std::vector<float> smoothed, held, minimum;
        std::vector<double> f, y, w, step;
        std::vector<float> cosines, sines;
    };
    thread_local Buffers buffers;

    // |X| + 1e-10 of n bins stored as (re, im) pairs, the square root in double. Two bins
    // per SIMD instruction on x86-64 (the library's sqrt keeps a loop scalar: it may set
    // errno).
    void magnitudesOf (const float* spectrum, std::size_t n, float* magnitude) noexcept
    {
        std::size_t k = 0;
#if defined(__SSE2__)
        for (; k + 2 <= n; k += 2)
        {
            const __m128 pair = _mm_loadu_ps (spectrum + 2 * k);      // re0 im0 re1 im1
            const __m128d first = _mm_cvtps_pd (pair);                  // re0 im0
            const __m128d second = _mm_cvtps_pd (_mm_movehl_ps (pair, pair)); // re1 im1
            const __m128d a = _mm_mul_pd (first, first), b = _mm_mul_pd (second, second);
            const __m128d power = _mm_add_pd (_mm_unpacklo_pd (a, b), _mm_unpackhi_pd (a, b));
            const __m128d m = _mm_add_pd (_mm_sqrt_pd (power), _mm_set1_pd (1e-10));
            _mm_storel_pi (reinterpret_cast<__m64*> (magnitude + k), _mm_cvtpd_ps (m));
        }
#endif
        for (; k < n; ++k)
        {
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            magnitude[k] = (float) (std::sqrt (re * re + im * im) + 1e-10);
        }
    }

    // The sine and cosine of what is left of the angles y after the line intercept + slope f,
    // wrapped within a half turn of 0 first, so that the single-precision functions see a
    // small angle. Without branches (SIMD code); y - line are differences of unwrapped
    // phases, a few thousand radians at most, well inside nearestSmallInteger's range.
    [[gnu::noinline]] void sinesAndCosinesOffLine (const double* __restrict y, const double* __restrict f, std::size_t n,
                                 double intercept, double slope, float* __restrict sines, float* __restrict cosines) noexcept
    {
        constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double r = y[i] - (intercept + slope * f[i]);
            fastmath::fastSinCos ((float) (r - twoPi * fastmath::nearestSmallInteger (r * (1.0 / twoPi))), sines[i], cosines[i]);
        }
    }

    // out[k] = atHi + slope log2 (k / hi) for k = hi + 1 .. n - 1 (the tens of thousands of
    // bins above a pass band) in a pass without branches (SIMD code): the logarithm of the
    // ratio (from 1 to about 1.4) in single precision, within a unit in its last place,
    // 1e-7 octave, a hundred-thousandth of a dB at 48 dB per octave, about the rounding
    // of the float result.
    [[gnu::noinline]] void extendAbove (float atHi, double slope, int hi, int n, float* __restrict out) noexcept
    {
        const double perOctave = slope / std::log (2.0);
        const double toRatio = 1.0 / (double) hi;
        for (int k = hi + 1; k < n; ++k)
            out[k] = (float) ((double) atHi + perOctave * (double) fastmath::fastLog ((float) ((double) k * toRatio)));
    }

    // The deconvolution of the sweep itself, in its pass band: an exponential sweep of
    // amplitude 1 has |X (f)| = (fs / 2) sqrt (L fs / f) per bin (stationary phase, L the
    // time for its frequency to grow by e), its inverse filter the same times
    // (f / startHz) / length, so that their product is the constant
    // fs^2 L / (4 startHz length) at every frequency the sweep covers.
    double sweepSelfGain (const LogSweep& sweep)
    {
        // An equalised sweep deconvolves into its edge response: unit gain in its band.
        if (sweep.equalisedEdgeHz > 0.0)
            return 1.0;
        const double R = std::log (sweep.endHz / sweep.startHz);
        const double gain = sweep.sampleRate * sweep.sampleRate * (sweep.durationSec / R)
                            / (4.0 * sweep.startHz * (double) sweep.sweep.size());
        return std::isfinite (gain) && gain > 0.0 ? gain : 1.0;
    }

    // The level the magnitude is referenced to: its value at 1 kHz when the channel plays
    // there, otherwise the mean of its pass band (see the header).
    float referenceLevel (const std::vector<float>& magDb, double fs, std::size_t bin1k)
    {
        const std::size_t last = magDb.size() - 1;
        const double binHz = fs / 2.0 / (double) std::max<std::size_t> (last, 1);

        auto& smoothed = buffers.smoothed;
        smoothed.assign (magDb.begin(), magDb.end());
        smoothMagnitudeDb (smoothed, 1.0f / 3.0f);

        const auto first = (std::size_t) std::ceil (20.0 / binHz);
        const auto top = std::min (last, (std::size_t) std::floor (std::min (20000.0, fs / 2.0) / binHz));
        if (first > top)
            return magDb[bin1k];

        const float maximum = *std::max_element (smoothed.begin() + (long) first, smoothed.begin() + (long) top + 1);
        if (smoothed[bin1k] >= maximum - 20.0f)
            return magDb[bin1k];

        double sum = 0.0;
        int count = 0;
        for (std::size_t k = first; k <= top; ++k)
        {
            if (smoothed[k] >= maximum - 10.0f)
            {
                sum += smoothed[k];
                ++count;
            }
        }
        return count > 0 ? (float) (sum / count) : magDb[bin1k];
    }
}

TimeAlignment analyseTimeAlignment (const std::vector<float>& recording, const LogSweep& sweep, double latencyMs)
{
    TimeAlignment result;
    const double fs = sweep.sampleRate;
    result.sampleRate = fs;

    if (! (std::isfinite (fs) && fs > 0.0) || ! std::isfinite (latencyMs))
        return result;

    // Every sample finite: one pass of flags without branches (SIMD code).
    int notFinite = 0;
    for (const float v : recording)
        notFinite |= ! (std::abs (v) <= std::numeric_limits<float>::max()) ? 1 : 0;
    if (notFinite != 0)
        return result;

    const auto& impulse = buffers.impulse;
    deconvolveSweep (recording, sweep, buffers.impulse);
    if (! impulse.valid || impulse.ir.empty())
        return result;

    const auto& h = impulse.ir;
    const auto N = h.size();
    const auto D = (std::size_t) impulse.peakIndex;

    // A recording without any signal.
    if (! (std::abs (h[D]) > 0.0f))
        return result;

    // The peak refined by a parabola through its neighbours, in double precision (a float
    // holds only 1/64 sample at an index near 200000).
    double p = (double) D;
    if (D > 0 && D < N - 1)
        p += parabolicPeakOffset (std::abs ((double) h[D - 1]), std::abs ((double) h[D]), std::abs ((double) h[D + 1]));

    // The sweep convolved with its inverse peaks at index L - 1.
    const double L = (double) std::max<std::size_t> (1, sweep.sweep.size());
    const double arrivalMs = (p - (L - 1.0)) * 1000.0 / fs;

    // Impulse response from 5 ms before the peak to 250 ms after it.
    const auto w5 = (std::size_t) (0.005 * fs);
    const auto w250 = (std::size_t) (0.25 * fs);
    const std::size_t start = D > w5 ? D - w5 : 0;
    const std::size_t end = std::min (D + w250, N);
    std::vector<float> ir (h.begin() + (long) start, h.begin() + (long) end);
    const std::size_t idx = D - start;

    float largest = 0.0f;
    for (float s : ir)
        largest = std::max (largest, std::abs (s));
    if (largest > 0.0f)
        for (auto& s : ir)
            s /= largest;

    result.arrivalMs = (float) arrivalMs;
    result.delayMs = (float) (arrivalMs - latencyMs);

    // Peak against everything from 20 ms after it to the end of ir (the room's decay
    // included).
    const std::size_t t0 = idx + (std::size_t) (0.02 * fs);
    if (t0 < ir.size())
    {
        double sum = 0.0;
        for (std::size_t t = t0; t < ir.size(); ++t)
            sum += (double) ir[t] * ir[t];
        const double rms = std::sqrt (sum / (double) (ir.size() - t0));
        result.snrDb = (float) (20.0 * std::log10 (std::abs (ir[idx]) / (rms + 1e-10)));
    }

    // Spectrum of the response from up to 100 ms before the peak to the end of ir, faded in
    // over the first half of that and out over the last quarter of ir's tail. The sweep's
    // own band edges ring on both sides of the peak (the bottom one for tens of
    // milliseconds), and the rise of a driver behind a low-pass or a band-pass starts
    // milliseconds before its largest sample: a window that cut into either would bend the
    // low end of the magnitude and the phase across the band. The start stays at half the
    // distance to the second harmonic's response, which an exponential sweep puts
    // durationSec * ln 2 / ln (endHz / startHz) ahead of the linear one.
    {
        double before = 0.1;
        if (sweep.startHz > 0.0 && sweep.endHz > sweep.startHz && sweep.durationSec > 0.0)
            before = std::clamp (0.5 * sweep.durationSec * std::log (2.0) / std::log (sweep.endHz / sweep.startHz), 0.005, 0.1);
        const auto w20 = (std::size_t) (before * fs);
        const std::size_t from = D > w20 ? D - w20 : 0;
        const auto fftSize = N;
        const std::size_t n = std::min (end - from, fftSize);
        float* const x = buffers.samples.get (fftSize);
        float* const spectrum = buffers.spectrum.get (fftSize + 2);
        std::copy_n (h.begin() + (long) from, n, x);
        std::fill (x + n, x + fftSize, 0.0f);

        const std::size_t a = std::min ((D - from) / 2, n / 8);
        for (std::size_t j = 0; j < a; ++j)
            x[j] *= (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * (double) j / (double) a)));

        const std::size_t b = std::min (n / 4, w250 / 4);
        for (std::size_t j = 0; j < b; ++j)
            x[n - b + j] *= (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (double) j / (double) b)));

        // Scaled so that the sweep recorded as played reads 0 dB: the levels are those of
        // the recording (see sweepSelfGain), whatever the impulse's largest sample.
        const float toRecorded = (float) (1.0 / sweepSelfGain (sweep));
        for (std::size_t j = 0; j < n; ++j)
            x[j] *= toRecorded;

        RealFft::shared (fftOrderAtLeast ((long long) fftSize))->forward (x, spectrum);

        // An equalised sweep leaves its minimum-phase edge response in the impulse (see
        // makeResponseSweep): divided out wherever the sweep played, so that a straight
        // wire reads 0 dB and 0 degrees there.
        if (sweep.equalisedEdgeHz > 0.0)
        {
            const double binHz = fs / (double) fftSize;
            const auto from = (std::size_t) std::ceil (sweep.startHz / binHz);
            for (std::size_t k = from; k <= fftSize / 2; ++k)
            {
                const auto value = std::complex<double> (spectrum[2 * k], spectrum[2 * k + 1])
                                   / sweepEdgeResponse (sweep, (double) k * binHz);
                spectrum[2 * k] = (float) value.real();
                spectrum[2 * k + 1] = (float) value.imag();
            }
        }

        const std::size_t bins = fftSize / 2 + 1;
        const float toDb = (float) (20.0 / std::log (10.0));
        const double toDegrees = 180.0 / juce::MathConstants<double>::pi;
        result.rawMagDb.resize (bins);
        result.rawPhaseDeg.resize (bins);
        // A single-precision logarithm and a close polynomial angle: the curves are float,
        // and these hold them to their last bit or two. The magnitudes in a pass of their
        // own (SIMD code): the samples are those of a response to a sweep at most full
        // scale, so every magnitude is a positive normal float from 1e-10 to a few times
        // fftSize, as fastLog wants.
        float* const magDb = result.rawMagDb.data();
        magnitudesOf (spectrum, bins, magDb);
        for (std::size_t k = 0; k < bins; ++k)
            magDb[k] = toDb * fastmath::fastLog (magDb[k]);
        for (std::size_t k = 0; k < bins; ++k)
            result.rawPhaseDeg[k] = (float) (toDegrees * atan2Close (spectrum[2 * k + 1], spectrum[2 * k]));

        // The phase with the peak's own delay in the window removed.
        addDelayToPhase (result.rawPhaseDeg, fs, (p - (double) from) * 1000.0 / fs);
    }

    result.peakOffsetMs = (float) ((p - (double) start) * 1000.0 / fs);

    // Judged before the microphone correction changes the magnitude.
    const auto polarity = judgePolarity (result.rawMagDb, result.rawPhaseDeg, fs,
                                         std::max ({ 20.0, sweep.startHz, sweep.fadeInEndHz }),
                                         0.9 * sweep.endHz);
    result.polarityPositive = polarity.positive;
    result.polarityConfidence = polarity.confidence;

    MicCalibration::getInstance().applyTo (result.rawMagDb, fs);

    const std::size_t half = std::max<std::size_t> (N / 2, 1);
    const auto bin1k = std::min ((std::size_t) (1000.0 / (fs / 2.0 / (double) half)), N / 2);
    const float reference = referenceLevel (result.rawMagDb, fs, bin1k);
    for (auto& m : result.rawMagDb)
        m -= reference;
    result.levelDb = reference;

    result.ir = std::move (ir);
    result.valid = true;
    return result;
}

PolarityJudgement judgePolarity (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                 double fs, double lowHz, double highHz)
{
    PolarityJudgement j;
    const std::size_t n = magnitudeDb.size();
    if (n < 16 || phaseDeg.size() != n || ! (std::isfinite (fs) && fs > 0.0))
        return j;

    const double binHz = fs / 2.0 / (double) (n - 1);
    const double top = std::min (highHz, 0.45 * fs);
    if (! (std::isfinite (lowHz) && lowHz > 0.0 && top > lowHz))
        return j;

    const auto loBin = std::max<std::size_t> (1, (std::size_t) std::ceil (lowHz / binHz));
    const auto hiBin = std::min (n - 2, (std::size_t) std::floor (top / binHz));
    if (hiBin <= loBin + 8)
        return j;

    for (std::size_t k = loBin; k <= hiBin; ++k)
        if (! std::isfinite (magnitudeDb[k]) || ! std::isfinite (phaseDeg[k]))
            return j;

    // Outside lo..hi the magnitude goes on from the smoothed value at the edge with the
    // slope (dB per octave) of the outermost octave inside, rounded to a multiple of
    // 6 dB per octave: a driver behind a filter falls by its order times 6 dB per octave,
    // while the measuring sweep's own band limits carry no phase, and where the response
    // has sunk into the noise floor its flat floor says nothing about it either.
    const auto extend = [&magnitudeDb, n] (const std::vector<float>& smooth, std::size_t lo, std::size_t hi, std::vector<float>& out)
    {
        const auto roundedSlope = [] (double dbPerOctave) { return 6.0 * std::round (dbPerOctave / 6.0); };
        out.assign (magnitudeDb.begin(), magnitudeDb.end());
        const auto octaveAbove = std::min (hi, 2 * lo);
        const auto octaveBelow = std::max (lo, hi / 2);
        const double lowSlope = roundedSlope ((double) (smooth[octaveAbove] - smooth[lo])
                                              / std::max (1e-6, std::log2 ((double) octaveAbove / (double) lo)));
        const double highSlope = roundedSlope ((double) (smooth[hi] - smooth[octaveBelow])
                                               / std::max (1e-6, std::log2 ((double) hi / (double) octaveBelow)));
        for (std::size_t k = 0; k < lo; ++k)
            out[k] = (float) (smooth[lo] + lowSlope * std::log2 (std::max (0.5, (double) k) / (double) lo));
        if (hi + 1 < n)
            extendAbove (smooth[hi], highSlope, (int) hi, (int) n, out.data());
    };

    // The pass band: around the smoothed maximum, within 6 dB of it.
    auto& smoothed = buffers.smoothed;
    auto& held = buffers.held;
    smoothed.assign (magnitudeDb.begin(), magnitudeDb.end());
    const bool smoothedWhole = smoothMagnitudeDb (smoothed, 1.0f / 6.0f);
    extend (smoothed, loBin, hiBin, held);
    // The extended curve is the measured one on loBin..hiBin: only the windows that reach
    // beyond are smoothed again.
    if (! (smoothedWhole && resmoothMagnitudeDbOutside (held, 1.0f / 6.0f, loBin, hiBin, smoothed)))
    {
        smoothed.swap (held);
        smoothMagnitudeDb (smoothed, 1.0f / 6.0f);
    }
    std::size_t peak = loBin;
    for (std::size_t k = loBin; k <= hiBin; ++k)
        if (smoothed[k] > smoothed[peak])
            peak = k;
    const float floorDb = smoothed[peak] - 6.0f;
    std::size_t first = peak, last = peak;
    while (first > loBin && smoothed[first - 1] >= floorDb)
        --first;
    while (last < hiBin && smoothed[last + 1] >= floorDb)
        ++last;

    j.passLowHz = (float) ((double) first * binHz);
    j.passHighHz = (float) ((double) last * binHz);
    const bool wideEnough = (double) last >= std::sqrt (2.0) * (double) first && last >= first + 8;

    // The magnitude is taken as measured down to 50 dB below the maximum (below that a
    // floor of noise and rounding takes over), and extended beyond.
    const float trustDb = smoothed[peak] - 50.0f;
    std::size_t trustLo = first, trustHi = last;
    while (trustLo > loBin && smoothed[trustLo - 1] >= trustDb)
        --trustLo;
    while (trustHi < hiBin && smoothed[trustHi + 1] >= trustDb)
        ++trustHi;
    extend (smoothed, trustLo, trustHi, held);

    auto& minimum = buffers.minimum;
    if (! minimumPhaseFromMagnitude (held, minimum) || minimum.size() != n)
        return j;

    // The excess phase over the pass band, unwrapped; a weighted straight line through it
    // (weight 1/f: every octave counts the same).
    constexpr double pi = juce::MathConstants<double>::pi;
    const std::size_t count = last - first + 1;
    auto& f = buffers.f;
    auto& y = buffers.y;
    auto& w = buffers.w;
    auto& step = buffers.step;
    f.resize (count);
    y.resize (count);
    w.resize (count);
    step.resize (count);
    // Unwrapped by the whole turns nearest to the step from the previous bin (rounding a
    // quotient, not a division remainder per bin): each bin is the previous one plus its
    // wrapped step, a running sum. The per-bin work runs in passes without branches (SIMD
    // code); only the running sum is serial. Every value wrapped here is a difference of
    // finite float phases (a few thousand radians at most), far inside nearestSmallInteger's
    // range.
    const auto wrapped = [] (double x) { return x - 2.0 * pi * fastmath::nearestSmallInteger (x * (1.0 / (2.0 * pi))); };
    constexpr double toRadians = pi / 180.0;
    const float* const measured = phaseDeg.data() + first;
    const float* const minimal = minimum.data() + first;
    double* const fy = y.data();
    double* const ff = f.data();
    double* const fw = w.data();
    double* const fd = step.data();
    for (std::size_t i = 0; i < count; ++i)
    {
        fy[i] = (double) measured[i] * toRadians - (double) minimal[i];
        ff[i] = (double) (int) (first + i) * binHz; // an int converts in SIMD code, a size_t does not
        fw[i] = 1.0 / ff[i];
    }
    fd[0] = wrapped (fy[0]);
    for (std::size_t i = 1; i < count; ++i)
        fd[i] = wrapped (fy[i] - fy[i - 1]);
    double unwrapped = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        unwrapped += fd[i];
        fy[i] = unwrapped;
    }

    double sw = 0, sf = 0, sy = 0, sff = 0, sfy = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        sw += w[i];
        sf += w[i] * f[i];
        sy += w[i] * y[i];
        sff += w[i] * f[i] * f[i];
        sfy += w[i] * f[i] * y[i];
    }
    const double den = sw * sff - sf * sf;
    if (! (std::abs (den) > 0.0))
        return j;
    const double slope = (sw * sfy - sf * sy) / den;
    const double intercept = (sy - slope * sf) / sw;

    // What the line leaves, as the mean unit vector: its length is the fit, its angle
    // corrects the intercept.
    // The unit vectors in a pass without branches (SIMD code), then summed.
    auto& cosines = buffers.cosines;
    auto& sines = buffers.sines;
    cosines.resize (count);
    sines.resize (count);
    float* const fc = cosines.data();
    float* const fsin = sines.data();
    sinesAndCosinesOffLine (fy, ff, count, intercept, slope, fsin, fc);
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        re += fw[i] * (double) fc[i];
        im += fw[i] * (double) fsin[i];
    }
    const double fit = std::sqrt (re * re + im * im) / sw;
    const double at0 = std::remainder (intercept + std::atan2 (im, re), 2.0 * pi) * 180.0 / pi;

    j.fit = (float) fit;
    j.interceptDeg = (float) at0;
    j.delayMs = (float) (-slope / (2.0 * pi) * 1000.0);
    j.positive = std::abs (at0) < 90.0;
    const double offBy = std::min (std::abs (at0), 180.0 - std::abs (at0));
    j.judged = wideEnough && fit >= (double) polarityFitAtLeast && offBy <= (double) polarityInterceptWithinDeg;
    j.confidence = j.judged ? (float) fit : 0.0f;
    return j;
}

juce::String timeAlignmentRefusal (const TimeAlignment& a, double afterSweepMs, bool latencyCalibrated)
{
    if (! a.valid)
        return "No sweep found in the recording";

    if (! (a.snrDb >= acceptedSnrAtLeastDb))
        return "Rejected: impulse only " + juce::String (a.snrDb, 1) + " dB above the noise (needs "
               + juce::String (acceptedSnrAtLeastDb, 0) + " dB)";

    if (a.arrivalMs < -arrivalToleranceMs || (latencyCalibrated && a.delayMs < -arrivalToleranceMs))
        return "Rejected: arrival " + juce::String (latencyCalibrated ? a.delayMs : a.arrivalMs, 2)
               + " ms, before the output sounded";

    if (afterSweepMs > 0.0 && a.arrivalMs > 0.5 * afterSweepMs)
        return "Rejected: arrival " + juce::String (a.arrivalMs, 2) + " ms, too late for a direct sound";

    return {};
}
