#include "engine/signals/SyntheticSounds.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = 2.0 * pi;

    // The 48-bit linear congruential generator of the noise: one step per noise value.
    class NoiseSource
    {
    public:
        explicit NoiseSource (std::uint64_t seed) noexcept : state (seed & mask) {}

        // Uniform noise in [-1, 1): u = (state >> 16) as 32 bits * 2^-32, 2 min(u, 0.9999999) - 1.
        double next() noexcept
        {
            state = (state * 25214903917ull + 11ull) & mask;
            const double u = (double) (std::uint32_t) (state >> 16) * (1.0 / 4294967296.0);
            return 2.0 * std::min (u, 0.9999999) - 1.0;
        }

    private:
        static constexpr std::uint64_t mask = (std::uint64_t (1) << 48) - 1;
        std::uint64_t state;
    };

    bool usableRate (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0;
    }

    // trunc(factor * sampleRate) with the factor held in single precision, as the lengths
    // are specified; -1 when it does not fit an int.
    int samplesFor (float seconds, double sampleRate) noexcept
    {
        const double n = std::trunc ((double) seconds * sampleRate);
        if (! (n >= 0.0 && n <= (double) std::numeric_limits<int>::max()))
            return -1;
        return (int) n;
    }

    // Raised-cosine weight of the i-th sample of a fade over d samples: 0 at i = 0.
    double fadeWeight (int i, int d) noexcept
    {
        return (1.0 - std::cos (pi * i / d)) / 2.0;
    }

    // Fade-in over max(1, trunc(seconds * rate)) samples, at most the whole sound.
    void fadeIn (std::vector<float>& sound, float seconds, double sampleRate)
    {
        const int count = (int) sound.size();
        const int d = std::min (count, std::max (1, samplesFor (seconds, sampleRate)));
        for (int i = 0; i < d; ++i)
            sound[(std::size_t) i] = (float) (sound[(std::size_t) i] * fadeWeight (i, d));
    }

    // The same weights from the end: the last sample becomes 0.
    void fadeOut (std::vector<float>& sound, float seconds, double sampleRate)
    {
        const int count = (int) sound.size();
        const int d = std::min (count, std::max (1, samplesFor (seconds, sampleRate)));
        for (int i = 0; i < d; ++i)
        {
            auto& sample = sound[(std::size_t) (count - 1 - i)];
            sample = (float) (sample * fadeWeight (i, d));
        }
    }

    // A zeroed sound of trunc(seconds * rate) samples; empty for an unusable rate.
    std::vector<float> silence (float seconds, double sampleRate)
    {
        if (! usableRate (sampleRate))
            return {};
        const int count = samplesFor (seconds, sampleRate);
        return count > 0 ? std::vector<float> ((std::size_t) count, 0.0f) : std::vector<float> {};
    }

    // One partial: multiple h of the base frequency, amplitude a, decay time constant tau (s).
    struct Partial
    {
        double h, a, tau;
    };

    template <std::size_t n>
    void addPartials (std::vector<float>& sound, double sampleRate, double baseHz, const Partial (&partials)[n])
    {
        for (std::size_t i = 0; i < sound.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            double sum = 0.0;
            for (const auto& p : partials)
                sum += p.a * std::sin (twoPi * p.h * baseHz * t) * std::exp (-t / p.tau);
            sound[i] = (float) (sound[i] + sum);
        }
    }
}

//==============================================================================
void addNoiseBurst (std::vector<float>& buffer, double sampleRate, double startSec, double durationSec,
                    double gain, std::uint64_t seed)
{
    if (! usableRate (sampleRate) || ! std::isfinite (startSec) || ! std::isfinite (durationSec)
        || ! std::isfinite (gain))
        return;

    // Positions as 64-bit integers; values beyond any buffer are clamped so that the
    // conversions stay defined (such a click touches no sample either way).
    constexpr double far = 4.0e18;
    const auto count = (std::int64_t) std::max (1.0, std::min (far, std::trunc (durationSec * sampleRate)));
    const auto first = (std::int64_t) std::clamp (std::trunc (startSec * sampleRate), -far, far);
    const auto size = (std::int64_t) buffer.size();

    // j runs over the part of 0 .. count - 1 whose index lies inside the buffer; the
    // generator and the previous value start afresh at the first such index.
    const std::int64_t jBegin = std::max<std::int64_t> (0, -first);
    const std::int64_t jEnd = std::min<std::int64_t> (count, size - first);

    NoiseSource noise (seed);
    double previous = 0.0;
    for (std::int64_t j = jBegin; j < jEnd; ++j)
    {
        const double n = noise.next();
        auto& sample = buffer[(std::size_t) (first + j)];
        sample = (float) (sample + std::exp (-3.0 * (double) j / (double) count) * gain * (n - previous));
        previous = n;
    }
}

