#include <gtest/gtest.h>

#include "tests/engine/CarSweep.h"

#include <cstdio>

// A channel's measured level: the time-alignment analysis hands out a magnitude curve
// referenced to 0 dB and the level it took off (levelDb), so that magDb + levelDb is the
// response as recorded. Checked against the virtual car's own filters and gains: the
// drivers' levels relative to each other, and the sum of two drivers, come out as the
// car makes them.

using namespace carsweep;

// The level rule: the level taken off the curve is the response's level as recorded, in
// dB against the sweep as played, so that magDb + levelDb at any frequency of the pass
// band is the car's own gain there plus the playing level. Before, the response was
// divided by its largest sample first: every driver came out near 0 dB whatever its gain.
TEST (ChannelLevel, LevelAsRecordedFollowsGainFilterAndPlayingLevel)
{
    noMicCalibration();
    const auto sweep = makeBandSweep (rate, 1000, 20.0, 20000.0);

    struct Case
    {
        const char* name;
        std::string car;
        double amplitude;  // of the sweep as played
        double checkHz;    // a frequency in the pass band
        double levelDb;    // levelDb where the reference is the gain (NaN: the car's curve decides)
    };
    const Case cases[] = {
        { "flat, full scale",              "output out_1 delay_samples 200",                                   1.0,    1000.0,   0.0 },
        { "flat, -12 dB gain",             "output out_1 delay_samples 200 gain_db -12",                       1.0,    1000.0, -12.0 },
        { "flat, sweep at a quarter",      "output out_1 delay_samples 200",                                   0.25,   1000.0, -12.041 },
        { "flat, -20 dB gain, half sweep", "output out_1 delay_samples 200 gain_db -20",                       0.5,     300.0, -26.021 },
        { "subwoofer LR24 80 Hz, -12 dB",  "output out_1 delay_samples 200 gain_db -12" + lr24Low (80.0),      1.0,      40.0, std::nan ("") },
        { "tweeter LR24 3 kHz, -3 dB",     "output out_1 delay_samples 200 gain_db -3" + lr24High (3000.0),    1.0,   10000.0, std::nan ("") },
        { "woofer 60-400 Hz, -6 dB",       "output out_1 delay_samples 200 gain_db -6" + lr24High (60.0) + lr24Low (400.0), 0.5, 150.0, std::nan ("") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = measure (c.car, 0, 1, sweep, c.amplitude);
        ASSERT_TRUE (a.valid);
        const auto h = carImpulseResponse (c.car, { true });
        const auto k = binOf (a, c.checkHz);
        const double expected = dB (responseAt (h, binHz (a, k))) + 20.0 * std::log10 (c.amplitude);
        EXPECT_NEAR (a.levelDb + a.rawMagDb[k], expected, 0.2);
        if (! std::isnan (c.levelDb))
        {
            EXPECT_NEAR (a.levelDb, c.levelDb, 0.1);
        }
    }
}

// A microphone correction counts in the level: a microphone that reads 2 dB hot
// everywhere lowers every level by 2 dB.
TEST (ChannelLevel, MicrophoneCorrectionIsPartOfTheLevel)
{
    noMicCalibration();
    const auto sweep = makeBandSweep (rate, 1000, 20.0, 20000.0);
    const std::string car = "output out_1 delay_samples 200 gain_db -10";
    const auto plain = measure (car, 0, 1, sweep, 1.0);

    const auto file = juce::File::createTempFile (".txt");
    ASSERT_TRUE (file.replaceWithText ("10 2.0\n20 2.0\n50 2.0\n100 2.0\n200 2.0\n500 2.0\n1000 2.0\n2000 2.0\n5000 2.0\n10000 2.0\n20000 2.0\n24000 2.0\n"));
    juce::String error;
    ASSERT_TRUE (MicCalibration::getInstance().load (file, error)) << error;
    const auto corrected = measure (car, 0, 1, sweep, 1.0);
    MicCalibration::getInstance().clear();
    file.deleteFile();

    ASSERT_TRUE (plain.valid && corrected.valid);
    EXPECT_NEAR (plain.levelDb, -10.0f, 0.1f);
    EXPECT_NEAR (corrected.levelDb, -12.0f, 0.1f);
}

// Pairs of drivers behind different filters at known gains, each measured alone: their
// levels relative to each other are the car's (within 0.2 dB in both pass bands), and the
// two measured responses, each at its level and arrival, sum to what the car gives when
// both play (within 0.5 dB over the crossover region). Before, two identical subwoofers
// 12 dB apart, or an LR24 mid-woofer and tweeter of equal gain, read 12 and 13 dB off.
TEST (ChannelLevel, DriversRelativeLevelsAndTheirSumAreTheCars)
{
    noMicCalibration();
    const auto sweep = makeBandSweep (rate, 2000, 20.0, 20000.0);

    struct Case
    {
        const char* name;
        std::string car;           // out_1 is A, out_2 is B
        double aHz, bHz;           // a frequency in each pass band
        double crossLowHz, crossHighHz;
    };
    const Case cases[] = {
        { "two subwoofers 12 dB apart",
          "output out_1 delay_samples 240 gain_db 0" + lr24Low (80.0) + " output out_2 delay_samples 300 gain_db -12" + lr24Low (80.0),
          40.0, 40.0, 30.0, 100.0 },
        { "LR24 3 kHz mid-woofer and tweeter, equal gain",
          "output out_1 delay_samples 96 gain_db -6" + lr24Low (3000.0) + " output out_2 delay_samples 48 gain_db -6" + lr24High (3000.0),
          500.0, 10000.0, 2000.0, 4500.0 },
        { "60-400 Hz woofer and 3 kHz tweeter, equal gain",
          "output out_1 delay_samples 120 gain_db -3" + lr24High (60.0) + lr24Low (400.0) + " output out_2 delay_samples 60 gain_db -3" + lr24High (3000.0),
          150.0, 10000.0, 0.0, 0.0 },
        { "mid-woofer 8 dB above its tweeter",
          "output out_1 delay_samples 96 gain_db 2" + lr24Low (2500.0) + " output out_2 delay_samples 60 gain_db -6" + lr24High (2500.0),
          500.0, 10000.0, 1700.0, 3700.0 },
    };

    constexpr double amplitude = 0.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = measure (c.car, 0, 2, sweep, amplitude);
        const auto b = measure (c.car, 1, 2, sweep, amplitude);
        ASSERT_TRUE (a.valid && b.valid);
        const auto hA = carImpulseResponse (c.car, { true, false });
        const auto hB = carImpulseResponse (c.car, { false, true });
        const auto hSum = carImpulseResponse (c.car, { true, true });
        const double played = 20.0 * std::log10 (amplitude);

        // Each driver in both pass bands: the level difference at the same frequency.
        for (const double hz : { c.aHz, c.bHz })
        {
            const auto k = binOf (a, hz);
            const double f = binHz (a, k);
            const double carA = dB (responseAt (hA, f)) + played, carB = dB (responseAt (hB, f)) + played;
            const double measuredA = a.levelDb + a.rawMagDb[k], measuredB = b.levelDb + b.rawMagDb[k];
            if (carA > carB - 30.0 || hz == c.aHz)
                { EXPECT_NEAR (measuredA, carA, 0.2) << hz << " Hz"; }
            if (carB > carA - 30.0 || hz == c.bHz)
                { EXPECT_NEAR (measuredB, carB, 0.2) << hz << " Hz"; }
        }
        const auto kA = binOf (a, c.aHz), kB = binOf (a, c.bHz);
        const double carRelative = dB (responseAt (hA, binHz (a, kA))) - dB (responseAt (hB, binHz (a, kB)));
        const double measuredRelative = (a.levelDb + a.rawMagDb[kA]) - (b.levelDb + b.rawMagDb[kB]);
        EXPECT_NEAR (measuredRelative, carRelative, 0.2);
        std::printf ("[%s] relative level measured %.2f dB, car %.2f dB\n", c.name, measuredRelative, carRelative);

        // The sum over the crossover region, 1/24-octave apart.
        if (c.crossHighHz > c.crossLowHz)
        {
            double worst = 0.0;
            for (double hz = c.crossLowHz; hz <= c.crossHighHz; hz *= std::pow (2.0, 1.0 / 24.0))
            {
                const auto k = binOf (a, hz);
                const double f = binHz (a, k);
                const double measured = dB (measuredAt (a, k) + measuredAt (b, k));
                const double car = dB (responseAt (hSum, f)) + played;
                EXPECT_NEAR (measured, car, 0.5) << f << " Hz";
                worst = std::max (worst, std::abs (measured - car));
            }
            std::printf ("[%s] sum within %.3f dB of the car's over %.0f-%.0f Hz\n", c.name, worst, c.crossLowHz, c.crossHighHz);
        }
    }
}
