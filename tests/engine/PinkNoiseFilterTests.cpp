/*
 * Checks the step from juce::Random to white noise and the filter that turns that noise pink,
 * first on single values, then on level and spectrum. The noise tests draw from a generator with a
 * fixed seed, so their expected numbers hold only while each sample takes the same draws in the
 * same order. The filter carries state from one sample to the next, so each test starts with a new
 * filter or calls reset() first.
 */
#include "engine/signals/PinkNoiseFilter.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    // The first three outputs, the mean and the level expected below belong to this seed; another
    // seed needs them worked out again.
    constexpr juce::int64 levelSeed = 20240101;
}

// ---------------------------------------------------------------------------------------
// White noise from juce::Random

TEST (WhiteNoise, FollowsTheGeneratorsOutputs)
{
    // seed' = (seed * 25214903917 + 11) mod 2^48; output = seed' >> 16 (32 bits);
    // white = output / 2^32 * 2 - 1. Worked out by hand for the first three outputs.
    juce::Random random (levelSeed);
    // For example, an output of 580890029 gives 580890029 / 2^32 * 2 - 1 = -0.729502. Each call
    // moves the generator on, so the order of these three lines matters.
    EXPECT_DOUBLE_EQ (nextWhiteNoise (random), -0.72950200131163);
    EXPECT_DOUBLE_EQ (nextWhiteNoise (random), 0.4909283062443137);
    EXPECT_DOUBLE_EQ (nextWhiteNoise (random), -0.3260162905789912);
}

TEST (WhiteNoise, EndsOfTheRange)
{
    // Seeds whose next state is 0 and 0xffffffff0000: outputs 0 and 0xffffffff.
    juce::Random lowest (107048004364969);
    EXPECT_EQ (nextWhiteNoise (lowest), -1.0);

    juce::Random highest (6120242490025);
    // (2^32 - 1) / 2^31 - 1 = 1 - 2^-31: the top of the range stays just under 1, a value a float
    // would round up to 1.
    EXPECT_EQ (nextWhiteNoise (highest), 1.0 - std::ldexp (1.0, -31));
}

TEST (WhiteNoise, RangeAndMeanOfTheLevelGenerator)
{
    juce::Random random (levelSeed);
    double sum = 0.0, lowest = 1.0, highest = -1.0;
    const int count = 96000;
    for (int i = 0; i < count; ++i)
    {
        const double w = nextWhiteNoise (random);
        ASSERT_GE (w, -1.0);
        ASSERT_LT (w, 1.0);
        sum += w;
        lowest = std::min (lowest, w);
        highest = std::max (highest, w);
    }

    // Not zero, since a mean over 96000 uniform values scatters by about 0.0019; the tight
    // tolerance pins the sequence itself, not its statistics.
    EXPECT_NEAR (sum / count, 0.00072218179, 1e-10);
    EXPECT_LT (lowest, -0.99999);
    EXPECT_GT (highest, 0.99998);
}

// ---------------------------------------------------------------------------------------
// Pink-noise filter

TEST (PinkNoiseFilter, FirstOutputsFollowTheRecurrence)
{
    // Inputs 1, 0, 0, -0.5, 0.25. The first output is
    // 0.11 * (0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362)
    // = 0.181190416; the next ones decay each state by its pole and add b6 = 0.115926 w
    // of the previous input.
    const double input[] { 1.0, 0.0, 0.0, -0.5, 0.25 };
    // The fourth value is the decaying tail, about 0.0624, plus -0.5 * 0.181190416 = -0.0906 from
    // the new input.
    const double expected[] { 0.181190416, 0.10670732487602, 0.07243112452879852,
                              -0.028222444953622167, 0.044976363062478916 };

    PinkNoiseFilter filter;
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (filter.next (input[i]), (float) expected[i]) << "sample " << i;

    // reset() returns to the silent start.
    filter.reset();
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (filter.next (input[i]), (float) expected[i]) << "sample " << i << " after reset";

    // The replay has left the filter ringing, so an exact zero for a zero input shows that no
    // state survives.
    filter.reset();
    EXPECT_EQ (filter.next (0.0), 0.0f);
}

