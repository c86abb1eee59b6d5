#include "engine/analysis/CrossoverAlignment.h"
#include "engine/dsp/DspHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace CrossoverAlignment;

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fs = 48000.0;

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // A channel's curves as the time-alignment results hand them out: dB and degrees on n
    // bins from 0 Hz to fs / 2.
    struct Curves
    {
        std::vector<float> magDb, phaseDeg;
    };

    using Response = std::function<std::complex<double> (double f)>;

    Curves curvesOf (const Response& h, int n = 65537)
    {
        Curves c;
        for (int k = 0; k < n; ++k)
        {
            const auto v = h (k * fs * 0.5 / (n - 1));
            c.magDb.push_back ((float) (20.0 * std::log10 (std::abs (v) + 1e-30)));
            c.phaseDeg.push_back ((float) (std::arg (v) * 180.0 / pi));
        }
        return c;
    }

    // Second-order Butterworth sections of an analogue prototype, s = j f / corner.
    std::complex<double> butterworthLowPass (double f, double corner)
    {
        const std::complex<double> s (0.0, f / corner);
        return 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
    }

    std::complex<double> butterworthHighPass (double f, double corner)
    {
        const std::complex<double> s (0.0, f / corner);
        return s * s / (s * s + std::sqrt (2.0) * s + 1.0);
    }

    // A midrange driver: 300 Hz .. 3 kHz.
    std::complex<double> midrange (double f)
    {
        return butterworthHighPass (f, 300.0) * butterworthLowPass (f, 3000.0);
    }

    Response delayedBy (Response h, double ms, double sign = 1.0)
    {
        return [h, ms, sign] (double f) { return sign * h (f) * std::polar (1.0, -2.0 * pi * f * ms / 1000.0); };
    }

    // Straight slopes of 24 dB per octave from a corner, as dB on the bin frequencies.
    Curves slopeCurves (double corner, bool highPass, int n = 65537)
    {
        Curves c;
        for (int k = 0; k < n; ++k)
        {
            const double f = std::max (k * fs * 0.5 / (n - 1), 1.0);
            const double octaves = highPass ? std::log2 (corner / f) : std::log2 (f / corner);
            c.magDb.push_back ((float) (-24.0 * std::max (0.0, octaves)));
            c.phaseDeg.push_back (0.0f);
        }
        return c;
    }

    Resampled resampled (const Curves& c)
    {
        return resampleResponse (c.magDb, c.phaseDeg, fs);
    }

    // A channel built directly on grid frequencies.
    Resampled onGrid (const std::vector<float>& freqHz, const std::vector<float>& mag, float phaseRad = 0.0f)
    {
        return { freqHz, mag, std::vector<float> (freqHz.size(), phaseRad) };
    }

    std::vector<float> commonGrid()
    {
        std::vector<float> f;
        for (int i = 0; i < 320; ++i)
            f.push_back ((float) (20.0 * std::pow (1000.0, i / 319.0)));
        return f;
    }

    //==============================================================================
    // The Linkwitz-Riley two-way front of tests/data/make_crossover_alignment_irs.py.
    struct TwoWayFront
    {
        std::vector<float> woofer, tweeter, tweeterLate;
        double lateMs = 0.30;
    };

    TwoWayFront loadTwoWayFront()
    {
        TwoWayFront front;
        std::ifstream in (std::string (TOLM_TEST_DATA_DIR) + "/crossover_alignment_irs.txt");
        std::string line;
        while (std::getline (in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields (line);
            double w = 0.0, t = 0.0, tl = 0.0;
            if (fields >> w >> t >> tl)
            {
                front.woofer.push_back ((float) w);
                front.tweeter.push_back ((float) t);
                front.tweeterLate.push_back ((float) tl);
            }
        }
        return front;
    }

    // Magnitude and phase of an impulse response on 4097 bins (an 8192-point FFT).
    Curves spectrumOf (const std::vector<float>& ir)
    {
        constexpr int order = 13, size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> buffer (2 * size, 0.0f);
        std::copy (ir.begin(), ir.begin() + std::min<size_t> (ir.size(), size), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);

        Curves c;
        for (int k = 0; k <= size / 2; ++k)
        {
            const std::complex<double> v (buffer[2 * (size_t) k], buffer[2 * (size_t) k + 1]);
            c.magDb.push_back ((float) (20.0 * std::log10 (std::abs (v) + 1e-30)));
            c.phaseDeg.push_back ((float) (std::arg (v) * 180.0 / pi));
        }
        return c;
    }

    // Time of the largest |ir| in ms, refined by a parabola through its neighbours.
    double peakMs (const std::vector<float>& ir)
    {
        size_t p = 0;
        for (size_t i = 1; i < ir.size(); ++i)
            if (std::abs (ir[i]) > std::abs (ir[p]))
                p = i;
        double position = (double) p;
        if (p > 0 && p + 1 < ir.size())
        {
            const double y1 = std::abs (ir[p - 1]), y2 = std::abs (ir[p]), y3 = std::abs (ir[p + 1]);
            const double d = y1 - 2.0 * y2 + y3;
            if (std::abs (d) > 1e-12)
                position += 0.5 * (y1 - y3) / d;
        }
        return position * 1000.0 / fs;
    }

    std::vector<float> negated (std::vector<float> ir)
    {
        for (auto& v : ir)
            v = -v;
        return ir;
    }
}

