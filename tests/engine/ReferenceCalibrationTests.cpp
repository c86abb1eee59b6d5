/*
 * Checks the arithmetic and the wording behind level calibration: the gain that plays a source at
 * a reference level, the microphone offset taken from a calibrator, and the texts and colours that
 * guide the user. Most tests walk a table of cases whose rows sit on or just beside a threshold,
 * so a moved limit or a changed comparison fails a single row. Two tests run generated audio
 * instead, through the engine's pink noise filter and its spectrum analyser, with fixed seeds so
 * that results repeat. The tone share and level spread computed from audio and readings are the
 * kind of figures that the calibrator test feeds in by hand as a Hearing.
 */
#include "engine/audio/AudioEngine.h"
#include "engine/audio/SpectrumAnalyser.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "engine/stores/ReferenceCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace RC = ReferenceCalibration;

// The gain is 10^((reference - source) / 20): -40 against -20 is a difference of -20 dB and gives
// 0.1. A difference of -100 dB or less, or a NaN level, gives exactly silence.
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
    // The tolerance is relative, 1e-4 of the expected gain, because the gains span six decades.
    // The added 1e-12 keeps it above zero for the rows that expect 0.
    for (const auto& c : cases)
        EXPECT_NEAR (RC::referenceGain (c.reference, c.source), c.gain, c.gain * 1e-4 + 1e-12)
            << c.reference << " " << c.source;
}

TEST (ReferenceCalibration, EnginePinkNoiseAtTheReferenceGainMeasuresTheReferenceLevel)
{
    // The engine's pink noise from another seed, over ten seconds, scaled by the gain,
    // measures the reference level (its RMS is measured here, not taken from the engine).
    PinkNoiseFilter pink;
    // The fixed seed makes the measured level the same on each run, so the tolerance below only
    // has to cover one known stretch of noise.
    juce::Random random (7);
    double sum = 0.0;
    const int n = 480000;
    const float gain = RC::referenceGain (-26.5f, AudioEngine::pinkNoiseRmsDbfs());
    for (int i = 0; i < n; ++i)
    {
        // The filter carries state from sample to sample, so one instance must run through the
        // whole signal.
        const double x = gain * pink.next (nextWhiteNoise (random));
        sum += x * x;
    }
    // Ten times the log of the mean square equals twenty times the log of the RMS, so no square
    // root is needed. 0.15 dB allows the amplitude to be off by about 1.7 %.
    EXPECT_NEAR (10.0 * std::log10 (sum / n), -26.5, 0.15);
}

// An accepted calibration yields offset = reference SPL - input level, for example 94 - (-30) =
// 124 dB. Each refusal has its own status text, which tells the user what to correct.
TEST (ReferenceCalibration, CalibratorOffsetAndItsRefusals)
{
    // What a calibrator on the microphone sounds like: its tone alone, steady.
    const RC::Hearing tone { false, 0.99f, 0.1f };
    // The fields are whether the reference signal is playing, the tone's share of the input power,
    // and how far the level moved in dB. An infinite movement stands for a level that can't be
    // judged yet and is reported as still settling, not as unsteady. A share of 0.9 and a movement
    // of 0.5 dB are the last accepted values.
    const RC::Hearing playing { true, 0.99f, 0.1f }, noise { false, 0.07f, 0.3f }, unsteady { false, 0.99f, 0.6f },
                      settling { false, 0.99f, std::numeric_limits<float>::infinity() },
                      edge { false, 0.9f, 0.5f }, justBelow { false, 0.899f, 0.1f };
    struct Case { bool listening; float input, peak; bool clipped; float spl; RC::Hearing hearing; bool accepted; float offset; const char* status; };
    // Limits come in pairs: an input of -80 dB passes and -80.1 fails, a peak of -1.1 passes and
    // -1 fails. The clipped flag refuses even when the peak given is low, and a NaN input counts
    // as too quiet.
    const Case cases[] = {
        { true, -30.0f, -27.0f, false, 94.0f, tone, true, 124.0f, "Microphone calibrated against a 94.0 dB SPL reference." },
        { true, -20.0f, -17.0f, false, 114.0f, tone, true, 134.0f, "Microphone calibrated against a 114.0 dB SPL reference." },
        { true, -80.0f, -77.0f, false, 94.0f, tone, true, 174.0f, "Microphone calibrated" },
        { true, -80.1f, -77.0f, false, 94.0f, tone, false, 0.0f, "Input too quiet to calibrate -- check the microphone and its gain." },
        { true, -120.0f, -200.0f, false, 94.0f, tone, false, 0.0f, "Input too quiet" },
        { false, -30.0f, -27.0f, false, 94.0f, tone, false, 0.0f, "Start the mic monitor before calibrating." },
        { true, -4.0f, -1.0f, false, 94.0f, tone, false, 0.0f, "Input is clipping (peak at or above -1 dBFS)" },
        { true, -4.0f, -1.1f, false, 94.0f, tone, true, 98.0f, "Microphone calibrated" },
        { true, -30.0f, -27.0f, true, 94.0f, tone, false, 0.0f, "Input is clipping" },
        { true, std::nanf (""), -27.0f, false, 94.0f, tone, false, 0.0f, "Input too quiet" },
        // The reference signal (pink noise) playing, or any sound that is not the tone.
        { true, -20.0f, -8.0f, false, 94.0f, playing, false, 0.0f, "Stop the reference signal first" },
        { true, -20.0f, -8.0f, false, 94.0f, noise, false, 0.0f, "No steady 1 kHz calibrator tone at the microphone (only 7 % of" },
        { true, -30.0f, -27.0f, false, 94.0f, justBelow, false, 0.0f, "No steady 1 kHz calibrator tone" },
        { true, -30.0f, -27.0f, false, 94.0f, edge, true, 124.0f, "Microphone calibrated" },
        { true, -30.0f, -27.0f, false, 94.0f, unsteady, false, 0.0f, "Input level is not steady (it moved 0.6 dB)" },
        { true, -30.0f, -27.0f, false, 94.0f, settling, false, 0.0f, "Input level is still settling" },
    };
    for (const auto& c : cases)
    {
        const auto r = RC::calibrate (c.listening, c.input, c.peak, c.clipped, c.spl, c.hearing);
        EXPECT_EQ (r.accepted, c.accepted) << c.input << " " << c.peak << " " << r.status;
        // Refused rows carry 0 as a filler offset, which is not compared.
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (r.offsetDb, c.offset);
        }
        // Only the start of the status is compared, so a row may give just enough text to tell one
        // outcome from another.
        EXPECT_TRUE (r.status.startsWith (c.status)) << r.status;
    }
}

