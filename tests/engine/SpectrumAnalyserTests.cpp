#include <gtest/gtest.h>

#include "engine/dsp/RealFft.h"
#include "engine/audio/SpectrumAnalyser.h"
#include "engine/dsp/DspHelpers.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    std::vector<float> sine (int count, double cyclesPerSample, float amplitude, double phase = 0.3)
    {
        std::vector<float> s ((size_t) count);
        for (int i = 0; i < count; ++i)
            s[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * cyclesPerSample * i + phase));
        return s;
    }

    std::vector<float> uniformNoise (int count, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> s ((size_t) count);
        for (auto& v : s)
            v = dist (rng);
        return s;
    }

    std::vector<float> spectrumOf (SpectrumAnalyser& a)
    {
        std::vector<float> out;
        EXPECT_TRUE (a.getSpectrum (out));
        return out;
    }
}

TEST (SpectrumAnalyser, SizeIsRoundedUpToAPowerOfTwo)
{
    struct Case { int requested; int expected; };
    for (auto c : { Case { 10000, 16384 }, Case { 16384, 16384 }, Case { 16385, 32768 }, Case { 1000, 1024 }, Case { 1, 4 } })
    {
        SpectrumAnalyser a (c.requested, 0.0f);
        EXPECT_EQ (a.getFftSize(), c.expected) << c.requested;
        EXPECT_EQ (a.getNumBins(), c.expected / 2 + 1) << c.requested;
    }
}

TEST (SpectrumAnalyser, WindowGainOfTheSymmetricHannWindow)
{
    // sum w^2 = 3 (N - 1) / 8 for the symmetric Hann window, so the gain is sqrt (4N / (3 (N - 1))).
    SpectrumAnalyser a (16384, 0.0f);
    const double n = 16384.0;
    EXPECT_NEAR (a.getWindowGain(), std::sqrt (4.0 * n / (3.0 * (n - 1.0))), 1.0e-5);
}

TEST (SpectrumAnalyser, FirstSpectrumArrivesWithTheNthSample)
{
    SpectrumAnalyser a (1024, 0.0f);
    const auto aReader = a.subscribe();
    std::vector<float> out { 1.0f, 2.0f };
    const auto s = sine (1024, 0.01, 0.5f);

    a.pushSamples (s.data(), 1023);
    EXPECT_FALSE (a.getSpectrum (out));
    EXPECT_EQ (out.size(), 2u) << "a failed read leaves the output untouched";

    a.pushSamples (s.data() + 1023, 1);
    ASSERT_TRUE (a.getSpectrum (out));
    EXPECT_EQ (out.size(), 513u);
}

TEST (SpectrumAnalyser, SineAtABinCentreReadsItsExactLevel)
{
    // A sine of amplitude A exactly at bin k0 reads 20 log10 (A sqrt ((N - 1) / (3N))) dB
    // (Hann coherent gain times the power-normalising window gain); its neighbours lie
    // 6.02 dB lower and bins further away are far below.
    constexpr int n = 16384;
    constexpr int k0 = 1000;
    struct Case { float amplitude; };
    for (auto c : { Case { 1.0f }, Case { 0.1f }, Case { 0.001f } })
    {
        SpectrumAnalyser a (n, 0.0f);
        const auto aReader = a.subscribe();
        const auto s = sine (n, (double) k0 / n, c.amplitude);
        for (int pos = 0; pos < n; pos += 256)
            a.pushSamples (s.data() + pos, 256);

        const auto db = spectrumOf (a);
        const double expected = 20.0 * std::log10 (c.amplitude * std::sqrt ((n - 1.0) / (3.0 * n)));
        EXPECT_NEAR (db[k0], expected, 0.01) << c.amplitude;
        EXPECT_NEAR (db[k0 - 1], expected - 6.02, 0.05);
        EXPECT_NEAR (db[k0 + 1], expected - 6.02, 0.05);
        EXPECT_LT (db[k0 + 10], expected - 60.0);
        EXPECT_LT (db[k0 - 10], expected - 60.0);

        const auto peak = std::max_element (db.begin(), db.end()) - db.begin();
        EXPECT_EQ (peak, k0);
    }
}

