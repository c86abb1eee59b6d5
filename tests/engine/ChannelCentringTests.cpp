#include "engine/analysis/ChannelCentring.h"
#include "engine/dsp/RealFft.h"
#include "engine/signals/SyntheticSounds.h"

// The car's model is compiled into this binary by VirtualCarTests.cpp.
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The matched filter on recordings of known delay, level and noise, and the position maths
// of a row at its thresholds.

namespace
{
    constexpr double rate = 48000.0;

    // The pass as the microphone would record it: silence for `delay` samples (fractional
    // allowed: a band-limited shift through the FFT), the three probes at gain, then the
    // rest of the pass (0.3 s); optional white Gaussian noise at snrDb below the probe.
    std::vector<float> recordingOf (const std::vector<float>& probe, double delay, float gain = 1.0f,
                                    double snrDb = 1000.0, unsigned seed = 1)
    {
        const auto signal = ChannelCentring::passSignal (probe);
        const int length = ChannelCentring::passLength ((int) probe.size(), rate);

        int order = 0;
        while ((1 << order) < length + 1024)
            ++order;
        RealFft fft (order);
        const int n = fft.getSize();
        auto x = RealFft::allocate ((std::size_t) n + 2), spectrum = RealFft::allocate ((std::size_t) n + 2);
        std::copy (signal.begin(), signal.end(), x.get());
        fft.forward (x.get(), spectrum.get());
        for (int k = 0; k <= n / 2; ++k)
        {
            // e^(-j 2 pi k d / n); the Nyquist bin of a fractional shift has no real
            // counterpart and is dropped.
            const double phi = -2.0 * juce::MathConstants<double>::pi * k * delay / n;
            const double re = spectrum[(std::size_t) (2 * k)], im = spectrum[(std::size_t) (2 * k + 1)];
            const bool drop = k == n / 2 && delay != std::floor (delay);
            spectrum[(std::size_t) (2 * k)] = drop ? 0.0f : (float) (re * std::cos (phi) - im * std::sin (phi));
            spectrum[(std::size_t) (2 * k + 1)] = drop ? 0.0f : (float) (re * std::sin (phi) + im * std::cos (phi));
        }
        fft.inverse (spectrum.get(), x.get());

        double power = 0.0;
        for (float v : signal)
            power += (double) v * v;
        const double noiseRms = std::sqrt (power / (double) signal.size()) * gain * std::pow (10.0, -snrDb / 20.0);

        std::mt19937 engine (seed);
        std::normal_distribution<double> normal (0.0, 1.0);
        std::vector<float> recording ((std::size_t) length);
        for (int i = 0; i < length; ++i)
            recording[(std::size_t) i] = gain * x[(std::size_t) i] + (float) (noiseRms * normal (engine));
        return recording;
    }
}