TEST (ReferenceCalibration, TheCalibratorsToneIsToldFromNoise)
{
    // Spectra of the engine's own analyser (16384 points at 48 kHz) of a 1 kHz tone, of
    // the engine's pink noise and of the tone 10 dB above the noise (4 s each).
    constexpr double rate = 48000.0;
    // Each call builds its own analyser, filter and random generator, so no mix inherits samples
    // from the one before.
    const auto share = [&] (double toneAmplitude, double noiseGain)
    {
        SpectrumAnalyser analyser (16384, 0.0f);
        // The subscription is held in a named variable so that it lasts through the pushes and the
        // read of the spectrum.
        const auto reader = analyser.subscribe();
        PinkNoiseFilter pink;
        juce::Random random (7);
        std::vector<float> block (512);
        for (int n = 0; n < 4 * (int) rate; n += (int) block.size())
        {
            // The phase follows the absolute sample index n + i. Restarting it in each block would
            // break the sine every 512 samples and spread its power away from 1 kHz.
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = (float) (toneAmplitude * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * (n + (int) i) / rate)
                                    + noiseGain * pink.next (nextWhiteNoise (random)));
            analyser.pushSamples (block.data(), (int) block.size());
        }
        std::vector<float> spectrum;
        EXPECT_TRUE (analyser.getSpectrum (spectrum));
        // The second argument is the width of a bin: 48000 / 16384 is about 2.93 Hz, which puts 1
        // kHz between bins 341 and 342. The share therefore has to gather the tone from several
        // bins.
        return RC::toneShare (spectrum, rate / analyser.getFftSize(), RC::calibratorHz);
    };

    EXPECT_GT (share (0.05, 0.0), 0.999f);   // -29 dBFS RMS tone
    EXPECT_LT (share (0.0, 0.5), 0.2f);      // pink noise: about a fifteenth of its power per 2/3 octave
    // 10 dB above the noise in power: 10 / 11 of the input, plus the noise's own share.
    const float mixed = share (std::sqrt (2.0 * 10.0) * std::pow (10.0, AudioEngine::pinkNoiseRmsDbfs() / 20.0), 1.0);
    // The noise is 1/11 of the power and about a fifteenth of that lies near the tone, adding some
    // 0.006 to 0.909. The tolerance of 0.02 covers this.
    EXPECT_NEAR (mixed, 10.0f / 11.0f, 0.02f);

    // With no bins, or with bins too low to hold any power, the share must be 0 and not the NaN of
    // a division by zero.
    EXPECT_EQ (RC::toneShare ({}, 2.9, 1000.0f), 0.0f);
    EXPECT_EQ (RC::toneShare (std::vector<float> (100, -400.0f), 2.9, 1000.0f), 0.0f);

    // The spread is the highest reading less the lowest: -29.9 - (-30.3) = 0.4 dB. Too few
    // readings, or a NaN among them, give infinity, which the calibrator refuses as still
    // settling.
    EXPECT_NEAR (RC::levelSpread ({ -30.0f, -30.2f, -29.9f, -30.1f, -30.0f, -30.0f, -30.3f, -30.0f }), 0.4f, 1e-5f);
    EXPECT_TRUE (std::isinf (RC::levelSpread ({ -30.0f, -30.0f })));   // too few readings
    EXPECT_TRUE (std::isinf (RC::levelSpread ({ -30.0f, -30.0f, -30.0f, -30.0f, std::nanf (""), -30.0f, -30.0f, -30.0f })));
}

