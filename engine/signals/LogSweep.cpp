#include "engine/signals/LogSweep.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/WorkBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // The sweep ends in a raised-cosine fade-out. A sweep that stops abruptly at its end
    // frequency splatters a broadband click whose harmonic copies land inside the harmonic
    // windows (phantom distortion at endHz / k^2 for harmonic k) and whose ripple shows in
    // every deconvolved magnitude near both ends of the band. The start is left as it is:
    // a fade-in there costs more at the bottom of the band than it removes.
    constexpr double fadeOutSeconds = 0.005;

    // Samples of the fade-out: 5 ms, at most an eighth of the sweep.
    int sweepFadeOutLength (double sampleRate, int length)
    {
        return std::max (0, std::min ((int) (fadeOutSeconds * sampleRate), length / 8));
    }

    // Gain of sample i of a sweep of `length` samples whose last `fade` samples fade out:
    // 1 before the fade, then 0.5 (1 + cos (pi (k + 1) / fade)) for the k-th faded sample,
    // reaching 0 at the last one.
    double fadeOutGain (int i, int length, int fade)
    {
        const int k = i - (length - fade);
        if (fade <= 0 || k < 0)
            return 1.0;
        return 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (k + 1) / fade));
    }

    bool isPowerOfTwo (int n)
    {
        return n > 0 && juce::isPowerOfTwo (n);
    }

    // Harmonic k's magnitude at k * f in percent of the fundamental's magnitude D at f;
    // 0 where the harmonic has no spectrum.
    float harmonicPercent (const std::vector<float>& harmonicSpectrum, double hz, double binHz, float fundamental)
    {
        if (harmonicSpectrum.empty())
            return 0.0f;

        return magnitudeAt (harmonicSpectrum, hz, binHz) / fundamental * 100.0f;
    }
}

//==============================================================================
namespace
{
    // A sweep whose first fadeInOctaves octaves fade in (0: no fade-in).
    LogSweep makeSweep (double sampleRate, int durationMs, double startHz, double endHz, double fadeInOctaves);
}

LogSweep makeLogSweep (double sampleRate, int durationMs, double startHz, double endHz)
{
    return makeSweep (sampleRate, durationMs, startHz, endHz, 0.0);
}

LogSweep makeBandSweep (double sampleRate, int durationMs, double bandLowHz, double endHz)
{
    auto sweep = makeSweep (sampleRate, durationMs, bandLowHz / 2.0, endHz, 1.0);
    sweep.fadeInEndHz = bandLowHz;
    return sweep;
}

namespace
{
LogSweep makeSweep (double sampleRate, int durationMs, double startHz, double endHz, double fadeInOctaves)
{
    LogSweep result;
    result.sampleRate = sampleRate;
    result.durationSec = durationMs / 1000.0;
    result.startHz = startHz;
    result.endHz = endHz;

    // The length is the requested duration in whole samples, at least 16. A length that
    // an int cannot hold (or that cannot be computed) falls back to the 16 samples.
    const double wanted = std::trunc (result.durationSec * sampleRate);
    const int length = (std::isfinite (wanted) && wanted > 16.0 && wanted <= (double) std::numeric_limits<int>::max())
                           ? (int) wanted
                           : 16;

    result.sweep.assign ((std::size_t) length, 0.0f);
    result.inverse.assign ((std::size_t) length, 0.0f);

    // A rate, duration or frequency range that makes no sweep (rate, duration or start
    // not positive, end not above start, anything not finite) would divide by zero or
    // take the log of a non-positive ratio below. Such a request keeps its values and
    // the length above, but sweep and inverse stay silent; deconvolveSweep rejects a
    // silent inverse, so silence is never taken for a measurement.
    const bool usableRange = std::isfinite (sampleRate) && sampleRate > 0.0
                          && durationMs > 0
                          && std::isfinite (startHz) && std::isfinite (endHz)
                          && startHz > 0.0 && endHz > startHz;
    if (! usableRange)
        return result;

    const double R = std::log (endHz / startHz);
    const double L = result.durationSec / R; // seconds for the frequency to grow by e
    if (! (std::isfinite (L) && L > 0.0))
        return result;

    const double N = (double) length;
    const int fade = sweepFadeOutLength (sampleRate, length);
    // The fade-in lasts as long as the sweep takes to rise by fadeInOctaves octaves.
    const double fadeInSamples = fadeInOctaves * std::log (2.0) * L * sampleRate;
    const auto gain = [&] (int i)
    {
        const double in = (fadeInSamples > 0.0 && i < fadeInSamples)
                              ? 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * i / fadeInSamples))
                              : 1.0;
        return in * fadeOutGain (i, length, fade);
    };
    bool finite = true;

    for (int i = 0; i < length; ++i)
    {
        const double s = std::sin (twoPi * startHz * L * (std::exp (i / (sampleRate * L)) - 1.0)) * gain (i);

        // The (faded) sweep reversed, weighted by its instantaneous frequency over the
        // start frequency (e^(t/L)), divided by the length.
        const int j = length - 1 - i;
        const double t = j / sampleRate;
        const double growth = std::exp (t / L);
        const double inv = std::sin (twoPi * startHz * L * (growth - 1.0)) * gain (j) * growth / N;

        result.sweep[(std::size_t) i] = (float) s;
        result.inverse[(std::size_t) i] = (float) inv;
        finite = finite && std::isfinite (s) && std::isfinite ((float) inv);
    }

    // An extreme but valid-looking request (a tiny rate or duration stretched to 16
    // samples) can still overflow the exponent: keep such a sweep silent too.
    if (! finite)
    {
        std::fill (result.sweep.begin(), result.sweep.end(), 0.0f);
        std::fill (result.inverse.begin(), result.inverse.end(), 0.0f);
    }

    return result;
}
}

