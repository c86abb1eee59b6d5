#include <gtest/gtest.h>

#include "engine/analysis/CrossoverAlignment.h"
#include "tests/engine/CarSweep.h"

#include <cstdio>

// Crossover alignment of drivers measured in the virtual car as the time-alignment screen
// measures them: each curve's phase relative to its own arrival (the peak of its impulse,
// late by its filter's group delay), at its level as recorded.

using namespace carsweep;
using namespace CrossoverAlignment;

namespace
{
    Resampled asMeasured (const TimeAlignment& t)
    {
        auto mag = t.rawMagDb;
        for (auto& v : mag)
            v += t.levelDb;
        return resampleResponse (mag, t.rawPhaseDeg, t.sampleRate);
    }

    ChannelTarget::Band band (float hpHz, float lpHz, int slope = 24, int type = ChannelTarget::linkwitzRiley)
    {
        ChannelTarget::Band b;
        b.hpHz = hpHz;
        b.lpHz = lpHz;
        b.hpSlope = b.lpSlope = slope;
        b.hpType = b.lpType = type;
        return b;
    }
}

// A subwoofer and a woofer behind an LR24 crossover at 80 Hz, wired right, the woofer
// 2.05 ms later. Their peaks lie apart by more than the arrival gap (the low-pass rings
// later than the high-pass), and the delay that makes them sum as the crossover was
// designed lies beyond +-(gap + 1 ms): that search stopped at its edge and advised a
// polarity flip ("-0.07 ms + 극성 반전"). Now the search also covers the crossover's group
// delay, finds the car's own optimum without a flip, and the sum there is the designed
// one (flat within 0.5 dB over the crossover region).
TEST (CrossoverAlignmentCar, SubwooferAndWooferAlignWithoutAFlipBeyondTheOldSearch)
{
    noMicCalibration();
    const auto sweep = makeBandSweep (rate, 2000, 20.0, 20000.0);
    const double subMs = 2.0, wooferMs = subMs + 2.05;
    const std::string car = "output out_1 delay_ms " + std::to_string (subMs) + lr24Low (80.0)
                            + " output out_2 delay_ms " + std::to_string (wooferMs) + lr24High (80.0) + lr24Low (2000.0);

    const auto sub = measure (car, 0, 2, sweep, 0.5);
    const auto woofer = measure (car, 1, 2, sweep, 0.5);
    ASSERT_TRUE (sub.valid && woofer.valid);
    ASSERT_GT (sub.polarityConfidence, polarityJudgedAbove);
    ASSERT_GT (woofer.polarityConfidence, polarityJudgedAbove);
    EXPECT_TRUE (sub.polarityPositive);
    EXPECT_TRUE (woofer.polarityPositive);

    const auto a = asMeasured (sub), b = asMeasured (woofer);
    const float gap = woofer.delayMs - sub.delayMs;
    // The time-alignment delays line the peaks up; on top of them B wants the car's own
    // offset back: (sub - woofer) physically, less what lining up the peaks did.
    const double ideal = (subMs - wooferMs) - (sub.arrivalMs - woofer.arrivalMs);
    std::printf ("arrival gap %.2f ms, ideal extra delay for the woofer %.2f ms, old limit %.2f ms, new limit %.2f ms\n",
                 gap, ideal, searchLimitFor (gap), searchLimitFor (a, b, gap));
    ASSERT_GT (std::abs (ideal), searchLimitFor (gap)) << "the case must lie beyond the old search";

    const bool settled = polaritySettled (true, sub.polarityPositive, true, woofer.polarityPositive,
                                          crossoverSumsInPhase (band (0.0f, 80.0f), band (80.0f, 2000.0f)));
    EXPECT_TRUE (settled);
    const auto r = autoAlign (a, b, searchLimitFor (a, b, gap), settled);
    ASSERT_TRUE (r.valid);
    EXPECT_FALSE (r.inverted);
    EXPECT_FALSE (r.atSearchLimit) << r.limitMs;
    EXPECT_NEAR (r.delayMs, ideal, 0.3); // 9 degrees at 80 Hz: the peaks' interpolation
    EXPECT_TRUE (formatRecommendation ("Woofer", r).contains (juce::String::fromUTF8 ("(극성 그대로)")));

    // The sum with that delay: flat (an LR24 pair sums to an all-pass) over 50-130 Hz, as
    // the car plays it at the same relative delay.
    const auto curves = sumCurves (a, b, r.delayMs, r.inverted);
    const double played = 20.0 * std::log10 (0.5);
    for (std::size_t j = 0; j < curves.freqHz.size(); ++j)
        if (curves.freqHz[j] >= 50.0f && curves.freqHz[j] <= 130.0f)
            { EXPECT_NEAR (curves.correctedDb[j], played, 0.5) << curves.freqHz[j] << " Hz"; }

    // Even with the search held to the old limit, a flip is never advised for this pair:
    // the best value then lies at the edge, which is said instead of advising it.
    const auto narrow = autoAlign (a, b, searchLimitFor (gap), settled);
    ASSERT_TRUE (narrow.valid);
    EXPECT_FALSE (narrow.inverted);
    EXPECT_TRUE (narrow.atSearchLimit);
    const auto text = formatRecommendation ("Woofer", narrow);
    EXPECT_FALSE (text.contains (juce::String::fromUTF8 ("권장:"))) << text;
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("권장하지 않습니다"))) << text;
}

// The crossover says the halves sum in phase only for LR or Butterworth of the same order,
// a multiple of 4, on both sides of one corner; the polarity is settled only when both
// drivers were judged and agree.
TEST (CrossoverAlignmentCar, CrossoverTypeAndPolarityJudgementsSettleThePolarity)
{
    struct Case
    {
        const char* what;
        ChannelTarget::Band a, b;
        bool inPhase;
    };
    const Case cases[] = {
        { "LR24 low and high",             band (0, 80),   band (80, 2000),              true },
        { "high partner first",            band (80, 2000), band (0, 80),                true },
        { "LR48",                          band (0, 3000, 48), band (3000, 0, 48),       true },
        { "BW24",                          band (0, 3000, 24, ChannelTarget::butterworth), band (3000, 0, 24, ChannelTarget::butterworth), true },
        { "corners 0.1 octave apart",      band (0, 3000), band (3200, 0),               true },
        { "LR12: 180 degrees",             band (0, 3000, 12), band (3000, 0, 12),       false },
        { "BW18: 270 degrees",             band (0, 3000, 18, ChannelTarget::butterworth), band (3000, 0, 18, ChannelTarget::butterworth), false },
        { "Bessel 24",                     band (0, 3000, 24, ChannelTarget::bessel), band (3000, 0, 24, ChannelTarget::bessel), false },
        { "mixed families",                band (0, 3000), band (3000, 0, 24, ChannelTarget::butterworth), false },
        { "mixed slopes",                  band (0, 3000, 24), band (3000, 0, 48),       false },
        { "corners half an octave apart",  band (0, 3000), band (4243, 0),               false },
        { "no crossover",                  band (0, 0), band (0, 0),                     false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (crossoverSumsInPhase (c.a, c.b), c.inPhase) << c.what;

    EXPECT_TRUE (polaritySettled (true, true, true, true, true));
    EXPECT_TRUE (polaritySettled (true, false, true, false, true)) << "both inverted: still in phase with each other";
    EXPECT_FALSE (polaritySettled (true, true, true, false, true)) << "one driver inverted";
    EXPECT_FALSE (polaritySettled (false, true, true, true, true)) << "one not judged";
    EXPECT_FALSE (polaritySettled (true, true, true, true, false)) << "crossover not known to sum in phase";
}