TEST (ChannelCentring, MatchedFilterReadsDelayLevelAndPolarityOfKnownRecordings)
{
    const auto probe = makeProbe (rate);
    ASSERT_EQ (probe.size(), 28800u);
    const auto reference = ChannelCentring::matchedFilter (recordingOf (probe, 48.0), probe, rate);
    ASSERT_TRUE (reference.ok);
    EXPECT_NEAR (reference.delayMs, 1.0f, 0.001f);
    EXPECT_TRUE (ChannelCentring::passFound (reference));

    struct Case
    {
        const char* name;
        double delaySamples;
        float gain;
        double snrDb;
        float delayMs, levelDb; // expected; level relative to the reference
        float delayTolerance, levelTolerance;
    };
    const Case cases[] = {
        { "48 samples, half amplitude", 48.0, 0.5f, 1000.0, 1.0f, -6.0206f, 0.001f, 0.01f },
        { "48 samples, inverted", 48.0, -1.0f, 1000.0, 1.0f, 0.0f, 0.001f, 0.001f },
        { "no delay", 0.0, 1.0f, 1000.0, 0.0f, 0.0f, 0.001f, 0.001f },
        // Between two samples the parabola is off by up to a quarter sample (0.0052 ms);
        // the level holds to 0.05 dB.
        { "a quarter sample", 0.25, 1.0f, 1000.0, 0.25f / 48.0f, 0.0f, 0.0053f, 0.05f },
        { "half a sample", 0.5, 1.0f, 1000.0, 0.5f / 48.0f, 0.0f, 0.0053f, 0.05f },
        { "16.8 samples (0.35 ms), 1 dB quieter", 16.8, 0.891251f, 1000.0, 0.35f, -1.0f, 0.0053f, 0.05f },
        { "4800.3 samples (100 ms)", 4800.3, 1.0f, 1000.0, 100.00625f, 0.0f, 0.0053f, 0.05f },
        { "48 samples, 20 dB SNR", 48.0, 1.0f, 20.0, 1.0f, 0.0f, 0.002f, 0.05f },
        { "24.6 samples, a tenth, 20 dB SNR", 24.6, 0.1f, 20.0, 0.5125f, -20.0f, 0.0053f, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = ChannelCentring::matchedFilter (recordingOf (probe, c.delaySamples, c.gain, c.snrDb), probe, rate);
        ASSERT_TRUE (r.ok);
        EXPECT_NEAR (r.delayMs, c.delayMs, c.delayTolerance);
        EXPECT_NEAR (r.levelDb - reference.levelDb, c.levelDb, c.levelTolerance);
        EXPECT_TRUE (ChannelCentring::passFound (r)) << r.peakToRms;
    }
}

TEST (ChannelCentring, SilentOrUnrelatedRecordingsAreNotFound)
{
    const auto probe = makeProbe (rate);
    const int length = ChannelCentring::passLength ((int) probe.size(), rate);

    // n = m - 1 and an empty probe: nothing searched.
    for (const auto& [recording, p] : { std::pair { std::vector<float> (probe.size() - 1, 0.1f), probe },
                                        std::pair { std::vector<float> (1000, 0.1f), std::vector<float>() } })
    {
        const auto r = ChannelCentring::matchedFilter (recording, p, rate);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.delayMs, 0.0f);
        EXPECT_EQ (r.levelDb, 0.0f);
        EXPECT_FALSE (ChannelCentring::passFound (r));
    }

    // Exact silence: searched (ok) at the floor, with every window's first index as its
    // peak; not found.
    const auto silent = ChannelCentring::matchedFilter (std::vector<float> ((std::size_t) length, 0.0f), probe, rate);
    EXPECT_TRUE (silent.ok);
    EXPECT_NEAR (silent.levelDb, ChannelCentring::floorDb, 1e-3f);
    EXPECT_NEAR (silent.delayMs, -(28800.0f / 2.0f) / 48.0f, 0.001f);
    EXPECT_FALSE (ChannelCentring::passFound (silent));

    // A microphone that hears only noise (or something else playing): the peaks do not
    // stand out.
    std::mt19937 engine (7);
    std::normal_distribution<float> normal (0.0f, 0.1f);
    std::vector<float> noise ((std::size_t) length);
    for (auto& v : noise)
        v = normal (engine);
    const auto unrelated = ChannelCentring::matchedFilter (noise, probe, rate);
    EXPECT_TRUE (unrelated.ok);
    EXPECT_LT (unrelated.peakToRms, ChannelCentring::minPeakToRms);
    EXPECT_FALSE (ChannelCentring::passFound (unrelated));

    // The probe far down (-60 dB) in silence is still found, and so it is 10 dB under noise
    // (the correlation gains about 45 dB over a 0.6 s probe).
    EXPECT_TRUE (ChannelCentring::passFound (ChannelCentring::matchedFilter (recordingOf (probe, 100.0, 0.001f), probe, rate)));
    EXPECT_TRUE (ChannelCentring::passFound (ChannelCentring::matchedFilter (recordingOf (probe, 100.0, 1.0f, -10.0), probe, rate)));

    // A pass that was not found spoils its row.
    const auto good = ChannelCentring::matchedFilter (recordingOf (probe, 48.0), probe, rate);
    EXPECT_FALSE (ChannelCentring::combinePasses (good, silent).valid);
    EXPECT_FALSE (ChannelCentring::combinePasses (unrelated, good).valid);
}