//==============================================================================
namespace
{
    // The deconvolution's transform buffers, kept per thread between calls (about 6 MB for
    // a 4 s sweep), so that run after run touches the same pages.
    struct DeconvolutionBuffers
    {
        WorkBuffer<float> samples, spectrum, inverseSpectrum;
    };
    thread_local DeconvolutionBuffers deconvolutionBuffers;
}

SweepImpulse deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep)
{
    SweepImpulse result;
    deconvolveSweep (recording, sweep, result);
    return result;
}

bool deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep, SweepImpulse& result)
{
    result.ir.clear();
    result.peakIndex = 0;
    result.peakPosition = 0.0f;
    result.valid = false;
    result.sampleRate = sweep.sampleRate;

    const auto& inverse = sweep.inverse;

    if (recording.size() < sweep.sweep.size() || inverse.empty())
        return false;

    // A silent inverse filter (from a sweep request that made no sweep) would turn any
    // recording into silence that looks like a measurement.
    if (std::none_of (inverse.begin(), inverse.end(), [] (float v) { return v != 0.0f; }))
        return false;

    const std::size_t needed = recording.size() + inverse.size() - 1;
    const std::size_t size = (std::size_t) 1 << fftOrderAtLeast ((long long) needed);

    // The transform takes its size as 1 << order in an int.
    constexpr std::size_t largestFft = (std::size_t) 1 << RealFft::maxOrder;
    if (size > largestFft)
        return false;

    const auto fft = RealFft::shared (fftOrderAtLeast ((long long) size));

    // One buffer of samples (the recording, then the inverse filter, then the impulse)
    // and the two spectra, bins 0 .. size/2.
    auto& buffers = deconvolutionBuffers;
    float* const samples = buffers.samples.get (size);
    float* const buffer = buffers.spectrum.get (size + 2);
    float* const inverseBuffer = buffers.inverseSpectrum.get (size + 2);

    const auto recordingCount = std::min (recording.size(), size);
    std::copy_n (recording.begin(), recordingCount, samples);
    std::fill (samples + recordingCount, samples + size, 0.0f);
    fft->forward (samples, buffer);

    const auto inverseCount = std::min (inverse.size(), size);
    std::copy_n (inverse.begin(), inverseCount, samples);
    std::fill (samples + inverseCount, samples + size, 0.0f);
    fft->forward (samples, inverseBuffer);

    // Product of bins 0 .. size/2 - 1, in place; the Nyquist bin is zeroed.
    for (std::size_t bin = 0; bin < size / 2; ++bin)
    {
        const float ar = buffer[2 * bin], ai = buffer[2 * bin + 1];
        const float br = inverseBuffer[2 * bin], bi = inverseBuffer[2 * bin + 1];
        buffer[2 * bin]     = ar * br - ai * bi;
        buffer[2 * bin + 1] = ar * bi + ai * br;
    }
    buffer[2 * (size / 2)] = 0.0f;
    buffer[2 * (size / 2) + 1] = 0.0f;

    fft->inverse (buffer, samples);
    const float* const impulse = samples;

    const std::size_t peak = largestMagnitudeIndex (impulse, size);
    float position = (float) peak;
    if (peak > 0 && peak < size - 1)
        position = (float) ((double) peak + parabolicPeakOffset (std::abs (impulse[peak - 1]), std::abs (impulse[peak]),
                                                                 std::abs (impulse[peak + 1])));

    result.ir.assign (impulse, impulse + size);
    result.recordingSize = (std::int32_t) std::min<std::size_t> (recording.size(), (std::size_t) std::numeric_limits<std::int32_t>::max());
    result.peakIndex = (std::int32_t) peak;
    result.peakPosition = position;
    result.valid = true;
    return true;
}