TEST (SpectrumAnalyser, WhiteNoisePowerSumsToItsVariance)
{
    // With this normalisation every bin holds 2 sigma^2 / N on average, so the one-sided
    // spectrum sums to the signal's variance (1/3 for uniform noise in -1..1).
    constexpr int n = 16384;
    SpectrumAnalyser a (n, 0.0f);
    const auto aReader = a.subscribe();
    const auto noise = uniformNoise (n, 7);
    a.pushSamples (noise.data(), n);
    const auto db = spectrumOf (a);

    double sum = 0.0;
    for (int k = 1; k < n / 2; ++k)
        sum += std::pow (10.0, db[(size_t) k] / 10.0);

    EXPECT_NEAR (10.0 * std::log10 (sum), 10.0 * std::log10 (1.0 / 3.0), 0.2);

    // Mean level per bin: 10 log10 (2 sigma^2 / N).
    double meanDb = 0.0;
    for (int k = 1; k < n / 2; ++k)
        meanDb += db[(size_t) k];
    meanDb /= (n / 2 - 1);
    // The mean of a dB value of chi-square(2) power lies 2.51 dB below the dB of the mean power.
    EXPECT_NEAR (meanDb, 10.0 * std::log10 (2.0 / 3.0 / n) - 2.51, 0.2);
}

TEST (SpectrumAnalyser, SilenceReadsTheFloorNotTheInitialValue)
{
    SpectrumAnalyser a (512, 0.0f);
    const auto aReader = a.subscribe();
    std::vector<float> zeros (512, 0.0f);
    a.pushSamples (zeros.data(), 512);
    for (float v : spectrumOf (a))
        EXPECT_FLOAT_EQ (v, -200.0f);
}

TEST (SpectrumAnalyser, ALongBlockKeepsOnlyItsNewestSamples)
{
    constexpr int n = 1024;
    const auto loud = sine (n, 0.05, 1.0f);
    const auto noise = uniformNoise (n, 3);

    std::vector<float> block (loud);
    block.insert (block.end(), noise.begin(), noise.end());

    SpectrumAnalyser longBlock (n, 0.0f), exact (n, 0.0f);
    const auto longBlockReader = longBlock.subscribe();
    const auto exactReader = exact.subscribe();
    longBlock.pushSamples (block.data(), (int) block.size());
    exact.pushSamples (noise.data(), n);

    EXPECT_EQ (spectrumOf (longBlock), spectrumOf (exact));
}

TEST (SpectrumAnalyser, SmoothingBlendsWithThePreviousSpectrumButNotAfterAReset)
{
    constexpr int n = 1024;
    const auto x = uniformNoise (n, 11);
    const auto y = sine (n, 0.1, 0.5f);

    SpectrumAnalyser smoothed (n, 0.5f), plain (n, 0.0f);
    const auto smoothedReader = smoothed.subscribe();
    const auto plainReader = plain.subscribe();
    smoothed.pushSamples (x.data(), n);
    plain.pushSamples (x.data(), n);
    const auto first = spectrumOf (smoothed);
    EXPECT_EQ (first, spectrumOf (plain)) << "the first spectrum after a reset is unsmoothed";

    smoothed.pushSamples (y.data(), n);
    plain.pushSamples (y.data(), n);
    const auto second = spectrumOf (smoothed);
    const auto raw = spectrumOf (plain);
    for (size_t k = 0; k < second.size(); ++k)
        ASSERT_NEAR (second[k], 0.5f * first[k] + 0.5f * raw[k], 1.0e-4f) << k;

    // A steady input converges on the unsmoothed spectrum.
    for (int i = 0; i < 40; ++i)
        smoothed.pushSamples (y.data(), n);
    const auto converged = spectrumOf (smoothed);
    for (size_t k = 0; k < converged.size(); ++k)
        ASSERT_NEAR (converged[k], raw[k], 1.0e-3f) << k;

    // After a reset the next spectrum is unsmoothed again.
    smoothed.reset();
    smoothed.pushSamples (x.data(), n);
    EXPECT_EQ (spectrumOf (smoothed), first);
}

