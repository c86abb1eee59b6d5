#include "engine/tuning/ChannelTarget.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/dsp/DspHelpers.h"
#include "tests/engine/CarDriverCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <complex>
#include <map>
#include <random>
#include <string>
#include <vector>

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
    juce::String carChannelOf (const cardrivers::Case& c)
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

    CarVerdict judgeCarRow (const cardrivers::Case& c, const ChannelTargetScoring::Result& r)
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
        if (c.condition == cardrivers::Condition::reflection)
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
        void add (const cardrivers::Case& c, const CarVerdict& v, const char* column)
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
    for (const auto& c : cardrivers::carDriverCases())
    {
        const auto id = carChannelOf (c);
        auto state = carState (id);
        state.measured = { { id, id, 0, SharedCurve (c.measured()), cardrivers::sampleRate, 0.0f } };
        const auto r = ChannelTargetScoring::scoreAlone (state, id);
        tally.add (c, judgeCarRow (c, r), "sweep");
    }
    EXPECT_GT (tally.rows, 300);
}