TEST (ChannelCentring, OnlyTheProbeWhereTheOutputCanPutItIsFoundInTheCarsRecordings)
{
    // Passes as the virtual car renders them: the pass's signal (three probes at the
    // probe's gain, then 0.3 s of silence) on the car's output, or another signal in its
    // place, and what the microphone hears besides.
    const auto probe = makeProbe (rate);
    const int length = ChannelCentring::passLength ((int) probe.size(), rate);
    std::vector<float> pass ((std::size_t) length, 0.0f);
    const auto signal = ChannelCentring::passSignal (probe);
    for (std::size_t i = 0; i < signal.size(); ++i)
        pass[i] = signal[i] * ChannelCentring::probeGain;
    double power = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i)
        power += (double) pass[i] * pass[i];
    const double probeDb = 10.0 * std::log10 (power / (double) signal.size());

    // Three copies of a probe of the same kind that is not this one (another program's).
    std::vector<float> other ((std::size_t) length, 0.0f);
    {
        std::mt19937 engine (99);
        std::uniform_real_distribution<float> uniform (-0.85f, 0.85f);
        std::vector<float> otherProbe (probe.size());
        for (auto& v : otherProbe)
            v = uniform (engine);
        for (std::size_t i = 0; i < signal.size(); ++i)
            other[i] = otherProbe[i % otherProbe.size()] * ChannelCentring::probeGain;
    }
    const std::vector<float> silence ((std::size_t) length, 0.0f);

    // A round trip of 5.3 ms (a 256-sample block at 48 kHz) through the car.
    const double latestMs = ChannelCentring::latestArrivalMs (256.0 / 48.0, 256, rate);
    EXPECT_NEAR (latestMs, 256.0 / 48.0 + 2.0 * 256.0 / 48.0 + 5000.0 / 343.0 + 5.0, 1e-9);

    const auto noiseAt = [&] (double dbUnderProbe) { return juce::String (probeDb - dbUnderProbe, 3).toStdString(); };
    struct Case
    {
        std::string name;
        std::string car;
        const std::vector<float>* drive;
        bool found;
        float delayMs; // when found
    };
    std::vector<Case> cases = {
        { "the probe 1.35 ms late", "output out_1 delay_ms 1.35", &pass, true, 1.35f },
        { "the probe 10 dB under noise", "output out_1 delay_ms 6.5 noise_db " + noiseAt (-10.0), &pass, true, 6.5f },
        { "a midwoofer behind its crossover in a reverberant car, 20 dB over noise",
          "output out_1 delay_ms 8 biquad highpass 80 0.7 biquad highpass 80 0.7 biquad lowpass 2500 0.7 "
          "biquad lowpass 2500 0.7 reverb_rt60 0.12 reverb_db -8 noise_db " + noiseAt (20.0),
          &pass, true, 8.0f },
        { "the probe arriving later than the output can put it (180 ms)", "output out_1 delay_ms 180", &pass, false, 0.0f },
        { "three copies of another probe", "output out_1 delay_ms 2", &other, false, 0.0f },
        { "another probe, 10 dB over noise", "output out_1 delay_ms 2 noise_db " + noiseAt (10.0), &other, false, 0.0f },
    };
    // Stationary noise at the microphone and nothing else, from far under to far over
    // where the probe would be.
    for (double db : { -80.0, -60.0, -40.0, -20.0, -6.0 })
        for (int seed : { 1, 2, 3 })
            cases.push_back ({ "stationary noise at " + std::to_string ((int) db) + " dBFS, seed " + std::to_string (seed),
                               "noise_db " + std::to_string (db) + " seed " + std::to_string (seed), &silence, false, 0.0f });
    // Noise bursts of 0.6 s every 2.3 s (a door, a voice, traffic) and no output reaching
    // the microphone: eight passes, each meeting the bursts at another phase.
    for (int k = 0; k < 8; ++k)
        cases.push_back ({ "bursts 0.6 s every 2.3 s, pass " + std::to_string (k),
                           "burst_db -20 burst_ms 600 burst_every_ms 2300 noise_db -90 seed " + std::to_string (k + 1)
                               + " burst_offset_ms " + std::to_string (k * 2100 % 2300),
                           &silence, false, 0.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        virtualcar::Config config;
        std::string error;
        ASSERT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (c.car), config, error)) << error;
        // A car without an output chain is one whose amplifier is off: nothing of the
        // drive reaches the microphone.
        virtualcar::CarModel car (config, rate);
        std::vector<float> mic ((std::size_t) length);
        const float* inputs[] = { c.drive->data() };
        car.process (inputs, mic.data(), length);

        const auto r = ChannelCentring::matchedFilter (mic, probe, rate, latestMs);
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (ChannelCentring::passFound (r), c.found)
            << "peak/rms " << r.peakToRms << ", matched " << r.matchedFraction << ", lag spread " << r.lagSpreadMs << " ms";
        if (c.found)
        {
            EXPECT_NEAR (r.delayMs, c.delayMs, 0.6f); // the crossover's own delay on the midwoofer
        }
        if (c.found && c.name.find ("1.35") != std::string::npos)
        {
            EXPECT_NEAR (r.delayMs, c.delayMs, 0.0053f); // the parabola between two samples
            EXPECT_GT (r.matchedFraction, 0.95f);
        }
    }
}

