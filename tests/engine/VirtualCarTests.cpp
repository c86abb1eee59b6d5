/*
 * Feeds known signals (impulses, a sine, noise, silence) to a car model set up by a short
 * configuration text, and compares the microphone signal that comes back with values worked out
 * from that text. Most cases call render, which parses and processes in this process and hands
 * back a CarRun; one case demands that the external program give the same samples, and another
 * plays and records through JACK. Frequency responses come from a single-frequency DFT of the
 * output, levels from sums of squares. The cases share constants and helpers but no variables, so
 * none depends on another having run.
 */
#include <gtest/gtest.h>

#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

// The virtual car (tests/virtualcar): its model checked offline through --render, and
// its JACK side checked with impulses played through JUCE's JACK device.

// The model is compiled in here as well, so that most cases run in this process; the
// program itself is run for its command line, its files and its JACK side.
#include "tests/virtualcar/CarModel.cpp"

namespace
{
    // The model, the generated tones, dft and the time conversions all use this rate.
    // renderWithProgram passes no rate on the command line, so its exact comparison with render
    // also needs the program to work at 48 kHz.
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    // Common result of both routes. exitCode stays -1 until a run sets it; 0 is success and 2 a
    // refused configuration, with the reason in log.
    struct CarRun
    {
        int exitCode = -1;
        std::vector<float> mic;
        juce::String log;
    };

    // Runs the car's model over the input channels (one per configured output).
    CarRun render (const juce::String& configText, const std::vector<std::vector<float>>& inputs)
    {
        CarRun run;
        virtualcar::Config config;
        std::string error;
        // A parse failure is reported as the program reports it, status 2 plus a message, so
        // callers check both routes alike.
        if (! virtualcar::parseConfig (virtualcar::tokenize (configText.toStdString()), config, error))
        {
            run.exitCode = 2;
            run.log = error;
            return run;
        }

        virtualcar::CarModel model (config, rate);
        // The model takes one raw pointer per channel, in the order of the configured outputs. The
        // first channel's length sets the frame count, so the others must be at least as long.
        std::vector<const float*> pointers;
        for (auto& ch : inputs)
            pointers.push_back (ch.data());
        run.mic.resize (inputs.empty() ? 0 : inputs[0].size());
        model.process (pointers.data(), run.mic.data(), (int) run.mic.size());
        run.exitCode = 0;
        return run;
    }

    // The same through the program's --render.
    CarRun renderWithProgram (const juce::String& config, const std::vector<std::vector<float>>& inputs)
    {
        auto dir = testsupport::scratchDir ("virtual-car");
        const auto in = dir.getChildFile ("in.f32");
        const auto out = dir.getChildFile ("out.f32");
        const auto log = dir.getChildFile ("car.log");

        // Samples are interleaved by frame: with two channels, frame 3 of channel 1 lands at index
        // 3 * 2 + 1 = 7.
        const size_t frames = inputs.empty() ? 0 : inputs[0].size();
        std::vector<float> interleaved (frames * inputs.size());
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < inputs.size(); ++c)
                interleaved[f * inputs.size() + c] = inputs[c][f];
        in.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));

        CarRun run;
        run.exitCode = testsupport::runCommand ({ testsupport::virtualCarPath().toStdString(), "--set", config.toStdString(),
                                                  "--render", in.getFullPathName().toStdString(),
                                                  out.getFullPathName().toStdString() },
                                                log);
        // If the program wrote no output file, data stays empty and so does mic; the caller then
        // learns the cause from exitCode and log.
        juce::MemoryBlock data;
        out.loadFileAsData (data);
        run.mic.resize (data.getSize() / sizeof (float));
        // The file is bare 32-bit floats without a header, so its byte count gives the length:
        // 38400 bytes are 9600 samples.
        std::memcpy (run.mic.data(), data.getData(), run.mic.size() * sizeof (float));
        // The log has to be read before its directory is deleted.
        run.log = log.loadFileAsString();
        dir.deleteRecursively();
        return run;
    }

    // The position must be below length, as it is not checked.
    std::vector<float> impulse (size_t length, size_t at = 0)
    {
        std::vector<float> v (length, 0.0f);
        v[at] = 1.0f;
        return v;
    }

    // Works at any frequency, not just at bin centres, and is not normalised. For an impulse
    // response the magnitude is the gain itself; a sine of amplitude A over n samples in whole
    // periods gives A * n / 2, so callers scale by 2 / n.
    std::complex<double> dft (const std::vector<float>& x, double hz)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < x.size(); ++i)
            sum += (double) x[i] * std::polar (1.0, -2.0 * pi * hz * (double) i / rate);
        return sum;
    }

    // For amplitude ratios. Sums of squares are already powers and use 10 * log10 at their own
    // call sites.
    double db (double v) { return 20.0 * std::log10 (v); }
}

