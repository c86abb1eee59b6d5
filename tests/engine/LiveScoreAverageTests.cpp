#include "engine/tuning/LiveScoreAverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Frames of known levels: the average is a power mean (+3 dB and -3 dB frames average to
// 10 log10 ((2 + 0.5) / 2) = 0.97 dB), with equal weights at first, so the first frame
// does not outweigh the rest, and the time constant's weights after that.
TEST (LiveScoreAverage, PowerMeanOfFramesWithEqualWeightsFirst)
{
    const double halfPower = 10.0 * std::log10 ((std::pow (10.0, 0.3) + std::pow (10.0, -0.3)) / 2.0);
    LiveScoreAverage average;
    EXPECT_TRUE (average.levelsDb().empty());

    average.add ({ 3.0f, -3.0f }, 0.032);
    average.add ({ -3.0f, 3.0f }, 0.032);
    ASSERT_EQ (average.levelsDb().size(), 2u);
    for (float level : average.levelsDb())
        EXPECT_NEAR (level, halfPower, 1e-4);
    EXPECT_FALSE (average.isSettled());

    // A step long after the start, from 0 dB to 6 dB: the exponential average follows it
    // with the time constant (after one constant, 1 - 1/e of the way in power).
    for (double t = 0.0; t < LiveScoreAverage::averagingSeconds; t += 0.032)
        average.add ({ 3.0f, 3.0f }, 0.032);
    EXPECT_TRUE (average.isSettled());
    average.reset();
    for (double t = 0.0; t < 4.0 * LiveScoreAverage::averagingSeconds; t += 0.032)
        average.add ({ 0.0f, 0.0f }, 0.032);
    for (int i = 0; i < (int) std::lround (LiveScoreAverage::averagingSeconds / 0.032); ++i)
        average.add ({ 6.0f, 6.0f }, 0.032);
    const double expected = 10.0 * std::log10 (1.0 + (std::pow (10.0, 0.6) - 1.0) * (1.0 - std::exp (-1.0)));
    EXPECT_NEAR (average.levelsDb()[0], expected, 0.05);

    // A frame that brings no new signal is not counted; one of another size starts afresh.
    const auto before = average.levelsDb();
    average.add ({ -40.0f, -40.0f }, 0.0);
    EXPECT_EQ (average.levelsDb(), before);
    average.add ({ 1.0f, 2.0f, 3.0f }, 0.032);
    EXPECT_EQ (average.levelsDb().size(), 3u);
    EXPECT_NEAR (average.levelsDb()[2], 3.0f, 1e-4);
    EXPECT_NEAR (average.coveredSeconds(), 0.032, 1e-9);
}
