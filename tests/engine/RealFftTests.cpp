#include <gtest/gtest.h>

#include "engine/dsp/RealFft.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <random>
#include <thread>
#include <vector>

// The engine's FFT against a direct DFT in double precision, its inverse, the wisdom it
// keeps, and plans made on several threads at once.

namespace
{
    std::vector<float> randomSignal (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = dist (rng);
        return x;
    }

    // Bins 0 .. n/2 of sum x[j] e^(-2 pi i j k / n).
    std::vector<std::complex<double>> directDft (const std::vector<float>& x)
    {
        const int n = (int) x.size();
        std::vector<std::complex<double>> twiddle ((size_t) n), bins ((size_t) (n / 2 + 1));
        for (int m = 0; m < n; ++m)
            twiddle[(size_t) m] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * m / n);
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int j = 0; j < n; ++j)
                sum += (double) x[(size_t) j] * twiddle[(size_t) ((std::int64_t) j * k % n)];
            bins[(size_t) k] = sum;
        }
        return bins;
    }

    // Largest difference of forward (x) from the direct DFT, relative to the largest bin,
    // and the largest difference of inverse (forward (x)) from x.
    struct Errors
    {
        double forward = 0.0, roundTrip = 0.0;
    };

    Errors transformErrors (const RealFft& fft, unsigned seed)
    {
        const int n = fft.getSize();
        const auto x = randomSignal (n, seed);
        auto samples = RealFft::allocate ((size_t) n);
        auto spectrum = RealFft::allocate ((size_t) n + 2);
        std::copy (x.begin(), x.end(), samples.get());

        fft.forward (samples.get(), spectrum.get());

        Errors e;
        const auto expected = directDft (x);
        double largest = 0.0;
        for (auto& b : expected)
            largest = std::max (largest, std::abs (b));
        for (size_t k = 0; k < expected.size(); ++k)
        {
            const std::complex<double> got (spectrum[2 * k], spectrum[2 * k + 1]);
            e.forward = std::max (e.forward, std::abs (got - expected[k]) / largest);
        }

        for (int j = 0; j < n; ++j)
            EXPECT_EQ (samples[(size_t) j], x[(size_t) j]) << "forward changed its input at " << j;

        fft.inverse (spectrum.get(), samples.get());
        for (int j = 0; j < n; ++j)
            e.roundTrip = std::max (e.roundTrip, (double) std::abs (samples[(size_t) j] - x[(size_t) j]));
        return e;
    }
}

TEST (RealFft, MatchesADirectDftAndInvertsForEverySize)
{
    for (int order : { 1, 2, 3, 5, 8, 11, 12 })
    {
        SCOPED_TRACE ("order " + std::to_string (order));
        const RealFft fft (order);
        ASSERT_EQ (fft.getSize(), 1 << order);
        ASSERT_EQ (fft.getNumBins(), (1 << order) / 2 + 1);

        const auto e = transformErrors (fft, (unsigned) order);
        EXPECT_LT (e.forward, 1e-5);
        EXPECT_LT (e.roundTrip, 1e-5);
    }
}

TEST (RealFft, SizesBeyondTheMeasuredOnesAreEstimatedAndStillRight)
{
    // A cosine of 3 cycles in 2^17 points: N/2 at bins 3 (the transform is not scaled).
    const RealFft fft (RealFft::maxMeasuredOrder + 2);
    const int n = fft.getSize();
    auto samples = RealFft::allocate ((size_t) n);
    auto spectrum = RealFft::allocate ((size_t) n + 2);
    for (int j = 0; j < n; ++j)
        samples[(size_t) j] = (float) std::cos (2.0 * juce::MathConstants<double>::pi * 3.0 * j / n);

    fft.forward (samples.get(), spectrum.get());
    for (int k = 0; k <= n / 2; ++k)
        ASSERT_NEAR (std::hypot (spectrum[2 * (size_t) k], spectrum[2 * (size_t) k + 1]), k == 3 ? n / 2.0 : 0.0, 0.05)
            << "bin " << k;
}

