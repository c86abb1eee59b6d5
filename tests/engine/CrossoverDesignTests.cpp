/*
 * Checks the digital crossover designer: which sections and Qs it picks for a family and slope,
 * the response of the finished cascade, and what becomes of corners and sample rates it cannot
 * use. The tests call designCrossover, then either inspect the coefficients or evaluate the design
 * with crossoverResponse and crossoverMagnitudeDb. Helpers recover Q from coefficients, compare
 * designs exactly and test stability. Family codes 0, 1 and 2 are Linkwitz-Riley, Butterworth and
 * Bessel.
 */
#include "engine/filters/CrossoverDesign.h"
#include "tests/engine/CrossoverLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Copying a design must never allocate: the audio thread receives it by value.
    static_assert (std::is_trivially_copyable<CrossoverDesign>::value, "design must be a plain value");

    // Q of a second-order section, recovered from its coefficients: a2 = (1 - alpha) / (1 + alpha)
    // and alpha = sin(w) / (2 Q).
    double recoveredQ (const CrossoverDesign::Section& s, double cornerHz, double sampleRate)
    {
        // Inverting a2 gives alpha = (1 - a2) / (1 + a2). At 1 kHz and 48 kHz sin(w) is 0.1305, so
        // a Q of 0.5 has alpha 0.1305 and a2 0.7691, which lead back to 0.5. The corner passed in
        // must be the one the section was really designed for, after any clamping.
        const double alpha = (1.0 - s.a2) / (1.0 + s.a2);
        return std::sin (2.0 * pi * cornerHz / sampleRate) / (2.0 * alpha);
    }

    // Exact, with no tolerance, so it suits designs that should come from the same arithmetic; a
    // NaN coefficient makes it false even against itself.
    bool sameSection (const CrossoverDesign::Section& a, const CrossoverDesign::Section& b)
    {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    }

    bool sameDesign (const CrossoverDesign& a, const CrossoverDesign& b)
    {
        if (a.numSecondOrder != b.numSecondOrder || a.hasFirstOrder != b.hasFirstOrder)
            return false;
        for (int i = 0; i < a.numSections(); ++i)
            if (! sameSection (a.section (i), b.section (i)))
                return false;
        return true;
    }

    // Poles of every section strictly inside the unit circle.
    bool isStable (const CrossoverDesign& d)
    {
        for (int i = 0; i < d.numSections(); ++i)
        {
            const auto& s = d.section (i);
            // The pole test below reads only a1 and a2, so an infinite or NaN numerator has to be
            // caught here.
            for (double c : { s.b0, s.b1, s.b2, s.a1, s.a2 })
                if (! std::isfinite (c))
                    return false;
            // Stability triangle for z^2 + a1 z + a2: both conditions together put the roots
            // inside the unit circle. With a2 = 0, as in a first-order section, it reduces to |a1|
            // < 1.
            if (! (std::abs (s.a2) < 1.0 && std::abs (s.a1) < 1.0 + s.a2))
                return false;
        }
        return true;
    }
}