// ---------------------------------------------------------------------------------------
// Resampling

TEST (CrossoverAlignmentResample, NearestBinAtEachGridFrequency)
{
    // Bin k carries -k / 1000 dB and k / 1000 degrees, so each grid point tells its bin.
    for (int n : { 4097, 65537 })
    {
        std::vector<float> magDb, phaseDeg;
        for (int k = 0; k < n; ++k)
        {
            magDb.push_back ((float) -k / 1000.0f);
            phaseDeg.push_back ((float) k / 1000.0f);
        }
        phaseDeg.resize ((size_t) n + 100, 0.0f); // the shorter curve decides the bin count

        const auto r = resampleResponse (magDb, phaseDeg, fs);
        ASSERT_EQ (r.freqHz.size(), 320u);
        ASSERT_EQ (r.mag.size(), 320u);
        ASSERT_EQ (r.phaseRad.size(), 320u);
        EXPECT_FLOAT_EQ (r.freqHz.front(), 20.0f);
        EXPECT_FLOAT_EQ (r.freqHz.back(), 20000.0f);

        const double binHz = fs / 2.0 / (n - 1);
        const auto grid = commonGrid();
        for (size_t i = 0; i < grid.size(); ++i)
        {
            ASSERT_NEAR (r.freqHz[i], grid[i], grid[i] * 1e-6);
            const long k = std::lround ((double) grid[i] / binHz);
            ASSERT_NEAR (r.phaseRad[i], k / 1000.0 * pi / 180.0, 1e-6) << i;
            ASSERT_NEAR (r.mag[i], std::pow (10.0, -k / 1000.0 / 20.0), 1e-5) << i;
        }
    }
}

