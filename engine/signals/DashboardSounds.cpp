/*
 * Synthesises a short musical phrase and places it at a point between left and right, or decodes a
 * supplied clip instead. The phrase is mixed additively from plucked melody, bass and noise ticks
 * into one mono buffer, then faded and normalised. The function makeClip copies it to two channels
 * with a gain for each and a delay on the far side. The function decodeClip brings encoded audio
 * to the same two-channel form at the wanted rate.
 */
#include "engine/signals/DashboardSounds.h"

#include "engine/signals/SyntheticSounds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // The 48-bit linear congruential generator of the program's sounds.
    class Lcg
    {
    public:
        explicit Lcg (std::uint64_t seed) noexcept : state (seed & mask) {}

        // Uniform in [0, 1).
        double next() noexcept
        {
            // The product may wrap at 64 bits without harm, because the low 48 bits that the mask
            // keeps are still exact.
            state = (state * 25214903917ull + 11ull) & mask;
            // The upper 32 of the 48 bits are used, and dividing by 2^32 keeps the largest result
            // just below 1.
            return (double) (std::uint32_t) (state >> 16) * (1.0 / 4294967296.0);
        }

    private:
        static constexpr std::uint64_t mask = (std::uint64_t (1) << 48) - 1;
        std::uint64_t state;
    };

    double noteHz (int semitonesFromA4)
    {
        // Twelve semitones double the frequency, so -12 gives 220 Hz.
        return 440.0 * std::pow (2.0, semitonesFromA4 / 12.0);
    }

    // A plucked string (Karplus-Strong) of hz added from sample start for count samples.
    void addPluck (std::vector<float>& out, std::size_t start, std::size_t count, double hz, double sampleRate,
                   double gain, Lcg& noise)
    {
        // The delay line holds whole samples: 440 Hz at 48000 Hz gives 109. The lower bound of 2
        // keeps the remainder below from dividing by zero at very low rates.
        const auto period = (std::size_t) std::max (2.0, std::round (sampleRate / hz));
        std::vector<double> line (period);
        // Filling the line takes period values from the caller's generator, so a note's noise
        // depends on the notes before it.
        for (auto& v : line)
            v = noise.next() * 2.0 - 1.0;

        double previous = 0.0;
        for (std::size_t i = 0; i < count && start + i < out.size(); ++i)
        {
            const std::size_t k = i % period;
            const double v = line[k];
            out[start + i] += (float) (gain * v);
            // Averaging with the previous sample damps the string; 0.996 lets it ring.
            line[k] = 0.996 * 0.5 * (v + previous);
            previous = v;
        }
    }

    // A bass note: a decaying fundamental with its octave.
    void addBass (std::vector<float>& out, std::size_t start, std::size_t count, double hz, double sampleRate, double gain)
    {
        for (std::size_t i = 0; i < count && start + i < out.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            // The 4 ms ramp starts the note from zero without a click. The octave dies away faster
            // than the whole note, so the tone grows duller as it rings.
            const double attack = std::min (1.0, t / 0.004);
            const double v = std::sin (twoPi * hz * t) + 0.35 * std::sin (twoPi * 2.0 * hz * t) * std::exp (-t / 0.12);
            out[start + i] += (float) (gain * attack * v * std::exp (-t / 0.45));
        }
    }
}

namespace DashboardSounds
{
float panPercent (int point) noexcept
{
    static constexpr float table[numPoints] = { -100.0f, -50.0f, 0.0f, 50.0f, 100.0f };
    // A point outside the table is treated as fully right.
    return point >= 0 && point < numPoints ? table[point] : 100.0f;
}

void panGains (float p, float& left, float& right) noexcept
{
    // NaN is handled apart because std::clamp would let it through; it counts as the centre.
    const float clamped = std::isnan (p) ? 0.0f : std::clamp (p, -100.0f, 100.0f);
    // Maps -100 to 100 onto 0 to a quarter circle, so the squares of the two gains add up to 1.
    // The centre gives about 0.707 on both sides, and -100 gives 1 on the left and 0 on the right.
    const float theta = (clamped / 100.0f + 1.0f) * 0.7853982f;
    left = std::cos (theta);
    right = std::sin (theta);
}

std::vector<float> makePhrase (double sampleRate)
{
    // The upper bound also limits the size of the buffer allocated next.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate < 1.0e6))
        return {};

    std::vector<float> phrase ((std::size_t) std::trunc (clipSeconds * sampleRate), 0.0f);
    const double beat = 0.6; // 100 beats a minute
    const auto at = [sampleRate] (double seconds) { return (std::size_t) std::trunc (seconds * sampleRate); };

    // A minor pentatonic, in semitones from A4.
    static constexpr int scale[] = { -12, -9, -7, -5, -2, 0, 3, 5, 7, 10, 12 };
    constexpr int scaleSize = (int) (sizeof (scale) / sizeof (scale[0]));

    // Melody: eighth notes on a random walk over the scale, 21 beats long, the last note
    // left to ring.
    Lcg walk (2718281828), pluckNoise (3141592653);
    int degree = 5;
    for (int n = 0; n < 42; ++n)
    {
        // The tune has its own generator because the plucks draw more or fewer values as the
        // sample rate changes. Sharing one would give a different melody at each rate.
        const double r = walk.next();
        // Of the draws, 30% go down one degree, 30% up one, 15% down two, 15% up two, and 10%
        // repeat the note.
        const int step = r < 0.3 ? -1 : r < 0.6 ? 1 : r < 0.75 ? -2 : r < 0.9 ? 2 : 0;
        // At either end of the scale a step outwards repeats the end note or is shortened.
        degree = std::clamp (degree + step, 0, scaleSize - 1);
        const bool last = n == 41;
        const double accent = n % 4 == 0 ? 0.5 : 0.36;
        // Notes start 0.3 s apart but ring for 1.2 s, so up to four overlap.
        addPluck (phrase, at (n * beat / 2.0), at (last ? 3.0 : 1.2), noteHz (scale[degree]), sampleRate, accent, pluckNoise);
    }

    // Bass: a root every beat, a bar of A, C, D, G.
    static constexpr int roots[] = { -33, -30, -28, -26 };
    // The root changes every four beats and wraps after sixteen, so beats 20 and 21 use the second
    // root.
    for (int b = 0; b < 22; ++b)
        addBass (phrase, at (b * beat), at (b == 21 ? 1.5 : beat), noteHz (roots[(b / 4) % 4]), sampleRate, 0.55);

    // Hat: a short tick on every eighth note.
    for (int n = 0; n < 44; ++n)
        addNoiseBurst (phrase, sampleRate, n * beat / 2.0, 0.02, n % 2 == 0 ? 0.12 : 0.07, 1618033 + (std::uint64_t) n);

    // The end fades over 0.4 s; the peak becomes 0.5.
    const std::size_t fade = std::min (phrase.size(), at (0.4));
    // Here i counts back from the end: the last sample is multiplied by 0 and the gain rises
    // towards 1 further in. This comes before the peak is measured, so the peak is that of the
    // faded phrase.
    for (std::size_t i = 0; i < fade; ++i)
        phrase[phrase.size() - 1 - i] *= (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) i / (double) fade));

    float peak = 0.0f;
    for (float v : phrase)
        peak = std::max (peak, std::abs (v));
    // A phrase that is almost silent is left alone, which also avoids dividing by zero.
    if (peak > 1e-6f)
        for (auto& v : phrase)
            v *= 0.5f / peak;
    return phrase;
}