TEST (SpectrumAnalyser, ResetHidesTheSpectrumUntilTheRingHasRefilled)
{
    constexpr int n = 1024;
    SpectrumAnalyser a (n, 0.0f);
    const auto aReader = a.subscribe();
    const auto loud = sine (n, 0.05, 1.0f);
    a.pushSamples (loud.data(), n);
    std::vector<float> out;
    ASSERT_TRUE (a.getSpectrum (out));

    a.reset();
    EXPECT_FALSE (a.getSpectrum (out)) << "reset takes effect for readers at once, before the next push";

    std::vector<float> zeros (n, 0.0f);
    a.pushSamples (zeros.data(), n - 1);
    EXPECT_FALSE (a.getSpectrum (out));
    a.pushSamples (zeros.data(), 1);
    ASSERT_TRUE (a.getSpectrum (out));
    for (float v : out)
        ASSERT_FLOAT_EQ (v, -200.0f) << "nothing of the history before the reset survives";
}

TEST (SpectrumAnalyserThreaded, ReadersNeverSeeATornSpectrumWhileTheWriterPushesAndResets)
{
    // The writer pushes whole frames of one noise signal at one of several scales, so every
    // finished spectrum is the reference spectrum shifted by 20 log10 (scale) in every bin.
    // A reader that sees a mix of two spectra finds a shift that varies across bins.
    constexpr int n = 1024;
    const auto base = uniformNoise (n, 5);
    const std::vector<float> scales { 1.0f, 0.5f, 0.25f, 0.125f, 2.0f };
    std::vector<std::vector<float>> frames;
    for (float s : scales)
    {
        frames.emplace_back (base);
        for (auto& v : frames.back())
            v *= s;
    }

    SpectrumAnalyser reference (n, 0.0f);
    const auto referenceReader = reference.subscribe();
    reference.pushSamples (base.data(), n);
    const auto refDb = spectrumOf (reference);

    SpectrumAnalyser a (n, 0.0f);
    const auto aReader = a.subscribe();
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        size_t i = 0;
        while (! stop.load())
        {
            const auto& f = frames[i++ % frames.size()];
            a.pushSamples (f.data(), n);
        }
    });
    std::thread resetter ([&]
    {
        while (! stop.load())
        {
            a.reset();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    int reads = 0, torn = 0;
    std::vector<float> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (400);
    while (std::chrono::steady_clock::now() < until)
    {
        if (! a.getSpectrum (out))
            continue;
        ++reads;
        // Compare bins where the reference is well above the floor.
        float minShift = 1e9f, maxShift = -1e9f;
        for (size_t k = 1; k + 1 < out.size(); k += 7)
        {
            const float shift = out[k] - refDb[k];
            minShift = std::min (minShift, shift);
            maxShift = std::max (maxShift, shift);
        }
        if (maxShift - minShift > 0.01f)
            ++torn;
    }
    stop = true;
    writer.join();
    resetter.join();

    EXPECT_GT (reads, 0);
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
}

TEST (SpectrumAnalyser, EveryBinMatchesADirectComputationOfItsLevel)
{
    // The analyser takes its logarithms by a fast series; check all bins of a signal with a
    // wide dynamic range against the plain formula 20 log10 (|X| windowGain / (N / 2)).
    constexpr int n = 4096;
    auto x = uniformNoise (n, 21);
    const auto tone = sine (n, 0.123, 1000.0f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = x[(size_t) i] * 1.0e-4f + tone[(size_t) i];

    SpectrumAnalyser a (n, 0.0f);
    const auto aReader = a.subscribe();
    a.pushSamples (x.data(), n);
    const auto db = spectrumOf (a);

    // The same float transform as the analyser's (a plan of the same size comes from the
    // same wisdom, so the arithmetic is the same): what is checked is the conversion to dB.
    // Against an exact DFT the float transform itself scatters by several dB in bins
    // 100 dB below the tone; RealFft's own tests check the transform.
    const RealFft fft (12);
    auto samples = RealFft::allocate ((size_t) n);
    auto spectrum = RealFft::allocate ((size_t) n + 2);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = x[(size_t) i] * (float) (0.5 * (1.0 - std::cos (2.0 * pi * i / (n - 1))));
    fft.forward (samples.get(), spectrum.get());

    double maxError = 0.0;
    for (int k = 0; k <= n / 2; ++k)
    {
        const double mag = std::hypot ((double) spectrum[(size_t) (2 * k)], (double) spectrum[(size_t) (2 * k + 1)]);
        const double expected = 20.0 * std::log10 (std::max (1.0e-10, mag * a.getWindowGain() / (n * 0.5)));
        maxError = std::max (maxError, std::abs (db[(size_t) k] - expected));
    }
    EXPECT_LT (maxError, 1.0e-3);
}

//==============================================================================
// Spectra only while a reader is subscribed, at a fixed hop

TEST (SpectrumAnalyser, ComputesOnlyWhileAReaderIsSubscribed)
{
    constexpr int n = 1024;
    const auto loud = sine (n, 0.1, 1.0f), quiet = sine (n, 0.1, 0.001f);
    SpectrumAnalyser a (n, 0.0f);
    std::vector<float> out;

    a.pushSamples (loud.data(), n);
    EXPECT_FALSE (a.getSpectrum (out)) << "no reader: nothing computed";
    EXPECT_EQ (a.getNumSubscribers(), 0);

    {
        auto first = a.subscribe();
        auto second = a.subscribe();
        EXPECT_EQ (a.getNumSubscribers(), 2);
        EXPECT_FALSE (a.getSpectrum (out)) << "a spectrum only comes with the next push";

        // One sample is enough: the history followed the signal without a reader.
        a.pushSamples (loud.data(), 1);
        const auto loudDb = spectrumOf (a);

        // A moved subscription still counts once; an emptied one not at all.
        SpectrumAnalyser::Subscription moved (std::move (first));
        EXPECT_FALSE (first.isActive());
        EXPECT_TRUE (moved.isActive());
        EXPECT_EQ (a.getNumSubscribers(), 2);
        moved.release();
        moved.release();
        EXPECT_EQ (a.getNumSubscribers(), 1);

        a.pushSamples (quiet.data(), n);
        const auto quietDb = spectrumOf (a);
        const size_t peak = (size_t) std::lround (0.1 * n);
        EXPECT_NEAR (loudDb[peak] - quietDb[peak], 60.0f, 0.1f);
    }
    EXPECT_EQ (a.getNumSubscribers(), 0);

    // Without a reader the last spectrum stands still, and a reader that comes later never
    // gets it: it waits for one of the audio after it subscribed.
    std::uint64_t before = 0, after = 0;
    ASSERT_TRUE (a.getSpectrum (out, &before));
    a.pushSamples (loud.data(), n);
    ASSERT_TRUE (a.getSpectrum (out, &after));
    EXPECT_EQ (after, before);

    const auto reader = a.subscribe();
    EXPECT_FALSE (a.getSpectrum (out));
    a.pushSamples (loud.data(), 64);
    ASSERT_TRUE (a.getSpectrum (out, &after));
    EXPECT_EQ (after, before + (std::uint64_t) n + 64);
}

TEST (SpectrumAnalyser, SpectraFollowAFixedHopWhateverTheBlockSize)
{
    // 16384-point spectra every 1024 samples: the number of spectra over a stretch of audio
    // is the same for every block size, so small blocks cost no more than large ones; a
    // block longer than the hop makes one.
    struct Case { int block; int hop; };
    const Case cases[] = { { 64, 1024 }, { 256, 1024 }, { 1000, 1024 }, { 1024, 1024 }, { 4096, 1024 }, { 256, 512 } };
    constexpr int n = 16384, total = 40 * n;
    const auto noise = uniformNoise (total, 9);

    for (const auto c : cases)
    {
        SpectrumAnalyser a (n, 0.0f, c.hop);
        ASSERT_EQ (a.getHop(), c.hop);
        const auto reader = a.subscribe();

        std::vector<float> out;
        std::uint64_t last = 0, end = 0;
        int spectra = 0;
        std::uint64_t firstEnd = 0;
        for (int pos = 0; pos + c.block <= total; pos += c.block)
        {
            a.pushSamples (noise.data() + pos, c.block);
            if (a.getSpectrum (out, &end) && end != last)
            {
                if (spectra++ == 0)
                    firstEnd = end;
                last = end;
            }
        }

        const int pushed = (total / c.block) * c.block;
        EXPECT_EQ (firstEnd, (std::uint64_t) ((n + c.block - 1) / c.block * c.block)) << c.block << " the first with the Nth sample";
        const double expected = c.block >= c.hop ? (double) (pushed - (int) firstEnd) / c.block + 1.0
                                                 : (double) (pushed - (int) firstEnd) / c.hop + 1.0;
        EXPECT_NEAR (spectra, expected, 1.0) << c.block << "/" << c.hop;
    }

    // The hop never exceeds the size (no sample would be in no spectrum) nor falls below 1.
    EXPECT_EQ (SpectrumAnalyser (512, 0.0f).getHop(), 512);
    EXPECT_EQ (SpectrumAnalyser (512, 0.0f, 0).getHop(), 1);
}

TEST (SpectrumAnalyser, SpectraComeAsOftenAsTheMostFrequentReaderAsks)
{
    // The samples between spectra while the readers hold their subscriptions: the most
    // hops that fit in what a reader asks (1 to 8), the fewest over all readers.
    struct Case { std::vector<int> readEvery; int samplesApart; };
    const Case cases[] = {
        { { 0 }, 1024 },           // as often as it can
        { { 4800 }, 4096 },        // ten times a second at 48 kHz
        { { 1000 }, 1024 },        // less than a hop: every hop
        { { 100000 }, 8192 },      // at most eight hops
        { { 4800, 2048 }, 2048 },  // the more frequent reader decides
        { { 4800, 0 }, 1024 },
    };
    constexpr int n = 16384, block = 256, total = 30 * n;
    const auto noise = uniformNoise (total, 5);

    for (const auto& c : cases)
    {
        SpectrumAnalyser a (n, 0.0f);
        std::vector<SpectrumAnalyser::Subscription> readers;
        for (int every : c.readEvery)
            readers.push_back (a.subscribe (every));

        std::vector<float> out;
        std::vector<std::uint64_t> ends;
        for (int pos = 0; pos + block <= total; pos += block)
        {
            a.pushSamples (noise.data() + pos, block);
            std::uint64_t end = 0;
            if (a.getSpectrum (out, &end) && (ends.empty() || end != ends.back()))
                ends.push_back (end);
        }

        ASSERT_GT (ends.size(), 3u) << c.samplesApart;
        for (size_t i = 1; i < ends.size(); ++i)
            EXPECT_EQ (ends[i] - ends[i - 1], (std::uint64_t) c.samplesApart) << c.readEvery.size() << " readers, spectrum " << i;
    }
}

TEST (SpectrumAnalyser, ASlowReaderLeavingOrJoiningChangesTheRate)
{
    // A fast reader that leaves hands the rate back to the slow one; its subscription,
    // moved, still counts as the same reader.
    constexpr int n = 4096, block = 256;
    const auto noise = uniformNoise (40 * n, 6);
    SpectrumAnalyser a (n, 0.0f, 512);
    int pos = 0;
    const auto apart = [&] (int blocks)
    {
        std::vector<float> out;
        std::vector<std::uint64_t> ends;
        for (int b = 0; b < blocks; ++b, pos += block)
        {
            a.pushSamples (noise.data() + pos, block);
            std::uint64_t end = 0;
            if (a.getSpectrum (out, &end) && (ends.empty() || end != ends.back()))
                ends.push_back (end);
        }
        std::vector<std::uint64_t> gaps;
        for (size_t i = 2; i < ends.size(); ++i) // the first gap may straddle the change
            gaps.push_back (ends[i] - ends[i - 1]);
        return gaps;
    };

    const auto slow = a.subscribe (2048); // 4 hops
    apart (24);
    for (auto gap : apart (40))
        EXPECT_EQ (gap, 2048u);
    {
        auto fast = a.subscribe();
        auto moved = std::move (fast);
        for (auto gap : apart (40))
            EXPECT_EQ (gap, 512u);
    }
    for (auto gap : apart (40))
        EXPECT_EQ (gap, 2048u);
}

TEST (SpectrumAnalyserThreaded, ASubscriberNeverGetsASpectrumFromBeforeItSubscribed)
{
    // The writer pushes blocks and publishes how many samples it has pushed so far; the
    // reader subscribes and drops its subscription over and over. Every spectrum it gets
    // after subscribing ends after the count it read before subscribing.
    constexpr int n = 1024, block = 64;
    const auto noise = uniformNoise (n, 13);
    SpectrumAnalyser a (n, 0.0f, 256);
    std::atomic<std::uint64_t> pushed { 0 };
    std::atomic<bool> stop { false };

    std::thread writer ([&]
    {
        int pos = 0;
        while (! stop.load())
        {
            a.pushSamples (noise.data() + pos, block);
            pos = (pos + block) % n;
            pushed.fetch_add (block);
        }
    });

    int rounds = 0, stale = 0;
    std::vector<float> out;
    std::uint64_t end = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    while (std::chrono::steady_clock::now() < until)
    {
        const auto before = pushed.load();
        auto reader = a.subscribe();
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
        while (! a.getSpectrum (out, &end) && std::chrono::steady_clock::now() < waitUntil)
            std::this_thread::yield();
        if (a.getSpectrum (out, &end))
        {
            ++rounds;
            if (end <= before)
                ++stale;
        }
        reader.release();
    }
    stop = true;
    writer.join();

    EXPECT_GT (rounds, 0);
    EXPECT_EQ (stale, 0) << "of " << rounds;
    EXPECT_EQ (a.getNumSubscribers(), 0);
}

TEST (SpectrumAnalyser, SinesReadTheirLevelAtThePeakBinWhereverTheyLie)
{
    // A calibrated tone must read its level in the full-FFT view also between bins: the
    // Hann window loses up to 1.42 dB half a bin off a centre. A sine of amplitude A has
    // the level 20 log10 (A / sqrt 2).
    constexpr int n = 16384;
    constexpr double rate = 48000.0;
    struct Case { double hz; float amplitude; bool noise; };
    const Case cases[] = {
        { 1000.0 * rate / n, 0.5f, false },          // on a bin
        { 1000.25 * rate / n, 0.5f, false },         // a quarter bin off
        { 1000.5 * rate / n, 0.5f, false },          // half a bin off
        { 1000.75 * rate / n, 0.05f, false },
        { 63.0, 0.5f, false },                       // 21.5 bins
        { 1000.0, 0.5f, true },                      // 341.33 bins, in noise 60 dB below
        { 3000.0 + 0.5 * rate / n, 0.5f, true },     // half a bin off 3 kHz
        { 15000.3, 0.01f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz, 3) + " Hz");
        SpectrumAnalyser a (n, 0.0f);
        const auto reader = a.subscribe();
        auto s = sine (n, c.hz / rate, c.amplitude);
        if (c.noise)
        {
            const auto noise = uniformNoise (n, 7);
            for (int i = 0; i < n; ++i)
                s[(size_t) i] += c.amplitude * 1.0e-3f * std::sqrt (3.0f) / std::sqrt (2.0f) * noise[(size_t) i];
        }
        a.pushSamples (s.data(), n);
        auto db = spectrumOf (a);
        hannBinsAsSines (db, a.getToneOffsetDb());

        const float level = 20.0f * std::log10 (c.amplitude / std::sqrt (2.0f));
        const auto peak = std::max_element (db.begin(), db.end());
        EXPECT_NEAR (*peak, level, 0.2f);
        EXPECT_LE (std::abs ((double) (peak - db.begin()) - c.hz * n / rate), 0.5);
    }

    // Noise alone: only bins shaped like a sine's lobe move, so its mean level stays.
    SpectrumAnalyser a (n, 0.0f);
    const auto reader = a.subscribe();
    const auto noise = uniformNoise (n, 11);
    a.pushSamples (noise.data(), n);
    const auto plain = spectrumOf (a);
    auto read = plain;
    hannBinsAsSines (read, a.getToneOffsetDb());
    double plainSum = 0.0, readSum = 0.0;
    for (size_t k = 10; k + 10 < plain.size(); ++k)
    {
        plainSum += std::pow (10.0, plain[k] / 10.0);
        readSum += std::pow (10.0, read[k] / 10.0);
    }
    EXPECT_NEAR (10.0 * std::log10 (readSum / plainSum), a.getToneOffsetDb(), 0.3);
}