// The offset is also the SPL of a full-scale signal, so both numbers agree. The offset shows a
// plus sign only above zero, -3.26 rounds to -3.3, and without calibration the offset passed in is
// ignored.
TEST (ReferenceCalibration, CalibrationTextShowsTheOffsetAndWhatZeroDbfsMeans)
{
    EXPECT_EQ (RC::calibrationText (true, 124.0f), "Calibrated:   offset +124.0 dB      0 dBFS = 124.0 dB SPL");
    EXPECT_EQ (RC::calibrationText (true, -3.26f), "Calibrated:   offset -3.3 dB      0 dBFS = -3.3 dB SPL");
    EXPECT_EQ (RC::calibrationText (true, 0.0f), "Calibrated:   offset 0.0 dB      0 dBFS = 0.0 dB SPL");
    EXPECT_EQ (RC::calibrationText (false, 124.0f), "Not calibrated -- SPL readings stay raw dBFS.");
}

// Being within 1.5 dB of the target, limits included, counts as on target. Beyond that the text
// gives the distance to one decimal: -18 - (-19.75) = 1.75 is shown as 1.8.
TEST (ReferenceCalibration, InputGuideAtItsThresholds)
{
    struct Case { bool listening; float a; bool clipped; float target; const char* text; std::uint32_t colour; };
    // The rows also fix which message wins: a missing signal comes before clipping, and clipping
    // comes before a level that is exactly on target.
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
    // The states are told apart in turn: stopped, not calibrated, no signal, then the comparison
    // with the target. At -36 + 120 = 84 dB the level is 1 dB short of 85 and still on target; at
    // 83.5 the advice is to raise by 1.5. The row at -80.5 still shows its computed 39.5 dB SPL,
    // but gives no volume advice.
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

// A louder block lifts the hold at once, while quieter blocks lower it by 0.5 dB each. The clip
// flag is separate from the hold and only reset clears it here.
TEST (ReferenceCalibration, PeakHoldFallsHalfADecibelPerBlockAndClipStaysUntilReset)
{
    RC::PeakMeter meter;
    std::vector<float> loud (64, 0.5f), quiet (64, 0.01f);
    meter.update (loud.data(), 64);
    EXPECT_NEAR (meter.peakHoldDb.load(), -6.0206f, 1e-3f);
    // Blocks of 0.01 lie at -40 dB, well under the hold, so two of them take it from -6.02 to
    // -7.02 and not straight down to their own level.
    meter.update (quiet.data(), 64);
    meter.update (quiet.data(), 64);
    EXPECT_NEAR (meter.peakHoldDb.load(), -7.0206f, 1e-3f);
    EXPECT_FALSE (meter.clipped.load());

    // The minimum counts as much as the maximum.
    std::vector<float> negative (64, 0.0f);
    // One sample of -0.999 among zeros must both set the peak, at -0.0087 dB, and trip the clip
    // flag.
    negative[10] = -0.999f;
    meter.update (negative.data(), 64);
    EXPECT_TRUE (meter.clipped.load());
    EXPECT_NEAR (meter.peakHoldDb.load(), -0.0087f, 1e-3f);

    // Ten quiet blocks take 5 dB off the hold: -0.0087 - 5 = -5.0087.
    for (int i = 0; i < 10; ++i)
        meter.update (quiet.data(), 64);
    EXPECT_TRUE (meter.clipped.load()) << "a clip persists while the level drops";
    EXPECT_NEAR (meter.peakHoldDb.load(), -5.0087f, 1e-3f);

    // A null pointer or a count of zero is not a block: the hold does not fall either.
    meter.update (nullptr, 64);
    meter.update (quiet.data(), 0);
    EXPECT_NEAR (meter.peakHoldDb.load(), -5.0087f, 1e-3f);

    meter.reset();
    EXPECT_FALSE (meter.clipped.load());
    EXPECT_EQ (meter.peakHoldDb.load(), -120.0f);
}