//==============================================================================
std::vector<float> segmentSpectrum (const std::vector<float>& signal, int centre, int halfWidth, int fftSize)
{
    // A size that is not a power of two would make the transform write past the buffer.
    if (fftSize < 2 || ! isPowerOfTwo (fftSize))
        return {};

    const std::int64_t start = std::max<std::int64_t> (0, (std::int64_t) centre - halfWidth);
    const std::int64_t end = std::min<std::int64_t> ((std::int64_t) centre + halfWidth, (std::int64_t) signal.size());
    const std::int64_t len = end - start;
    if (len <= 8)
        return {};

    const auto size = (std::size_t) fftSize;
    auto samples = RealFft::allocate (size);
    float* const buffer = samples.get();

    const auto count = (std::size_t) std::min<std::int64_t> (len, fftSize);
    const auto window = hannWindow ((std::size_t) len, false);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = window[i] * signal[(std::size_t) start + i];

    const auto fft = RealFft::shared (fftOrderAtLeast ((long long) size));
    auto spectrumBuffer = RealFft::allocate (size + 2);
    fft->forward (buffer, spectrumBuffer.get());
    const float* const spectrum = spectrumBuffer.get();

    std::vector<float> magnitude (size / 2 + 1);
    for (std::size_t bin = 0; bin < magnitude.size(); ++bin)
    {
        const float re = spectrum[2 * bin], im = spectrum[2 * bin + 1];
        magnitude[bin] = std::sqrt (re * re + im * im);
    }
    return magnitude;
}

//==============================================================================
float magnitudeAt (const std::vector<float>& magnitude, double hz, double binHz)
{
    if (magnitude.size() < 2 || ! (binHz > 0.0))
        return 0.0f;

    // Compared before truncating, so that NaN and huge values never reach the cast.
    const double position = hz / binHz;
    if (! (position >= 1.0) || position >= (double) (magnitude.size() - 1))
        return 0.0f;

    const auto k = (std::size_t) position;
    return std::max (magnitude[k], magnitude[k + 1]);
}

//==============================================================================
namespace
{
    constexpr int maxHarmonicFftSize = 1 << 17;

    // Harmonic k's response is read through a Hann window of 2 h_k samples centred on it,
    // h_k = 0.45 L ln((k+1)/k): 0.45 of the gap to the next harmonic's response, which
    // arrives earlier and is the nearest (the previous one is further away), so no two
    // windows overlap. At least 2 ms.
    //
    // Its spectrum at k f belongs to the fundamental f: a window of 2 h_k samples smooths
    // it over fs / (2 h_k) Hz there, which is fs / (2 k h_k) Hz of the fundamental. The
    // fundamental it is divided by is read through a window k times as long (half-width
    // k h_k, at most 0.45 L, well short of the 2nd harmonic's response at L ln 2), so
    // both stand for the same stretch of fundamentals. With one window for all, a
    // harmonic at k f averaged fundamentals k times wider than the fundamental did, and
    // near the bottom of the band, where the fundamental is not flat over that width,
    // the ratio read high (3.0 % for 2.28 % at 22 Hz).
    int harmonicHalfWidth (int k, double L, double fs)
    {
        const double seconds = std::max (0.002, 0.45 * L * std::log ((k + 1.0) / k));
        // The fundamental's window (k times longer) stays within a 2^17-point transform.
        return (int) std::max (1.0, std::min (std::trunc (seconds * fs), (double) (maxHarmonicFftSize / 4 / k)));
    }