TEST (RealFft, MeasuredPlansAreKeptAsWisdomForTheNextStart)
{
    ASSERT_TRUE (RealFft::measureWisdom (9));
    const auto file = RealFft::wisdomFile();
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (file.getFullPathName().endsWith (".cache/Tolm/fftw-wisdom"));
    EXPECT_TRUE (RealFft (9).isMeasured());

    // What a fresh process does: forget everything, read the file, and plan from it alone.
    // FFTW's planner lock (set up with the first plan) keeps this safe beside other plans.
    fftwf_forget_wisdom();
    ASSERT_TRUE (RealFft::importWisdom (file));
    auto samples = RealFft::allocate (512);
    auto spectrum = RealFft::allocate (512 + 2);
    auto* plan = fftwf_plan_dft_r2c_1d (512, samples.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()),
                                        FFTW_MEASURE | FFTW_WISDOM_ONLY);
    EXPECT_NE (plan, nullptr) << "the 512-point plan is not in the saved wisdom";
    if (plan != nullptr)
        fftwf_destroy_plan (plan);
}

namespace
{
    juce::File hostileWisdom (const char* name)
    {
        return juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile/wisdom").getChildFile (name);
    }

    // An impulse transforms to ones in every bin.
    void expectImpulseIsFlat (int order)
    {
        const RealFft fft (order);
        const auto n = (size_t) fft.getSize();
        auto samples = RealFft::allocate (n);
        auto spectrum = RealFft::allocate (n + 2);
        samples[0] = 1.0f;
        fft.forward (samples.get(), spectrum.get());
        for (size_t k = 0; k <= n / 2; ++k)
            ASSERT_NEAR (std::hypot (spectrum[2 * k] - 1.0f, spectrum[2 * k + 1]), 0.0f, 1e-5f) << "bin " << k;
    }
}

