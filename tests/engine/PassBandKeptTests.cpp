#include <gtest/gtest.h>

#include "engine/tuning/PassBand.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// A stored measurement's band is read once, where it is made or loaded (PassBand::keep), and
// every later read of it takes that reading. These check that a reading is only ever taken
// for the very curve it was read off: the same values, bins and range.

namespace
{
    // An LR4 80 Hz / 3 kHz driver at levelDb: n bins from 0 Hz to fs / 2.
    std::vector<float> driver (size_t n, double fs, double levelDb, double hpHz = 80.0)
    {
        std::vector<float> db (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double f = std::max ((double) i, 0.5) * fs * 0.5 / (double) (n - 1);
            db[i] = (float) (levelDb - 10.0 * std::log10 (1.0 + std::pow (hpHz / f, 8.0))
                             - 10.0 * std::log10 (1.0 + std::pow (f / 3000.0, 8.0)));
        }
        return db;
    }

    double binHzOf (const std::vector<float>& db, double fs) { return fs * 0.5 / (double) (db.size() - 1); }

    struct Reading
    {
        bool valid;
        float levelDb;
        double lowHz, highHz;

        static Reading of (const PassBand::Band& b) { return { b.valid, b.levelDb, b.low.hz, b.high.hz }; }
        bool operator== (const Reading& o) const
        {
            return valid == o.valid && levelDb == o.levelDb && lowHz == o.lowHz && highHz == o.highHz;
        }
    };

    void PrintTo (const Reading& r, std::ostream* os)
    {
        *os << "valid " << r.valid << " level " << r.levelDb << " low " << r.lowHz << " high " << r.highHz;
    }
}

TEST (PassBandKept, AKeptReadingServesOnlyTheCurveItWasReadOff)
{
    const auto kept = driver (4097, 48000.0, 10.0);
    const PassBand::Range range {};
    PassBand::Known usual;
    usual.usualLow = { 60.0, 24, PassBand::linkwitzRiley };
    usual.usualHigh = { 3500.0, 24, PassBand::linkwitzRiley };

    // Each read as it is without a kept reading, then again once `kept` is kept.
    struct Case
    {
        const char* what;
        std::vector<float> db;
        double fs;
        PassBand::Range range;
    };
    auto louder = kept;
    for (auto& v : louder)
        v += 6.0f;
    const auto otherHighPass = driver (4097, 48000.0, 10.0, 160.0);
    // Two values of the same size, their signs turned (a hash that cancels the two misses it).
    auto signsTurned = kept;
    signsTurned[101] = -signsTurned[101];
    signsTurned[151] = -signsTurned[151];
    const std::vector<Case> cases {
        { "the curve kept", kept, 48000.0, range },
        { "the same curve 6 dB louder", louder, 48000.0, range },
        { "another high-pass", otherHighPass, 48000.0, range },
        { "two values' signs turned", signsTurned, 48000.0, range },
        { "the same values at 96 kHz", kept, 96000.0, range },
        { "the same curve over another range", kept, 48000.0, { 200.0, 20000.0 } },
    };
    std::vector<Reading> fresh, freshMade;
    std::vector<bool> freshLevelRead;
    std::vector<float> freshLevel;
    for (const auto& c : cases)
    {
        fresh.push_back (Reading::of (PassBand::read (c.db, binHzOf (c.db, c.fs), c.range)));
        auto known = usual;
        known.range = c.range;
        freshMade.push_back (Reading::of (PassBand::make (c.db, binHzOf (c.db, c.fs), known)));
        float level = 0.0f;
        freshLevelRead.push_back (PassBand::levelOf (c.db, c.fs, c.range, level));
        freshLevel.push_back (level);
    }
    ASSERT_TRUE (fresh[0].valid);
    EXPECT_NEAR (fresh[0].lowHz, 80.0, 80.0 * 0.06);
    EXPECT_NEAR (fresh[1].levelDb, fresh[0].levelDb + 6.0f, 0.05f);
    EXPECT_NEAR (fresh[2].lowHz, 160.0, 160.0 * 0.06);
    EXPECT_FALSE (fresh[3] == fresh[0]) << "the turned signs change nothing the test can see";
    EXPECT_NEAR (fresh[4].lowHz, 160.0, 160.0 * 0.06);

    PassBand::keep (kept, binHzOf (kept, 48000.0), range);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        const auto& c = cases[i];
        // Only the curve kept is served without a fit of its own.
        const auto fitsBefore = PassBand::fitsOnThisThread();
        EXPECT_EQ (Reading::of (PassBand::read (c.db, binHzOf (c.db, c.fs), c.range)), fresh[i]);
        EXPECT_EQ (PassBand::fitsOnThisThread() - fitsBefore, i == 0 ? 0u : 1u);
        auto known = usual;
        known.range = c.range;
        EXPECT_EQ (Reading::of (PassBand::make (c.db, binHzOf (c.db, c.fs), known)), freshMade[i]);
        float level = 0.0f;
        EXPECT_EQ (PassBand::levelOf (c.db, c.fs, c.range, level), freshLevelRead[i]);
        EXPECT_EQ (level, freshLevel[i]);
    }

    // A response that cannot be read is kept as such.
    const std::vector<float> unreadable (4097, std::nanf (""));
    PassBand::keep (unreadable, binHzOf (unreadable, 48000.0), range);
    float level = 0.0f;
    EXPECT_FALSE (PassBand::levelOf (unreadable, 48000.0, range, level));
    EXPECT_FALSE (PassBand::read (unreadable, binHzOf (unreadable, 48000.0), range).valid);
}

