#include "engine/stores/MicCalibration.h"
#include "engine/analysis/TimeAlignment.h"
#include "tests/engine/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    // The played sweep as a continuous function of time in samples, evaluated between
    // samples: a band-limited fractional delay of the sweep itself (the sweep is below
    // 20 kHz everywhere, so sampling it late by a fraction is an exact delay).
    double sweepAt (const LogSweep& s, double x)
    {
        const int n = (int) s.sweep.size();
        if (x < 0.0 || x > n - 1)
            return 0.0;
        const double L = s.durationSec / std::log (s.endHz / s.startHz);
        const int fade = std::min ((int) (0.005 * s.sampleRate), n / 8);
        const double k = x - (n - fade);
        const double gain = k < 0.0 ? 1.0 : 0.5 * (1.0 + std::cos (pi * (k + 1.0) / fade));
        return std::sin (2.0 * pi * s.startHz * L * (std::exp (x / (s.sampleRate * L)) - 1.0)) * gain;
    }

    // A recording of `length` samples: the sweep arriving `delay` samples (fractional
    // allowed) after the recording starts, scaled by gain, plus white noise `snrDb` below
    // the sweep's RMS (no noise for snrDb <= 0).
    std::vector<float> recordingOf (const LogSweep& s, double delay, std::size_t length, double gain = 1.0,
                                    double snrDb = 0.0, unsigned seed = 1)
    {
        std::vector<float> r (length, 0.0f);
        for (std::size_t i = 0; i < length; ++i)
            r[i] = (float) (gain * sweepAt (s, (double) i - delay));

        if (snrDb > 0.0)
        {
            std::mt19937 rng (seed);
            std::normal_distribution<double> normal (0.0, std::abs (gain) * std::sqrt (0.5) * std::pow (10.0, -snrDb / 20.0));
            for (auto& v : r)
                v += (float) normal (rng);
        }
        return r;
    }

    // Transposed direct form II biquad, double precision.
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // RBJ cookbook low-pass.
    Section lowPass (double f, double q)
    {
        const double w = 2.0 * pi * f / fs, alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    void ensureNoMicCalibration()
    {
        (void) testsupport::sandboxSettingsFile();
        if (MicCalibration::getInstance().isLoaded())
            MicCalibration::getInstance().clear();
    }

    std::size_t binOf (double hz, const TimeAlignment& a)
    {
        return (std::size_t) std::lround (hz / (a.sampleRate / 2.0 / (double) (a.rawMagDb.size() - 1)));
    }
}

TEST (TimeAlignment, DefaultRunGivesTheDocumentedSizes)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 1000, 20.0, 20000.0);
    const auto a = analyseTimeAlignment (recordingOf (sweep, 300.0, 72000), sweep, 0.0);

    ASSERT_TRUE (a.valid);
    EXPECT_EQ (a.ir.size(), 12240u); // 240 before the peak, 12000 after
    EXPECT_EQ (a.rawMagDb.size(), 65537u); // N = 131072
    EXPECT_EQ (a.rawPhaseDeg.size(), 65537u);
    EXPECT_DOUBLE_EQ (a.sampleRate, fs);
    EXPECT_NEAR (a.peakOffsetMs, 5.0f, 0.01f);
    EXPECT_FLOAT_EQ (*std::max_element (a.ir.begin(), a.ir.end()), 1.0f);
    EXPECT_FLOAT_EQ (a.ir[240], 1.0f);
    EXPECT_TRUE (a.polarityPositive);
    // A band-limited impulse has its first sidelobes at about -0.2 of the peak.
    EXPECT_NEAR (a.polarityConfidence, 0.8f, 0.05f);
    EXPECT_GT (a.snrDb, 60.0f); // noise-free: only the faint tail of the band limits
}

struct ArrivalCase
{
    const char* name;
    double delaySamples;
    double gain;
    double latencyMs;
    double snrDb;
    int durationMs;
};

