#include "engine/audio/AudioEngine.h"
#include "engine/stores/ReferenceCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace RC = ReferenceCalibration;

TEST (ReferenceCalibration, GainPlaysTheSourceAtTheReferenceLevel)
{
    struct Case { float reference, source; double gain; };
    const Case cases[] = {
        { -20.0f, -20.0f, 1.0 },
        { -40.0f, -20.0f, 0.1 },
        { -6.0f, -26.0f, 10.0 },
        { -20.0f, -14.15f, 0.509918 },    // 10^(-5.85 / 20)
        { -119.0f, -20.0f, 1.12202e-5 },  // -99 dB still plays
        { -120.0f, -20.0f, 0.0 },         // -100 dB and below is silence
        { -200.0f, 0.0f, 0.0 },
        { std::nanf (""), -20.0f, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (RC::referenceGain (c.reference, c.source), c.gain, c.gain * 1e-4 + 1e-12)
            << c.reference << " " << c.source;
}

TEST (ReferenceCalibration, EnginePinkNoiseAtTheReferenceGainMeasuresTheReferenceLevel)
{
    // The engine's pink noise from another seed, over ten seconds, scaled by the gain,
    // measures the reference level (its RMS is measured here, not taken from the engine).
    PinkNoiseFilter pink;
    juce::Random random (7);
    double sum = 0.0;
    const int n = 480000;
    const float gain = RC::referenceGain (-26.5f, AudioEngine::pinkNoiseRmsDbfs());
    for (int i = 0; i < n; ++i)
    {
        const double x = gain * pink.next (nextWhiteNoise (random));
        sum += x * x;
    }
    EXPECT_NEAR (10.0 * std::log10 (sum / n), -26.5, 0.15);
}

TEST (ReferenceCalibration, CalibratorOffsetAndItsRefusals)
{
    struct Case { bool listening; float input, peak; bool clipped; float spl; bool accepted; float offset; const char* status; };
    const Case cases[] = {
        { true, -30.0f, -27.0f, false, 94.0f, true, 124.0f, "Microphone calibrated against a 94.0 dB SPL reference." },
        { true, -20.0f, -17.0f, false, 114.0f, true, 134.0f, "Microphone calibrated against a 114.0 dB SPL reference." },
        { true, -80.0f, -77.0f, false, 94.0f, true, 174.0f, "Microphone calibrated" },
        { true, -80.1f, -77.0f, false, 94.0f, false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." },
        { true, -120.0f, -200.0f, false, 94.0f, false, 0.0f, "Input too quiet" },
        { false, -30.0f, -27.0f, false, 94.0f, false, 0.0f, "Start the mic monitor before calibrating." },
        { true, -4.0f, -1.0f, false, 94.0f, false, 0.0f, "Input is clipping (peak at or above -1 dBFS)" },
        { true, -4.0f, -1.1f, false, 94.0f, true, 98.0f, "Microphone calibrated" },
        { true, -30.0f, -27.0f, true, 94.0f, false, 0.0f, "Input is clipping" },
        { true, std::nanf (""), -27.0f, false, 94.0f, false, 0.0f, "Input too quiet" },
    };
    for (const auto& c : cases)
    {
        const auto r = RC::calibrate (c.listening, c.input, c.peak, c.clipped, c.spl);
        EXPECT_EQ (r.accepted, c.accepted) << c.input << " " << c.peak;
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (r.offsetDb, c.offset);
        }
        EXPECT_TRUE (r.status.startsWith (c.status)) << r.status;
    }
}

TEST (ReferenceCalibration, CalibrationTextShowsTheOffsetAndWhatZeroDbfsMeans)
{
    EXPECT_EQ (RC::calibrationText (true, 124.0f), "Calibrated:   offset +124.0 dB      0 dBFS = 124.0 dB SPL");
    EXPECT_EQ (RC::calibrationText (true, -3.26f), "Calibrated:   offset -3.3 dB      0 dBFS = -3.3 dB SPL");
    EXPECT_EQ (RC::calibrationText (true, 0.0f), "Calibrated:   offset 0.0 dB      0 dBFS = 0.0 dB SPL");
    EXPECT_EQ (RC::calibrationText (false, 124.0f), "Not calibrated -- SPL readings stay raw dBFS.");
}

TEST (ReferenceCalibration, InputGuideAtItsThresholds)
{
    struct Case { bool listening; float a; bool clipped; float target; const char* text; std::uint32_t colour; };
    const Case cases[] = {
        { false, -20.0f, false, -18.0f, "Start the mic monitor, play the reference signal", 0xff6e6e76 },
        { true, -80.1f, false, -18.0f, "No usable input signal -- check the microphone, its cable and phantom power.", 0xffff9f0a },
        { true, -80.1f, true, -18.0f, "No usable input signal", 0xffff9f0a },
        { true, -20.0f, true, -20.0f, "Input is clipping -- lower the interface's input gain, then restart the monitor.", 0xffff453a },
        { true, -19.5f, false, -18.0f, "Input level is on target.", 0xff30d158 },
        { true, -16.5f, false, -18.0f, "Input level is on target.", 0xff30d158 },
        { true, -19.75f, false, -18.0f, "Raise the input gain by 1.8 dB to reach the target input level.", 0xffff9f0a },
        { true, -10.0f, false, -18.0f, "Lower the input gain by 8.0 dB to reach the target input level.", 0xffff9f0a },
        { true, -80.0f, false, -18.0f, "Raise the input gain by 62.0 dB to reach the target input level.", 0xffff9f0a },
    };
    for (const auto& c : cases)
    {
        const auto g = RC::inputGuide (c.listening, c.a, c.clipped, c.target);
        EXPECT_TRUE (g.text.startsWith (c.text)) << c.a << ": " << g.text;
        EXPECT_EQ (g.colour, c.colour) << c.a;
    }
}

TEST (ReferenceCalibration, ReferenceGuideAtItsThresholds)
{
    // s = a + offset is the measured SPL, g the target SPL.
    struct Case { bool playing, calibrated; float a, offset, r, g; const char* text; std::uint32_t colour; };
    const Case cases[] = {
        { false, true, -30.0f, 120.0f, -20.0f, 85.0f, "Reference signal stopped.", 0xff6e6e76 },
        { true, false, -30.0f, 0.0f, -20.0f, 85.0f,
          "Playing pink noise at -20.0 dBFS.\nMicrophone is not calibrated -- calibrate it on the right to compare against the target SPL.",
          0xffff9f0a },
        { true, true, -80.5f, 120.0f, -20.0f, 85.0f,
          "Playing at -20.0 dBFS   ->   measured 39.5 dB SPL\nNo signal at the microphone", 0xffff9f0a },
        { true, true, -36.0f, 120.0f, -20.0f, 85.0f,
          "Playing at -20.0 dBFS   ->   measured 84.0 dB SPL\nOn target -- note this head unit volume setting.", 0xff30d158 },
        { true, true, -34.0f, 120.0f, -20.0f, 85.0f, "Playing at -20.0 dBFS   ->   measured 86.0 dB SPL\nOn target", 0xff30d158 },
        { true, true, -36.5f, 120.0f, -20.0f, 85.0f,
          "Playing at -20.0 dBFS   ->   measured 83.5 dB SPL\nRaise the head unit volume by 1.5 dB.", 0xff0a84ff },
        { true, true, -30.0f, 120.0f, -25.5f, 85.0f,
          "Playing at -25.5 dBFS   ->   measured 90.0 dB SPL\nLower the head unit volume by 5.0 dB.", 0xff0a84ff },
    };
    for (const auto& c : cases)
    {
        const auto g = RC::referenceGuide (c.playing, c.calibrated, c.a, c.offset, c.r, c.g);
        EXPECT_TRUE (g.text.startsWith (juce::String (c.text))) << g.text;
        EXPECT_EQ (g.colour, c.colour) << g.text;
    }
}

TEST (ReferenceCalibration, PeakHoldFallsHalfADecibelPerBlockAndClipStaysUntilReset)
{
    RC::PeakMeter meter;
    std::vector<float> loud (64, 0.5f), quiet (64, 0.01f);
    meter.update (loud.data(), 64);
    EXPECT_NEAR (meter.peakHoldDb.load(), -6.0206f, 1e-3f);
    meter.update (quiet.data(), 64);
    meter.update (quiet.data(), 64);
    EXPECT_NEAR (meter.peakHoldDb.load(), -7.0206f, 1e-3f);
    EXPECT_FALSE (meter.clipped.load());

    // The minimum counts as much as the maximum.
    std::vector<float> negative (64, 0.0f);
    negative[10] = -0.999f;
    meter.update (negative.data(), 64);
    EXPECT_TRUE (meter.clipped.load());
    EXPECT_NEAR (meter.peakHoldDb.load(), -0.0087f, 1e-3f);

    for (int i = 0; i < 10; ++i)
        meter.update (quiet.data(), 64);
    EXPECT_TRUE (meter.clipped.load()) << "a clip persists while the level drops";
    EXPECT_NEAR (meter.peakHoldDb.load(), -5.0087f, 1e-3f);

    meter.update (nullptr, 64);
    meter.update (quiet.data(), 0);
    EXPECT_NEAR (meter.peakHoldDb.load(), -5.0087f, 1e-3f);

    meter.reset();
    EXPECT_FALSE (meter.clipped.load());
    EXPECT_EQ (meter.peakHoldDb.load(), -120.0f);
}
