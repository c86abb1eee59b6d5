#include <gtest/gtest.h>

#include "engine/tuning/PassBand.h"
#include "tests/engine/CarSweep.h"

#include <cstdio>

// The pass-band level of drivers of every kind measured in the virtual car as the
// time-alignment screen measures them (its flat sweep, 0.5 and 1 s): each behind its own
// filters at a known gain, read within 0.25 dB of that gain (the level of the driver's
// model: a band-pass whose filters overlap peaks under it, printed as the top of the car's
// own response from the DFT of its impulse response). The level the analysis references its curve to is a 1 kHz
// reading for a mid-woofer and the mean of everything within 10 dB of the maximum for a
// subwoofer or a tweeter; against the gain it read -0.10 dB (LR24 low-pass at 3 kHz),
// -0.63 dB (LR24 high-pass at 3 kHz), 0.00 (high-pass at 80 Hz), -3.28 dB (low-pass at
// 80 Hz) and -3.16 dB (60-400 Hz), so that drivers of different kinds compared by it
// differed by up to 3.3 dB at equal gains.

using namespace carsweep;

TEST (PassBandLevel, DriversOfEveryKindReadTheirGainThroughTheVirtualCar)
{
    noMicCalibration();
    struct Case
    {
        const char* driver;
        std::string filters;
        double gainDb;
    };
    const Case cases[] = {
        { "mid-woofer, LR24 low-pass 3 kHz", lr24Low (3000.0), -12.0 },
        { "tweeter, LR24 high-pass 3 kHz", lr24High (3000.0), -18.0 },
        { "woofer, LR24 high-pass 80 Hz", lr24High (80.0), -6.0 },
        { "subwoofer, LR24 low-pass 80 Hz", lr24Low (80.0), -3.0 },
        { "woofer, LR24 band-pass 60-400 Hz", lr24High (60.0) + lr24Low (400.0), -9.0 },
        { "midrange, LR24 band-pass 300 Hz-3 kHz", lr24High (300.0) + lr24Low (3000.0), -10.0 },
        { "full range", "", -20.0 },
    };

    // The top of each car's response, 20 Hz to 20 kHz in 1/12 octave.
    std::vector<double> topDb;
    for (const auto& c : cases)
    {
        const std::string car = "output out_1 gain_db " + std::to_string (c.gainDb) + c.filters;
        auto h = carImpulseResponse (car, { true });
        h.resize (16384); // the filters have rung out by 0.34 s
        double top = -1e9;
        for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 12.0))
            top = std::max (top, dB (responseAt (h, f)));
        topDb.push_back (top);
    }

    constexpr double amplitude = 0.7;
    for (const int lengthMs : { 500, 1000 })
    {
        const auto sweep = makeResponseSweep (rate, lengthMs, 20.0, 20000.0);
        for (std::size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (std::string (c.driver) + ", " + std::to_string (lengthMs) + " ms");
            const std::string car = "output out_1 delay_ms 3 gain_db " + std::to_string (c.gainDb) + c.filters;
            const auto a = measure (car, 0, 1, sweep, amplitude);
            ASSERT_TRUE (a.valid);
            float passBand = 0.0f;
            ASSERT_TRUE (PassBand::levelOf (a.rawMagDb, a.sampleRate, PassBand::Range {}, passBand));
            const double level = a.levelDb + passBand - 20.0 * std::log10 (amplitude);
            std::printf ("%-40s %4d ms: pass band %+.2f dB (top %+.2f), reference alone %+.2f\n", c.driver, lengthMs,
                         level, topDb[i], a.levelDb - 20.0 * std::log10 (amplitude));
            EXPECT_NEAR (level, c.gainDb, 0.25);
        }
    }
}

TEST (PassBandLevel, RefusesWhatIsNoMeasurement)
{
    float level = 123.0f;
    const std::vector<float> flat (4097, -6.0f);
    EXPECT_FALSE (PassBand::levelOf (std::vector<float> (7, 0.0f), 48000.0, PassBand::Range {}, level));
    EXPECT_FALSE (PassBand::levelOf (flat, 0.0, PassBand::Range {}, level));
    EXPECT_FALSE (PassBand::levelOf (flat, std::nan (""), PassBand::Range {}, level));
    EXPECT_FALSE (PassBand::levelOf (std::vector<float> (4097, std::nanf ("")), 48000.0, PassBand::Range {}, level));
    EXPECT_EQ (level, 123.0f);

    // A flat curve reads its level, and so does one with a bin that is not a number (the
    // bin is left out, not the curve).
    ASSERT_TRUE (PassBand::levelOf (flat, 48000.0, PassBand::Range {}, level));
    EXPECT_NEAR (level, -6.0f, 0.01f);
    auto holed = flat;
    holed[1000] = std::nanf ("");
    level = 123.0f;
    ASSERT_TRUE (PassBand::levelOf (holed, 48000.0, PassBand::Range {}, level));
    EXPECT_NEAR (level, -6.0f, 0.01f);
}

// A cabin mode (a peak 10 dB high, a fifth of an octave wide at half its height) on a
// subwoofer's plateau moves its level by less than 1 dB; ripple of +-2 dB across a
// driver's band moves it by less than the ripple.
TEST (PassBandLevel, ANarrowPeakDoesNotSetTheLevel)
{
    const double fs = 48000.0;
    const std::size_t n = 16385;
    const double binHz = fs / 2.0 / (double) (n - 1);
    std::vector<float> sub (n), rippled (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const double f = std::max ((double) k * binHz, 1.0);
        const double lowPass = -20.0 * std::log10 (1.0 + std::pow (f / 80.0, 4.0)); // LR24 at 80 Hz
        const double mode = 10.0 * std::exp (-0.5 * std::pow (std::log2 (f / 40.0) / (1.0 / 12.0), 2.0));
        sub[k] = (float) (lowPass + mode);
        rippled[k] = (float) (2.0 * std::sin (2.0 * pi * std::log2 (f / 100.0) * 1.5));
    }
    float level = 0.0f;
    ASSERT_TRUE (PassBand::levelOf (sub, fs, PassBand::Range {}, level));
    EXPECT_NEAR (level, 0.0f, 1.0f);
    ASSERT_TRUE (PassBand::levelOf (rippled, fs, PassBand::Range {}, level));
    EXPECT_GT (level, -0.5f);
    EXPECT_LT (level, 2.0f);
}