    // Transform size for a window of half-width h: at least twice the window's length
    // (2048 at least, maxHarmonicFftSize at most).
    int spectrumSizeFor (int halfWidth)
    {
        int size = 2048;
        while (size < 4 * halfWidth && size < maxHarmonicFftSize)
            size <<= 1;
        return size;
    }

    // Where to read the noise through a window of half-width h: a stretch of the impulse
    // that holds noise and no response. After the linear response (from 100 ms past the
    // peak, as late as the recording allows) the noise of the whole recording is there at
    // every frequency; without room there, beyond the tenth harmonic's window. -1: nowhere.
    double noiseWindowCentre (const SweepImpulse& impulse, int h, double L, double fs)
    {
        const double peak = impulse.peakIndex;
        const double afterEnd = std::min<double> ((double) impulse.recordingSize, (double) impulse.ir.size()) - 1.0;
        const double afterCentre = afterEnd - h;
        if (impulse.recordingSize > 0 && afterCentre - h >= peak + 0.1 * fs)
            return afterCentre;

        const double beyondTenth = peak - std::round (std::log (10.0) * L * fs) - harmonicHalfWidth (10, L, fs) - h;
        return beyondTenth - h >= 0.0 ? beyondTenth : -1.0;
    }

    // The noise's RMS magnitude around hz: the power of the bins within a sixth of an
    // octave (at least 4 bins either side), averaged. 0 without a spectrum.
    float noiseMagnitudeAround (const std::vector<float>& noise, double hz, double binHz)
    {
        if (noise.size() < 4 || ! (binHz > 0.0) || ! (hz > 0.0))
            return 0.0f;
        const double centre = hz / binHz;
        const double reach = std::max (4.0, centre * (std::pow (2.0, 1.0 / 6.0) - 1.0));
        const auto last = (double) noise.size() - 2.0;
        const int lo = (int) std::clamp (std::floor (centre - reach), 1.0, last);
        const int hi = (int) std::clamp (std::ceil (centre + reach), 1.0, last);
        double power = 0.0;
        for (int b = lo; b <= hi; ++b)
            power += (double) noise[(std::size_t) b] * (double) noise[(std::size_t) b];
        return (float) std::sqrt (power / (double) (hi - lo + 1));
    }
}

float distortionCleanFromHz (const LogSweep& sweep)
{
    const double fs = sweep.sampleRate;
    const double L = sweep.durationSec / std::log (sweep.endHz / sweep.startHz);
    if (! (std::isfinite (fs) && fs > 0.0 && std::isfinite (L) && L > 0.0))
        return 0.0f;

    // Where the sweep reaches its full level: the end of its fade-in, or an octave above
    // an abrupt start (whose click rings over that octave).
    const double edge = sweep.fadeInEndHz > 0.0 ? sweep.fadeInEndHz : 2.0 * sweep.startHz;

    double from = 0.0;
    for (int k = 2; k <= 10; ++k)
    {
        const int h = harmonicHalfWidth (k, L, fs);
        // The fundamental's window (2 k h samples) smooths over one bin, fs / (2 k h),
        // either side at -6 dB: that stays above the edge.
        from = std::max (from, edge + fs / (2.0 * k * h));
        // The harmonic's window holds the fundamental's own ringing at the edge and below
        // (L ln 2 from the peak is close for short sweeps); its reading at k f lies 2.5
        // bins, fs / (2 h) each, above the edge: past the Hann window's main lobe, in its
        // side lobes (-31 dB and falling).
        from = std::max (from, (edge + 2.5 * fs / (2.0 * h)) / k);
    }
    return (float) from;
}

