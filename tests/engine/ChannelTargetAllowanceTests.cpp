#include "engine/tuning/ChannelTarget.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/tuning/BoostSum.h"
#include "engine/tuning/LiveEQFit.h"
#include "engine/dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

// The channel target's corrections follow the allowance of every adviser: no boost into
// a null, none past the boost limit (6 dB), and the boosts summed as the live equaliser
// plays them within it too; by sweep and live alike.
namespace
{
    constexpr double allowanceFs = 48000.0;
    constexpr size_t allowanceBins = 8193;
    constexpr float allowanceBoostLimitDb = 6.0f;

    using AllowanceResponseDb = std::function<double (double hz)>;

    std::vector<float> allowanceResponseOf (const AllowanceResponseDb& response)
    {
        std::vector<float> out (allowanceBins);
        for (size_t k = 0; k < allowanceBins; ++k)
            out[k] = (float) response (std::max ((double) k, 0.5) * allowanceFs * 0.5 / (double) (allowanceBins - 1));
        return out;
    }

    // One allowanceReflection 1 dB down, delayMs late: nulls about 22 dB deep at odd multiples of
    // 1 / (2 delay).
    AllowanceResponseDb allowanceReflection (double delayMs)
    {
        return [delayMs] (double f)
        {
            const double a = std::pow (10.0, -1.0 / 20.0);
            const std::complex<double> h = 1.0 + a * std::exp (std::complex<double> (0.0, -2.0 * M_PI * f * delayMs * 1.0e-3));
            return 20.0 * std::log10 (std::abs (h));
        };
    }

    // An analog peaking bell (the reference for the boosts' sum, independent of the
    // engine's sections).
    double allowanceBellDb (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = f / f0;
        const std::complex<double> num (1.0 - w * w, w * a / q), den (1.0 - w * w, w / (a * q));
        return 20.0 * std::log10 (std::abs (num / den));
    }

    AllowanceResponseDb allowanceBell (double f0, double gainDb, double q)
    {
        return [=] (double f) { return allowanceBellDb (f, f0, gainDb, q); };
    }

    // A -9 dB bass shelf below 100 Hz (second-order, a smooth step).
    double allowanceBassShelfDb (double f)
    {
        const double x = std::pow (f / 100.0, 2.0);
        return 10.0 * std::log10 ((0.1259 + x * x) / (1.0 + x * x));
    }

    // The boosts summed as bells of the live equaliser's quality, at their worst point.
    double allowanceSummedBoostDb (const std::vector<ChannelTarget::Correction>& corrections)
    {
        double peak = 0.0;
        for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 96.0))
        {
            double sum = 0.0;
            for (const auto& c : corrections)
                if (c.gainDb > 0.0f)
                    sum += allowanceBellDb (f, c.frequencyHz, c.gainDb, 1.41);
            peak = std::max (peak, sum);
        }
        return peak;
    }

    struct AllowanceCase
    {
        std::string name;
        AllowanceResponseDb response;
        std::vector<double> nullsHz;   // no boost within a sixth of an octave of these
        double boostNearHz = 0.0;      // a boost is still advised within a third of an octave
        double cutNearHz = 0.0;        // a cut is still advised within a third of an octave
    };

    std::vector<AllowanceCase> allowanceCases()
    {
        std::vector<AllowanceCase> cases;
        for (const double ms : { 0.5, 1.0, 2.0 })
        {
            std::vector<double> nulls;
            for (int n = 0; n < 80; ++n)
                if (const double f = (2 * n + 1) / (2.0 * ms * 1.0e-3); f < 20000.0)
                    nulls.push_back (f);
            cases.push_back ({ "reflection " + std::to_string (ms) + " ms", allowanceReflection (ms), nulls });
        }
        cases.push_back ({ "bass shelf -9 dB", allowanceBassShelfDb, {}, 50.0 });
        cases.push_back ({ "broad dip -4 dB", allowanceBell (1000.0, -4.0, 0.7), {}, 1000.0 });
        cases.push_back ({ "broad dip -8 dB", allowanceBell (1000.0, -8.0, 0.5), {}, 1000.0 });
        cases.push_back ({ "treble bump +8 dB", allowanceBell (8000.0, 8.0, 1.0), {}, 0.0, 8000.0 });
        return cases;
    }

    // The channel target's corrections of one response, full range against a flat
    // target: by sweep (the screen's and the guide's scoring) or live (the live curve's
    // judgement, known exactly).
    std::vector<ChannelTarget::Correction> allowanceCorrectionsOf (const std::vector<float>& response, bool live)
    {
        using namespace ChannelTargetScoring;
        State state;
        state.rows = { { "door_x", "Door", 0, -1 } };
        state.selected = { "door_x" };
        state.measured = { { "door_x", "Door", 0, SharedCurve (response), allowanceFs, 0.0f } };
        state.targetFreqs = { 20.0f, 20000.0f };
        state.targetDb = { 0.0f, 0.0f };
        state.getBand = [] (const juce::String&, ChannelTarget::Band& band)
        {
            band = {};
            return true;
        };
        const auto scored = scoreAlone (state, "door_x");
        EXPECT_TRUE (scored.evaluation.valid);
        if (! live)
            return scored.evaluation.corrections;

        // Level-matched over the scored range, as the scoring matches a live curve.
        std::vector<float> matched (response);
        const auto binHz = allowanceFs * 0.5 / (double) (allowanceBins - 1);
        double offset = 0.0;
        int n = 0;
        for (double f = scored.evaluation.lowHz; f <= scored.evaluation.highHz; f *= 1.1, ++n)
            offset += interpolateCurve (scored.targetFreqs, scored.targetDb, (float) f)
                      - bandAverage (response, binHz, (float) f, 1.0f / 6.0f);
        for (auto& v : matched)
            v += (float) (offset / std::max (n, 1));
        return judgeLiveCorrections (matched, allowanceFs, scored.targetFreqs, scored.targetDb,
                                     scored.evaluation.lowHz, scored.evaluation.highHz, {}, nullptr);
    }
}

