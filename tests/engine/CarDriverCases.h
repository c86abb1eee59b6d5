#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The table of car drivers the advisers are checked against: driver kinds behind their
// crossover filters (Linkwitz-Riley fourth order, Butterworth second and fourth order,
// first order; high-pass and low-pass between 50 Hz and 5 kHz) under the conditions a
// real measurement brings (clean, a noise floor 60 / 70 / 80 dB down, +-3 dB cabin modes
// every half octave, one reflection of 0.5 - 2 ms). Responses are closed-form
// (Butterworth |H|^2 = 1 / (1 + (f / fc)^2n), a Linkwitz-Riley fourth order the square of
// a second-order Butterworth) on the sweep results' grid (8193 points to 24 kHz).
namespace cardrivers
{
    constexpr double sampleRate = 48000.0;
    constexpr size_t points = 8193;
    constexpr double binHz = sampleRate / 2.0 / (double) (points - 1);

    enum class Filter { lr4, bw2, bw4, first };
    enum class Condition { clean, floor60, floor70, floor80, cabinModes, reflection };

    inline double butterworthDb (double x, int order) { return -10.0 * std::log10 (1.0 + std::pow (x, 2 * order)); }

    inline double filterDb (Filter filter, double x)
    {
        switch (filter)
        {
            case Filter::lr4: return 2.0 * butterworthDb (x, 2);
            case Filter::bw2: return butterworthDb (x, 2);
            case Filter::bw4: return butterworthDb (x, 4);
            case Filter::first: return butterworthDb (x, 1);
        }
        return 0.0;
    }

    struct Driver
    {
        const char* kind;
        double hpHz = 0.0, lpHz = 0.0;
    };

    struct Case
    {
        Driver driver;
        Filter filter = Filter::lr4;
        Condition condition = Condition::clean;
        double param = 0.0; // the ripple's phase (cabin modes) or the delay in ms (reflection)

        std::string name() const
        {
            static const char* filters[] = { "LR4", "BW2", "BW4", "1st" };
            static const char* conditions[] = { "clean", "floor -60", "floor -70", "floor -80", "modes", "reflection" };
            std::string n = std::string (driver.kind) + " " + filters[(int) filter];
            if (driver.hpHz > 0.0) n += " HP " + std::to_string ((int) driver.hpHz);
            if (driver.lpHz > 0.0) n += " LP " + std::to_string ((int) driver.lpHz);
            n += std::string (" ") + conditions[(int) condition];
            if (param != 0.0) n += " " + std::to_string (param);
            return n;
        }

        double driverDb (double f) const
        {
            double db = 0.0;
            if (driver.hpHz > 0.0) db += filterDb (filter, driver.hpHz / f);
            if (driver.lpHz > 0.0) db += filterDb (filter, f / driver.lpHz);
            return db;
        }

        double floorDb() const
        {
            switch (condition)
            {
                case Condition::floor60: return -60.0;
                case Condition::floor70: return -70.0;
                case Condition::floor80: return -80.0;
                default: return -400.0;
            }
        }

        // The response without its noise floor at f.
        double exactDb (double f) const
        {
            double db = driverDb (f);
            if (condition == Condition::cabinModes)
            {
                const double fade = f <= 400.0 ? 1.0 : (f >= 800.0 ? 0.0 : 1.0 - std::log2 (f / 400.0));
                db += 3.0 * fade * std::sin (2.0 * M_PI * (2.0 * std::log2 (f / 100.0)) + param);
            }
            else if (condition == Condition::reflection)
            {
                const double a = std::pow (10.0, -1.0 / 20.0), w = 2.0 * M_PI * f * param * 1.0e-3;
                db += 10.0 * std::log10 ((1.0 + a * std::cos (w)) * (1.0 + a * std::cos (w)) + a * a * std::sin (w) * std::sin (w));
            }
            return db;
        }

        // The response as measured, bin i at i * binHz; a noise floor ragged by +-5 dB.
        std::vector<float> measured() const
        {
            std::vector<float> out (points);
            uint32_t seed = 0x2545F491u;
            for (size_t i = 0; i < points; ++i)
            {
                const double f = std::max ((double) i, 0.5) * binHz;
                double db = exactDb (f);
                const double floor = floorDb();
                if (floor > -300.0)
                {
                    seed = seed * 1664525u + 1013904223u;
                    const double ragged = floor + 10.0 * ((double) (seed >> 8) / 16777216.0 - 0.5);
                    db = 10.0 * std::log10 (std::pow (10.0, db / 10.0) + std::pow (10.0, ragged / 10.0));
                }
                out[i] = (float) db;
            }
            return out;
        }

        // Where the driver is flat: within 0.5 dB of its pass band, clear of the
        // condition's features.
        bool flatAt (double f) const
        {
            if (condition == Condition::reflection || (condition == Condition::cabinModes && f < 800.0))
                return false;
            return driverDb (f) > -0.5;
        }

        // Outside the pass band: beyond a corner by more than a third of an octave.
        bool outsideAt (double f) const
        {
            return (driver.hpHz > 0.0 && f < driver.hpHz / std::exp2 (1.0 / 3.0))
                || (driver.lpHz > 0.0 && f > driver.lpHz * std::exp2 (1.0 / 3.0));
        }
    };

    inline std::vector<Driver> drivers()
    {
        return {
            { "subwoofer", 0.0, 80.0 },    { "subwoofer", 0.0, 50.0 },     { "tweeter", 3000.0, 0.0 },
            { "tweeter", 5000.0, 0.0 },    { "mid-woofer", 80.0, 3000.0 }, { "mid-woofer", 150.0, 2000.0 },
            { "midrange", 300.0, 5000.0 }, { "woofer", 50.0, 500.0 },      { "full-range", 60.0, 0.0 },
        };
    }

    inline std::vector<Case> carDriverCases()
    {
        std::vector<Case> cases;
        for (const auto& d : drivers())
            for (const auto filter : { Filter::lr4, Filter::bw2, Filter::bw4, Filter::first })
            {
                cases.push_back ({ d, filter, Condition::clean, 0.0 });
                for (const auto c : { Condition::floor60, Condition::floor70, Condition::floor80 })
                    cases.push_back ({ d, filter, c, 0.0 });
                for (const double phase : { 0.0, M_PI / 2.0, M_PI, 3.0 * M_PI / 2.0 })
                    cases.push_back ({ d, filter, Condition::cabinModes, phase });
                for (const double ms : { 0.5, 1.0, 2.0 })
                    cases.push_back ({ d, filter, Condition::reflection, ms });
            }
        return cases;
    }
}