// A live measurement's reading, kept just before it is judged, is served like a stored one;
// a stream of them (more than either table holds) never pushes a stored one out, and only
// the newest passing ones stay.
TEST (PassBandKept, LiveReadingsKeptInPassingLeaveTheStoredOnesKept)
{
    const PassBand::Range range {};
    const auto stored = driver (2049, 48000.0, 4.0, 70.0);
    const double binHz = binHzOf (stored, 48000.0);
    PassBand::keep (stored, binHz, range);

    // Each live curve its own (a value of its own), and quick to read: too few finite bins.
    std::vector<std::vector<float>> live;
    for (size_t k = 0; k < PassBand::keptReadings + 4; ++k)
    {
        live.emplace_back (2049, std::nanf (""));
        live.back()[100] = (float) k;
        PassBand::keepPassing (live.back(), binHz, range);
    }

    const auto fitsFor = [&] (const std::vector<float>& curve)
    {
        const auto before = PassBand::fitsOnThisThread();
        (void) PassBand::read (curve, binHz, range);
        return PassBand::fitsOnThisThread() - before;
    };
    EXPECT_EQ (fitsFor (stored), 0u) << "the stored reading was pushed out";
    EXPECT_EQ (fitsFor (live.back()), 0u) << "the newest live reading is not served";
    EXPECT_EQ (fitsFor (live[live.size() - PassBand::passingReadings]), 0u);
    EXPECT_EQ (fitsFor (live[live.size() - PassBand::passingReadings - 1]), 1u) << "more live readings kept than the table holds";
}

// Curves kept on one thread (as the analysis thread keeps each sweep it makes) while another
// reads them (as the message thread does): every read is the curve's own reading.
TEST (PassBandKeptThreaded, ReadsWhileAnotherThreadKeeps)
{
    std::vector<std::vector<float>> curves;
    std::vector<float> expected;
    for (int k = 0; k < 3; ++k)
    {
        curves.push_back (driver (2049, 48000.0, -3.0 * k, 60.0 + 20.0 * k));
        float level = 0.0f;
        ASSERT_TRUE (PassBand::levelOf (curves.back(), 48000.0, {}, level));
        expected.push_back (level);
    }

    std::atomic<bool> done { false };
    std::thread keeper ([&]
                        {
                            for (const auto& c : curves)
                                PassBand::keep (c, binHzOf (c, 48000.0), {});
                            done = true;
                        });
    bool finished = false;
    while (! finished)
    {
        finished = done.load(); // one more round after the keeper ends: all read kept
        for (size_t k = 0; k < curves.size(); ++k)
        {
            float level = 0.0f;
            ASSERT_TRUE (PassBand::levelOf (curves[k], 48000.0, {}, level));
            EXPECT_EQ (level, expected[k]);
        }
    }
    keeper.join();
}