TEST (VirtualCarModel, PureDelayGainAndPolarityAreExact)
{
    // The impulses are placed to arrive apart on the single microphone: output 1 at 0 + 100,
    // output 2 at 1000 + 24, since 0.5 ms is 24 samples at 48 kHz.
    const auto run = render ("output out_1 delay_samples 100 gain_db -6 polarity -1; output out_2 delay_ms 0.5",
                             { impulse (2000), impulse (2000, 1000) });
    ASSERT_EQ (run.exitCode, 0) << run.log;
    ASSERT_EQ (run.mic.size(), 2000u);

    for (size_t i = 0; i < run.mic.size(); ++i)
    {
        // Compared without tolerance: whole-sample delays must not smear into neighbouring
        // samples, and the gain, about -0.5012, must round to the same float.
        const float expected = i == 100 ? (float) -std::pow (10.0, -6.0 / 20.0) : i == 1024 ? 1.0f : 0.0f;
        ASSERT_EQ (run.mic[i], expected) << i;
    }
}

TEST (VirtualCarModel, FractionalDelayIsFlatWithTheRequestedGroupDelay)
{
    const auto run = render ("output out_1 delay_samples 40.5", { impulse (512) });
    ASSERT_EQ (run.exitCode, 0) << run.log;

    for (double hz : { 100.0, 1000.0, 5000.0, 10000.0, 18000.0 })
    {
        EXPECT_NEAR (db (std::abs (dft (run.mic, hz))), 0.0, 0.05) << hz;

        // Group delay from the phase slope around hz.
        const double dh = 10.0;
        // Taking the argument of the ratio, rather than subtracting two arguments, avoids a jump
        // at the wrap from -pi to pi. A delay of 40.5 samples turns the phase by only about -0.106
        // rad over these 20 Hz.
        const double dphi = std::arg (dft (run.mic, hz + dh) / dft (run.mic, hz - dh));
        EXPECT_NEAR (-dphi / (2.0 * pi * 2.0 * dh) * rate, 40.5, 0.02) << hz;
    }
}

TEST (VirtualCarModel, BiquadSectionsShapeTheResponse)
{
    // An expectedDb of -100 or less marks a null: the level then only has to be below -40 dB and
    // tolerance is not used.
    struct Case { const char* section; double hz; double expectedDb; double tolerance; };
    // Levels are taken where they are known without the full curve: -3.01 dB at a cutoff with Q
    // 0.7071, the set gain at a peak's centre or far into a shelf, and 0 dB far from the corner.
    // Rows with the same section stand together so that they share one render.
    const Case cases[] = {
        { "biquad lowpass 1000 0.70710678", 1000.0, -3.0103, 0.01 },
        { "biquad lowpass 1000 0.70710678", 50.0, 0.0, 0.01 },
        { "biquad highpass 2000 0.70710678", 2000.0, -3.0103, 0.01 },
        { "biquad highpass 2000 0.70710678", 16000.0, 0.0, 0.1 },
        { "biquad peaking 1000 6 2", 1000.0, 6.0, 0.01 },
        { "biquad peaking 1000 6 2", 100.0, 0.0, 0.05 },
        { "biquad lowshelf 200 -6 0.70710678", 20.0, -6.0, 0.1 },
        { "biquad highshelf 5000 4 0.70710678", 20000.0, 4.0, 0.1 },
        { "biquad notch 3000 5", 3000.0, -100.0, 100.0 },
        { "biquad lowpass1 500", 500.0, -3.0103, 0.01 },
        { "biquad highpass1 500", 500.0, -3.0103, 0.01 },
        { "biquad allpass 1000 1", 1000.0, 0.0, 0.01 },
    };

    juce::String lastSection;
    CarRun run;
    for (auto& c : cases)
    {
        if (lastSection != c.section)
        {
            lastSection = c.section;
            // The DFT equals the filter's response only if the ringing has died away by the end,
            // which 8192 samples (about 171 ms) allow for.
            run = render (juce::String ("output out_1 ") + c.section, { impulse (8192) });
            ASSERT_EQ (run.exitCode, 0) << run.log;
        }
        // The small offset keeps the logarithm finite for a perfect null, at -240 dB.
        const double level = db (std::abs (dft (run.mic, c.hz)) + 1e-12);
        if (c.expectedDb <= -100.0)
            EXPECT_LT (level, -40.0) << c.section;
        else
            EXPECT_NEAR (level, c.expectedDb, c.tolerance) << c.section << " at " << c.hz;
    }
}

