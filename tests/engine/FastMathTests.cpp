#include "engine/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
    // The distance of got from the exact value in units in the last place of the float
    // nearest to it.
    double ulpsFrom (float got, long double exact)
    {
        const float nearest = (float) exact;
        const float step = std::nextafter (std::abs (nearest), std::numeric_limits<float>::infinity()) - std::abs (nearest);
        return (double) (std::abs ((long double) got - exact) / (long double) step);
    }

    float floatWithBits (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }
}

// The logarithm over every positive normal float (every 613th bit pattern, about 3.5
// million values with every exponent and mantissas spread over each octave) against
// long double: within a unit in the last place, and within 1e-9 of 0 near 1 where the
// result itself is tiny.
TEST (FastMath, LogarithmWithinAUnitInTheLastPlaceOverEveryNormalFloat)
{
    double worstUlps = 0.0, worstNearOne = 0.0;
    float worstAt = 0.0f;
    for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 613)
    {
        const float x = floatWithBits (bits);
        const float got = fastmath::fastLog (x);
        const long double exact = std::log ((long double) x);
        if (std::abs (exact) < 1e-3L)
            worstNearOne = std::max (worstNearOne, (double) std::abs ((long double) got - exact));
        else if (const double u = ulpsFrom (got, exact); u > worstUlps)
        {
            worstUlps = u;
            worstAt = x;
        }
    }
    EXPECT_LT (worstUlps, 1.0) << "at " << worstAt;
    EXPECT_LT (worstNearOne, 1e-9);

    // The ends of the range, exactly: powers of two.
    EXPECT_NEAR (fastmath::fastLog (std::numeric_limits<float>::min()), -87.336544750553102, 1e-5);
    EXPECT_NEAR (fastmath::fastLog (1.0f), 0.0, 1e-12);
    EXPECT_NEAR (fastmath::fastLog (0.5f), -0.69314718055994531, 1e-7);
    EXPECT_NEAR (fastmath::fastLog (std::numeric_limits<float>::max()), 88.722839052068352, 1e-5);
}

// The exponential over its whole range of normal results, every 613th float from -87.3
// to 88.7 (about 3.6 million values, every exponent), against long double; beyond, the
// documented ends.
TEST (FastMath, ExponentialWithinAUnitInTheLastPlaceOverItsRange)
{
    double worstUlps = 0.0;
    float worstAt = 0.0f;
    const auto bitsOf = [] (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    };
    // From 0 up to 88.7 and from -0 down to -87.3: the bit patterns of each sign in order.
    for (const auto& [start, end] : { std::pair (bitsOf (0.0f), bitsOf (88.7f)), std::pair (bitsOf (-0.0f), bitsOf (-87.3f)) })
    {
        for (std::uint32_t bits = start; bits <= end; bits += 613)
        {
            const float x = floatWithBits (bits);
            if (const double u = ulpsFrom (fastmath::fastExp (x), std::exp ((long double) x)); u > worstUlps)
            {
                worstUlps = u;
                worstAt = x;
            }
        }
    }
    EXPECT_LT (worstUlps, 1.0) << "at " << worstAt;

    // Minus infinity and anything below -88: a power of (almost) nothing, never negative.
    for (float x : { -std::numeric_limits<float>::infinity(), -1000.0f, -88.5f })
    {
        EXPECT_GE (fastmath::fastExp (x), 0.0f) << x;
        EXPECT_LE (fastmath::fastExp (x), std::numeric_limits<float>::min()) << x;
    }
    // Above 88.7: held below the largest float, not infinity.
    EXPECT_TRUE (std::isfinite (fastmath::fastExp (100.0f)));
    EXPECT_GT (fastmath::fastExp (100.0f), 3.0e38f);
    EXPECT_EQ (fastmath::fastExp (0.0f), 1.0f);
}

// Sine and cosine over two turns, -2 pi .. 2 pi (every 397th float, about 2.7 million
// values, the tiny ones near 0 included), against long double.
TEST (FastMath, SineAndCosineWithinTwoUnitsInTheLastPlaceOverTwoTurns)
{
    double worstSine = 0.0, worstCosine = 0.0, worstNearZero = 0.0;
    const float turn = 6.28318548f;
    const auto bitsOf = [] (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    };
    for (const auto& [start, end] : { std::pair (bitsOf (0.0f), bitsOf (turn)), std::pair (bitsOf (-0.0f), bitsOf (-turn)) })
    {
        for (std::uint32_t bits = start; bits <= end; bits += 397)
        {
            const float x = floatWithBits (bits);
            float s, c;
            fastmath::fastSinCos (x, s, c);
            const long double exactSine = std::sin ((long double) x), exactCosine = std::cos ((long double) x);
            if (std::abs (exactSine) < 1e-3L)
                worstNearZero = std::max (worstNearZero, (double) std::abs ((long double) s - exactSine));
            else
                worstSine = std::max (worstSine, ulpsFrom (s, exactSine));
            if (std::abs (exactCosine) < 1e-3L)
                worstNearZero = std::max (worstNearZero, (double) std::abs ((long double) c - exactCosine));
            else
                worstCosine = std::max (worstCosine, ulpsFrom (c, exactCosine));
        }
    }
    EXPECT_LT (worstSine, 2.0);
    EXPECT_LT (worstCosine, 2.0);
    EXPECT_LT (worstNearZero, 1e-9);

    float s, c;
    fastmath::fastSinCos (-0.0f, s, c);
    EXPECT_EQ (s, 0.0f);
    EXPECT_TRUE (std::signbit (s));
    EXPECT_EQ (c, 1.0f);
}

// Rounding to the nearest integer, ties to even, as std::nearbyint: halves, values just
// off halves, negatives, zero, the ends of the fast range and beyond it. (A zero result
// may carry the other sign than the library's; nothing here tells them apart.)
TEST (FastMath, NearestIntegerAndFloorAgreeWithTheLibrary)
{
    const double cases[] = { 0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                             1.0000000000000002, 3.7, -3.7, 1e6 + 0.5, 123456789.25, -987654321.75,
                             2251799813685247.5, -2251799813685247.5, 2251799813685248.5, 4503599627370497.0,
                             1e300, -1e300, std::numeric_limits<double>::infinity() };
    for (double q : cases)
    {
        EXPECT_EQ (fastmath::nearestInteger (q), std::nearbyint (q)) << q;
        EXPECT_EQ (fastmath::floorOf (q), std::floor (q)) << q;
        if (std::abs (q) < 2251799813685248.0)
            EXPECT_EQ (fastmath::nearestSmallInteger (q), std::nearbyint (q)) << q;
    }
    EXPECT_TRUE (std::isnan (fastmath::nearestInteger (std::numeric_limits<double>::quiet_NaN())));

    // A sweep of quotients as the phase wrapping makes them.
    for (int i = -200000; i <= 200000; ++i)
    {
        const double q = i * 0.013 / 3.0;
        ASSERT_EQ (fastmath::nearestSmallInteger (q), std::nearbyint (q)) << q;
        ASSERT_EQ (fastmath::floorOf (q), std::floor (q)) << q;
    }
}

// The branch-free choice of select, on values that a conditional expression would treat
// the same way.
TEST (FastMath, SelectPicksBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (fastmath::select (true, 1.5f, -2.0f), 1.5f);
    EXPECT_EQ (fastmath::select (false, 1.5f, -2.0f), -2.0f);
    EXPECT_TRUE (std::signbit (fastmath::select (true, -0.0f, 0.0f)));
    EXPECT_TRUE (std::isnan (fastmath::select (false, 0.0f, nan)));
}
