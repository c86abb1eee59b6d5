#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/LiveScoreLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The analyser view's band levels are the microphone's less the played signal's: a car
// that passes the played signal unchanged reads 0 dB whatever that signal's shape, and a
// car with a known response reads that response.
namespace
{
    constexpr double rate = 48000.0;
    constexpr std::size_t bins = 8193;
    constexpr float sixth = 1.0f / 6.0f;

    double hzOf (std::size_t k) { return (double) k * rate / 2.0 / (double) (bins - 1); }

    // A played power spectrum of a shape of its own: falling 3 dB an octave (pink), with a
    // ripple of +-4 dB that runs twice an octave.
    std::vector<float> playedSpectrum()
    {
        std::vector<float> db (bins);
        for (std::size_t k = 0; k < bins; ++k)
        {
            const double f = std::max (hzOf (k), 1.0);
            db[k] = (float) (-20.0 - 3.0 * std::log2 (f / 1000.0) + 4.0 * std::sin (2.0 * 3.14159265358979 * 2.0 * std::log2 (f / 100.0)));
        }
        return db;
    }

    // What the microphone shows through a car of this response (dB at a frequency), smoothed
    // as the screen shows it.
    template <typename Car>
    std::vector<float> shownThrough (const std::vector<float>& played, Car car)
    {
        auto mic = played;
        for (std::size_t k = 0; k < bins; ++k)
            mic[k] += (float) car (hzOf (k));
        smoothMagnitudeDb (mic, sixth);
        return mic;
    }
}

TEST (LiveScoreLevels, TheCarsResponseWhateverThePlayedSignal)
{
    const auto played = playedSpectrum();
    struct Case
    {
        const char* car;
        double (*response) (double hz);
    };
    const Case cases[] = {
        { "passes it unchanged", [] (double) { return 0.0; } },
        { "6 dB louder everywhere", [] (double) { return 6.0; } },
        { "a shelf of +6 dB above 2 kHz", [] (double hz) { return hz > 2000.0 ? 6.0 : 0.0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.car);
        LiveScoreLevels levels;
        const auto mic = shownThrough (played, c.response);
        while (! levels.isSettled())
            levels.add (mic, true, &played, sixth, 0.032);
        const auto scored = levels.levelsDb();
        ASSERT_EQ (scored.size(), bins);
        for (std::size_t k = 1; k < bins; ++k)
        {
            const double f = hzOf (k);
            // Clear of the shelf's step by more than a band on each side.
            if (f < 50.0 || f > 16000.0 || std::abs (std::log2 (f / 2000.0)) < 0.5)
                continue;
            ASSERT_NEAR (scored[k], c.response (f), 0.25) << f << " Hz";
        }
    }

    // Scored alone, the same microphone shows the played signal's ripple.
    LiveScoreLevels alone;
    const auto mic = shownThrough (played, [] (double) { return 0.0; });
    while (! alone.isSettled())
        alone.add (mic, true, nullptr, sixth, 0.032);
    const auto scored = alone.levelsDb();
    float lowest = 1.0e9f, highest = -1.0e9f;
    for (std::size_t k = 1; k < bins; ++k)
        if (hzOf (k) > 200.0 && hzOf (k) < 2000.0)
        {
            lowest = std::min (lowest, scored[k]);
            highest = std::max (highest, scored[k]);
        }
    EXPECT_GT (highest - lowest, 3.0f);

    // Changing between alone and against the played signal starts afresh.
    alone.add (mic, true, &played, sixth, 0.032);
    EXPECT_FALSE (alone.isSettled());
}

TEST (LiveScoreLevels, FreshSecondsOfAnAnalyserFrame)
{
    struct Case
    {
        std::uint64_t lastEnd, end;
        int fftSize;
        double rate, seconds;
        std::uint64_t lastEndAfter;
    };
    const Case cases[] = {
        { 0, 1536, 16384, 48000.0, 0.032, 1536 },        // a tick's new samples
        { 1536, 1536, 16384, 48000.0, 0.0, 1536 },       // the same frame again
        { 0, 96000, 16384, 48000.0, 16384.0 / 48000.0, 96000 }, // after a pause: one window at most
        { 5000, 4000, 16384, 48000.0, 0.0, 4000 },       // the analyser started over
        { 0, 1536, 16384, 0.0, 0.0, 0 },                 // no rate: nothing taken
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.lastEnd) + " -> " + std::to_string (c.end));
        auto lastEnd = c.lastEnd;
        EXPECT_NEAR (LiveScoreLevels::freshSeconds (c.end, lastEnd, c.fftSize, c.rate), c.seconds, 1e-12);
        EXPECT_EQ (lastEnd, c.lastEndAfter);
    }
}