TEST (VirtualCarModel, NonlinearityMakesTheExpectedHarmonics)
{
    // 1 kHz at 0.5 through x + 0.1 x^2 + 0.05 x^3: DC and 2nd harmonic a2 A^2 / 2,
    // 3rd harmonic a3 A^3 / 4, fundamental A + 3/4 a3 A^3.
    std::vector<float> tone (4800);
    // 4800 samples hold exactly 100 periods of 1 kHz, so the fundamental and its harmonics do not
    // leak into each other's DFT.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (0.5 * std::sin (2.0 * pi * 1000.0 * (double) i / rate));

    auto run = render ("output out_1 poly 0.1 0.05", { tone });
    ASSERT_EQ (run.exitCode, 0) << run.log;
    const double n = (double) tone.size();
    // With A = 0.5: fundamental 0.5 + 0.75 * 0.05 * 0.125 = 0.5046875, second harmonic 0.1 * 0.25
    // / 2 = 0.0125, third 0.05 * 0.125 / 4 = 0.0015625. DC has no mirrored negative frequency, so
    // it is divided by n without the factor 2.
    EXPECT_NEAR (2.0 * std::abs (dft (run.mic, 1000.0)) / n, 0.5046875, 1e-5);
    EXPECT_NEAR (2.0 * std::abs (dft (run.mic, 2000.0)) / n, 0.0125, 1e-5);
    EXPECT_NEAR (2.0 * std::abs (dft (run.mic, 3000.0)) / n, 0.0015625, 1e-5);
    EXPECT_NEAR (std::abs (dft (run.mic, 0.0)) / n, 0.0125, 1e-5);

    run = render ("output out_1 clip 0.3", { tone });
    ASSERT_EQ (run.exitCode, 0) << run.log;
    // The sine peaks at 0.5, beyond the limit, so both extremes must sit exactly on it.
    EXPECT_FLOAT_EQ (*std::max_element (run.mic.begin(), run.mic.end()), 0.3f);
    EXPECT_FLOAT_EQ (*std::min_element (run.mic.begin(), run.mic.end()), -0.3f);
}

TEST (VirtualCarModel, ReverberantTailDecaysWithItsRt60)
{
    const auto run = render ("reverb_rt60 0.4 reverb_db -6 reverb_predelay_ms 10 seed 5; output out_1",
                             { impulse (48000) });
    ASSERT_EQ (run.exitCode, 0) << run.log;

    // The direct sound arrives undelayed at sample 0. The 10 ms pre-delay is 480 samples, so
    // samples 1 to 479 must be exactly zero.
    EXPECT_EQ (run.mic[0], 1.0f);
    for (size_t i = 1; i < 480; ++i)
        ASSERT_EQ (run.mic[i], 0.0f) << "nothing before the pre-delay, sample " << i;

    // Sample 0 is left out as the direct sound. Its energy is 1, so the remaining sum is already
    // the tail's level relative to it.
    double tail = 0.0;
    for (size_t i = 1; i < run.mic.size(); ++i)
        tail += (double) run.mic[i] * run.mic[i];
    EXPECT_NEAR (10.0 * std::log10 (tail), -6.0, 0.05);

    // Schroeder backward integral; T20 from its -5 dB and -25 dB points.
    std::vector<double> energy (run.mic.size());
    double sum = 0.0;
    // The decrement happens in the condition, so the body runs from the last index down to 1 and
    // the unsigned index never wraps; energy[0] is not filled.
    for (size_t i = run.mic.size(); i-- > 1;)
    {
        sum += (double) run.mic[i] * run.mic[i];
        energy[i] = sum;
    }
    // The remaining energy never rises with time, so the first index at or below the level is the
    // crossing. A level that is never reached gives 0, which makes the decay check below fail.
    auto timeAt = [&] (double dbDown)
    {
        for (size_t i = 1; i < energy.size(); ++i)
            if (10.0 * std::log10 (energy[i] / energy[1]) <= dbDown)
                return (double) i / rate;
        return 0.0;
    };
    // A fall of 20 dB is scaled by 3 to 60 dB. The pre-delay is in both times and cancels out.
    const double t20 = 3.0 * (timeAt (-25.0) - timeAt (-5.0));
    EXPECT_NEAR (t20, 0.4, 0.02);
}