// The order is slope / 6, truncated; it splits into order / 2 second-order sections plus a
// first-order one when odd. A 42 dB/oct slope is order 7: three Qs and a first-order section.
TEST (CrossoverDesign, SectionsAndQPerFamilyAndSlope)
{
    struct Case
    {
        int family, slope;
        std::vector<double> q;  // second-order sections in running order
        bool firstOrder;
    };
    const double lr = 0.70710677;
    const Case cases[] = {
        { 0, 12, { lr }, false },
        { 0, 18, { lr }, true },
        { 0, 24, { lr, lr }, false },
        { 0, 36, { lr, lr, lr }, false },
        { 0, 48, { lr, lr, lr, lr }, false },
        { 1, 6, {}, true },
        { 1, 12, { 0.70711 }, false },
        { 1, 18, { 1.0 }, true },
        { 1, 24, { 1.30656, 0.54120 }, false },
        { 1, 36, { 1.93185, 0.70711, 0.51764 }, false },
        { 1, 42, { 2.24698, 0.80194, 0.55496 }, true },
        { 1, 48, { 2.56292, 0.89998, 0.60134, 0.50980 }, false },
        { 2, 12, { 0.5774 }, false },
        { 2, 18, { 0.691 }, true },
        { 2, 24, { 0.5219, 0.8055 }, false },
        { 2, 42, { 0.5324, 0.6608, 1.1262 }, true },
        { 2, 48, { 0.506, 0.5596, 0.7109, 1.2258 }, false },
        // Orders are limited to 1..8: shallower slopes give one first-order section,
        // steeper ones the 48 dB/oct cascade.
        { 1, 0, {}, true },
        { 0, 11, {}, true },
        { 2, -12, {}, true },
        { 1, 54, { 2.56292, 0.89998, 0.60134, 0.50980 }, false },
        { 1, 96, { 2.56292, 0.89998, 0.60134, 0.50980 }, false },
    };

    for (const auto& c : cases)
    {
        for (bool highPass : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "family " << c.family << " slope " << c.slope << " hp " << highPass);
            const auto d = designCrossover (c.family, c.slope, 1000.0, 48000.0, highPass);
            // Fatal on mismatch, because the loop below indexes secondOrder up to q.size().
            ASSERT_EQ (d.numSecondOrder, (int) c.q.size());
            EXPECT_EQ (d.hasFirstOrder, c.firstOrder);
            EXPECT_LE (d.numSections(), CrossoverDesign::maxSecondOrderSections);
            for (size_t i = 0; i < c.q.size(); ++i)
                EXPECT_NEAR (recoveredQ (d.secondOrder[i], 1000.0, 48000.0), c.q[i], 1e-4) << "section " << i;
            if (c.firstOrder)
            {
                // A first-order section is stored in the same Section type, so its second-order
                // terms must be exactly zero, not merely small.
                EXPECT_EQ (d.firstOrder.b2, 0.0);
                EXPECT_EQ (d.firstOrder.a2, 0.0);
            }
            EXPECT_TRUE (isStable (d));
        }
    }
}

TEST (CrossoverDesign, CascadeOrderPutsFirstOrderSectionLast)
{
    // 30 dB/oct is order 5: two second-order sections at indices 0 and 1, then the first-order one
    // at index 2.
    const auto d = designCrossover (CrossoverDesign::bessel, 30, 500.0, 48000.0, false);
    ASSERT_EQ (d.numSections(), 3);
    EXPECT_TRUE (sameSection (d.section (0), d.secondOrder[0]));
    EXPECT_TRUE (sameSection (d.section (1), d.secondOrder[1]));
    EXPECT_TRUE (sameSection (d.section (2), d.firstOrder));
}

TEST (CrossoverDesign, ResponseMatchesReferenceLevels)
{
    const auto rows = loadCrossoverLevels();
    // Without this floor an empty table would leave the loop nothing to check and the test would
    // pass.
    ASSERT_GT (rows.size(), 200u);

    for (const auto& r : rows)
    {
        const auto d = designCrossover (r.family, r.slope, r.cornerHz, r.sampleRate, r.highPass);
        const double viaProduct = 20.0 * std::log10 (std::abs (crossoverResponse (d, r.freqHz, r.sampleRate)));
        const double viaSum = crossoverMagnitudeDb (d, r.freqHz, r.sampleRate);
        EXPECT_NEAR (viaProduct, r.levelDb, crossoverLevelTolerance (r.levelDb))
            << "family " << r.family << " slope " << r.slope << " hp " << r.highPass << " corner " << r.cornerHz
            << " fs " << r.sampleRate << " at " << r.freqHz;
        EXPECT_NEAR (viaSum, r.levelDb, crossoverLevelTolerance (r.levelDb))
            << "family " << r.family << " slope " << r.slope << " hp " << r.highPass << " corner " << r.cornerHz
            << " fs " << r.sampleRate << " at " << r.freqHz;
    }
}

