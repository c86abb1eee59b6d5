/*
 * Checks the functions that turn captured samples into a displayed scope frame: buffer sizes, the
 * trigger search, the frame choice for each trigger mode, the math trace and the level readings.
 * Inputs are short computed signals, so the expected indices and values follow by arithmetic. The
 * tests share only the sine helper and no state. Table rows carry a name that is streamed into the
 * failure message.
 */
#include "engine/analysis/ScopeFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The period is in samples, not seconds, and need not be a whole number. The phase is worked
    // out afresh from i in double, so long signals gather no rounding drift.
    std::vector<float> sine (int n, double period, double amplitude, double phase0 = 0.0)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * i / period + phase0));
        return x;
    }
}

TEST (ScopeFrames, WindowCaptureAndCopySizes)
{
    // The window is ten times the first argument, taken in milliseconds: 10 ms at 48 kHz is 480
    // samples, giving 4800. A fraction is dropped, so 220.5 becomes 220, and a zero rate gives 0.
    EXPECT_EQ (scopeWindowSamples (10.0, 48000.0), 4800);
    EXPECT_EQ (scopeWindowSamples (200.0, 48000.0), 96000);
    EXPECT_EQ (scopeWindowSamples ((double) 0.1f, 48000.0), 48);
    EXPECT_EQ (scopeWindowSamples ((double) 0.5f, 44100.0), 220);
    EXPECT_EQ (scopeWindowSamples (10.0, 0.0), 0);

    // The capture holds four seconds but never fewer than 48000 samples: 8 kHz would give 32000
    // and is raised, and so is an unknown rate of 0.
    EXPECT_EQ (scopeCaptureSamples (48000.0), 192000);
    EXPECT_EQ (scopeCaptureSamples (44100.0), 176400);
    EXPECT_EQ (scopeCaptureSamples (8000.0), 48000);
    EXPECT_EQ (scopeCaptureSamples (0.0), 48000);

    // The window plus a search span of one window, at least 100 ms, at most 500 ms.
    EXPECT_EQ (scopeCopySamples (48, 48000.0), 48 + 4800);
    EXPECT_EQ (scopeCopySamples (4800, 48000.0), 9600);
    EXPECT_EQ (scopeCopySamples (96000, 48000.0), 96000 + 24000);
    EXPECT_EQ (scopeCopySamples (96000, 8000.0), 48000); // no more than the capture keeps
}

TEST (ScopeFrames, TriggerSearchCases)
{
    // A sine of period 100 that starts at its rising zero crossing: crossings of level 0
    // at 100, 200, ... (0 itself has no sample before it).
    const auto s = sine (1000, 100.0, 0.5, 0.01); // a small phase keeps the zero crossings off rounding
    // With 1000 samples and window 450 the last usable start is 550, so the crossing at 500 wins;
    // window 400 allows 600 itself. A window of 999 returns 0, not the newest start 1. In the row
    // that ends at 1, only index 1 has a sample strictly below 0.5 before it.
    struct Case { const char* name; std::vector<float> x; int window; float level; int start; bool triggered; };
    const Case cases[] {
        { "latest crossing that leaves a window", s, 450, 0.0f, 500, true },
        { "crossing right at n - window", s, 400, 0.0f, 600, true },
        { "level never crossed: newest window", s, 400, 0.6f, 600, false },
        { "window of all but one sample: not searched", s, 999, 0.0f, 0, false },
        { "a[i] equal to the level counts", { 0.0f, 0.5f, 0.5f, 0.6f, 0.0f, 0.0f }, 3, 0.5f, 1, true },
        { "a[i - 1] equal to the level does not count", { 0.5f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f }, 3, 0.5f, 3, false },
    };
    for (const auto& c : cases)
    {
        const auto r = findScopeTrigger (c.x.data(), (int) c.x.size(), c.window, c.level);
        EXPECT_EQ (r.start, c.start) << c.name;
        EXPECT_EQ (r.triggered, c.triggered) << c.name;
    }
    // A null pointer must be caught before the length is used, as the length here claims ten
    // samples.
    EXPECT_EQ (findScopeTrigger (nullptr, 10, 3, 0.0f).start, 0);
}

