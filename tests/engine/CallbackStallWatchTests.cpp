#include "engine/audio/CallbackStallWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

// The watch looked at every 100 ms (as the device screen's watch looks), against devices
// described by when they call back and when they play.

namespace
{
    struct StallCase
    {
        const char* name;
        // Callbacks made by time t (seconds).
        std::function<std::uint64_t (double)> callbacksBy;
        // Whether the device plays at time t.
        std::function<bool (double)> playing;
        // Times at which the watch looks (all of them, in order).
        std::vector<double> looks;
        // Times at which the device was started again (restart before the look at that time).
        std::vector<double> restarts;
        // The first look that reports the stall lies in [from, to]; none when nullopt.
        std::optional<std::pair<double, double>> stalledBetween;
    };

    std::vector<double> looksEvery (double interval, double from, double to)
    {
        std::vector<double> t;
        for (int i = 0; from + i * interval <= to + 1e-9; ++i)
            t.push_back (from + i * interval);
        return t;
    }

    // Blocks of `period` seconds from 0 until `until`, none after.
    std::function<std::uint64_t (double)> blocksUntil (double period, double until)
    {
        return [=] (double t) { return (std::uint64_t) std::floor (std::min (t, until) / period); };
    }

    auto always = [] (double) { return true; };

    std::vector<double> concat (std::vector<double> a, const std::vector<double>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }
}

TEST (CallbackStallWatch, TellsStalledDevicesFromRunningStoppedAndSlowOnes)
{
    constexpr double limit = CallbackStallWatch::defaultStallSeconds;

    const std::vector<StallCase> cases {
        { "running (10 ms blocks)", blocksUntil (0.01, 1e9), always, looksEvery (0.1, 0.0, 20.0), {}, std::nullopt },

        { "stopped by the program after 1 s", blocksUntil (0.01, 1.0), [] (double t) { return t < 1.0; },
          looksEvery (0.1, 0.0, 20.0), {}, std::nullopt },

        { "stalls at 1 s while it plays", blocksUntil (0.01, 1.0), always, looksEvery (0.1, 0.0, 20.0), {},
          std::make_pair (1.0 + limit, 1.0 + limit + 0.2) },

        { "slow but alive: one block every 2.5 s", blocksUntil (2.5, 1e9), always, looksEvery (0.1, 0.0, 20.0), {}, std::nullopt },

        { "too slow: one block every 3.5 s", blocksUntil (3.5, 1e9), always, looksEvery (0.1, 0.0, 20.0), {},
          std::make_pair (limit, limit + 0.2) },

        // Stopped from 1 s to 8 s, started again at 8 s: the pause does not count.
        { "stopped for 7 s, then started again",
          [] (double t) { return (std::uint64_t) (t < 1.0 ? t / 0.01 : t < 8.0 ? 100.0 : 100.0 + (t - 8.0) / 0.01); },
          [] (double t) { return t < 1.0 || t >= 8.0; }, looksEvery (0.1, 0.0, 20.0), { 8.0 }, std::nullopt },

        // The looking thread (or the machine) paused from 1 s to 7 s; its first look after
        // the pause comes before the audio thread had its turn.
        { "the watch itself paused for 6 s",
          [] (double t) { return (std::uint64_t) (t < 1.0 ? t / 0.01 : t < 7.05 ? 100.0 : 100.0 + (t - 7.05) / 0.01); }, always,
          concat (looksEvery (0.1, 0.0, 1.0), looksEvery (0.1, 7.0, 20.0)), {}, std::nullopt },

        // Only two looks 5 s apart, with no callback between them: one look that finds the
        // count unchanged is not enough; the next one, 5 s later, finds the stall.
        { "sparse looks", blocksUntil (0.01, 1.0), always, { 0.5, 2.0, 7.0, 12.0 }, {}, std::make_pair (12.0, 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CallbackStallWatch watch;
        watch.restart (c.callbacksBy (0.0));

        std::optional<double> firstStalled;
        size_t nextRestart = 0;
        for (double t : c.looks)
        {
            while (nextRestart < c.restarts.size() && c.restarts[nextRestart] <= t + 1e-9)
                watch.restart (c.callbacksBy (c.restarts[nextRestart++]));

            if (watch.look (c.playing (t), c.callbacksBy (t), t) && ! firstStalled)
                firstStalled = t;
        }

        if (! c.stalledBetween)
        {
            EXPECT_FALSE (firstStalled.has_value()) << "reported stalled at " << *firstStalled << " s";
        }
        else
        {
            ASSERT_TRUE (firstStalled.has_value());
            EXPECT_GE (*firstStalled, c.stalledBetween->first - 1e-9);
            EXPECT_LE (*firstStalled, c.stalledBetween->second + 1e-9);
        }
    }
}

TEST (CallbackStallWatch, StaysStalledUntilRestarted)
{
    CallbackStallWatch watch (1.0);
    watch.restart (5);
    EXPECT_FALSE (watch.look (true, 5, 0.0));
    EXPECT_FALSE (watch.look (true, 5, 0.5));
    EXPECT_TRUE (watch.look (true, 5, 1.5));

    // Callbacks that come again, or a stop, do not undo it: the device is closed as lost.
    EXPECT_TRUE (watch.look (true, 6, 1.6));
    EXPECT_TRUE (watch.look (false, 6, 1.7));

    watch.restart (6);
    EXPECT_FALSE (watch.hasStalled());
    EXPECT_FALSE (watch.look (true, 7, 1.8));
}