// At the corner each half has amplitude 0.5 and the same phase, so they add to 1; elsewhere the
// sum keeps magnitude 1 while its phase turns.
TEST (CrossoverDesign, LinkwitzRiley24HighAndLowPassSumFlatAndInPhase)
{
    const double fs = 48000.0, corner = 1000.0;
    const auto hp = designCrossover (CrossoverDesign::linkwitzRiley, 24, corner, fs, true);
    const auto lp = designCrossover (CrossoverDesign::linkwitzRiley, 24, corner, fs, false);

    // Steps of 10 percent, ending short of Nyquist at 24 kHz, where the low-pass falls to zero and
    // h / l has no usable phase.
    for (double f = 10.0; f < 23000.0; f *= 1.1)
    {
        const auto h = crossoverResponse (hp, f, fs);
        const auto l = crossoverResponse (lp, f, fs);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (h + l)), 0.0, 1e-5) << f;
        EXPECT_NEAR (std::arg (h / l), 0.0, 1e-6) << f;
    }

    // Half amplitude: 20 log10(0.5) = -6.0206 dB.
    EXPECT_NEAR (crossoverMagnitudeDb (hp, corner, fs), -6.0206, 1e-4);
    EXPECT_NEAR (crossoverMagnitudeDb (lp, corner, fs), -6.0206, 1e-4);
}

TEST (CrossoverDesign, DesignFrequencyIsClampedBelowNyquistAndAboveOneHertz)
{
    EXPECT_DOUBLE_EQ (clampDesignFrequency (1000.0, 48000.0), 1000.0);
    // The upper limit is 0.98 x 24000 = 23520 Hz, and a request exactly on it passes unchanged.
    EXPECT_DOUBLE_EQ (clampDesignFrequency (23520.0, 48000.0), 23520.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (24000.0, 48000.0), 23520.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (1.0e9, 48000.0), 23520.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (std::numeric_limits<double>::infinity(), 48000.0), 23520.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (0.5, 48000.0), 1.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (-20.0, 48000.0), 1.0);
    EXPECT_DOUBLE_EQ (clampDesignFrequency (std::nan (""), 48000.0), 1.0);
    // At a rate of 1 Hz the upper limit, 0.49 Hz, lies below the lower one; the 1 Hz floor wins.
    EXPECT_DOUBLE_EQ (clampDesignFrequency (100.0, 1.0), 1.0);

    // A corner at or above Nyquist gives the stable design at 0.98 x Nyquist.
    for (int family : { 0, 1, 2 })
    {
        for (int slope : { 6, 18, 24, 48 })
        {
            for (bool highPass : { false, true })
            {
                const auto limit = designCrossover (family, slope, 23520.0, 48000.0, highPass);
                ASSERT_TRUE (isStable (limit));
                for (double corner : { 24000.0, 30000.0, 1.0e7, std::numeric_limits<double>::infinity() })
                    EXPECT_TRUE (sameDesign (designCrossover (family, slope, corner, 48000.0, highPass), limit))
                        << family << " " << slope << " " << highPass << " " << corner;
            }
        }
    }

    EXPECT_TRUE (sameDesign (designCrossover (1, 24, 0.25, 48000.0, true), designCrossover (1, 24, 1.0, 48000.0, true)));
}

TEST (CrossoverDesign, NoFilterWithoutCornerOrSampleRate)
{
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();
    // clampDesignFrequency alone would turn -100 or NaN into 1 Hz, so designCrossover has to turn
    // such corners away itself. In the last row 0.98 x Nyquist is 0.98 Hz, under the 1 Hz floor.
    const struct { double corner, sampleRate; } cases[] = {
        { 0.0, 48000.0 }, { -100.0, 48000.0 }, { nan, 48000.0 },
        { 1000.0, 0.0 }, { 1000.0, -48000.0 }, { 1000.0, nan }, { 1000.0, inf },
        { 1.0, 2.0 }, // no corner fits below Nyquist
    };
    for (const auto& c : cases)
    {
        const auto d = designCrossover (CrossoverDesign::butterworth, 24, c.corner, c.sampleRate, false);
        EXPECT_TRUE (d.isEmpty()) << c.corner << " " << c.sampleRate;
        // An empty cascade is a product of no factors: gain exactly 1, or 0 dB.
        EXPECT_EQ (crossoverMagnitudeDb (d, 1000.0, 48000.0), 0.0);
        EXPECT_EQ (crossoverResponse (d, 1000.0, 48000.0), std::complex<double> (1.0, 0.0));
    }

    const auto d = designCrossover (CrossoverDesign::butterworth, 24, 1000.0, 48000.0, false);
    // A real design evaluated at a rate of 0 also reads 0 dB, although frequency / rate has no
    // finite value there.
    EXPECT_EQ (crossoverMagnitudeDb (d, 1000.0, 0.0), 0.0);
}