TEST (RealFft, WisdomThatDoesNotVerifyNeverReachesFftw)
{
    // FFTW aborts the process on fftw-flags-changed.wisdom (one flags field changed); the
    // others are that damage behind this program's header, a header of another FFTW
    // version, a file cut short and a header without wisdom.
    for (const char* name : { "fftw-flags-changed.wisdom", "flags-changed-after-writing.wisdom",
                              "other-fftw-version.wisdom", "cut-short.wisdom", "header-only.wisdom" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (hostileWisdom (name).existsAsFile());
        EXPECT_FALSE (RealFft::importWisdom (hostileWisdom (name)));
    }
    EXPECT_FALSE (RealFft::importWisdom (juce::File ("/nonexistent/fftw-wisdom")));
    expectImpulseIsFlat (10);

    // What this program writes reads back.
    const auto written = juce::File::createTempFile (".wisdom");
    ASSERT_TRUE (RealFft::exportWisdom (written));
    EXPECT_TRUE (RealFft::importWisdom (written));

    // One byte changed anywhere is refused.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    for (size_t at : { (size_t) 3, bytes.getSize() / 2, bytes.getSize() - 3 })
    {
        auto changed = bytes;
        static_cast<char*> (changed.getData())[at] ^= 0x04;
        ASSERT_TRUE (written.replaceWithData (changed.getData(), changed.getSize()));
        EXPECT_FALSE (RealFft::importWisdom (written)) << "byte " << at;
    }
    written.deleteFile();
}

// Run by the tests below in processes of their own, with HOME pointing at a folder of
// the test's: the first plans of a process, and the measurer.
TEST (RealFft, DISABLED_PlanWithTheWisdomFileOfHome)
{
    expectImpulseIsFlat (10);
    for (int order : { 9, 10 })
        std::printf ("order %d %s\n", order, RealFft (order).isMeasured() ? "measured" : "estimated");
    std::printf ("shared 10 %s\n", RealFft::shared (10)->isMeasured() ? "measured" : "estimated");
}

TEST (RealFft, DISABLED_MeasureUpToOrder9)
{
    EXPECT_TRUE (RealFft::measureWisdom (9));
}

namespace
{
    // Runs one of the disabled tests above in a child process with the given HOME; its
    // output, after checking that it passed.
    juce::String runWithHome (const juce::File& home, const char* test)
    {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // A sharded run's settings would leave the child's one test to another shard.
        if (! child.start (juce::StringArray { "/usr/bin/env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
                                               "HOME=" + home.getFullPathName(), self,
                                               "--gtest_also_run_disabled_tests",
                                               juce::String ("--gtest_filter=RealFft.") + test }))
        {
            ADD_FAILURE() << "could not start " << test;
            return {};
        }
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_FALSE (output.contains ("assertion failed")) << output;
        return output;
    }
}

// A plan never waits for a measurement: without wisdom every size is estimated and
// nothing is written; only the measurer measures, and a later process plans the sizes it
// saved from the file.
TEST (RealFft, PlansAreEstimatedUntilTheMeasurerHasSavedThem)
{
    const auto home = juce::File::createTempFile ("home");
    const auto file = home.getChildFile (".cache/Tolm/fftw-wisdom");

    auto output = runWithHome (home, "DISABLED_PlanWithTheWisdomFileOfHome");
    EXPECT_TRUE (output.contains ("order 9 estimated") && output.contains ("order 10 estimated")
                 && output.contains ("shared 10 estimated")) << output;
    EXPECT_FALSE (file.exists()) << "a plan measured and saved the wisdom";

    runWithHome (home, "DISABLED_MeasureUpToOrder9");
    EXPECT_TRUE (RealFft::importWisdom (file));

    output = runWithHome (home, "DISABLED_PlanWithTheWisdomFileOfHome");
    EXPECT_TRUE (output.contains ("order 9 measured") && output.contains ("order 10 estimated")
                 && output.contains ("shared 10 estimated")) << output;
    home.deleteRecursively();
}

TEST (RealFft, ADamagedWisdomFileIsDiscardedAtStartAndThePlansMeasuredAgain)
{
    const auto home = juce::File::createTempFile ("home");
    const auto file = home.getChildFile (".cache/Tolm/fftw-wisdom");

    for (const char* name : { "fftw-flags-changed.wisdom", "flags-changed-after-writing.wisdom" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (hostileWisdom (name).copyFileTo (file));

        // The first plan of the process neither aborts nor keeps the file.
        const auto output = runWithHome (home, "DISABLED_PlanWithTheWisdomFileOfHome");
        EXPECT_TRUE (output.contains ("order 9 estimated")) << output;
        EXPECT_FALSE (file.exists());

        // The measurer's file verifies.
        runWithHome (home, "DISABLED_MeasureUpToOrder9");
        EXPECT_TRUE (RealFft::importWisdom (file));
    }
    home.deleteRecursively();
}

TEST (RealFft, SharedTransformsAreMadeOncePerOrder)
{
    const auto a = RealFft::shared (10);
    const auto b = RealFft::shared (10);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (a->getSize(), 1024);

    // Of the large orders the two newest stay; a caller's copy stays alive.
    const auto large = RealFft::shared (18);
    const auto* const next = RealFft::shared (19).get();
    EXPECT_EQ (RealFft::shared (19).get(), next);  // 18 and 19 both kept
    (void) RealFft::shared (20);                    // 19 and 20 kept, 18 dropped
    EXPECT_EQ (RealFft::shared (20).get(), RealFft::shared (20).get());
    EXPECT_NE (RealFft::shared (18).get(), large.get());
    EXPECT_EQ (large->getSize(), 262144);
    EXPECT_EQ (RealFft::shared (10).get(), a.get());
}

// FFTW's planner is not thread-safe: plans made on many threads at once must all come out
// right (an unguarded planner corrupts its tables or crashes).
TEST (RealFftThreaded, PlansMadeOnManyThreadsAtOnceAreAllRight)
{
    constexpr int threads = 6;
    std::vector<std::thread> workers;
    std::vector<double> worst ((size_t) threads, 0.0);

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t, &worst]
        {
            for (int round = 0; round < 4; ++round)
            {
                const int order = 4 + (t + round) % 6;
                const RealFft own (order);
                const auto shared = RealFft::shared (order + 1);
                for (const RealFft* fft : { &own, shared.get() })
                {
                    const auto e = transformErrors (*fft, (unsigned) (t * 10 + round));
                    worst[(size_t) t] = std::max ({ worst[(size_t) t], e.forward, e.roundTrip });
                }
            }
        });

    for (auto& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_LT (worst[(size_t) t], 1e-5) << "thread " << t;
}