TEST (ScopeFrames, TriggeredFramesOfASineStartAtTheSamePhase)
{
    // Successive copies of a continuing sine, each ending at another point of its period:
    // every frame starts on the rising crossing of the level.
    for (int end = 20000; end < 20200; end += 37)
    {
        // The step of 37 shares no factor with the period 48, so each pass ends the copy at a
        // different phase.
        const auto x = sine (end, 48.0, 0.5);
        const std::vector<float> tail (x.end() - 9600, x.end());
        const auto pick = pickScopeFrame (tail.data(), 9600, 4800, 0.1f, ScopeTriggerMode::automatic, false);
        // This must stop the test on failure: a triggered start is at least 1, which makes the
        // read at start - 1 below valid.
        ASSERT_TRUE (pick.take && pick.triggered);
        EXPECT_EQ (pick.count, 4800);
        EXPECT_LT (tail[(size_t) pick.start - 1], 0.1f);
        EXPECT_GE (tail[(size_t) pick.start], 0.1f);
        // Index 0 of the tail is sample end - 9600 of the whole sine, so adding that gives the
        // position in the period. At i = 1 the sine is 0.065, at i = 2 it is 0.129.
        EXPECT_EQ ((end - 9600 + pick.start) % 48, 2); // 0.5 sin (2 pi i / 48) first reaches 0.1 at i = 2
    }
}

TEST (ScopeFrames, TriggerModes)
{
    const auto flat = std::vector<float> (100, 0.0f);
    // Crossings fall at 20, 40, 60 and 80, and window 40 allows starts up to 60.
    const auto s = sine (100, 20.0, 0.5, 0.01);
    using M = ScopeTriggerMode;
    // The table points at the two vectors above, which must outlive it. Whether SINGLE has had its
    // frame is passed in by the caller, and a refused frame has start and count 0.
    struct Case { const char* name; const std::vector<float>* x; int window; M mode; bool singleDone; bool take; int start; int count; };
    const Case cases[] {
        { "AUTO without a crossing: newest window", &flat, 40, M::automatic, false, true, 60, 40 },
        { "NORMAL without a crossing: nothing", &flat, 40, M::normal, false, false, 0, 0 },
        { "NORMAL with a crossing", &s, 40, M::normal, false, true, 60, 40 },
        { "SINGLE takes the newest window once", &flat, 40, M::single, false, true, 60, 40 },
        { "SINGLE after its frame: nothing", &s, 40, M::single, true, false, 0, 0 },
        { "window longer than the capture: all of it", &s, 400, M::automatic, false, true, 0, 100 },
        { "empty window", &s, 0, M::automatic, false, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto pick = pickScopeFrame (c.x->data(), (int) c.x->size(), c.window, 0.0f, c.mode, c.singleDone);
        EXPECT_EQ (pick.take, c.take) << c.name;
        EXPECT_EQ (pick.start, c.start) << c.name;
        EXPECT_EQ (pick.count, c.count) << c.name;
    }
}

TEST (ScopeFrames, MathTraceAndLevels)
{
    const std::vector<float> a { 1.0f, -2.0f, 0.5f }, b { 0.5f, 0.5f, -1.0f };
    // Mode 0 subtracts, 1 adds, 2 multiplies, and an unknown mode such as 7 multiplies too. The
    // inputs are exact in binary, so exact comparison works.
    EXPECT_EQ (scopeMathFrame (a, b, 0), (std::vector<float> { 0.5f, -2.5f, 1.5f }));
    EXPECT_EQ (scopeMathFrame (a, b, 1), (std::vector<float> { 1.5f, -1.5f, -0.5f }));
    EXPECT_EQ (scopeMathFrame (a, b, 2), (std::vector<float> { 0.5f, -1.0f, -0.5f }));
    EXPECT_EQ (scopeMathFrame (a, b, 7), (std::vector<float> { 0.5f, -1.0f, -0.5f }));
    // Traces of unequal length give an empty result instead of being cut to the shorter one.
    EXPECT_TRUE (scopeMathFrame (a, { 1.0f }, 0).empty());
    EXPECT_TRUE (scopeMathFrame ({}, {}, 0).empty());

    // A sine of amplitude A over whole periods: Vpp 2A, RMS A / sqrt 2.
    const auto levels = measureScopeFrame (sine (96000, 48.0, 0.5));
    EXPECT_NEAR (levels.peakToPeak, 1.0f, 1e-6f);
    EXPECT_NEAR (levels.rms, 0.5f / std::sqrt (2.0f), 1e-6f);
    const auto dc = measureScopeFrame (std::vector<float> (10, -0.25f));
    // A constant has no swing, but its RMS keeps the offset: the mean is not removed first.
    EXPECT_EQ (dc.peakToPeak, 0.0f);
    EXPECT_FLOAT_EQ (dc.rms, 0.25f);
    EXPECT_EQ (measureScopeFrame ({}).rms, 0.0f);
}