//==============================================================================
SweepDistortion analyseSweepDistortion (const SweepImpulse& impulse, const LogSweep& sweep)
{
    SweepDistortion result;
    if (! impulse.valid || impulse.ir.empty())
        return result;

    const auto& ir = impulse.ir;
    const double fs = sweep.sampleRate;

    // Harmonic k arrives L * ln k seconds before the linear response.
    const double L = sweep.durationSec / std::log (sweep.endHz / sweep.startHz);

    // A sweep record that no sweep could come from has no harmonic timing.
    if (! (std::isfinite (fs) && fs > 0.0 && std::isfinite (L) && L > 0.0))
        return result;

    // Half of the window: 0.45 of the gap between the second- and third-harmonic
    // responses, 2 ms to 30 ms.
    const double W = juce::jlimit (0.002, 0.03, 0.45 * L * std::log (1.5));
    const double halfWidth = std::trunc (W * fs);
    if (halfWidth > (double) (std::numeric_limits<int>::max() / 8))
        return result;
    const int H = (int) halfWidth;

    int F = 2048;
    if (4 * (std::int64_t) H > 1)
    {
        std::int64_t p = 2;
        while (p < 4 * (std::int64_t) H)
            p <<= 1;
        F = (int) juce::jlimit<std::int64_t> (2048, 32768, p);
    }

    const auto fundamental = segmentSpectrum (ir, impulse.peakIndex, H, F);
    if (fundamental.empty())
        return result;

    // For harmonics 2..10: the harmonic's spectrum and the fundamental's through a window
    // k times as long (see harmonicHalfWidth), on bins harmonicBinHz apart; empty from the
    // first harmonic whose window would reach before the start of the impulse response.
    std::array<std::vector<float>, 11> spectra, matchedFundamentals, noiseSpectra;
    std::array<double, 11> harmonicBinHz {};
    for (int k = 2; k <= 10; ++k)
    {
        const int h = harmonicHalfWidth (k, L, fs);
        const double delay = std::round (std::log ((double) k) * L * fs);
        const double centre = (double) impulse.peakIndex - delay;
        if (centre - h < 0.0)
            break;
        const int size = spectrumSizeFor (k * h);
        spectra[(std::size_t) k] = segmentSpectrum (ir, (int) centre, h, size);
        matchedFundamentals[(std::size_t) k] = segmentSpectrum (ir, impulse.peakIndex, k * h, size);
        // The noise the harmonic's window holds: the same window over noise alone.
        if (const double noiseCentre = noiseWindowCentre (impulse, h, L, fs); noiseCentre >= 0.0)
            noiseSpectra[(std::size_t) k] = segmentSpectrum (ir, (int) noiseCentre, h, size);
        harmonicBinHz[(std::size_t) k] = fs / size;
    }

    const double binHz = fs / F;

    // Noise reference: where a 12th harmonic would lie, beyond the analysed ones.
    const double noiseDelay = std::round (std::log (12.0) * L * fs);
    const double noiseCentre = std::max ((double) H, (double) impulse.peakIndex - noiseDelay);
    const auto noise = segmentSpectrum (ir, (int) noiseCentre, H, F);

    const double fLow = std::max (20.0, std::max (1.2 * sweep.startHz, sweep.fadeInEndHz));
    const double fTop = std::min (fs / 2.0, sweep.endHz);

    float maximum = 0.0f;
    for (int i = 0; i <= 200; ++i)
        maximum = std::max (maximum, magnitudeAt (fundamental, fLow * std::pow (fTop / fLow, i / 200.0), binHz));

    // The 5th harmonic of the highest point stays inside the band.
    const double fHigh = fTop / 5.0;
    if (1.05 * fLow >= fHigh)
        return result;

    // Twelve points per octave, at least nine; none below the frequency from which this
    // sweep separates the harmonics cleanly.
    const int P = std::max (8, (int) (12.0 * std::log2 (fHigh / fLow)));
    const double cleanFrom = std::max (fLow, (double) distortionCleanFromHz (sweep));
    // The screen names the floor in whole hertz, rounded up: the worst values come from
    // that on, never from a point the screen would call below it.
    const double worstFrom = std::ceil (cleanFrom);
    result.cleanFromHz = (float) cleanFrom;

    double noiseSum = 0.0;
    int noiseCount = 0;
    int points = 0;
    const float aboveNoise = std::pow (10.0f, distortionSignalAboveNoiseDb / 20.0f);

    for (int j = 0; j <= P; ++j)
    {
        const double f = fLow * std::pow (fHigh / fLow, (double) j / P);
        if (f < cleanFrom)
            continue;
        const float D = magnitudeAt (fundamental, f, binHz);

        if (D <= 1e-9f || D < 0.0178f * maximum)
            continue;
        if (! noise.empty() && D < 4.0f * magnitudeAt (noise, f, binHz))
            continue;

        // Each harmonic's magnitude and the noise's in its window, in percent of the
        // fundamental read at the same resolution.
        std::array<float, 11> h {}, n {};
        for (int k = 2; k <= 10; ++k)
        {
            const auto i = (std::size_t) k;
            const float matched = magnitudeAt (matchedFundamentals[i], f, harmonicBinHz[i]);
            if (! (matched > 1e-9f))
                continue;
            h[i] = harmonicPercent (spectra[i], k * f, harmonicBinHz[i], matched);
            n[i] = noiseMagnitudeAround (noiseSpectra[i], k * f, harmonicBinHz[i]) / matched * 100.0f;
        }

        // A group of harmonics (2..5, 6..10) stands clear when its power stands
        // distortionClearOfNoiseDb above the noise's power in the same windows; it then
        // reads as measured, else as the bound the noise sets.
        const float clearFactor = std::pow (10.0f, distortionClearOfNoiseDb / 10.0f);
        const auto group = [&] (int from, int to, bool& atNoise)
        {
            float power = 0.0f, noisePower = 0.0f;
            for (int k = from; k <= to; ++k)
            {
                power += h[(std::size_t) k] * h[(std::size_t) k];
                noisePower += n[(std::size_t) k] * n[(std::size_t) k];
            }
            atNoise = ! (power > clearFactor * noisePower);
            return std::sqrt (atNoise ? clearFactor * noisePower : power);
        };
        bool thdAtNoise = false, rubBuzzAtNoise = false;
        const float thd = group (2, 5, thdAtNoise);
        const float rubBuzz = group (6, 10, rubBuzzAtNoise);

        if (! noise.empty())
        {
            noiseSum += magnitudeAt (noise, 3.0 * f, binHz) / D * 100.0f;
            ++noiseCount;
        }

        if (result.firstHz <= 0.0f)
            result.firstHz = (float) f;
        result.lastHz = (float) f;

        result.freqs.push_back ((float) f);
        result.thdPct.push_back (thd);
        result.h2Pct.push_back (h[2]);
        result.h3Pct.push_back (h[3]);
        result.h4Pct.push_back (h[4]);
        result.h5Pct.push_back (h[5]);
        result.rubBuzzPct.push_back (rubBuzz);
        result.thdAtNoise.push_back (thdAtNoise);
        result.rubBuzzAtNoise.push_back (rubBuzzAtNoise);
        ++points;

        // Within 10 dB of the maximum and 30 dB above the noise. Values above 100 % never
        // become the worst; ties keep the lower frequency.
        const bool clearOfNoise = noise.empty() || D >= aboveNoise * magnitudeAt (noise, f, binHz);
        if (D >= 0.3162f * maximum && clearOfNoise)
        {
            if (result.strongFromHz <= 0.0f)
                result.strongFromHz = (float) f;

            // Only what stands clear of the noise; a bound is no reading.
            if (f >= worstFrom && thdAtNoise)
                result.thdBoundPct = std::max (result.thdBoundPct, std::min (thd, 100.0f));

            if (f >= worstFrom && ! thdAtNoise && thd > result.worstThdPct && thd <= 100.0f)
            {
                result.worstThdPct = thd;
                result.worstThdHz = (float) f;
            }

            if (f >= worstFrom && ! rubBuzzAtNoise && rubBuzz > result.worstRubPct && rubBuzz <= 100.0f)
            {
                result.worstRubPct = rubBuzz;
                result.worstRubHz = (float) f;
            }
        }
    }

    result.noiseFloorPct = noiseCount > 0 ? (float) (noiseSum / noiseCount) : 0.0f;
    result.tooFewPoints = points <= 4;
    double energy = 0.0;
    for (float v : ir)
        energy += (double) v * (double) v;
    const double rms = std::sqrt (energy / (double) ir.size());
    result.noSignal = ! (std::abs ((double) ir[(std::size_t) impulse.peakIndex])
                         >= rms * std::pow (10.0, distortionPeakAboveNoiseDb / 20.0));
    result.valid = ! result.tooFewPoints && ! result.noSignal;
    return result;
}