juce::AudioBuffer<float> makeClip (int point, double sampleRate)
{
    const auto phrase = makePhrase (sampleRate);
    const int length = (int) phrase.size();
    juce::AudioBuffer<float> clip (2, length);
    clip.clear();

    const float p = panPercent (point);
    float gains[2];
    panGains (p, gains[0], gains[1]);
    // The delay grows with the distance from the centre: points at 50 get half of endDelayMs,
    // points at 100 all of it.
    const int delay = (int) std::round (endDelayMs * std::abs (p) / 100.0 * sampleRate / 1000.0);
    // The side away from the point hears the phrase later.
    const int farSide = p < 0.0f ? 1 : 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        const int shift = p != 0.0f && ch == farSide ? delay : 0;
        auto* out = clip.getWritePointer (ch);
        // The first shift samples stay at the zeros written by clear, and as many are lost from
        // the phrase's end, so both channels keep one length.
        for (int i = shift; i < length; ++i)
            out[i] = gains[ch] * phrase[(std::size_t) (i - shift)];
    }
    return clip;
}

juce::AudioBuffer<float> decodeClip (const void* data, std::size_t size, double sampleRate)
{
    juce::AudioBuffer<float> empty (2, 0);
    if (data == nullptr || size == 0)
        return empty;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The stream reads data in place without copying it, so the caller's bytes must stay valid
    // until this function returns.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0)
        || (double) reader->lengthInSamples > 600.0 * reader->sampleRate)
        return empty;

    const int length = (int) reader->lengthInSamples;
    const int channels = (int) juce::jlimit (1u, 2u, reader->numChannels);
    juce::AudioBuffer<float> decoded (channels, length);
    decoded.clear();
    reader->read (&decoded, 0, length, 0, true, channels > 1);

    juce::AudioBuffer<float> clip;
    // Rates less than half a hertz apart count as equal, and a rate of zero or below asks for the
    // file's own.
    if (sampleRate <= 0.0 || std::abs (reader->sampleRate - sampleRate) < 0.5)
    {
        clip = std::move (decoded);
    }
    else
    {
        // The ratio is input samples per output sample: 44100 to 48000 Hz gives 0.91875, and 44100
        // samples become 48000.
        const double ratio = reader->sampleRate / sampleRate;
        const double newLength = std::ceil ((double) length * sampleRate / reader->sampleRate);
        if (! (newLength >= 0.0 && newLength <= 600.0 * sampleRate))
            return empty;
        clip.setSize (channels, (int) newLength);
        // The interpolator may look a few samples past the end: it reads zeros there.
        std::vector<float> padded ((std::size_t) length + (std::size_t) std::ceil (ratio) + 16, 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            std::copy_n (decoded.getReadPointer (ch), length, padded.begin());
            // The interpolator remembers recent samples, so each channel gets a fresh one and
            // nothing leaks from the first into the second.
            juce::LagrangeInterpolator interpolator;
            interpolator.reset();
            interpolator.process (ratio, padded.data(), clip.getWritePointer (ch), clip.getNumSamples());
        }
    }

    if (clip.getNumChannels() == 1)
    {
        // The last argument keeps the existing samples while the second channel is added, so that
        // they can be copied across.
        clip.setSize (2, clip.getNumSamples(), true);
        clip.copyFrom (1, 0, clip, 0, 0, clip.getNumSamples());
    }
    return clip;
}
}
