#include "engine/tuning/DifferenceSeverity.h"
#include "engine/tuning/DistanceDelay.h"

#include <gtest/gtest.h>

#include <cmath>

// Distance-to-delay maths: the speed of sound (331.3 + 0.606 T m/s), the delays against
// a reference, the furthest-reference test, the CSV text and the colour steps.

TEST (DistanceDelay, SpeedOfSoundAtTheTemperatureLimits)
{
    struct Case { float tempC; double metresPerSecond; };
    for (auto c : { Case { -20.0f, 319.18 }, Case { 20.0f, 343.42 }, Case { 60.0f, 367.66 }, Case { 0.0f, 331.3 } })
        EXPECT_NEAR (speedOfSoundMPerMs (c.tempC) * 1000.0, c.metresPerSecond, 1e-3) << c.tempC;
}

TEST (DistanceDelay, DelaysAgainstTheReference)
{
    const std::vector<float> d { 100.0f, 170.0f, 0.0f, 120.0f };
    const auto c = 0.34342;

    // Reference 170 cm (the furthest): nearer channels wait, the reference itself gets 0.
    auto r = computeDistanceDelays (d, 1, 20.0f);
    ASSERT_EQ (r.delayMs.size(), 4u);
    EXPECT_NEAR (r.delayMs[0], 0.7 / c, 1e-4);          // 2.0383 ms
    EXPECT_EQ (r.delayMs[1], 0.0f);
    EXPECT_NEAR (r.delayMs[2], 1.7 / c, 1e-4) << "0 cm gives the largest delay, dRef / 100 / c";
    EXPECT_TRUE (r.referenceIsFurthest);

    // A nearer reference: negative delays for the further channels, and the warning.
    r = computeDistanceDelays (d, 0, 20.0f);
    EXPECT_NEAR (r.delayMs[1], -0.7 / c, 1e-4);
    EXPECT_FALSE (r.referenceIsFurthest);

    // Out-of-range reference indices are limited to the channels.
    EXPECT_EQ (computeDistanceDelays (d, 99, 20.0f).delayMs[3], 0.0f);
    EXPECT_EQ (computeDistanceDelays (d, -5, 20.0f).delayMs[0], 0.0f);
    EXPECT_TRUE (computeDistanceDelays ({}, 0, 20.0f).delayMs.empty());
}

TEST (DistanceDelay, ReferenceWithinAHundredthOfACentimetreCountsAsFurthest)
{
    EXPECT_TRUE (computeDistanceDelays ({ 200.0f, 200.005f }, 0, 20.0f).referenceIsFurthest);
    EXPECT_TRUE (computeDistanceDelays ({ 200.0f, 200.0f }, 0, 20.0f).referenceIsFurthest);
    EXPECT_FALSE (computeDistanceDelays ({ 200.0f, 200.05f }, 0, 20.0f).referenceIsFurthest);
}

TEST (DistanceDelay, CsvTableWithTheCentreAsReference)
{
    const juce::StringArray names { "FL Tweeter", "Sub L", "Center" };
    const std::vector<float> d { 100.0f, 162.5f, 170.0f };
    const auto r = computeDistanceDelays (d, 2, 20.0f);
    EXPECT_EQ (distanceDelayCsv (names, d, r.delayMs),
               "Channel,Distance(cm),DelayToAdd(ms)\n"
               "FL Tweeter,100,2.038\n"
               "Sub L,162.5,0.218\n"
               "Center,170,0.000\n");

    // A negative delay keeps its sign; lists of unequal length give the common rows only.
    EXPECT_EQ (distanceDelayCsv ({ "A", "B" }, { 100.0f, 170.0f }, { -2.0383f }),
               "Channel,Distance(cm),DelayToAdd(ms)\nA,100,-2.038\n");
}

TEST (DifferenceSeverity, StepsAtTheirLimits)
{
    struct Case { double value; DifferenceSeverity expected; };
    const Case cases[] {
        { 0.0, DifferenceSeverity::good },     { 0.49, DifferenceSeverity::good },
        { -0.2, DifferenceSeverity::good },    { 0.5, DifferenceSeverity::warning },
        { -0.5, DifferenceSeverity::warning }, { -1.0, DifferenceSeverity::warning },
        { 2.99, DifferenceSeverity::warning }, { 3.0, DifferenceSeverity::bad },
        { -3.0, DifferenceSeverity::bad },     { std::nan (""), DifferenceSeverity::bad },
    };
    for (auto c : cases)
        EXPECT_EQ (differenceSeverity (c.value), c.expected) << c.value;
}
