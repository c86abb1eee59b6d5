#include "engine/analysis/TransferCurves.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/filters/Biquad.h"
#include "engine/tuning/LiveEQAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// The level the automatic EQ matches a transfer function to, where a view draws the target:
// on responses whose level is known by construction.

namespace
{
    using namespace LiveEQAnalysis;

    constexpr double fs = 48000.0;
    constexpr int bins = 4097;
    const std::vector<float> flatReference (bins, -20.0f);

    // A response per bin (bin k at k * fs / 2 / (bins - 1)) from a function of frequency.
    std::vector<float> response (const std::function<float (double hz)>& db)
    {
        std::vector<float> r (bins);
        const double binHz = fs * 0.5 / (bins - 1);
        for (int k = 0; k < bins; ++k)
            r[(size_t) k] = db (std::max (k, 1) * binHz);
        return r;
    }

    // The engine's equaliser with these gains at hz, in dB (its own sections, summed).
    double equaliserDb (const Gains& gains, double hz)
    {
        double sum = 0.0;
        for (size_t j = 0; j < (size_t) numBands; ++j)
        {
            Biquad section;
            section.setPeaking (thirdOctaveCentres()[j], gains[j], equaliserBandQ, fs);
            sum += section.magnitudeDb (hz, fs);
        }
        return sum;
    }
}

TEST (LiveEQMatchedLevel, IsTheLevelOfTheResponseAgainstTheTarget)
{
    const TargetFunction flat = [] (float) { return 0.0f; };
    const TargetFunction falling = [] (float hz) { return targetDbAt (hz, {}, {}); };
    Gains none {};
    Gains bell {};
    bell[17] = 6.0f;   // 1 kHz
    bell[8] = -5.0f;   // 125 Hz

    struct Case
    {
        const char* what;
        std::function<float (double)> car;
        TargetFunction target;
        Gains gains;
        float expected;
    };
    const Case cases[] = {
        { "a flat car 60 dB down", [] (double) { return -60.0f; }, flat, none, -60.0f },
        { "a car that follows the falling target, 45 dB down", [&] (double hz) { return -45.0f + falling ((float) hz); },
          falling, none, -45.0f },
        // The equaliser's bells are taken out: the level is the car's own.
        { "a flat car 50 dB down through a boost and a cut",
          [&] (double hz) { return -50.0f + (float) equaliserDb (bell, hz); }, flat, bell, -50.0f },
        // Below the car's own high-pass nothing is matched: the level is the pass band's.
        { "a car 40 dB down above a steep high-pass at 90 Hz",
          [] (double hz) { return hz < 90.0 ? -40.0f - 48.0f * (float) std::log2 (90.0 / hz) : -40.0f; }, flat, none, -40.0f },
    };
    for (const auto& c : cases)
    {
        const float matched = transferMatchedLevelDb (c.gains, response (c.car), flatReference, fs, c.target, true);
        EXPECT_NEAR (matched, c.expected, 0.3f) << c.what;
    }

    EXPECT_TRUE (std::isnan (transferMatchedLevelDb (none, { -60.0f, -60.0f, -60.0f }, flatReference, fs, flat)));
}

// The curve the live view draws is the ratio brought to the microphone's level: a level in
// the ratio's terms moves by the same offset. A ratio of -10 dB with a microphone at
// -70 dB per bin (the same flat spectrum shape) is drawn 60 dB lower; without a
// microphone, or for no result, nothing moves.
TEST (LiveEQMatchedLevel, MovesWithTheDrawnCurveToTheMicrophonesLevel)
{
    TransferFunctionWorker::Results result;
    result.valid = true;
    result.sampleRate = fs;
    result.magnitudeDb.assign (bins, -10.0f);
    const std::vector<float> mic (bins, -70.0f);
    const TransferCurveOptions levelled { 0.0f, false, &mic, fs };

    EXPECT_NEAR (transferLevelOffsetDb (result, levelled), -60.0f, 1.0e-3f);
    const auto drawn = transferMagnitudeCurve (result, levelled);
    ASSERT_EQ (drawn.size(), (size_t) bins);
    EXPECT_NEAR (drawn[1000], result.magnitudeDb[1000] + transferLevelOffsetDb (result, levelled), 1.0e-3f);

    EXPECT_EQ (transferLevelOffsetDb (result, { 0.0f, false, nullptr, 0.0 }), 0.0f);
    TransferFunctionWorker::Results none;
    EXPECT_EQ (transferLevelOffsetDb (none, levelled), 0.0f);
}
