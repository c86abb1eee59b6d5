#include "engine/signals/SyntheticSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace
{
    float peakOf (const std::vector<float>& x)
    {
        float peak = 0.0f;
        for (float v : x)
            peak = std::max (peak, std::abs (v));
        return peak;
    }

    bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    struct Sound
    {
        const char* name;
        std::function<std::vector<float> (double)> make;
    };

    // 0, 1, 2: the normalised driver sounds; 3: the probe (the fixture's numbering).
    const Sound sounds[] = {
        { "midwoofer", [] (double fs) { return makeTestSound (0, fs); } },
        { "midrange",  [] (double fs) { return makeTestSound (1, fs); } },
        { "tweeter",   [] (double fs) { return makeTestSound (2, fs); } },
        { "probe",     [] (double fs) { return makeProbe (fs); } },
    };
}

// Lengths are single-precision factors times the rate, truncated: 0.48f * 48000 lies just
// below 23040.
TEST (SyntheticSounds, LengthsAt48kHz)
{
    const struct { const char* name; std::function<std::vector<float> (double)> make; std::size_t length; } cases[] = {
        { "midwoofer", makeMidwooferSound, 40800 },
        { "midrange",  makeMidrangeSound,  23039 },
        { "tweeter",   makeTweeterSound,   26400 },
        { "probe",     makeProbe,          28800 },
        { "kind 0",    [] (double fs) { return makeTestSound (0, fs); }, 40800 },
        { "kind 1",    [] (double fs) { return makeTestSound (1, fs); }, 23039 },
        { "kind 2",    [] (double fs) { return makeTestSound (2, fs); }, 26400 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.make (48000.0).size(), c.length) << c.name;
}

// Samples computed outside (tests/data/make_test_sound_samples.py, numpy in double
// precision from the sounds' definitions) at 48 and 44.1 kHz: inside and just past each
// fade-in and click, at the peak, in the middle, and over the probe's fade-out, whose
// first faded sample is length - 959.
TEST (SyntheticSounds, MatchOutsideReferenceSamples)
{
    std::ifstream in (std::string (TOLM_TEST_DATA_DIR) + "/test_sound_samples.txt");
    ASSERT_TRUE (in.good());

    std::vector<float> cache[4][2];
    int rows = 0;
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        int kind = 0;
        double fs = 0.0, value = 0.0;
        std::size_t index = 0;
        fields >> kind >> fs >> index >> value;
        ASSERT_TRUE (fields && kind >= 0 && kind < 4) << line;

        auto& x = cache[kind][fs == 48000.0 ? 0 : 1];
        if (x.empty())
            x = sounds[kind].make (fs);
        ASSERT_LT (index, x.size()) << line;
        EXPECT_NEAR (x[index], value, 2.0e-6) << sounds[kind].name << " at " << fs << " Hz, sample " << index;
        ++rows;
    }
    EXPECT_GE (rows, 100);
}

TEST (SyntheticSounds, PeaksFirstSamplesAndRepeatability)
{
    for (double fs : { 48000.0, 44100.0, 96000.0 })
    {
        for (const auto& s : sounds)
        {
            SCOPED_TRACE (std::string (s.name) + " at " + std::to_string (fs));
            const auto a = s.make (fs);
            const auto b = s.make (fs);
            ASSERT_FALSE (a.empty());

            EXPECT_TRUE (bitIdentical (a, b));
            EXPECT_EQ (a.front(), 0.0f);

            if (std::string (s.name) == "probe")
            {
                EXPECT_EQ (a.back(), 0.0f);
                EXPECT_LT (peakOf (a), 0.85f);
                EXPECT_GT (peakOf (a), 0.8f);
            }
            else
            {
                EXPECT_EQ (peakOf (a), 0.85f);
            }
        }
    }

    // Any kind other than 0 and 1 is the tweeter; the unnormalised sounds peak elsewhere.
    EXPECT_TRUE (bitIdentical (makeTestSound (5, 48000.0), makeTestSound (2, 48000.0)));
    EXPECT_TRUE (bitIdentical (makeTestSound (-1, 48000.0), makeTestSound (2, 48000.0)));
    EXPECT_NE (peakOf (makeMidrangeSound (48000.0)), 0.85f);
}

TEST (SyntheticSounds, UnusableRatesGiveEmptySounds)
{
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1.0e12 };
    for (double fs : rates)
    {
        EXPECT_TRUE (makeMidwooferSound (fs).empty()) << fs;
        EXPECT_TRUE (makeMidrangeSound (fs).empty()) << fs;
        EXPECT_TRUE (makeTweeterSound (fs).empty()) << fs;
        EXPECT_TRUE (makeTestSound (2, fs).empty()) << fs;
        EXPECT_TRUE (makeProbe (fs).empty()) << fs;
    }

    // A rate too low for a single sample of the shortest fade still makes a sound.
    const auto tiny = makeProbe (100.0);
    ASSERT_EQ (tiny.size(), 60u);
    EXPECT_EQ (tiny.front(), 0.0f);
    EXPECT_EQ (tiny.back(), 0.0f);
}

// The click covers trunc(duration * rate) samples from trunc(start * rate); indices outside
// the buffer take no noise value, so a click cut at the start begins with the noise's first
// value, weighted by how far into the click it lies.
TEST (SyntheticSounds, NoiseBurstSpanAndClipping)
{
    const struct { float seconds; int count; } clicks[] = { { 0.006f, 288 }, { 0.008f, 384 }, { 0.003f, 144 } };
    for (const auto& c : clicks)
    {
        std::vector<float> buffer (2000, 0.0f);
        addNoiseBurst (buffer, 48000.0, 100.0 / 48000.0, c.seconds, 0.5, 42);

        const auto first = std::find_if (buffer.begin(), buffer.end(), [] (float v) { return v != 0.0f; });
        const auto last = std::find_if (buffer.rbegin(), buffer.rend(), [] (float v) { return v != 0.0f; });
        EXPECT_EQ (first - buffer.begin(), 100) << c.count;
        EXPECT_EQ (buffer.rend() - last - 1, 100 + c.count - 1) << c.count;
    }

    // Noise samples lie in [-1, 1): the first difference from 0 is the first value itself.
    std::vector<float> whole (400, 0.0f), cut (400, 0.0f);
    addNoiseBurst (whole, 48000.0, 0.0, 0.006, 1.0, 5501);
    addNoiseBurst (cut, 48000.0, -10.0 / 48000.0, 0.006, 1.0, 5501);
    const double firstValue = whole[0];
    EXPECT_GE (firstValue, -1.0);
    EXPECT_LT (firstValue, 1.0);
    EXPECT_NEAR (cut[0], std::exp (-3.0 * 10.0 / 288.0) * firstValue, 1.0e-6);
    EXPECT_EQ (cut[288 - 10], 0.0f);
    EXPECT_NE (cut[288 - 11], 0.0f);

    // A click past the end, or with values that are not numbers, leaves the buffer alone.
    std::vector<float> untouched (100, 0.25f);
    const auto before = untouched;
    addNoiseBurst (untouched, 48000.0, 1.0, 0.006, 1.0, 1);
    addNoiseBurst (untouched, 48000.0, std::numeric_limits<double>::quiet_NaN(), 0.006, 1.0, 1);
    addNoiseBurst (untouched, 48000.0, 0.0, std::numeric_limits<double>::infinity(), 1.0, 1);
    addNoiseBurst (untouched, 0.0, 0.0, 0.006, 1.0, 1);
    EXPECT_TRUE (bitIdentical (untouched, before));
}