TEST (VirtualCarModel, NoiseHasItsLevelAndRepeatsWithItsSeed)
{
    const std::vector<std::vector<float>> silence { std::vector<float> (48000, 0.0f) };
    const auto a = render ("noise_db -40 seed 7; output out_1", silence);
    const auto b = render ("noise_db -40 seed 7; output out_1", silence);
    const auto c = render ("noise_db -40 seed 8; output out_1", silence);
    ASSERT_EQ (a.exitCode, 0) << a.log;

    double sum = 0.0;
    for (float v : a.mic)
        sum += (double) v * v;
    // -40 dB is a mean square of 0.0001, an RMS of 0.01.
    EXPECT_NEAR (10.0 * std::log10 (sum / (double) a.mic.size()), -40.0, 0.1);
    EXPECT_EQ (a.mic, b.mic);
    EXPECT_NE (a.mic, c.mic);
}

TEST (VirtualCarModel, BadConfigurationsAreRefused)
{
    const char* bad[] = {
        "gain_db 3",                        // before any output
        "output out_1 biquad shelf 100 1",  // unknown section type
        "output out_1 biquad lowpass 100",  // missing Q
        "output out_1 delay_samples -3",
        "output out_1 polarity 2",
        "output out_1 gain_db loud",
        "output",
        "volume 11",
        "reverb_rt60 20",
    };

    for (auto* text : bad)
    {
        virtualcar::Config config;
        std::string error;
        // Config and error are new for each text, so a message left by an earlier one cannot
        // satisfy the second check.
        EXPECT_FALSE (virtualcar::parseConfig (virtualcar::tokenize (text), config, error)) << text;
        EXPECT_FALSE (error.empty()) << text;
    }

    // Mixes semicolons, line breaks and several settings on one line. The comment must end at its
    // line break, or the settings after it would be lost; a repeated mic adds a port, and invert
    // gives polarity -1.
    virtualcar::Config config;
    std::string error;
    ASSERT_TRUE (virtualcar::parseConfig (virtualcar::tokenize ("target Other; mic in_2; mic in_3; loopback out_2 in_1\n"
                                                                "output out_1 # a comment\n"
                                                                "delay_ms 2.5 gain_db -3 invert biquad peaking 1000 -6 4 tanh 2"),
                                          config, error))
        << error;
    EXPECT_EQ (config.target, "Other");
    EXPECT_EQ (config.micPorts, (std::vector<std::string> { "in_2", "in_3" }));
    ASSERT_EQ (config.outputs.size(), 1u);
    EXPECT_EQ (config.outputs[0].polarity, -1);
    EXPECT_EQ (config.outputs[0].sections.size(), 1u);
    EXPECT_EQ (config.outputs[0].nonlinearity.kind, virtualcar::Nonlinearity::tanhCurve);
}

TEST (VirtualCarProgram, CommandLineAndConfigurationFile)
{
    auto dir = testsupport::scratchDir ("virtual-car-program");
    const auto log = dir.getChildFile ("check.log");
    const auto car = testsupport::virtualCarPath().toStdString();

    // From a file, with the command line on top; a bad configuration or a missing file
    // ends with status 2.
    const auto file = dir.getChildFile ("car.conf");
    file.replaceWithText ("# a two-way front left\noutput out_1\n  delay_samples 12\n  biquad highpass 2500 0.707\n"
                          "output out_2\n  gain_db -3; biquad lowpass 2500 0.707\n");
    EXPECT_EQ (testsupport::runCommand ({ car, "--check", "--config", file.getFullPathName().toStdString(), "--set", "noise_db -70" }, log), 0);
    EXPECT_EQ (testsupport::runCommand ({ car, "--check", "--set", "output out_1 polarity 2" }, log), 2);
    EXPECT_EQ (testsupport::runCommand ({ car, "--check", "--config", dir.getChildFile ("missing.conf").getFullPathName().toStdString() }, log), 2);
    EXPECT_EQ (testsupport::runCommand ({ car, "--frobnicate" }, log), 2);

    // --render gives exactly what the model gives.
    std::vector<float> noise (9600);
    // A fixed seed gives the same noise, between -0.5 and 0.5, on every run.
    juce::Random r (4);
    for (auto& v : noise)
        v = r.nextFloat() - 0.5f;
    // Combines noise, reverb, a fractional delay, a filter and a polynomial. The fixed seed makes
    // the random parts repeat, so the two results can be compared without tolerance.
    const juce::String config ("noise_db -60 seed 3 reverb_rt60 0.1; output out_1 delay_samples 20.25 biquad lowpass 3000 1 poly 0.1 0;"
                               "output out_2 gain_db -3");
    const auto viaProgram = renderWithProgram (config, { noise, impulse (noise.size(), 100) });
    ASSERT_EQ (viaProgram.exitCode, 0) << viaProgram.log;
    EXPECT_EQ (viaProgram.mic, render (config, { noise, impulse (noise.size(), 100) }).mic);

    dir.deleteRecursively();
}

