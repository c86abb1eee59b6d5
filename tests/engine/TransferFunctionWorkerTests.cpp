#include "engine/audio/TransferFunctionWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fs = 48000.0;

    // One second-order section (direct form II transposed) with its analytic response.
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

        // RBJ peaking equaliser.
        static Section peaking (double f0, double q, double gainDb, double sampleRate)
        {
            const double A = std::pow (10.0, gainDb / 40.0);
            const double w0 = 2.0 * pi * f0 / sampleRate;
            const double alpha = std::sin (w0) / (2.0 * q);
            const double a0 = 1.0 + alpha / A;
            return { (1.0 + alpha * A) / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha * A) / a0,
                     -2.0 * std::cos (w0) / a0, (1.0 - alpha / A) / a0 };
        }

        std::vector<float> filter (const std::vector<float>& x) const
        {
            std::vector<float> y (x.size());
            double z1 = 0, z2 = 0;
            for (size_t n = 0; n < x.size(); ++n)
            {
                const double in = x[n];
                const double out = b0 * in + z1;
                z1 = b1 * in - a1 * out + z2;
                z2 = b2 * in - a2 * out;
                y[n] = (float) out;
            }
            return y;
        }

        std::complex<double> response (double w) const
        {
            const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
            return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        }
    };

    std::vector<float> whiteNoise (size_t length, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> x (length);
        for (auto& v : x)
            v = random.nextFloat() * 2.0f - 1.0f;
        return x;
    }

    // meas[n] = gain * (section applied to ref)[n - delay].
    std::vector<float> delayedCopy (const std::vector<float>& ref, int delay, float gain, const Section* section)
    {
        const auto shaped = section != nullptr ? section->filter (ref) : ref;
        std::vector<float> meas (ref.size(), 0.0f);
        for (size_t n = (size_t) delay; n < ref.size(); ++n)
            meas[n] = gain * shaped[n - (size_t) delay];
        return meas;
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        return true;
    }

    // Feeds a worker from two signals in audio-sized blocks, and cuts frames at exactly
    // known places by stopping at each frame boundary until the worker has taken it.
    class Feeder
    {
    public:
        Feeder (TransferFunctionWorker& w, std::vector<float> reference, std::vector<float> measured)
            : worker (w), ref (std::move (reference)), meas (std::move (measured)) {}

        void push (size_t count, size_t block = 256)
        {
            while (count > 0)
            {
                const auto n = std::min ({ block, count, ref.size() - position });
                ASSERT_GT (n, 0u) << "signal too short";
                worker.pushSamples (ref.data() + position, meas.data() + position, (int) n);
                position += n;
                count -= n;
            }
        }

        // Pushes the samples of the next frame (N + N/4 for the first since the last reset,
        // N/2 after that) and waits until the worker has averaged it.
        void nextFrame (int order)
        {
            const size_t n = (size_t) 1 << order;
            const int before = worker.getFrameCount();
            push (before == 0 ? n + n / 4 : n / 2);
            ASSERT_TRUE (waitUntil ([&] { return worker.getFrameCount() == before + 1; }))
                << "frame " << before + 1 << " never came";
        }

        void frames (int count, int order)
        {
            for (int i = 0; i < count; ++i)
                nextFrame (order);
        }

        // Samples needed for a frame count, from a reset.
        static size_t samplesFor (int frames, int order)
        {
            const size_t n = (size_t) 1 << order;
            return n + n / 4 + (size_t) (frames - 1) * n / 2;
        }

    private:
        TransferFunctionWorker& worker;
        std::vector<float> ref, meas;
        size_t position = 0;
    };

    // A worker set up as the engine sets it up, except for the frame count and order.
    std::unique_ptr<TransferFunctionWorker> makeWorker (int order, int minFrames, float averaging = 0.85f)
    {
        auto w = std::make_unique<TransferFunctionWorker>();
        auto settings = w->getSettings();
        settings.fftOrder = order;
        settings.averaging = averaging;
        settings.minFrames = minFrames;
        settings.sampleRate = fs;
        w->setSettings (settings);
        w->reset();
        w->setEnabled (true);
        return w;
    }

    TransferFunctionWorker::Results waitForResults (TransferFunctionWorker& worker)
    {
        EXPECT_TRUE (waitUntil ([&] { return worker.hasNewResults.load(); })) << "no result published";
        return worker.getResults();
    }

    int binOf (double hz, int order) { return (int) std::lround (hz * (1 << order) / fs); }

    float median (std::vector<float> v)
    {
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return v[v.size() / 2];
    }

    void expectSaneShape (const TransferFunctionWorker::Results& r, int order)
    {
        const size_t bins = ((size_t) 1 << order) / 2 + 1;
        ASSERT_TRUE (r.valid);
        ASSERT_EQ (r.magnitudeDb.size(), bins);
        ASSERT_EQ (r.phaseDeg.size(), bins);
        ASSERT_EQ (r.coherence.size(), bins);
        ASSERT_EQ (r.groupDelayMs.size(), bins);
        for (auto c : r.coherence)
            ASSERT_TRUE (c >= 0.0f && c <= 1.0f) << c;
        EXPECT_EQ (r.sampleRate, fs);
    }
}