TEST (TimeAlignment, ArrivalDelayAndPolarityOfKnownRecordings)
{
    ensureNoMicCalibration();
    // The parabolic interpolation is biased by up to about 0.12 sample between samples;
    // 0.15 sample allowed, with noise 30 dB below the sweep.
    const ArrivalCase cases[] = {
        { "fractional delay, noisy", 100.37, 1.0, 0.0, 30.0, 1000 },
        { "latency subtracted", 100.37, 1.0, 1.5, 30.0, 1000 },
        { "inverted", 250.5, -0.3, 0.0, 30.0, 1000 },
        { "half-second sweep", 480.25, 0.5, 0.0, 30.0, 500 },
        { "four-second sweep, late", 190000.8, 1.0, 5.0, 30.0, 4000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sweep = makeLogSweep (fs, c.durationMs, 20.0, 20000.0);
        const auto length = (std::size_t) (sweep.sweep.size() + 24000 + (std::size_t) c.delaySamples);
        const auto a = analyseTimeAlignment (recordingOf (sweep, c.delaySamples, length, c.gain, c.snrDb), sweep, c.latencyMs);

        ASSERT_TRUE (a.valid);
        const double arrivalMs = c.delaySamples * 1000.0 / fs;
        EXPECT_NEAR (a.arrivalMs, arrivalMs, 0.15 * 1000.0 / fs);
        EXPECT_NEAR (a.delayMs, arrivalMs - c.latencyMs, 0.15 * 1000.0 / fs);
        EXPECT_EQ (a.polarityPositive, c.gain > 0.0);
        EXPECT_GT (a.polarityConfidence, 0.5f);
        // The noise spreads over the ir: its level sits well above 30 dB below the peak.
        EXPECT_GT (a.snrDb, 30.0f);
    }
}

TEST (TimeAlignment, PolarityIsJudgedOnlyWhenTheOppositeLobeIsBelowThreeQuartersOfThePeak)
{
    struct Case { float lobe; bool judged; };
    for (const auto c : { Case { 0.75f, false }, Case { 0.74f, true } })
    {
        for (int offset : { -48, 95 }) // within 1 ms before and 2 ms after the peak
        {
            SCOPED_TRACE (std::to_string (c.lobe) + " at " + std::to_string (offset));
            std::vector<float> ir (1000, 0.0f);
            ir[300] = 1.0f;
            ir[(std::size_t) (300 + offset)] = -c.lobe;
            ir[(std::size_t) (300 + 97)] = -0.9f; // beyond 2 ms: not looked at
            ir[(std::size_t) (300 - 49)] = -0.9f; // before 1 ms: not looked at

            const auto j = judgePolarity (ir, 300, fs);
            EXPECT_TRUE (j.positive);
            EXPECT_EQ (j.confidence > polarityJudgedAbove, c.judged) << j.confidence;
        }
    }

    // A zero peak is positive and not judged; a negative peak with a positive lobe.
    EXPECT_TRUE (judgePolarity (std::vector<float> (10, 0.0f), 5, fs).positive);
    EXPECT_EQ (judgePolarity (std::vector<float> (10, 0.0f), 5, fs).confidence, 0.0f);
    std::vector<float> negative (200, 0.0f);
    negative[100] = -1.0f;
    negative[110] = 0.5f;
    EXPECT_FALSE (judgePolarity (negative, 100, fs).positive);
    EXPECT_FLOAT_EQ (judgePolarity (negative, 100, fs).confidence, 0.5f);
}

TEST (TimeAlignment, OppositeReflectionCloseToTheDirectSoundTakesAwayTheJudgement)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 1000, 20.0, 20000.0);

    // The direct sound and an inverted copy 0.5 ms later (24 samples: between sample
    // positions of the band-limited impulse's zero crossings).
    for (const auto& [lobe, judged] : { std::pair { 0.80, false }, std::pair { 0.68, true } })
    {
        SCOPED_TRACE (lobe);
        auto r = recordingOf (sweep, 1000.0, 80000);
        const auto reflection = recordingOf (sweep, 1024.0, 80000, -lobe);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] += reflection[i];

        const auto a = analyseTimeAlignment (r, sweep, 0.0);
        ASSERT_TRUE (a.valid);
        EXPECT_TRUE (a.polarityPositive);
        EXPECT_NEAR (a.polarityConfidence, 1.0 - lobe, 0.02);
        EXPECT_EQ (a.polarityConfidence > polarityJudgedAbove, judged);
    }
}

TEST (TimeAlignment, NoSignalOrTooShortRecordingIsNotValid)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 500, 20.0, 20000.0);

    EXPECT_FALSE (analyseTimeAlignment (std::vector<float> (48000, 0.0f), sweep, 0.0).valid);
    EXPECT_FALSE (analyseTimeAlignment (std::vector<float> (sweep.sweep.size() - 1, 0.5f), sweep, 0.0).valid);
    EXPECT_FALSE (analyseTimeAlignment ({}, sweep, 0.0).valid);

    auto damaged = recordingOf (sweep, 10.0, 48000);
    damaged[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (analyseTimeAlignment (damaged, sweep, 0.0).valid);

    EXPECT_FALSE (analyseTimeAlignment (recordingOf (sweep, 10.0, 48000), LogSweep {}, 0.0).valid);
}

TEST (TimeAlignment, FullRangeChannelIsReferencedTo1kHzAndASubwooferToItsPassBand)
{
    ensureNoMicCalibration();
    const auto sweep = makeLogSweep (fs, 1000, 20.0, 20000.0);
    const auto direct = recordingOf (sweep, 200.0, 72000);

    const auto full = analyseTimeAlignment (direct, sweep, 0.0);
    ASSERT_TRUE (full.valid);
    const auto k1 = (std::size_t) (1000.0 / (fs / 2.0 / 65536.0)); // the bin 1 kHz falls in
    EXPECT_EQ (full.rawMagDb[k1], 0.0f);
    for (double hz : { 150.0, 400.0, 5000.0, 15000.0 })
        EXPECT_NEAR (full.rawMagDb[binOf (hz, full)], 0.0f, 0.5f) << hz << " Hz";

    // Fourth-order Butterworth low-pass at 80 Hz: 88 dB down at 1 kHz. Referenced to
    // 1 kHz its pass band would sit at about +88 dB.
    auto lp1 = lowPass (80.0, 0.54119610), lp2 = lowPass (80.0, 1.30656296);
    std::vector<float> sub (direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i)
        sub[i] = (float) lp2.process (lp1.process (direct[i]));

    const auto a = analyseTimeAlignment (sub, sweep, 0.0);
    ASSERT_TRUE (a.valid);
    // Referenced to the mean of its pass band (the bins within 10 dB of its maximum,
    // 20 to 105 Hz, whose linear-frequency mean of a fourth-order Butterworth is -2.1 dB).
    for (double hz : { 25.0, 40.0, 60.0 })
        EXPECT_NEAR (a.rawMagDb[binOf (hz, a)], 2.1f, 1.0f) << hz << " Hz";
    // The stop band stays where it is: about 88 dB down at 1 kHz.
    EXPECT_LT (a.rawMagDb[binOf (1000.0, a)], -70.0f);
}