//==============================================================================
namespace
{
    // One impulse on each output at a known time, in a recording of this length.
    constexpr int loopLength = 16384;
    // The 4800 samples between the impulses keep their arrivals apart in spite of the different
    // delays. The later one must still fall inside the recording: 6848 + 37 plus the latency has
    // to stay below 16384.
    constexpr int firstImpulse = 2048;
    constexpr int secondImpulse = 2048 + 4800;
}

TEST (VirtualCarJack, ImpulsesArriveWithTheConfiguredDelayGainAndPolarity)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;

    std::vector<std::vector<float>> impulses (2, std::vector<float> (loopLength, 0.0f));
    impulses[0][firstImpulse] = 1.0f;
    impulses[1][secondImpulse] = 1.0f;
    juce::String error;
    // The loopback sends output 1 straight to input 2, so that input shows the round trip alone,
    // while input 1 carries both outputs as shaped by the car.
    const auto recorder = testsupport::recordThroughCar ("loopback out_1 in_2; output out_1 delay_samples 100 gain_db -6 polarity -1;"
                                                         "output out_2 delay_samples 37",
                                                         loopLength, impulses, error);
    ASSERT_NE (recorder, nullptr) << error;
    ASSERT_TRUE (recorder->complete());

    // The car answers one period after the program played.
    const int latency = recorder->blockSize.load();
    // The block size serves as the latency below, so it must match JACK's period. With a period of
    // 256, input 1 would get its impulses at 2404 and 7141, and input 2 at 2304.
    EXPECT_EQ (latency, testsupport::testJackPeriod());

    // Checking each sample, zeros included, also catches gaps, repeats and stray signal between
    // the impulses.
    for (int i = 0; i < loopLength; ++i)
    {
        float expected1 = 0.0f, expected2 = 0.0f;
        if (i == firstImpulse + latency + 100)
            expected1 = (float) -std::pow (10.0, -6.0 / 20.0);
        if (i == secondImpulse + latency + 37)
            expected1 = 1.0f;
        if (i == firstImpulse + latency)
            expected2 = 1.0f;
        ASSERT_EQ (recorder->in1[(size_t) i], expected1) << "input 1, sample " << i;
        ASSERT_EQ (recorder->in2[(size_t) i], expected2) << "input 2, sample " << i;
    }
}

TEST (VirtualCarModel, CalibratorToneHasItsLevelAndFrequency)
{
    // A 1 kHz sine at -30 dBFS RMS on the microphone, as a 94 dB calibrator would give with
    // a microphone of that sensitivity; the program's outputs do not reach it here.
    const std::vector<std::vector<float>> silence { std::vector<float> (48000, 0.0f) };
    const auto run = render ("tone_hz 1000 tone_db -30; output out_1", silence);
    ASSERT_EQ (run.exitCode, 0) << run.log;
    ASSERT_EQ (run.mic.size(), 48000u);

    double sum = 0.0;
    int upCrossings = 0;
    for (size_t i = 0; i < run.mic.size(); ++i)
    {
        sum += (double) run.mic[i] * run.mic[i];
        // The recording lasts one second, so the number of upward zero crossings is the frequency
        // in Hz. A crossing right at the start has no earlier sample to compare with, hence the
        // tolerance of 1.
        if (i > 0 && run.mic[i - 1] < 0.0f && run.mic[i] >= 0.0f)
            ++upCrossings;
    }
    EXPECT_NEAR (10.0 * std::log10 (sum / (double) run.mic.size()), -30.0, 0.01);
    EXPECT_NEAR (upCrossings, 1000, 1);

    // A tone at zero frequency has to be refused by the parser, which render reports as status 2.
    EXPECT_NE (render ("tone_hz 0", silence).exitCode, 0);
}