// ---------------------------------------------------------------------------------------
// Delay search

TEST (TransferFunctionWorkerDelay, FindsIntegerDelaysWithinTheSearchRange)
{
    const auto ref = whiteNoise (16384, 7);
    const auto section = Section::peaking (1000.0, 1.0, 6.0, fs);

    struct Case { int delay; float gain; bool filtered; int expected; double sampleRate; };
    const Case cases[] = {
        { 0, 1.0f, false, 0, fs },       { 1, 1.0f, false, 1, fs },
        { 100, 1.0f, false, 100, fs },   { 100, -0.25f, true, 100, fs },
        { 1234, 3.0f, true, 1234, fs },  { 2047, 1.0f, false, 2047, fs },
        // 0.3 s at 4 kHz is 1200 samples: 1199 is still found.
        { 1199, 1.0f, false, 1199, 4000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        const auto meas = delayedCopy (ref, c.delay, c.gain, c.filtered ? &section : nullptr);
        EXPECT_EQ (TransferFunctionWorker::findDelay (ref, meas, c.sampleRate), c.expected);
    }
}

TEST (TransferFunctionWorkerDelay, LagsBeyondTheRangeOrShortSignalsAreNotFound)
{
    const auto ref = whiteNoise (16384, 11);

    const int beyond = TransferFunctionWorker::findDelay (ref, delayedCopy (ref, 3000, 1.0f, nullptr), fs);
    EXPECT_GE (beyond, 0);
    EXPECT_LT (beyond, 2048);

    const int slowRate = TransferFunctionWorker::findDelay (ref, delayedCopy (ref, 1500, 1.0f, nullptr), 4000.0);
    EXPECT_LT (slowRate, 1200);

    const std::vector<float> shortRef (ref.begin(), ref.begin() + 511);
    EXPECT_EQ (TransferFunctionWorker::findDelay (shortRef, delayedCopy (shortRef, 10, 1.0f, nullptr), fs), 0);
    EXPECT_EQ (TransferFunctionWorker::findDelay (std::vector<float> (4096, 0.0f), ref, fs), 0);
}

// ---------------------------------------------------------------------------------------
// Analysis of known systems

namespace
{
    // Tolerances: the measured frame's first D samples have no reference counterpart (the
    // reference frame is zero there), which leaves some scatter per bin for long delays.
    struct KnownSystem
    {
        const char* name;
        int delay;
        float gain;
        bool filtered;
        double maxDbError, maxDegError, groupDelayMsError;
    };

    class TransferFunctionWorkerKnownSystem : public ::testing::TestWithParam<KnownSystem> {};
}

TEST_P (TransferFunctionWorkerKnownSystem, GivesDelayMagnitudePhaseAndCoherence)
{
    const auto& system = GetParam();
    constexpr int order = 14;
    const auto section = Section::peaking (1000.0, 1.0, 6.0, fs);

    auto worker = makeWorker (order, 20);
    const auto ref = whiteNoise (Feeder::samplesFor (20, order), 2024);
    Feeder feeder (*worker, ref, delayedCopy (ref, system.delay, system.gain, system.filtered ? &section : nullptr));

    feeder.frames (19, order);
    EXPECT_FALSE (worker->hasNewResults.load());
    feeder.nextFrame (order);
    const auto r = waitForResults (*worker);
    expectSaneShape (r, order);

    // The delay exactly: found by the search and applied, so the impulse peaks at index 0.
    EXPECT_FLOAT_EQ (r.delayMs, (float) (system.delay * 1000.0 / fs));
    EXPECT_EQ (r.peakMs, 0.0f);
    EXPECT_EQ (r.peakIndex, 0);
    ASSERT_EQ (r.impulse.size(), (size_t) (0.150 * fs));
    EXPECT_FLOAT_EQ (std::abs (r.impulse[0]), 1.0f);
    EXPECT_EQ (r.impulse[0] > 0.0f, system.gain > 0.0f);

    double worstDb = 0.0, worstDeg = 0.0;
    for (int k = binOf (40.0, order); k <= binOf (20000.0, order); ++k)
    {
        const double w = 2.0 * pi * k / (1 << order);
        const auto expected = (double) system.gain * (system.filtered ? section.response (w) : std::complex<double> (1.0));
        const double expectedDb = 20.0 * std::log10 (std::abs (expected));
        const double expectedDeg = std::arg (expected) * 180.0 / pi;

        worstDb = std::max (worstDb, std::abs (r.magnitudeDb[(size_t) k] - expectedDb));
        worstDeg = std::max (worstDeg, std::abs (std::remainder (r.phaseDeg[(size_t) k] - expectedDeg, 360.0)));
        // The first D samples of each measured frame have no reference counterpart, which
        // costs a little coherence for long delays (0.2 % of the window's energy at 2047).
        ASSERT_GT (r.coherence[(size_t) k], 0.99f) << "bin " << k;
    }
    EXPECT_GT (median (r.coherence), system.delay < 1000 ? 0.9999f : 0.997f);
    EXPECT_LT (worstDb, system.maxDbError);
    EXPECT_LT (worstDeg, system.maxDegError);

    // Group delay, averaged over 33 bins against the same average of the analytic one: zero
    // for a compensated pure delay, the section's own where it is filtered.
    for (double hz : { 200.0, 1000.0, 5000.0 })
    {
        double measured = 0.0, expected = 0.0;
        for (int k = binOf (hz, order) - 16; k <= binOf (hz, order) + 16; ++k)
        {
            measured += r.groupDelayMs[(size_t) k] / 33.0;
            if (system.filtered)
            {
                const double w = 2.0 * pi * k / (1 << order), dw = 1e-6;
                const double dPhase = std::arg (section.response (w + dw) / section.response (w - dw));
                expected += -dPhase / (2.0 * dw) / fs * 1000.0 / 33.0;
            }
        }
        EXPECT_NEAR (measured, expected, system.groupDelayMsError) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Systems, TransferFunctionWorkerKnownSystem,
                          ::testing::Values (KnownSystem { "pure100", 100, 1.0f, false, 0.02, 0.2, 0.002 },
                                             KnownSystem { "none", 0, 1.0f, false, 0.02, 0.2, 0.002 },
                                             KnownSystem { "halfInverted37", 37, -0.5f, false, 0.02, 0.2, 0.002 },
                                             KnownSystem { "peaking512", 512, 1.0f, true, 0.02, 0.2, 0.002 },
                                             KnownSystem { "peakingInverted700", 700, -2.0f, true, 0.04, 0.3, 0.003 },
                                             KnownSystem { "inverted2047", 2047, -1.0f, false, 0.5, 3.0, 0.01 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (TransferFunctionWorkerAnalysis, DelayBeyondTheSearchStillPeaksAtTheTrueDelay)
{
    constexpr int order = 14;
    auto worker = makeWorker (order, 4);
    const auto ref = whiteNoise (Feeder::samplesFor (4, order), 99);
    Feeder feeder (*worker, ref, delayedCopy (ref, 3000, 1.0f, nullptr));
    feeder.frames (4, order);
    const auto r = waitForResults (*worker);
    expectSaneShape (r, order);

    // The search settles for a lag below 2048; the rest shows in the impulse.
    EXPECT_FLOAT_EQ (r.delayMs, (float) (3000 * 1000.0 / fs));
    EXPECT_GT (r.peakMs, (float) (952 * 1000.0 / fs) - 1e-4f);
    EXPECT_EQ (r.peakIndex, (int) (0.005 * fs));
    EXPECT_FLOAT_EQ (std::abs (r.impulse[(size_t) r.peakIndex]), 1.0f);
}

TEST (TransferFunctionWorkerAnalysis, UncorrelatedNoiseHasLowCoherence)
{
    constexpr int order = 12;
    auto worker = makeWorker (order, 20, 0.85f);
    const auto length = Feeder::samplesFor (20, order);
    Feeder feeder (*worker, whiteNoise (length, 1), whiteNoise (length, 2));
    feeder.frames (20, order);
    const auto r = waitForResults (*worker);
    expectSaneShape (r, order);

    EXPECT_LT (median (r.coherence), 0.15f);
    EXPECT_LT (*std::max_element (r.coherence.begin() + 1, r.coherence.end()), 0.8f);
}

TEST (TransferFunctionWorkerAnalysis, SilentReferenceReadsMinus200DecibelsAndNoCoherence)
{
    constexpr int order = 10;
    auto worker = makeWorker (order, 2);
    const auto length = Feeder::samplesFor (2, order);
    Feeder feeder (*worker, std::vector<float> (length, 0.0f), whiteNoise (length, 3));
    feeder.frames (2, order);
    const auto r = waitForResults (*worker);
    expectSaneShape (r, order);

    for (size_t k = 0; k < r.magnitudeDb.size(); ++k)
    {
        ASSERT_FLOAT_EQ (r.magnitudeDb[k], -200.0f) << k;
        ASSERT_EQ (r.coherence[k], 0.0f) << k;
    }
    for (auto v : r.impulse)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (TransferFunctionWorkerAnalysis, WindowTypesAllMeasureAPureGain)
{
    constexpr int order = 12;
    for (int type : { 0, 1, 2, 3, 17 })
    {
        SCOPED_TRACE (type);
        auto worker = makeWorker (order, 3);
        auto settings = worker->getSettings();
        settings.windowType = type;
        worker->setSettings (settings);
        const auto ref = whiteNoise (Feeder::samplesFor (3, order), 5);
        Feeder feeder (*worker, ref, delayedCopy (ref, 64, 0.5f, nullptr));
        feeder.frames (3, order);
        const auto r = waitForResults (*worker);
        expectSaneShape (r, order);
        EXPECT_NEAR (median (r.magnitudeDb), -6.0206f, 0.01f);
        EXPECT_FLOAT_EQ (r.delayMs, (float) (64 * 1000.0 / fs));
    }
}

// ---------------------------------------------------------------------------------------
// Frame counting, reset, enable and parameters

TEST (TransferFunctionWorkerLifecycle, FirstResultComesWithTheMinFramesthFrame)
{
    constexpr int order = 12;
    auto worker = std::make_unique<TransferFunctionWorker>(); // default parameters: 20 frames
    auto settings = worker->getSettings();
    settings.fftOrder = order;
    worker->setSettings (settings);
    worker->setEnabled (true);
    const auto ref = whiteNoise (Feeder::samplesFor (20, order), 8);
    Feeder feeder (*worker, ref, ref);

    // The first frame needs N + N/4 samples: one sample short, nothing happens.
    feeder.push (4096 + 1024 - 1);
    feeder.push (1);
    ASSERT_TRUE (waitUntil ([&] { return worker->getFrameCount() == 1; }));
    feeder.frames (18, order);
    EXPECT_EQ (worker->getFrameCount(), 19);
    EXPECT_FALSE (worker->hasNewResults.load());
    EXPECT_FALSE (worker->getResults().valid);

    feeder.nextFrame (order);
    const auto r = waitForResults (*worker);
    EXPECT_TRUE (r.valid);
    EXPECT_FALSE (worker->hasNewResults.load()); // cleared by getResults
}

TEST (TransferFunctionWorkerLifecycle, DisabledWorkerIgnoresPushes)
{
    constexpr int order = 10;
    auto worker = makeWorker (order, 1);
    worker->setEnabled (false);
    const auto ref = whiteNoise (20000, 4);
    Feeder feeder (*worker, ref, delayedCopy (ref, 10, 1.0f, nullptr));

    // Enough for a frame if it counted.
    feeder.push (1280);
    worker->setEnabled (true);
    feeder.push (1279);
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (worker->getFrameCount(), 0);
    EXPECT_FALSE (worker->hasNewResults.load());

    feeder.push (1);
    const auto r = waitForResults (*worker);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (10 * 1000.0 / fs));
}

TEST (TransferFunctionWorkerLifecycle, ResetKeepsTheLastResultAndStartsAfresh)
{
    constexpr int order = 11;
    auto worker = makeWorker (order, 3);
    const auto ref = whiteNoise (200000, 12);
    Feeder feeder (*worker, ref, delayedCopy (ref, 25, 1.0f, nullptr));
    feeder.frames (3, order);
    ASSERT_TRUE (waitUntil ([&] { return worker->hasNewResults.load(); }));

    worker->reset();
    EXPECT_FALSE (worker->hasNewResults.load());
    const auto kept = worker->getResults();
    EXPECT_TRUE (kept.valid);
    EXPECT_FLOAT_EQ (kept.delayMs, (float) (25 * 1000.0 / fs));
    ASSERT_TRUE (waitUntil ([&] { return worker->getFrameCount() == 0; }));

    // Counting starts again from the reset: two frames are not enough, the third is.
    feeder.frames (2, order);
    EXPECT_FALSE (worker->hasNewResults.load());
    feeder.nextFrame (order);
    EXPECT_TRUE (waitForResults (*worker).valid);
}

TEST (TransferFunctionWorkerLifecycle, ChangingTheOrderRestartsTheAveragesButKeepsTheDelay)
{
    auto worker = makeWorker (12, 2);
    const auto ref = whiteNoise (100000, 13);
    Feeder feeder (*worker, ref, delayedCopy (ref, 300, 1.0f, nullptr));
    feeder.frames (2, 12);
    auto r = waitForResults (*worker);
    EXPECT_EQ (r.magnitudeDb.size(), 2049u);

    auto settings = worker->getSettings();
    settings.fftOrder = 11;
    worker->setSettings (settings);
    feeder.push (256);
    ASSERT_TRUE (waitUntil ([&] { return worker->getFrameCount() == 1; }));
    EXPECT_FALSE (worker->hasNewResults.load());
    feeder.nextFrame (11);
    r = waitForResults (*worker);
    expectSaneShape (r, 11);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (300 * 1000.0 / fs));
}

TEST (TransferFunctionWorkerLifecycle, OrderIsKeptWithinWhatTheRingsHold)
{
    struct Case { int requested, used; };
    for (const auto c : { Case { 20, 17 }, Case { 17, 17 }, Case { 3, 8 }, Case { -1, 8 } })
    {
        SCOPED_TRACE (c.requested);
        auto worker = makeWorker (c.requested, 1);
        const auto ref = whiteNoise (Feeder::samplesFor (1, c.used), 14);
        Feeder feeder (*worker, ref, delayedCopy (ref, 5, 1.0f, nullptr));
        feeder.nextFrame (c.used);
        const auto r = waitForResults (*worker);
        expectSaneShape (r, c.used);
    }
}

TEST (TransferFunctionWorkerLifecycle, BlocksLongerThanTheRingKeepTheNewestSamples)
{
    constexpr int order = 12;
    auto worker = makeWorker (order, 1);
    const auto ref = whiteNoise (300000, 15);
    const auto meas = delayedCopy (ref, 40, 1.0f, nullptr);
    worker->pushSamples (ref.data(), meas.data(), (int) ref.size());
    const auto r = waitForResults (*worker);
    expectSaneShape (r, order);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (40 * 1000.0 / fs));
}

TEST (TransferFunctionWorkerLifecycle, DestructorStopsAnIdleWorkerPromptly)
{
    const auto start = std::chrono::steady_clock::now();
    {
        TransferFunctionWorker idle;
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1000));
}

// ---------------------------------------------------------------------------------------
// Threads: the audio thread pushes while other threads reset and change parameters.

namespace
{
    // Plays the audio thread: white noise and a copy delayed by a switchable delay, pushed in
    // 256-sample blocks at a bounded pace (so that the writer never laps the worker's copy).
    class NoiseSource
    {
    public:
        explicit NoiseSource (TransferFunctionWorker& w) : worker (w), history (8192, 0.0f) {}

        ~NoiseSource() { stop(); }

        void start() { thread = std::thread ([this] { run(); }); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        // Returns once every block pushed from now on has the new delay.
        void setDelay (int samples)
        {
            requestedDelay = samples;
            ASSERT_TRUE (waitUntil ([&] { return appliedDelay.load() == samples; }));
        }

        std::atomic<juce::int64> blocks { 0 };

    private:
        void run()
        {
            juce::Random random (77);
            std::vector<float> ref (256), meas (256);
            size_t written = 0;
            const size_t mask = history.size() - 1;

            while (running.load())
            {
                const int delay = requestedDelay.load();
                for (size_t i = 0; i < ref.size(); ++i, ++written)
                {
                    ref[i] = random.nextFloat() * 2.0f - 1.0f;
                    history[written & mask] = ref[i];
                    meas[i] = written >= (size_t) delay ? history[(written - (size_t) delay) & mask] : 0.0f;
                }
                appliedDelay = delay;
                worker.pushSamples (ref.data(), meas.data(), (int) ref.size());
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        }

        TransferFunctionWorker& worker;
        std::vector<float> history;
        std::atomic<bool> running { true };
        std::atomic<int> requestedDelay { 20 }, appliedDelay { -1 };
        std::thread thread;
    };
}

TEST (TransferFunctionWorkerThreaded, ResultsAfterAResetComeOnlyFromLaterSamples)
{
    auto worker = makeWorker (10, 3);
    NoiseSource source (*worker);
    source.start();

    for (int round = 0; round < 12; ++round)
    {
        const int delay = round % 2 == 0 ? 30 : 80;
        source.setDelay (delay);
        worker->reset();
        const auto r = waitForResults (*worker);
        expectSaneShape (r, 10);
        EXPECT_FLOAT_EQ (r.delayMs, (float) (delay * 1000.0 / fs)) << "round " << round;
    }
    source.stop();
}

TEST (TransferFunctionWorkerThreaded, ParametersAndResetsFromOtherThreadsWhileFeeding)
{
    auto worker = makeWorker (10, 2);
    NoiseSource source (*worker);
    source.start();
    source.setDelay (50);

    // Two threads besides the audio thread: one changes parameters and resets, the other
    // plays the message thread and reads results. How many frames the worker finishes
    // between two changes depends on the machine's load: after its 300 rounds the
    // controller goes on, with the worker enabled and slower changes, until the reader has
    // taken a result (within a budget), so that reading always overlaps the changes.
    std::atomic<bool> done { false };
    std::atomic<int> published { 0 };
    std::thread controller ([&]
    {
        juce::Random random (3);
        const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (int i = 0; i < 300 || (published.load() == 0 && std::chrono::steady_clock::now() < budgetEnd); ++i)
        {
            auto settings = worker->getSettings();
            settings.fftOrder = 9 + random.nextInt (4);
            settings.averaging = random.nextFloat();
            settings.minFrames = random.nextInt (4);
            settings.windowType = random.nextInt (5);
            settings.preMs = random.nextFloat() * 10.0f;
            settings.postMs = random.nextFloat() * 100.0f;
            settings.sampleRate = random.nextBool() ? 44100.0 : 48000.0;
            worker->setSettings (settings);
            if (random.nextInt (4) == 0)
                worker->reset();
            if (random.nextInt (8) == 0)
                worker->setEnabled (! worker->isEnabled());
            if (i >= 300)
                worker->setEnabled (true);
            std::this_thread::sleep_for (std::chrono::microseconds (i < 300 ? 500 : 20000));
        }
        done = true;
    });

    while (! done.load())
    {
        if (worker->hasNewResults.load())
        {
            const auto r = worker->getResults();
            ++published;
            EXPECT_TRUE (r.valid);
            EXPECT_EQ (r.phaseDeg.size(), r.magnitudeDb.size());
            EXPECT_EQ (r.coherence.size(), r.magnitudeDb.size());
            EXPECT_LE (r.peakIndex, (int) r.impulse.size());
        }
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    controller.join();

    // Settle on one set of parameters: the next result follows them.
    auto settings = worker->getSettings();
    settings.fftOrder = 11;
    settings.minFrames = 2;
    settings.averaging = 0.85f;
    settings.windowType = 0;
    settings.preMs = 5.0f;
    settings.postMs = 150.0f;
    settings.sampleRate = fs;
    worker->setSettings (settings);
    worker->setEnabled (true);
    worker->reset();
    const auto r = waitForResults (*worker);
    expectSaneShape (r, 11);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (50 * 1000.0 / fs));
    EXPECT_GT (median (r.coherence), 0.99f);
    source.stop();
    EXPECT_GT (published.load(), 0);
}

TEST (TransferFunctionWorkerThreaded, SettingsHandedOverTogetherAreReadTogether)
{
    // Two records whose frames can be told apart by their shape: 513 bins with an impulse
    // of 240 samples (5 ms at 48 kHz), or 2049 bins with 2646 (60 ms at 44.1 kHz) and at
    // most 44 (1 ms) before the peak. A frame that read the order of one and the window
    // length or rate of the other would give 513 bins with 220 or more than 1000 samples,
    // or 2049 bins with fewer than 300 or 2880. Every field differs between the two, and
    // each result names the set it was analysed with.
    const TransferFunctionWorker::Settings a { 10, 0.5f, 1, 0.0f, 5.0f, 0, fs };
    const TransferFunctionWorker::Settings b { 12, 0.25f, 2, 1.0f, 60.0f, 1, 44100.0 };
    const auto same = [] (const TransferFunctionWorker::Settings& x, const TransferFunctionWorker::Settings& y)
    {
        return x.fftOrder == y.fftOrder && x.averaging == y.averaging && x.minFrames == y.minFrames && x.preMs == y.preMs
            && x.postMs == y.postMs && x.windowType == y.windowType && x.sampleRate == y.sampleRate;
    };
    auto worker = makeWorker (10, 1);
    worker->setSettings (a);
    NoiseSource source (*worker);
    source.start();
    source.setDelay (40);
    // The changes go on (slower, within a budget) until the reader has taken a result, so
    // that a loaded machine cannot leave the check without a frame.
    std::atomic<bool> done { false };
    std::atomic<int> published { 0 };
    std::thread controller ([&]
    {
        const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (int i = 0; i < 3000 || (published.load() == 0 && std::chrono::steady_clock::now() < budgetEnd); ++i)
        {
            worker->setSettings (i % 2 == 0 ? a : b);
            std::this_thread::sleep_for (std::chrono::microseconds (i < 3000 ? 50 : 5000));
        }
        worker->setSettings (b);
        done = true;
    });

    while (! done.load())
    {
        if (worker->hasNewResults.load())
        {
            const auto r = worker->getResults();
            ++published;
            const bool first = r.magnitudeDb.size() == 513 && r.impulse.size() == 240 && r.sampleRate == fs;
            const bool second = r.magnitudeDb.size() == 2049 && r.impulse.size() >= 2646 && r.impulse.size() <= 2646 + 44
                              && r.sampleRate == 44100.0;
            EXPECT_TRUE (first || second) << r.magnitudeDb.size() << " bins, " << r.impulse.size() << " samples at "
                                          << r.sampleRate << " Hz";
            EXPECT_TRUE (first ? same (r.settings, a) : same (r.settings, b));
        }
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    controller.join();
    source.stop();
    EXPECT_GT (published.load(), 0);

    const auto s = worker->getSettings();
    EXPECT_TRUE (same (s, b));
}