TEST (PinkNoiseFilter, LevelOfTheEnginesLevelRun)
{
    juce::Random random (levelSeed);
    PinkNoiseFilter filter;
    double sumSquares = 0.0;
    const int count = 96000;
    for (int i = 0; i < count; ++i)
    {
        const double y = filter.next (nextWhiteNoise (random));
        sumSquares += y * y;
    }

    // Relative to a mean square of 1, so an RMS of about 0.196. The run includes the filter's
    // start from silence, which ties the figure to this count.
    EXPECT_NEAR (10.0 * std::log10 (sumSquares / count), -14.1464, 0.001);
}

TEST (PinkNoiseFilter, ResponseFallsTenDecibelsPerDecade)
{
    // Magnitude response from the impulse response, at 20 Hz .. 20 kHz for 48 kHz,
    // relative to 1 kHz: -10 log10 (f / 1 kHz) within 0.1 dB.
    const double sampleRate = 48000.0;
    PinkNoiseFilter filter;
    // Just over 16 periods of 20 Hz; a response cut off while still ringing would misread the
    // lowest frequencies.
    std::vector<double> impulse (40000);
    for (size_t i = 0; i < impulse.size(); ++i)
        impulse[i] = filter.next (i == 0 ? 1.0 : 0.0);

    // Evaluates the transform directly at f, so the test frequencies need not fall on FFT bins.
    auto levelAt = [&] (double f)
    {
        std::complex<double> sum;
        const double w = 2.0 * pi * f / sampleRate;
        for (size_t i = 0; i < impulse.size(); ++i)
            sum += impulse[i] * std::polar (1.0, -w * (double) i);
        return 20.0 * std::log10 (std::abs (sum));
    };

    const double reference = levelAt (1000.0);
    // Expects +16.99 dB at 20 Hz and -13.01 dB at 20 kHz; the filter's overall gain cancels in the
    // difference.
    for (double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        EXPECT_NEAR (levelAt (f) - reference, -10.0 * std::log10 (f / 1000.0), 0.1) << f << " Hz";
}

TEST (PinkNoiseFilter, LongRunHasAPinkSpectrum)
{
    // Averaged Hann-windowed power spectra of 2^19 samples; power density per octave band
    // from 62.5 Hz to 8 kHz, fitted by a line over log2 (f): about -3.01 dB per octave.
    const int order = 12, size = 1 << order, segments = 128;
    const double sampleRate = 48000.0;

    juce::Random random (levelSeed);
    PinkNoiseFilter filter;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer ((size_t) size * 2);
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);

    for (int s = 0; s < segments; ++s)
    {
        // The transform works in place over twice its size and leaves its results here, so the
        // half beyond the new samples must be cleared each time.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / size);
            buffer[(size_t) i] = (float) (filter.next (nextWhiteNoise (random)) * window);
        }

        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) buffer[k] * (double) buffer[k];
    }

    const double binHz = sampleRate / size;
    std::vector<double> x, y;
    for (double centre = 62.5; centre <= 8000.0; centre *= 2.0)
    {
        const int lo = (int) std::ceil (centre / std::sqrt (2.0) / binHz);
        const int hi = (int) std::floor (centre * std::sqrt (2.0) / binHz);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];

        x.push_back (std::log2 (centre));
        // Dividing by the number of bins gives density: the sum over an octave of pink noise stays
        // level, because the bins double as the density halves. The 62.5 Hz band holds bins 4 to
        // 7, the 8 kHz band 483 to 965. The number of segments and the window's gain shift each
        // band equally and leave the slope alone.
        y.push_back (10.0 * std::log10 (sum / (hi - lo + 1)));
    }

    const double n = (double) x.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR (slope, -3.01, 0.15);

    // A bent spectrum can still average to the right slope, so each band must also lie close to
    // the line.
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double fitted = (sy - slope * sx) / n + slope * x[i];
        EXPECT_NEAR (y[i], fitted, 0.5) << std::exp2 (x[i]) << " Hz";
    }
}
