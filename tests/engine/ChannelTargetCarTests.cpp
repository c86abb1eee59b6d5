#include "engine/tuning/ChannelTarget.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <complex>
#include <map>
#include <random>
#include <string>
#include <vector>

// (The table below is the one every adviser's test runs; it stands here until it is
// shared in a header.)

// The table of car drivers the advisers are checked against: driver kinds behind their
// crossover filters (Linkwitz-Riley fourth order, Butterworth second and fourth order,
// first order; high-pass and low-pass between 50 Hz and 5 kHz) under the conditions a
// real measurement brings (clean, a noise floor 60 / 70 / 80 dB down, +-3 dB cabin modes
// every half octave, one reflection of 0.5 - 2 ms). Responses are closed-form
// (Butterworth |H|^2 = 1 / (1 + (f / fc)^2n), a Linkwitz-Riley fourth order the square of
// a second-order Butterworth) on the sweep results' grid (8193 points to 24 kHz).
namespace ctcars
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

        // The response as measured, bin i at i * binHz; a noise floor ragged by +-5 dB.
        std::vector<float> measured() const
        {
            std::vector<float> out (points);
            uint32_t seed = 0x2545F491u;
            for (size_t i = 0; i < points; ++i)
            {
                const double f = std::max ((double) i, 0.5) * binHz;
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

// The channel target as a column of the table of car drivers: by sweep (the screen's and
// the guide's scoring of a measured channel without a designed crossover, as after a
// restart). For every row: no boost into a reflection's null and the boosts summed
// within the limit. The band's edges (within a sixth of an octave of the driver's
// corners or stated as not read), boosts outside the pass band and cuts past 3 dB where
// the driver is flat are judged and counted too.
namespace
{
    constexpr float carBoostLimitDb = 6.0f;

    // The channel a driver of the table plays on (a full-range driver has no channel of
    // its kind: nothing is assumed for it).
    juce::String carChannelOf (const ctcars::Case& c)
    {
        const std::string kind = c.driver.kind;
        if (kind == "subwoofer") return "sub_l";
        if (kind == "tweeter") return "fl_tw";
        if (kind == "mid-woofer") return "fl_mw";
        if (kind == "midrange") return "fl_mr";
        if (kind == "woofer") return "fl_wf";
        return "door_fr";
    }

    double carBellDb (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = f / f0;
        const std::complex<double> num (1.0 - w * w, w * a / q), den (1.0 - w * w, w / (a * q));
        return 20.0 * std::log10 (std::abs (num / den));
    }

    double carSummedBoostDb (const std::vector<ChannelTarget::Correction>& corrections)
    {
        double peak = 0.0;
        for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 96.0))
        {
            double sum = 0.0;
            for (const auto& c : corrections)
                if (c.gainDb > 0.0f)
                    sum += carBellDb (f, c.frequencyHz, c.gainDb, 1.41);
            peak = std::max (peak, sum);
        }
        return peak;
    }

    ChannelTargetScoring::State carState (const juce::String& id)
    {
        ChannelTargetScoring::State state;
        state.rows = { { id, id, 0, -1 } };
        state.selected = { id };
        state.targetFreqs = { 20.0f, 20000.0f };
        state.targetDb = { 0.0f, 0.0f };
        return state;
    }

    // The checks of one row on one scoring; the failures are counted per column.
    struct CarVerdict
    {
        bool edgesRead = true, boostOutside = false, boostIntoNull = false, summedPastLimit = false,
             cutWhereFlat = false;
        std::string detail;
    };

    CarVerdict judgeCarRow (const ctcars::Case& c, const ChannelTargetScoring::Result& r)
    {
        CarVerdict v;
        const bool assumed = r.bandSource == ChannelTargetScoring::BandSource::byDriver || r.bandUnread || r.bandOpen;
        auto near = [] (double read, double corner)
        { return read > 0.0 && std::abs (std::log2 (read / corner)) <= 1.0 / 6.0; };
        if (! assumed)
        {
            if (c.driver.hpHz > 0.0 && ! near (r.band.hpHz, c.driver.hpHz))
                v.edgesRead = false;
            if (c.driver.lpHz > 0.0 && ! near (r.band.lpHz, c.driver.lpHz))
                v.edgesRead = false;
        }
        std::vector<double> nulls;
        if (c.condition == ctcars::Condition::reflection)
            for (int n = 0; n < 80; ++n)
                nulls.push_back ((2 * n + 1) / (2.0 * c.param * 1.0e-3));
        for (const auto& k : r.evaluation.corrections)
        {
            if (k.gainDb > 0.0f && c.outsideAt (k.frequencyHz))
                v.boostOutside = true;
            if (k.gainDb > 0.0f)
                for (const double null : nulls)
                    if (std::abs (std::log2 (k.frequencyHz / null)) <= 1.0 / 6.0)
                        v.boostIntoNull = true;
            if (k.gainDb < -3.0f && c.flatAt (k.frequencyHz))
                v.cutWhereFlat = true;
            v.detail += " " + std::to_string ((int) k.frequencyHz) + " Hz " + std::to_string (k.gainDb);
        }
        v.summedPastLimit = carSummedBoostDb (r.evaluation.corrections) > carBoostLimitDb + 0.25;
        v.detail += "  band HP " + std::to_string (r.band.hpHz) + " LP " + std::to_string (r.band.lpHz)
                    + " source " + std::to_string ((int) r.bandSource);
        return v;
    }

    struct CarTally
    {
        int rows = 0, edges = 0, outside = 0, nulls = 0, summed = 0, flatCuts = 0;
        void add (const ctcars::Case& c, const CarVerdict& v, const char* column)
        {
            ++rows;
            edges += v.edgesRead ? 0 : 1;
            outside += v.boostOutside ? 1 : 0;
            nulls += v.boostIntoNull ? 1 : 0;
            summed += v.summedPastLimit ? 1 : 0;
            flatCuts += v.cutWhereFlat ? 1 : 0;
            // The corrections' allowance holds on every row: no boost into a null, the
            // boosts summed within the limit. (The edges, boosts outside the pass band and
            // cuts where the driver is flat are counted for the band reading.)
            if (v.boostIntoNull || v.summedPastLimit)
                ADD_FAILURE() << column << ": " << c.name() << (v.boostIntoNull ? " [boost into null]" : "")
                              << (v.summedPastLimit ? " [summed boosts past the limit]" : "") << " :" << v.detail;
        }
    };
}

TEST (ChannelTargetCar, BySweepEveryRowOfTheTable)
{
    CarTally tally;
    for (const auto& c : ctcars::carDriverCases())
    {
        const auto id = carChannelOf (c);
        auto state = carState (id);
        state.measured = { { id, id, 0, SharedCurve (c.measured()), ctcars::sampleRate, 0.0f } };
        const auto r = ChannelTargetScoring::scoreAlone (state, id);
        tally.add (c, judgeCarRow (c, r), "sweep");
    }
    EXPECT_GT (tally.rows, 300);
}
