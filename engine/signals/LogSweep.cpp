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

LogSweep makeResponseSweep (double sampleRate, int durationMs, double bandLowHz, double bandHighHz)
{
    // An eighth of an octave above the band holds the fade-out (5 ms, under 8 % of the
    // frequency for the shortest sweep), and the equalisation brings the top of the band
    // to full level.
    const double top = std::max (bandHighHz, std::min (bandHighHz * std::exp2 (0.125), 0.47 * sampleRate));
    auto sweep = makeSweep (sampleRate, durationMs, bandLowHz / 2.0, top, 1.0);
    sweep.fadeInEndHz = bandLowHz;
    sweep.equalisedEdgeHz = sweep.startHz;
    return sweep;
}

double sweepCleanLowHz (const LogSweep& sweep)
{
    if (! (sweep.startHz > 0.0 && sweep.endHz > sweep.startHz && std::isfinite (sweep.endHz)))
        return 0.0;
    return sweep.fadeInEndHz > 0.0 ? sweep.fadeInEndHz : sweep.startHz * std::exp2 (1.0 / 3.0);
}

double sweepCleanHighHz (const LogSweep& sweep)
{
    if (! (sweep.startHz > 0.0 && sweep.endHz > sweep.startHz && std::isfinite (sweep.endHz)))
        return 0.0;
    return std::max (sweepCleanLowHz (sweep), sweep.endHz / std::exp2 (0.125));
}