//==============================================================================
std::vector<float> makeMidwooferSound (double sampleRate)
{
    auto sound = silence (0.85f, sampleRate);
    if (sound.empty())
        return sound;

    constexpr double F = 146.8;

    // Thump: the frequency falls from 2.6 F to F with a 14 ms time constant (the phase
    // term is 1.6 F * 0.014 s = 3.28832 cycles) while it decays with 0.11 s.
    for (std::size_t i = 0; i < sound.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double v = std::sin (twoPi * (F * t + 3.28832 * (1.0 - std::exp (-t / 0.014)))) * std::exp (-t / 0.11);
        sound[i] = (float) (sound[i] + v);
    }

    addNoiseBurst (sound, sampleRate, 0.0, (double) 0.006f, 0.35, 5501);

    const Partial partials[] = { { 1, 0.85, 0.6 }, { 2, 0.4, 0.34 }, { 3, 0.2, 0.2 }, { 4, 0.1, 0.14 } };
    addPartials (sound, sampleRate, F, partials);

    fadeIn (sound, 0.002f, sampleRate);
    return sound;
}

std::vector<float> makeMidrangeSound (double sampleRate)
{
    auto sound = silence (0.48f, sampleRate);
    if (sound.empty())
        return sound;

    const Partial partials[] = { { 1, 1.0, 0.42 }, { 2.006, 0.38, 0.24 }, { 3.017, 0.2, 0.16 },
                                 { 4.035, 0.11, 0.11 }, { 5.06, 0.06, 0.08 } };
    addPartials (sound, sampleRate, 440.0, partials);

    addNoiseBurst (sound, sampleRate, 0.0, (double) 0.008f, 0.22, 4402);
    fadeIn (sound, 0.0015f, sampleRate);
    return sound;
}

std::vector<float> makeTweeterSound (double sampleRate)
{
    auto sound = silence (0.55f, sampleRate);
    if (sound.empty())
        return sound;

    // The partials at 2.41 F and 2.412 F beat against each other.
    const Partial partials[] = { { 1, 1.0, 0.3 }, { 2.41, 0.55, 0.22 }, { 2.412, 0.5, 0.24 },
                                 { 3.87, 0.28, 0.15 }, { 5.53, 0.14, 0.1 } };
    addPartials (sound, sampleRate, 3800.0, partials);

    addNoiseBurst (sound, sampleRate, 0.0, (double) 0.003f, 0.15, 3303);
    fadeIn (sound, 0.0008f, sampleRate);
    return sound;
}

std::vector<float> makeTestSound (int kind, double sampleRate)
{
    auto sound = kind == 0 ? makeMidwooferSound (sampleRate)
               : kind == 1 ? makeMidrangeSound (sampleRate)
                           : makeTweeterSound (sampleRate);

    float peak = 0.0f;
    for (float v : sound)
        peak = std::max (peak, std::abs (v));

    if (peak > 1.0e-6f)
    {
        // In double, so that the peak itself lands on 0.85f exactly.
        const double scale = 0.85 / (double) peak;
        for (auto& v : sound)
            v = (float) ((double) v * scale);
    }
    return sound;
}

//==============================================================================
std::vector<float> makeProbe (double sampleRate)
{
    auto probe = silence (0.6f, sampleRate);
    if (probe.empty())
        return probe;

    NoiseSource noise (7700112233ull);
    for (auto& v : probe)
        v = (float) (0.85 * noise.next());

    fadeIn (probe, 0.004f, sampleRate);
    fadeOut (probe, 0.02f, sampleRate);
    return probe;
}