TEST (ChannelCentring, RowsFromTwoPassesAndTheirPositionsColoursAndTexts)
{
    const auto probe = makeProbe (rate);
    const float twoDb = std::pow (10.0f, -2.0f / 20.0f);
    // Left 16.8 samples (0.35 ms) later than the right and 2 dB quieter.
    const auto left = ChannelCentring::matchedFilter (recordingOf (probe, 216.8, twoDb), probe, rate);
    const auto right = ChannelCentring::matchedFilter (recordingOf (probe, 200.0), probe, rate);
    const auto row = ChannelCentring::combinePasses (left, right);
    ASSERT_TRUE (row.valid);
    EXPECT_NEAR (row.levelDb, -2.0f, 0.05f);
    EXPECT_NEAR (row.delayMs, 0.35f, 0.0053f);
    EXPECT_NEAR (ChannelCentring::position (row), 0.5f + 0.2f, 0.01f);

    struct Case
    {
        float delayMs, levelDb, position;
        int grade;
        const char* text;
    };
    const Case cases[] = {
        { 0.0f, 3.0f, -0.3f, 1, "-30%" },   // 3 dB louder on the left
        { 0.0f, 1.0f, -0.1f, 0, "-10%" },   // 1 dB louder on the left
        { 0.35f, 0.0f, 0.5f, 2, "+50%" },   // the left arrives 0.35 ms later
        { 0.0f, 0.0f, 0.0f, 0, "+0%" },
        { 0.7f, -10.0f, 1.0f, 2, "+100%" }, // clamped
        { -2.0f, 0.0f, -1.0f, 2, "-100%" },
        { 0.0f, -1.49f, 0.149f, 0, "+15%" },
        { 0.0f, -1.5f, 0.15f, 1, "+15%" },  // the orange edge
        { 0.0f, 4.49f, -0.449f, 1, "-45%" },
        { 0.0f, 4.5f, -0.45f, 2, "-45%" },  // the red edge
        { 0.0f, -1.25f, 0.125f, 0, "+12%" }, // halves to even
        { 0.0f, -3.75f, 0.375f, 1, "+38%" },
        { 0.0f, 0.05f, -0.005f, 0, "0%" },   // a negative half rounds to 0, without a sign
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const float p = ChannelCentring::position (c.delayMs, c.levelDb);
        EXPECT_NEAR (p, c.position, 1e-5f);
        EXPECT_EQ (ChannelCentring::grade (c.position), c.grade);
        EXPECT_EQ (ChannelCentring::percentText (c.position), juce::String (c.text));
    }
}

TEST (ChannelCentring, SubwooferBlendBorrowsAPositionAndRisesToTheTop)
{
    using RR = ChannelCentring::RowResult;
    const RR valid { 1.0f, 0.0f, true }, invalid {};
    struct Case
    {
        RR rows[4];
        int source;
    };
    const Case cases[] = {
        { { invalid, invalid, invalid, invalid }, -1 },
        { { valid, valid, invalid, invalid }, -1 },
        { { invalid, invalid, invalid, valid }, 3 },
        { { invalid, invalid, valid, valid }, 2 },
        { { invalid, invalid, valid, invalid }, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChannelCentring::subSourceRow (c.rows), c.source);

    for (auto [rise, height] : { std::pair { 3.0f, 0.5f }, { 0.0f, 0.0f }, { -2.0f, 0.0f }, { 6.0f, 1.0f }, { 9.5f, 1.0f } })
        EXPECT_EQ (ChannelCentring::blendHeight (rise), height) << rise;

    EXPECT_EQ (ChannelCentring::mergeOutputs ({ { 3, 0 }, { 1, 0 }, {} }), (std::vector<int> { 0, 1, 3 }));
    EXPECT_EQ (ChannelCentring::mergeOutputs ({ {}, {} }), std::vector<int>());
}