std::complex<double> sweepEdgeResponse (const LogSweep& sweep, double hz)
{
    const double fc = sweep.equalisedEdgeHz;
    if (! (fc > 0.0 && std::isfinite (fc) && std::isfinite (hz)))
        return 1.0;

    // Two high-pass sections s^2 / (s^2 + s / q + 1), s = j f / fc, with the fourth-order
    // Butterworth poles (q = 0.5412 and 1.3066).
    const std::complex<double> s (0.0, hz / fc);
    std::complex<double> response = 1.0;
    for (const double q : { 0.54119610014619698, 1.3065629648763766 })
        response *= s * s / (s * s + s / q + 1.0);
    return response;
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
        WorkBuffer<float> samples, spectrum, inverseSpectrum, sweepSpectrum;
    };
    thread_local DeconvolutionBuffers deconvolutionBuffers;

    // Multiplies the inverse filter's spectrum (bins 0 .. size/2 - 1 of inverseBuffer) by
    // the equalisation E of the sweep's own response (see deconvolveSweep in the header).
    // samples is a work buffer of size floats, sweepBuffer one of size + 2.
    void equaliseInverse (const LogSweep& sweep, std::size_t size, const RealFft& fft,
                          float* samples, float* sweepBuffer, float* inverseBuffer)
    {
        const auto count = std::min (sweep.sweep.size(), size);
        std::copy_n (sweep.sweep.begin(), count, samples);
        std::fill (samples + count, samples + size, 0.0f);
        fft.forward (samples, sweepBuffer);

        // P = sweep x inverse, kept in sweepBuffer.
        double largest = 0.0;
        for (std::size_t bin = 0; bin < size / 2; ++bin)
        {
            const double ar = sweepBuffer[2 * bin], ai = sweepBuffer[2 * bin + 1];
            const double br = inverseBuffer[2 * bin], bi = inverseBuffer[2 * bin + 1];
            const double pr = ar * br - ai * bi, pi = ar * bi + ai * br;
            sweepBuffer[2 * bin] = (float) pr;
            sweepBuffer[2 * bin + 1] = (float) pi;
            largest = std::max (largest, pr * pr + pi * pi);
        }
        const double floor = 1e-6 * largest; // (1e-3 of the largest |P|)^2

        // The sweep convolved with its inverse peaks at index length - 1: that delay is kept,
        // only the magnitude and phase around it are equalised.
        const auto delay = (unsigned long long) (sweep.sweep.size() - 1);
        const double binHz = sweep.sampleRate / (double) size;
        for (std::size_t bin = 0; bin < size / 2; ++bin)
        {
            const std::complex<double> p (sweepBuffer[2 * bin], sweepBuffer[2 * bin + 1]);
            // e^(-j 2 pi bin delay / size), the turns taken modulo whole turns exactly.
            const auto turns = ((unsigned long long) bin * delay) % (unsigned long long) size;
            const double angle = -2.0 * juce::MathConstants<double>::pi * (double) turns / (double) size;
            const std::complex<double> e = sweepEdgeResponse (sweep, (double) bin * binHz) * std::conj (p)
                                           * std::polar (1.0, angle) / (std::norm (p) + floor);
            const std::complex<double> inv (inverseBuffer[2 * bin], inverseBuffer[2 * bin + 1]);
            const auto equalised = inv * e;
            inverseBuffer[2 * bin] = (float) equalised.real();
            inverseBuffer[2 * bin + 1] = (float) equalised.imag();
        }
    }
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

    if (sweep.equalisedEdgeHz > 0.0)
        equaliseInverse (sweep, size, *fft, samples, buffers.sweepSpectrum.get (size + 2), inverseBuffer);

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

    // The noise that a window of half-width h holds, as power spectra of `size` bins
    // (bins 0 .. size/2): |X|^2 of the same Hann window over stretches of the impulse that
    // hold noise and no response.
    //
    // After the linear response the noise of the whole recording is there at every
    // frequency: the window that ends with the recording (at least 100 ms past the peak).
    // Earlier windows there are no noise: the response's own ringing at the bottom of the
    // band still lies in them (in a linear system's impulse, 100 to 400 ms past the peak
    // held 400 times the power the last window did at 200 Hz). Without room there, the
    // window beyond the tenth harmonic's stands in for it.
    //
    // The late window is not always free of the system's own distortion: a nonlinearity
    // ahead of the converter (a digital limiter, a clipping stage) folds harmonics above
    // half the sample rate back into the band, and a folded harmonic sweeps downwards, so
    // the deconvolution spreads it after the linear response. A 1 % cubic at 48 kHz put
    // 30 dB more than the noise into the last window at 2.4-3.4 kHz (numpy: not so with the
    // same cubic run at eight times the rate). A folded harmonic k lies after harmonic k's
    // own response, so the window beyond the tenth harmonic's holds none of it: there is
    // the second reading of the noise (`early`), valid from earlyFromHz up, where the
    // deconvolution's stretch of the recording at that frequency lies wholly inside it.
    struct NoiseSpectrum
    {
        std::vector<float> late;        // the window that ends with the recording (empty: no room)
        std::vector<float> early;       // the window beyond the tenth harmonic's (empty: no room)
        double earlyFromHz = std::numeric_limits<double>::infinity(); // early holds the whole noise from here up
        double cellBins = 1.0;          // bins of one independent reading (the window's resolution)
    };

    NoiseSpectrum noisePowerSpectrum (const SweepImpulse& impulse, const LogSweep& sweep, int h, int size, double L, double fs)
    {
        NoiseSpectrum noise;
        noise.cellBins = 1.5 * size / (2.0 * h);
        const auto powerAt = [&] (double centre)
        {
            auto magnitude = segmentSpectrum (impulse.ir, (int) centre, h, size);
            for (auto& v : magnitude)
                v *= v;
            return magnitude;
        };

        const double peak = impulse.peakIndex;
        const double afterEnd = std::min<double> ((double) impulse.recordingSize, (double) impulse.ir.size()) - 1.0;
        if (impulse.recordingSize > 0)
            if (const double centre = afterEnd - h; centre - h >= peak + 0.1 * fs)
                noise.late = powerAt (centre);

        const double beyondTenth = peak - std::round (std::log (10.0) * L * fs) - harmonicHalfWidth (10, L, fs) - h;
        if (beyondTenth - h >= 0.0)
        {
            noise.early = powerAt (beyondTenth);
            // The deconvolution reads frequency g at index n from the recording around
            // n - (sweep length - 1) + L ln (g / start) fs: the whole window's stretch lies
            // inside the recording from this frequency up (a sixth of an octave spare for
            // the sweep's own spread).
            const double sweepLength = (double) sweep.sweep.size();
            if (sweepLength > 0.0 && sweep.startHz > 0.0)
                noise.earlyFromHz = sweep.startHz * std::exp ((sweepLength - 1.0 - (beyondTenth - h)) / (fs * L))
                                    * std::pow (2.0, 1.0 / 6.0);
        }
        return noise;
    }

    // The mean power of the bins from loHz to hiHz of a magnitude or power spectrum, taking
    // at least the two bins around hz (those magnitudeAt reads), and how many bins it took.
    // 0 bins where hz lies below bin 1 or at or above the last bin.
    struct BandPower
    {
        double power = 0.0;
        int bins = 0;
    };

    BandPower bandPower (const std::vector<float>& spectrum, bool squared, double hz, double loHz, double hiHz,
                         double binHz)
    {
        BandPower band;
        if (spectrum.size() < 2 || ! (binHz > 0.0))
            return band;
        const double position = hz / binHz;
        if (! (position >= 1.0) || position >= (double) (spectrum.size() - 1))
            return band;

        const auto k = (int) position;
        const int last = (int) spectrum.size() - 1;
        const int lo = std::min (k, (int) std::clamp (std::ceil (loHz / binHz), 1.0, (double) last));
        const int hi = std::max (k + 1, (int) std::clamp (std::floor (hiHz / binHz), 1.0, (double) last));
        for (int b = lo; b <= hi; ++b)
        {
            const double v = spectrum[(std::size_t) b];
            band.power += squared ? v * v : v;
        }
        band.bins = hi - lo + 1;
        band.power /= band.bins;
        return band;
    }

    // How far a mean of `independent` readings of noise power (each exponential, mean 1)
    // can stand above its mean: exceeded in fewer than one case in a million (the
    // chi-square tail by the Wilson-Hilferty approximation); at least
    // distortionClearOfNoiseDb.
    double distortionBandClearFactor (double independent)
    {
        const double a = 2.0 / (9.0 * 2.0 * std::max (1.0, independent));
        const double tail = std::pow (1.0 - a + 4.75 * std::sqrt (a), 3.0);
        return std::max ((double) std::pow (10.0f, distortionClearOfNoiseDb / 10.0f), tail);
    }

    // The noise's mean power over loHz..hiHz: the late window's, unless the early one
    // holds the whole noise there and the late one stands above it by more than two
    // readings of the same noise part (one case in a thousand): then something other
    // than noise lies in the late window, and the early one is the noise.
    BandPower noiseBandPower (const NoiseSpectrum& noise, double hz, double loHz, double hiHz, double binHz)
    {
        if (noise.late.empty())
            return bandPower (noise.early, false, hz, loHz, hiHz, binHz);
        const auto late = bandPower (noise.late, false, hz, loHz, hiHz, binHz);
        if (noise.early.empty() || ! (loHz >= noise.earlyFromHz))
            return late;
        const auto early = bandPower (noise.early, false, hz, loHz, hiHz, binHz);
        if (late.bins == 0 || early.bins == 0)
            return late.bins == 0 ? early : late;

        // A mean of n independent noise readings lies within these bounds of its mean
        // but in one case in a thousand (chi-square tails, Wilson-Hilferty).
        const double n = std::max (1.0, late.bins / noise.cellBins);
        const double a = 2.0 / (9.0 * 2.0 * n);
        const double upper = std::pow (1.0 - a + 3.1 * std::sqrt (a), 3.0);
        const double lower = std::pow (std::max (1e-3, 1.0 - a - 3.1 * std::sqrt (a)), 3.0);
        return late.power > (upper / lower) * early.power ? early : late;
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
    std::array<std::vector<float>, 11> spectra, matchedFundamentals;
    std::array<NoiseSpectrum, 11> noiseSpectra;
    std::array<double, 11> harmonicBinHz {}, cellBinCount {};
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
        noiseSpectra[(std::size_t) k] = noisePowerSpectrum (impulse, sweep, h, size, L, fs);
        harmonicBinHz[(std::size_t) k] = fs / size;
        // A Hann window of 2 h samples resolves 1.5 fs / (2 h) Hz: the bins of the
        // zero-padded transform within that width are not independent.
        cellBinCount[(std::size_t) k] = 1.5 * size / (2.0 * h);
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

    int points = 0;

    // The points of the representative band from the named floor up, for the worst values.
    struct Candidate
    {
        double hz;
        // Per harmonic, in percent squared of the fundamental: the power at k f (the mean
        // of the two bins magnitudeAt reads) less the noise's mean power there, which may
        // be negative (an unbiased estimate), and the noise's power; the resolution's
        // width in hertz of the fundamental. used: the harmonic was read at this point.
        std::array<double, 11> excess {}, noise {};
        std::array<bool, 11> used {};
        std::array<double, 11> resolutionHz {};
    };
    std::vector<Candidate> candidates;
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

        // Each harmonic read against the noise of its own window: the harmonic's magnitude
        // at k f (magnitudeAt) over the fundamental's at f read at the same resolution,
        // against the noise's mean power over a third of an octave at k f within the band
        // the sweep covers. A harmonic counts where its power stands
        // distortionClearOfNoiseDb above the noise's; it then reads as measured (the noise
        // adds at most a tenth to its power). A harmonic above the sweep's band was
        // never excited there: it is not read at all.
        const double third = std::pow (2.0, 1.0 / 6.0);
        const double minimumClear = std::pow (10.0, distortionClearOfNoiseDb / 10.0);
        std::array<float, 11> h {};
        std::array<double, 11> bound {};
        std::array<bool, 11> clear {};
        Candidate candidate { f };
        for (int k = 2; k <= 10; ++k)
        {
            const auto i = (std::size_t) k;
            const double kf = k * f;
            const double bin = harmonicBinHz[i];
            if (spectra[i].empty() || kf > fTop)
                continue;
            const double matched = magnitudeAt (matchedFundamentals[i], f, bin);
            if (! (matched > 1e-9))
                continue;
            const double scale = 100.0 * 100.0 / (matched * matched);
            const double magnitude = magnitudeAt (spectra[i], kf, bin);
            const double power = magnitude * magnitude;
            const auto twoBins = bandPower (spectra[i], true, kf, kf, kf, bin);
            candidate.used[i] = true;
            candidate.resolutionHz[i] = cellBinCount[i] * bin / k;
            candidate.excess[i] = twoBins.power * scale;

            const auto& noiseSpectrum = noiseSpectra[i];
            const double noiseReach = std::max (third, 1.0 + 2.0 * cellBinCount[i] * bin / kf);
            const auto noisePower = noiseBandPower (noiseSpectrum, kf, kf / noiseReach, std::min (kf * noiseReach, fTop), bin);
            if (noisePower.bins == 0)
            {
                // Nothing to judge against: read as it is.
                h[i] = (float) std::sqrt (power * scale);
                clear[i] = true;
                continue;
            }

            const double factor = minimumClear;
            bound[i] = factor * noisePower.power * scale;
            clear[i] = power > factor * noisePower.power;
            candidate.excess[i] -= noisePower.power * scale;
            candidate.noise[i] = noisePower.power * scale;
            if (clear[i])
                h[i] = (float) std::sqrt (power * scale);
        }

        // A group of harmonics (2..5, 6..10) reads the harmonics that stand clear; where
        // none does, its value is the bound the noise sets (what a harmonic would have to
        // reach to be read), never a reading. Where those read stand less than
        // distortionReadingAboveNoiseDb above the noise of their windows, the noise can
        // still make much of the value (a noise of a tenth of the power moves the
        // magnitude by up to a third): its limit is then what was read plus what the
        // noise can add to each harmonic (the amplitude of ten times its mean power), and
        // the bounds of the others.
        const double firmAbove = std::pow (10.0, distortionReadingAboveNoiseDb / 10.0);
        const auto group = [&] (int from, int to, bool& atNoise, float& limitPct)
        {
            double power = 0.0, limit = 0.0, readNoise = 0.0, reach = 0.0;
            bool any = false, measured = false;
            for (int k = from; k <= to; ++k)
            {
                const auto i = (std::size_t) k;
                measured = measured || candidate.used[i];
                if (clear[i])
                {
                    any = true;
                    power += (double) h[i] * h[i];
                    readNoise += bound[i] / minimumClear;
                    const double upTo = (double) h[i] + std::sqrt (bound[i]);
                    reach += upTo * upTo;
                }
                else
                {
                    reach += bound[i];
                }
                limit += bound[i];
            }
            atNoise = ! any;
            if (! measured)
                limitPct = 0.0f;
            else if (! any)
                limitPct = (float) std::sqrt (limit);
            else
                limitPct = power - readNoise >= firmAbove * readNoise ? 0.0f : (float) std::sqrt (reach);
            return (float) std::sqrt (any ? power : limit);
        };
        bool thdAtNoise = false, rubBuzzAtNoise = false;
        float thdLimit = 0.0f, rubBuzzLimit = 0.0f;
        const float thd = group (2, 5, thdAtNoise, thdLimit);
        const float rubBuzz = group (6, 10, rubBuzzAtNoise, rubBuzzLimit);

        // What the noise can hide at this point: the level a group's harmonics must reach
        // to be read at all (the sum of their bounds). A reading that is not firm shows a
        // larger limit of its own (what was read plus what the noise can add), which says
        // how far that reading may be off, not what the noise hides.
        const auto hidden = [&] (int from, int to)
        {
            double sum = 0.0;
            for (int k = from; k <= to; ++k)
                sum += bound[(std::size_t) k];
            return (float) std::sqrt (sum);
        };
        const float thdHidden = hidden (2, 5);
        const float rubBuzzHidden = hidden (6, 10);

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
        result.thdLimitPct.push_back (thdLimit);
        result.rubBuzzLimitPct.push_back (rubBuzzLimit);
        ++points;

        // Within 10 dB of the maximum and 30 dB above the noise: the representative band.
        const bool clearOfNoise = noise.empty() || D >= aboveNoise * magnitudeAt (noise, f, binHz);
        if (D >= 0.3162f * maximum && clearOfNoise)
        {
            if (result.strongFromHz <= 0.0f)
                result.strongFromHz = (float) f;

            if (f >= worstFrom)
            {
                // The sweep's limit: the most the noise can hide anywhere in the band the
                // worst values come from.
                result.noiseFloorPct = std::max (result.noiseFloorPct, thdHidden);
                result.rubBuzzFloorPct = std::max (result.rubBuzzFloorPct, rubBuzzHidden);
                candidates.push_back (candidate);
            }
        }
    }

    // The worst values. One point's reading spreads with the noise in its window by
    // several per cent, and the largest of a hundred such readings is the noise's, not
    // the loudspeaker's (a car of 2.50 % in noise read 2.9 %). So the worst is the
    // largest octave mean: around each point of the band, each harmonic's unbiased power
    // over the points within half an octave. A harmonic counts there when that mean stands distortionClearOfNoiseDb (or
    // what the number of independent readings needs) above the noise's, and the group's
    // mean counts as the worst only where it stands distortionWorstAboveNoiseDb above the
    // noise of the harmonics it reads; values above 100 % never become the worst, ties
    // keep the lower frequency.
    const double worstAboveNoise = std::pow (10.0, distortionWorstAboveNoiseDb / 10.0);
    const auto worst = [&] (int from, int to, float& worstPct, float& worstHz)
    {
        const double reach = 0.5 + 1e-6;
        for (const auto& c : candidates)
        {
            double power = 0.0, noisePower = 0.0;
            bool any = false;
            for (int k = from; k <= to; ++k)
            {
                const auto i = (std::size_t) k;
                double excess = 0.0, noise = 0.0, loHz = c.hz, hiHz = c.hz, resolution = 0.0;
                int count = 0;
                for (const auto& n : candidates)
                    if (n.used[i] && std::abs (std::log2 (n.hz / c.hz)) <= reach)
                    {
                        excess += n.excess[i];
                        noise += n.noise[i];
                        loHz = std::min (loHz, n.hz);
                        hiHz = std::max (hiHz, n.hz);
                        resolution = std::max (resolution, n.resolutionHz[i]);
                        ++count;
                    }
                if (count == 0)
                    continue;
                excess /= count;
                noise /= count;
                // Readings closer than the windows' resolution are not independent.
                const double independent = resolution > 0.0 ? std::clamp ((hiHz - loHz) / resolution + 1.0, 1.0, (double) count)
                                                             : (double) count;
                if (noise > 0.0 && ! (excess > distortionBandClearFactor (independent) * noise))
                    continue;
                any = true;
                power += excess;
                noisePower += noise;
            }
            if (! any || ! (power > 0.0))
                continue;
            const double pct = std::sqrt (power);
            if (pct > 100.0 || ! (power >= worstAboveNoise * noisePower))
                continue;
            if ((float) pct > worstPct)
            {
                worstPct = (float) pct;
                worstHz = (float) c.hz;
            }
        }
    };
    worst (2, 5, result.worstThdPct, result.worstThdHz);
    worst (6, 10, result.worstRubPct, result.worstRubHz);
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