TEST (CrossoverAlignmentResample, FewBinsAndUnusableInput)
{
    // 4 bins 8 kHz apart: 20 Hz would take bin 0 and is held at bin 1; 20 kHz is bin 2.5,
    // rounded to the last bin.
    const std::vector<float> four { 0.0f, 10.0f, 20.0f, 30.0f };
    const auto r = resampleResponse (four, four, fs);
    ASSERT_EQ (r.mag.size(), 320u);
    EXPECT_NEAR (r.phaseRad.front(), 10.0 * pi / 180.0, 1e-6);
    EXPECT_NEAR (r.phaseRad.back(), 30.0 * pi / 180.0, 1e-6);
    EXPECT_NEAR (r.mag.front(), std::pow (10.0, 0.5), 1e-5);

    EXPECT_TRUE (resampleResponse ({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, fs).empty());
    EXPECT_TRUE (resampleResponse (four, { 0.0f, 0.0f, 0.0f }, fs).empty());
    EXPECT_TRUE (resampleResponse (four, four, 0.0).empty());
    EXPECT_TRUE (resampleResponse (four, four, std::nan ("")).empty());
}

// ---------------------------------------------------------------------------------------
// Overlap band

TEST (CrossoverAlignmentBand, WhereBothPlayWithin15DbOfTheirPeaksAnd10DbOfEachOther)
{
    // 24 dB/oct slopes meeting at 2.1 kHz: within 10 dB of each other from
    // 2100 / 2^(10/24) = 1573 Hz to 2100 x 2^(10/24) = 2803 Hz (both within 15 dB of their
    // peaks there). Grid points: 1587.5 Hz is the first inside, 2787.6 Hz the last.
    const auto woofer = resampled (slopeCurves (2100.0, false));
    const auto tweeter = resampled (slopeCurves (2100.0, true));
    const auto band = findOverlapBand (woofer, tweeter);
    ASSERT_TRUE (band.exists());
    EXPECT_NEAR (band.lowHz, 1587.51f, 0.01f);
    EXPECT_NEAR (band.highHz, 2787.60f, 0.01f);

    // Levels count from each channel's own peak: a tweeter 30 dB quieter has the same band.
    auto quiet = slopeCurves (2100.0, true);
    for (auto& v : quiet.magDb)
        v -= 30.0f;
    const auto same = findOverlapBand (woofer, resampled (quiet));
    EXPECT_EQ (same.lowHz, band.lowHz);
    EXPECT_EQ (same.highHz, band.highHz);

    // Crossovers far apart (200 Hz and 5 kHz): no band.
    const auto apart = findOverlapBand (resampled (slopeCurves (200.0, false)), resampled (slopeCurves (5000.0, true)));
    EXPECT_FALSE (apart.exists());
    EXPECT_EQ (apart.lowHz, 0.0f);
    EXPECT_EQ (apart.highHz, 0.0f);
}

TEST (CrossoverAlignmentBand, FirstToLastQualifyingPoint)
{
    const std::vector<float> f { 100.0f, 200.0f, 400.0f, 800.0f, 1600.0f };

    struct Case
    {
        const char* what;
        std::vector<float> a, b;
        float lowHz, highHz;
        bool exists;
    };
    const Case cases[] {
        // Points 200 and 800 do not qualify (B 40 dB down); the band spans them anyway.
        { "gaps inside", { 1, 1, 1, 1, 1 }, { 1, 0.01f, 1, 0.01f, 1 }, 100.0f, 1600.0f, true },
        { "a single point", { 1, 1, 1, 1, 1 }, { 0.01f, 0.01f, 1, 0.01f, 0.01f }, 400.0f, 400.0f, false },
        // Where both are within 15 dB of their peaks they lie 10 dB apart: no point qualifies.
        { "10 dB apart", { 1, 0.316f, 0.316f, 0.316f, 0.316f }, { 0.1f, 1, 1, 1, 1 }, 0.0f, 0.0f, false },
        { "silent B", { 1, 1, 1, 1, 1 }, { 0, 0, 0, 0, 0 }, 0.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto band = findOverlapBand (onGrid (f, c.a), onGrid (f, c.b));
        EXPECT_EQ (band.exists(), c.exists);
        EXPECT_EQ (band.lowHz, c.lowHz);
        EXPECT_EQ (band.highHz, c.highHz);
    }

    // Channels of different lengths have no band.
    EXPECT_FALSE (findOverlapBand (onGrid (f, { 1, 1, 1, 1, 1 }), onGrid ({ 100.0f }, { 1 })).exists());
}

// ---------------------------------------------------------------------------------------
// Sum

TEST (CrossoverAlignmentSum, MeanMagnitudeOfTheSumInTheBand)
{
    // Two equal flat channels: |1 + e^(-j 2 pi f tau)| = 2 |cos (pi f tau)|.
    const auto grid = commonGrid();
    const auto a = onGrid (grid, std::vector<float> (grid.size(), 1.0f));
    const OverlapBand band { 500.0f, 5000.0f };

    for (float tau : { 0.0f, 0.1f, -0.25f, 1.0f })
    {
        double sum = 0.0;
        int count = 0;
        for (auto f : grid)
            if (f >= band.lowHz && f <= band.highHz)
            {
                sum += 2.0 * std::abs (std::cos (pi * f * tau / 1000.0));
                ++count;
            }
        EXPECT_NEAR (sumMetric (a, a, tau, false, band), sum / count, 1e-5) << tau;
        EXPECT_NEAR (sumGainDb (a, a, tau, false, band), 20.0 * std::log10 (sum / count / 2.0), 1e-4) << tau;
    }
    EXPECT_NEAR (sumMetric (a, a, 0.0f, true, band), 0.0f, 1e-6f);

    // The band's edges count: a band of one grid point is that point alone.
    const OverlapBand onePoint { grid[100], grid[100] };
    EXPECT_NEAR (sumMetric (a, a, 0.2f, false, onePoint), 2.0 * std::abs (std::cos (pi * grid[100] * 0.2 / 1000.0)), 1e-5);

    // No point in the band, or channels that do not match: no sum.
    EXPECT_EQ (sumMetric (a, a, 0.0f, false, { 30000.0f, 40000.0f }), -1e9f);
    EXPECT_EQ (sumMetric (a, onGrid ({ 1000.0f }, { 1.0f }), 0.0f, false, band), -1e9f);
    EXPECT_EQ (sumMetric ({}, {}, 0.0f, false, band), -1e9f);
}

TEST (CrossoverAlignmentSum, CurvesBeforeAndAfterCorrection)
{
    const auto a = resampled (curvesOf (midrange));
    const auto b = resampled (curvesOf (delayedBy (midrange, 0.0, -1.0)));

    const auto curves = sumCurves (a, b, 0.0f, true);
    ASSERT_EQ (curves.freqHz, a.freqHz);
    ASSERT_EQ (curves.aDb.size(), 320u);
    const double binHz = fs / 2.0 / 65536.0;
    for (size_t j = 0; j < 320; ++j)
    {
        // Each grid point holds its nearest bin.
        const double aDb = 20.0 * std::log10 (std::abs (midrange (std::round (a.freqHz[j] / binHz) * binHz)));
        ASSERT_NEAR (curves.aDb[j], aDb, 0.05) << a.freqHz[j];
        ASSERT_NEAR (curves.bDb[j], aDb, 0.05) << a.freqHz[j];
        // As measured the two cancel (down to the 1e-9 floor); inverted they add up.
        ASSERT_LT (curves.uncorrectedDb[j], -100.0f) << a.freqHz[j];
        ASSERT_NEAR (curves.correctedDb[j], aDb + 20.0 * std::log10 (2.0), 0.05) << a.freqHz[j];
    }

    EXPECT_TRUE (sumCurves (a, onGrid ({ 1000.0f }, { 1.0f }), 0.0f, false).freqHz.empty());
}

// ---------------------------------------------------------------------------------------
// Automatic alignment

TEST (CrossoverAutoAlign, DelayAndPolarityOfKnownPartners)
{
    struct Case
    {
        const char* what;
        Response b;
        float delayMs;
        bool inverted;
    };
    const Case cases[] {
        { "B = A", midrange, 0.0f, false },
        { "B = -A", delayedBy (midrange, 0.0, -1.0), 0.0f, true },
        { "B = A 0.5 ms late", delayedBy (midrange, 0.5), -0.5f, false },
        { "B = -A 0.5 ms late", delayedBy (midrange, 0.5, -1.0), -0.5f, true },
        { "B = A 1.25 ms early", delayedBy (midrange, -1.25), 1.25f, false },
        { "B = A 2.99 ms late", delayedBy (midrange, 2.99), -2.99f, false },
    };

    const auto a = resampled (curvesOf (midrange));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = autoAlign (a, resampled (curvesOf (c.b)));
        ASSERT_TRUE (r.valid);
        EXPECT_NEAR (r.delayMs, c.delayMs, 1e-4);
        EXPECT_EQ (r.inverted, c.inverted);
        EXPECT_TRUE (r.band.exists());
        EXPECT_GE (r.gainDb, -1e-4f);
    }

    // The texts of the plain cases.
    const auto same = autoAlign (a, a);
    EXPECT_NEAR (same.gainDb, 0.0f, 1e-4f);
    const auto bandText = juce::String ((int) same.band.lowHz) + "~" + juce::String ((int) same.band.highHz);
    EXPECT_EQ (formatRecommendation ("Tweeter", same),
               utf8 ("권장: Tweeter 에 지연 0.00 ms (극성 그대로)   →  겹침 대역 ") + bandText + utf8 (" Hz 합산 +0.0 dB"));

    const auto opposite = autoAlign (a, resampled (curvesOf (delayedBy (midrange, 0.0, -1.0))));
    EXPECT_TRUE (formatRecommendation ("Tweeter", opposite).startsWith (utf8 ("권장: Tweeter 에 지연 0.00 ms + 극성 반전   →  ")));

    const auto late = autoAlign (a, resampled (curvesOf (delayedBy (midrange, 0.5))));
    EXPECT_TRUE (formatRecommendation ("Tweeter", late).startsWith (utf8 ("권장: Tweeter 에 지연 -0.50 ms (극성 그대로)")));
}

TEST (CrossoverAutoAlign, NeverOutsidePlusMinus3Ms)
{
    const auto a = resampled (curvesOf (midrange));

    // 4 ms late is beyond the search: the best within it, at most 3 ms.
    const auto far = autoAlign (a, resampled (curvesOf (delayedBy (midrange, 4.0))));
    ASSERT_TRUE (far.valid);
    EXPECT_LE (std::abs (far.delayMs), 3.0f + 1e-6f);

    // Partners with random phase: always on the 0.01 ms grid within +-3 ms.
    std::mt19937 random (18);
    std::uniform_real_distribution<float> phase (-180.0f, 180.0f);
    for (int trial = 0; trial < 20; ++trial)
    {
        auto b = curvesOf (midrange, 4097);
        for (auto& p : b.phaseDeg)
            p = phase (random);
        const auto r = autoAlign (resampled (curvesOf (midrange, 4097)), resampled (b));
        ASSERT_TRUE (r.valid);
        ASSERT_LE (std::abs (r.delayMs), 3.0f + 1e-6f) << trial;
        ASSERT_NEAR (r.delayMs * 100.0f, std::round (r.delayMs * 100.0f), 1e-3f) << trial;
    }
}

TEST (CrossoverAutoAlign, BestAtTheSearchLimitIsSaidAndTheSearchWidensToTheArrivalGap)
{
    const auto a = resampled (curvesOf (midrange));

    // 3.1 ms late: within +-3 ms the best is at the limit, which is said, in the
    // recommendation's text too.
    const auto b = resampled (curvesOf (delayedBy (midrange, 3.1)));
    const auto narrow = autoAlign (a, b);
    ASSERT_TRUE (narrow.valid);
    EXPECT_NEAR (narrow.delayMs, -3.0f, 1e-4f);
    EXPECT_TRUE (narrow.atSearchLimit);
    EXPECT_TRUE (formatRecommendation ("Tweeter", narrow).contains (utf8 ("탐색 한계 ±3.00 ms에서 최적")))
        << formatRecommendation ("Tweeter", narrow);

    // Widened to the arrivals' gap plus 1 ms, the true optimum, not at the limit: 3.10 ms,
    // and 3.70 ms (which +-3 ms met as -2.74 ms inverted).
    EXPECT_FLOAT_EQ (searchLimitFor (3.7f), 4.7f);
    EXPECT_FLOAT_EQ (searchLimitFor (-0.4f), searchLimitMs);
    EXPECT_FLOAT_EQ (searchLimitFor (std::numeric_limits<float>::quiet_NaN()), searchLimitMs);
    for (const double late : { 3.1, 3.7 })
    {
        SCOPED_TRACE (late);
        const auto wide = autoAlign (a, resampled (curvesOf (delayedBy (midrange, late))), searchLimitFor ((float) late));
        ASSERT_TRUE (wide.valid);
        EXPECT_NEAR (wide.delayMs, -late, 1e-4);
        EXPECT_FALSE (wide.inverted);
        EXPECT_FALSE (wide.atSearchLimit);
        EXPECT_FALSE (formatRecommendation ("Tweeter", wide).contains (utf8 ("탐색 한계")));
    }

    // Within the search: never at the limit.
    EXPECT_FALSE (autoAlign (a, resampled (curvesOf (delayedBy (midrange, 0.5)))).atSearchLimit);
}

TEST (CrossoverAutoAlign, NoBandNoRecommendation)
{
    const auto woofer = resampled (slopeCurves (200.0, false));
    const auto tweeter = resampled (slopeCurves (5000.0, true));

    const auto r = autoAlign (woofer, tweeter);
    EXPECT_FALSE (r.valid);
    EXPECT_EQ (r.delayMs, 0.0f);
    EXPECT_FALSE (r.inverted);
    EXPECT_EQ (formatRecommendation ("Tweeter", r), juce::String());

    // The curves are still drawn.
    EXPECT_EQ (sumCurves (woofer, tweeter, 0.0f, false).correctedDb.size(), 320u);

    EXPECT_FALSE (autoAlign ({}, tweeter).valid);
}

TEST (CrossoverAutoAlign, LinkwitzRileyTwoWayWithALateTweeter)
{
    // Linkwitz-Riley 24 dB/oct at 2.5 kHz, impulse responses made with scipy; the tweeter
    // 0.30 ms late. Aligned, the two outputs are in phase, so the delay that cancels the
    // lateness is found to the search's step, with the polarity as wired.
    const auto front = loadTwoWayFront();
    ASSERT_EQ (front.woofer.size(), 1024u);

    struct Case
    {
        const char* what;
        std::vector<float> a, b;
        double cancelMs; // delay for B that cancels the lateness
        bool inverted;
    };
    const Case cases[] {
        { "tweeter on time", front.woofer, front.tweeter, 0.0, false },
        { "tweeter late", front.woofer, front.tweeterLate, -front.lateMs, false },
        { "tweeter late, wired inverted", front.woofer, negated (front.tweeterLate), -front.lateMs, true },
        { "woofer as B, tweeter late", front.tweeterLate, front.woofer, front.lateMs, false },
        { "woofer as B inverted, tweeter late", front.tweeterLate, negated (front.woofer), front.lateMs, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Both phases from the same instant (the start of the responses).
        auto curvesA = spectrumOf (c.a), curvesB = spectrumOf (c.b);
        const auto a = resampleResponse (curvesA.magDb, curvesA.phaseDeg, fs);
        const auto b = resampleResponse (curvesB.magDb, curvesB.phaseDeg, fs);
        const auto r = autoAlign (a, b);
        ASSERT_TRUE (r.valid);
        EXPECT_NEAR (r.delayMs, c.cancelMs, 0.03);
        EXPECT_EQ (r.inverted, c.inverted);
        EXPECT_GT (r.band.lowHz, 1000.0f);
        EXPECT_LT (r.band.highHz, 6000.0f);

        // The aligned sum of a Linkwitz-Riley pair is flat (an all-pass) in the band.
        const auto curves = sumCurves (a, b, r.delayMs, r.inverted);
        for (size_t j = 0; j < curves.freqHz.size(); ++j)
        {
            if (curves.freqHz[j] >= r.band.lowHz && curves.freqHz[j] <= r.band.highHz)
            {
                ASSERT_NEAR (curves.correctedDb[j], 0.0f, 0.5f) << curves.freqHz[j] << " Hz";
            }
        }

        // As the time-alignment results hand them out: each phase relative to its own
        // peak, whose difference that screen's delays already take out. Its delay for B
        // (the peak difference, negated) plus the recommendation cancels the lateness.
        const double peakA = peakMs (c.a), peakB = peakMs (c.b);
        addDelayToPhase (curvesA.phaseDeg, fs, peakA);
        addDelayToPhase (curvesB.phaseDeg, fs, peakB);
        const auto own = autoAlign (resampleResponse (curvesA.magDb, curvesA.phaseDeg, fs),
                                    resampleResponse (curvesB.magDb, curvesB.phaseDeg, fs));
        ASSERT_TRUE (own.valid);
        EXPECT_NEAR (-(peakB - peakA) + own.delayMs, c.cancelMs, 0.03);
        EXPECT_EQ (own.inverted, c.inverted);
    }
}

// ---------------------------------------------------------------------------------------
// Texts

TEST (CrossoverAlignmentText, SelectionAndCurrentSetting)
{
    const auto different = utf8 ("서로 다른 두 채널을 선택하세요.");
    const auto measureTwo = utf8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요.");

    EXPECT_EQ (selectionMessage (1, 2, 2), juce::String());
    EXPECT_EQ (selectionMessage (3, 1, 3), juce::String());
    EXPECT_EQ (selectionMessage (2, 2, 3), different); // the same channel in both boxes
    EXPECT_EQ (selectionMessage (0, 2, 3), different);
    EXPECT_EQ (selectionMessage (1, 4, 3), different);
    EXPECT_EQ (selectionMessage (1, 1, 1), measureTwo);
    EXPECT_EQ (selectionMessage (0, 0, 0), measureTwo);

    EXPECT_EQ (formatCurrentSetting ({ 1587.51f, 2787.6f }, 2.14f, false),
               utf8 ("겹침 대역 1587~2787 Hz      현재 설정 합산 이득 2.1 dB"));
    EXPECT_EQ (formatCurrentSetting ({ 1587.51f, 2787.6f }, -3.06f, true),
               utf8 ("겹침 대역 1587~2787 Hz      현재 설정 합산 이득 -3.1 dB  (B 극성 반전)"));

    Recommendation r;
    r.valid = true;
    r.delayMs = 1.25f;
    r.inverted = true;
    r.gainDb = -0.04f;
    r.band = { 1587.51f, 2787.6f };
    EXPECT_EQ (formatRecommendation (utf8 ("트위터 R"), r),
               utf8 ("권장: 트위터 R 에 지연 1.25 ms + 극성 반전   →  겹침 대역 1587~2787 Hz 합산 -0.0 dB"));
    r.gainDb = 12.34f;
    r.delayMs = -3.0f;
    r.inverted = false;
    EXPECT_EQ (formatRecommendation ("B", r),
               utf8 ("권장: B 에 지연 -3.00 ms (극성 그대로)   →  겹침 대역 1587~2787 Hz 합산 +12.3 dB"));
}