TEST (ChannelTargetAllowance, NoBoostIntoANullNorPastTheLimitBySweepAndLive)
{
    for (const auto& c : allowanceCases())
    {
        const auto response = allowanceResponseOf (c.response);
        for (const bool live : { false, true })
        {
            SCOPED_TRACE (c.name + (live ? " live" : " sweep"));
            const auto corrections = allowanceCorrectionsOf (response, live);
            bool boostNear = false, cutNear = false;
            for (const auto& k : corrections)
            {
                if (k.gainDb > 0.0f)
                {
                    EXPECT_LE (k.gainDb, allowanceBoostLimitDb) << k.frequencyHz;
                    for (const double null : c.nullsHz)
                        EXPECT_GT (std::abs (std::log2 (k.frequencyHz / null)), 1.0 / 6.0)
                            << k.frequencyHz << " Hz +" << k.gainDb << " dB boosts the null at " << null;
                }
                if (c.boostNearHz > 0.0 && k.gainDb > 0.0f && std::abs (std::log2 (k.frequencyHz / c.boostNearHz)) <= 1.0 / 3.0)
                    boostNear = true;
                if (c.cutNearHz > 0.0 && k.gainDb < 0.0f && std::abs (std::log2 (k.frequencyHz / c.cutNearHz)) <= 1.0 / 3.0)
                    cutNear = true;
            }
            EXPECT_LE (allowanceSummedBoostDb (corrections), allowanceBoostLimitDb + 0.25);
            if (c.boostNearHz > 0.0)
            {
                EXPECT_TRUE (boostNear);
            }
            if (c.cutNearHz > 0.0)
            {
                EXPECT_TRUE (cutNear);
            }
        }
    }
}

// What reaches the live equaliser is held to the same allowance.
TEST (ChannelTargetAllowance, BandsSentToTheLiveEqualiserKeepTheBoostsWithinTheLimit)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<float, float>> bands;
        int band;            // an equaliser band to check
        float expectedDb;    // its gain
    } cases[] = {
        { "one boost past the limit", { { 1000.0f, 15.0f } }, 17, 6.0f },
        { "a band off the centres is left out", { { 1000.0f, 8.0f }, { 1100.0f, 8.0f } }, 17, 6.0f },
        { "neighbours", { { 1000.0f, 6.0f }, { 1250.0f, 6.0f } }, -1, 0.0f },
        { "a deep cut stays", { { 100.0f, -15.0f } }, 7, -12.0f },
        { "boosts within the limit stay", { { 100.0f, 3.0f }, { 4000.0f, 5.0f } }, 23, 5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto gains = LiveEQFit::fitAtCentres (c.bands, allowanceFs).gains;
        std::vector<ChannelTarget::Correction> asBells;
        for (size_t i = 0; i < gains.size(); ++i)
            asBells.push_back ({ thirdOctaveCentres()[i], gains[i], 0.0f });
        EXPECT_LE (allowanceSummedBoostDb (asBells), allowanceBoostLimitDb + 0.01);
        if (c.band >= 0)
        {
            EXPECT_NEAR (gains[(size_t) c.band], c.expectedDb, 0.05f);
        }
    }
}
