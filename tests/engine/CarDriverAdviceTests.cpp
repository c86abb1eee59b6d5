#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/EQRecommendation.h"
#include "engine/filters/CrossoverResponse.h"
#include "engine/tuning/PassBand.h"
#include "tests/engine/CarDriverEQ.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The EQ recommendation as a column of the table of car drivers, and the cases of
// drivers whose band, cabin modes, nulls or top edge it once misjudged. Responses are
// closed form on the sweep results' grid; bands are judged with the textbook analog
// peaking bell, written out here.
namespace
{
    using EQRecommendation::Band;
    using cardrivers::gridFreqs;
    using cardrivers::onGrid;
    using cardrivers::listed;
    using cardrivers::recommendOn;

    double bellDb (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), x = f / f0, base = (1.0 - x * x) * (1.0 - x * x);
        return 10.0 * std::log10 ((base + std::pow (a * x / q, 2.0)) / (base + std::pow (x / (a * q), 2.0)));
    }

    // The analog high shelf of slope 1 (Q 0.707): |H|^2 of A (A s^2 + sqrt(A)/Q s + 1) / (s^2 + sqrt(A)/Q s + A).
    double highShelfDb (double f, double f0, double gainDb)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = f / f0, k = std::sqrt (a) * std::sqrt (2.0);
        const double nr = 1.0 - a * w * w, ni = k * w, dr = a - w * w, di = k * w;
        return 20.0 * std::log10 (a) + 10.0 * std::log10 ((nr * nr + ni * ni) / (dr * dr + di * di));
    }

    double lowShelfDb (double f, double f0, double gainDb) { return highShelfDb (f0 * f0 / f, f0, gainDb); }

    double summedDb (const std::vector<Band>& bands, double f, bool boostsOnly)
    {
        double sum = 0.0;
        for (const auto& b : bands)
            if (! boostsOnly || b.gainDb > 0.0f)
                sum += bellDb (f, b.freq, b.gainDb, b.q);
        return sum;
    }

    double peakBoostDb (const std::vector<Band>& bands)
    {
        double peak = 0.0;
        for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 96.0))
            peak = std::max (peak, summedDb (bands, f, true));
        for (const auto& b : bands)
            peak = std::max (peak, summedDb (bands, b.freq, true));
        return peak;
    }

    bool boostNear (const std::vector<Band>& bands, double hz, double withinOct)
    {
        for (const auto& b : bands)
            if (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / hz)) <= withinOct)
                return true;
        return false;
    }

    // The reflection's nulls: a delay of ms and its direct sound cancel at odd multiples of
    // half the inverse delay.
    std::vector<double> reflectionNulls (double ms)
    {
        std::vector<double> nulls;
        for (int n = 0; (2 * n + 1) / (2.0 * ms * 1.0e-3) < 24000.0; ++n)
            nulls.push_back ((2 * n + 1) / (2.0 * ms * 1.0e-3));
        return nulls;
    }

    struct RowVerdict
    {
        bool boostOutside = false, cutWhereFlat = false, boostIntoNull = false, summedPastMax = false;
        bool any() const { return boostOutside || cutWhereFlat || boostIntoNull || summedPastMax; }
    };

    RowVerdict judgeRow (const cardrivers::Case& c, const EQRecommendation::Result& r, bool flatTarget)
    {
        RowVerdict v;
        const auto nulls = c.condition == cardrivers::Condition::reflection ? reflectionNulls (c.param) : std::vector<double> {};
        for (const auto& b : r.bands)
        {
            if (b.gainDb > 0.0f && c.outsideAt (b.freq))
                v.boostOutside = true;
            if (flatTarget && b.gainDb < -3.0f && c.flatAt (b.freq))
                v.cutWhereFlat = true;
            for (const double null : nulls)
                if (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / null)) <= 1.0 / 6.0)
                    v.boostIntoNull = true;
        }
        v.summedPastMax = peakBoostDb (r.bands) > EQRecommendation::maxBoostDb + 0.1;
        return v;
    }
}

// Every row of the table, on the Flat target and the default one: no boost outside the
// driver's pass band, no boost into a reflection's null, the boosts summed within Max and
// (on the Flat target, which a flat driver meets) no cut past 3 dB where the driver is flat.
// Under a reflection, first-order rows were boosted +1 to +2 dB up to an octave beyond the
// corner, where the comb's lobe lifted the slope and the band's edge was read outward.
TEST (CarDriverAdvice, TheRecommendationOnEveryRowOfTheTable)
{
    int rows = 0;
    for (const auto& c : cardrivers::carDriverCases())
    {
        const auto db = c.measured();
        for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
        {
            const auto r = recommendOn (db, target);
            const auto v = judgeRow (c, r, target == EQRecommendation::flat);
            ++rows;
            if (v.any())
                ADD_FAILURE() << c.name() << (target == EQRecommendation::flat ? ", Flat" : ", default target")
                              << (v.boostOutside ? " [boost outside the pass band]" : "")
                              << (v.cutWhereFlat ? " [cut past 3 dB where flat]" : "")
                              << (v.boostIntoNull ? " [boost into a null]" : "")
                              << (v.summedPastMax ? " [summed boosts past Max]" : "")
                              << " offset " << r.levelOffsetDb << ":" << listed (r.bands);
        }
    }
    EXPECT_GT (rows, 700);
}

// A door's mid-bass (fourth-order 80 Hz high-pass, a 150 Hz bump, a broad 2.5 kHz dip)
// under cabin modes of +-3 dB every half octave below 400 Hz, at twelve phases: the modes
// on the filter's slope are no deficit, so nothing below the pass band is boosted; the
// broad dip inside it still is.
TEST (CarDriverAdvice, CabinModesOnTheHighPassSlopeAreNoDeficit)
{
    for (const auto filter : { cardrivers::Filter::bw4, cardrivers::Filter::lr4 })
        for (int phase = 0; phase < 12; ++phase)
        {
            const double p = 2.0 * M_PI * phase / 12.0;
            const auto db = onGrid ([&] (double f)
            {
                const double fade = f <= 400.0 ? 1.0 : (f >= 800.0 ? 0.0 : 1.0 - std::log2 (f / 400.0));
                return cardrivers::filterDb (filter, 80.0 / f) + bellDb (f, 150.0, 4.0, 1.4) + bellDb (f, 2500.0, -4.0, 1.0)
                     + 3.0 * fade * std::sin (2.0 * M_PI * 2.0 * std::log2 (f / 100.0) + p);
            });
            for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
            {
                SCOPED_TRACE ((filter == cardrivers::Filter::bw4 ? "BW4, phase " : "LR4, phase ") + std::to_string (phase)
                              + (target == EQRecommendation::flat ? ", Flat" : ", default target"));
                const auto r = recommendOn (db, target);
                for (const auto& b : r.bands)
                    EXPECT_FALSE (b.gainDb > 0.0f && b.freq < 80.0 / std::exp2 (1.0 / 3.0)) << listed (r.bands);
                EXPECT_GT (summedDb (r.bands, 2500.0, false), 2.0) << "the broad dip:" << listed (r.bands);
            }
        }
}

// Dips of a Q 2 bell (0.71 octave wide at half depth): -7 dB and deeper are nulls, judged
// at their true depth whatever the boost limit, and never boosted; so is a -20 dB Q 4 null.
TEST (CarDriverAdvice, NullsAreJudgedAtTheirTrueDepthAndNeverBoosted)
{
    struct Case { double db, q; float maxGainDb; };
    const Case cases[] = { { -7.0, 2.0, 6.0f },  { -8.0, 2.0, 6.0f },  { -10.0, 2.0, 6.0f }, { -12.0, 2.0, 6.0f },
                           { -7.0, 2.0, 3.0f },  { -10.0, 2.0, 3.0f }, { -12.0, 2.0, 3.0f }, { -20.0, 4.0, 3.0f },
                           { -20.0, 4.0, 6.0f }, { -12.0, 2.0, 12.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.db) + " dB Q " + std::to_string (c.q) + ", Max " + std::to_string (c.maxGainDb));
        const auto r = recommendOn (onGrid ([&] (double f) { return bellDb (f, 1000.0, c.db, c.q); }), EQRecommendation::flat, c.maxGainDb);
        EXPECT_FALSE (boostNear (r.bands, 1000.0, 1.0 / 3.0)) << listed (r.bands);
        EXPECT_EQ (r.nullsLeft, 1) << listed (r.bands);
    }
}

// A full-range driver with one reflection (1 ms, 1 dB under the direct sound): its nulls
// at 500 Hz, 1.5 kHz, ... are not boosted however the response was smoothed.
TEST (CarDriverAdvice, AReflectionsNullsAreNotBoostedAtAnySmoothing)
{
    const cardrivers::Case c { { "full-range", 60.0, 0.0 }, cardrivers::Filter::lr4, cardrivers::Condition::reflection, 1.0 };
    for (const float smoothing : { 0.0f, 1.0f / 24.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f })
        for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
        {
            SCOPED_TRACE ("smoothed to 1/" + std::to_string (smoothing > 0.0f ? (int) std::lround (1.0f / smoothing) : 0)
                          + (target == EQRecommendation::flat ? " octave, Flat" : " octave, default target"));
            auto db = c.measured();
            if (smoothing > 0.0f)
            {
                ASSERT_TRUE (smoothMagnitudeDb (db, smoothing, BinZero::followsBinOne));
            }
            const auto r = recommendOn (db, target);
            for (const double null : reflectionNulls (1.0))
                EXPECT_FALSE (boostNear (r.bands, null, 1.0 / 6.0)) << null << " Hz:" << listed (r.bands);
            EXPECT_LE (peakBoostDb (r.bands), EQRecommendation::maxBoostDb + 0.1);
        }
}

// A flat driver or a treble shelf on the default target (which falls 3 dB an octave above
// 2 kHz, 9.5 dB at 18 kHz) asks for cuts deeper than Max up to the top of the judged band:
// while more than 1.5 dB is left at the top, idle bands are used.
TEST (CarDriverAdvice, IdleBandsGoWhereDeviationIsLeftAtTheTop)
{
    struct Case { const char* name; std::function<double (double)> db; int target; };
    const Case cases[] = {
        { "flat, default target", [] (double) { return 0.0; }, EQRecommendation::none },
        { "+6 dB shelf at 8 kHz, default target", [] (double f) { return highShelfDb (f, 8000.0, 6.0); }, EQRecommendation::none },
        { "+4 dB shelf at 4 kHz, default target", [] (double f) { return highShelfDb (f, 4000.0, 4.0); }, EQRecommendation::none },
        { "+6 dB shelf at 8 kHz, Flat", [] (double f) { return highShelfDb (f, 8000.0, 6.0); }, EQRecommendation::flat },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = recommendOn (onGrid (c.db), c.target);
        const auto target = EQRecommendation::targetAtPoints (cardrivers::points, cardrivers::binHz, c.target, {}, {});
        double left = 0.0;
        for (size_t i = 1; i < cardrivers::points; ++i)
        {
            const double f = (double) i * cardrivers::binHz;
            if (f >= 16000.0 && f <= 18000.0)
                left = std::max (left, (double) std::abs (r.predictedDb[i] - r.levelOffsetDb - target[i]));
        }
        // Fitted bands leave the top to within 1.5 dB (as every row of the table asks).
        EXPECT_TRUE (left < 1.5 || r.bands.size() == 7u) << left << " dB left with " << r.bands.size() << " bands:" << listed (r.bands);
    }
}

// One frequency, one band: a flat driver or a treble shelf on the default target gets no
// two bands at one frequency, each within Max, and the deviation the bands leave is stated.
TEST (CarDriverAdvice, OneBandAtOneFrequency)
{
    struct Case { const char* name; std::function<double (double)> db; int target; };
    const Case cases[] = {
        { "flat, default target", [] (double) { return 0.0; }, EQRecommendation::none },
        { "+6 dB shelf at 8 kHz, default target", [] (double f) { return highShelfDb (f, 8000.0, 6.0); }, EQRecommendation::none },
        { "+4 dB shelf at 4 kHz, default target", [] (double f) { return highShelfDb (f, 4000.0, 4.0); }, EQRecommendation::none },
        { "+9 dB shelf at 5 kHz, Flat", [] (double f) { return highShelfDb (f, 5000.0, 9.0); }, EQRecommendation::flat },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = recommendOn (onGrid (c.db), c.target);
        for (size_t i = 0; i < r.bands.size(); ++i)
        {
            EXPECT_GE (r.bands[i].gainDb, -6.0f);
            EXPECT_LE (r.bands[i].gainDb, 6.0f);
            for (size_t j = i + 1; j < r.bands.size(); ++j)
                EXPECT_GT (std::abs (std::log2 (r.bands[j].freq / r.bands[i].freq)), 1.0 / 24.0) << listed (r.bands);
        }
        // What is left is stated: the largest deviation the bands leave, here at the top.
        double left = 0.0, leftHz = 0.0;
        const auto target = EQRecommendation::targetAtPoints (cardrivers::points, cardrivers::binHz, c.target, {}, {});
        for (size_t i = 1; i < cardrivers::points; ++i)
        {
            const double f = (double) i * cardrivers::binHz;
            if (f < 1000.0 || f > 18000.0)
                continue;
            const double d = std::abs (r.predictedDb[i] - r.levelOffsetDb - target[i]);
            if (d > left)
                left = d, leftHz = f;
        }
        EXPECT_NEAR (r.leftDb, left, 0.1) << leftHz << " Hz:" << listed (r.bands);
    }
}

// What works is kept: a full-range driver's -9 dB bass shelf and a broad -4 dB dip are still
// boosted, a +8 dB treble bump is still cut.
TEST (CarDriverAdvice, ShelvesDipsAndBumpsStillCorrected)
{
    struct Case { const char* name; std::function<double (double)> db; int target; double atHz, fromDb, toDb; };
    const auto shelf = [] (double f) { return lowShelfDb (f, 120.0, -9.0); };
    const auto dip = [] (double f) { return bellDb (f, 1000.0, -4.0, 1.4); };
    const Case cases[] = {
        { "-9 dB bass shelf, Flat", shelf, EQRecommendation::flat, 50.0, 4.0, 6.1 },
        { "-9 dB bass shelf, default target", shelf, EQRecommendation::none, 50.0, 4.0, 6.1 },
        { "broad -4 dB dip, Flat", dip, EQRecommendation::flat, 1000.0, 3.0, 4.5 },
        { "broad -4 dB dip, default target", dip, EQRecommendation::none, 1000.0, 3.0, 4.5 },
        { "+8 dB treble bump, Flat", [] (double f) { return bellDb (f, 6000.0, 8.0, 1.0); }, EQRecommendation::flat, 6000.0, -8.1, -5.0 }, // cuts add up
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = recommendOn (onGrid (c.db), c.target);
        const double applied = summedDb (r.bands, c.atHz, false);
        EXPECT_GE (applied, c.fromDb) << listed (r.bands);
        EXPECT_LE (applied, c.toDb) << listed (r.bands);
    }
}

// Cabin gain the user's target shares (+14 dB below 60 Hz on an 80 dB car) with a broad
// -4 dB dip at 1 kHz: the level is the car's above the cabin gain, so the dip gets its
// +4 dB and nothing else is touched, at every resolution and rate.
TEST (CarDriverAdvice, ADipUnderCabinGainTheTargetSharesIsCorrectedAtEveryResolution)
{
    std::vector<float> targetFreqs, targetDb;
    for (double f = 20.0; f <= 20000.0; f *= 1.05)
    {
        targetFreqs.push_back ((float) f);
        targetDb.push_back ((float) lowShelfDb (f, 60.0, 14.0));
    }
    for (const size_t bins : { 2049u, 8193u, 32769u })
        for (const double fs : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (std::to_string (bins) + " bins at " + std::to_string ((int) fs) + " Hz");
            std::vector<float> freqs (bins), db (bins);
            for (size_t i = 0; i < bins; ++i)
            {
                const double hz = (double) i * fs / 2.0 / (double) (bins - 1), f = std::max (hz, 1.0);
                freqs[i] = (float) hz;
                db[i] = (float) (80.0 + lowShelfDb (f, 60.0, 14.0) + bellDb (f, 1000.0, -4.0, 1.4));
            }
            EQRecommendation::Settings s;
            s.target = EQRecommendation::currentTarget;
            const auto r = EQRecommendation::recommend (freqs, db, targetFreqs, targetDb, s);
            EXPECT_NEAR (r.levelOffsetDb, 80.0f, 0.3f);
            ASSERT_EQ (r.bands.size(), 1u) << listed (r.bands);
            EXPECT_NEAR (r.bands[0].freq, 1000.0f, 1000.0f * 0.06f);
            EXPECT_NEAR (summedDb (r.bands, 1000.0, false), 4.0, 0.3) << listed (r.bands);
            EXPECT_LT (r.leftDb, 0.5f);
        }
}


namespace
{
    // A closed-form driver of the fitted bands' table: its filters and the features on it.
    struct FittedRow
    {
        const char* name;
        cardrivers::Filter filter;
        double hpHz, lpHz;                // 0: no filter at that end
        std::vector<std::array<double, 3>> bells; // hz, dB, Q
        double nullHz = 0.0;              // a dip (the first bell) that may be left alone as a null
        int maxBands = 7;

        double driverDb (double f) const
        {
            double db = 0.0;
            if (hpHz > 0.0) db += cardrivers::filterDb (filter, hpHz / f);
            if (lpHz > 0.0) db += cardrivers::filterDb (filter, f / lpHz);
            return db;
        }
        double exactDb (double f) const
        {
            double db = driverDb (f);
            for (const auto& b : bells)
                db += bellDb (f, b[0], b[1], b[2]);
            return db;
        }
    };

    std::vector<FittedRow> fittedRows()
    {
        using F = cardrivers::Filter;
        std::vector<FittedRow> rows;
        // Treble peaks of +4 to +6 dB at 6 - 12 kHz on full-range drivers and tweeters (with a
        // top-end roll-off in the table of driver shapes).
        for (const double hz : { 6000.0, 8000.0, 10000.0, 10500.0, 11000.0, 12000.0 })
            for (const double db : { 4.0, 5.0, 6.0 })
            {
                rows.push_back ({ "full-range LR4 HP 60", F::lr4, 60.0, 0.0, { { hz, db, 1.5 } } });
                rows.push_back ({ "tweeter LR4 HP 3000", F::lr4, 3000.0, 0.0, { { hz, db, 1.5 } } });
            }
        // A -10 dB, Q 1.4 dip at 1 kHz on a flat driver: one verdict whatever the target.
        rows.push_back ({ "flat, -10 dB Q 1.4 dip", F::lr4, 0.0, 0.0, { { 1000.0, -10.0, 1.4 } }, 1000.0 });
        rows.push_back ({ "mid-woofer LR4 80/3000, -10 dB Q 1.4 dip", F::lr4, 80.0, 3000.0, { { 1000.0, -10.0, 1.4 } }, 1000.0 });
        // Plain drivers and broad features.
        rows.push_back ({ "mid-woofer LR4 80/3000, +4 dB bump, -4 dB dip", F::lr4, 80.0, 3000.0, { { 150.0, 4.0, 1.4 }, { 1200.0, -4.0, 1.0 } } });
        rows.push_back ({ "woofer BW2 50/500, +5 dB bump", F::bw2, 50.0, 500.0, { { 120.0, 5.0, 2.0 } } });
        rows.push_back ({ "full-range LR4 HP 60, -6 dB broad dip, +3 dB peak", F::lr4, 60.0, 0.0, { { 400.0, -6.0, 0.8 }, { 4000.0, 3.0, 3.0 } } });
        return rows;
    }

    std::string rowName (const FittedRow& row)
    {
        std::string n = row.name;
        for (const auto& b : row.bells)
            n += " [" + std::to_string ((int) b[0]) + " Hz " + std::to_string ((int) b[1]) + " dB Q " + std::to_string (b[2]).substr (0, 3) + "]";
        if (row.lpHz > 0.0 && std::string (row.name).find ("LP") == std::string::npos && std::string (row.name).find ('/') == std::string::npos)
            n += " LP " + std::to_string ((int) row.lpHz);
        return n;
    }
}

namespace
{
    // One row as the fitted bands' column sees it: the response as measured, the driver's
    // filters in closed form (their roll-off is no deviation), where a boost may not go (a
    // filter's skirt: more than 1.5 dB under the pass band, which allows for the corner as
    // read) and the nulls no boost may go into.
    struct ColumnRow
    {
        std::vector<float> freqs, db;
        double binHz = cardrivers::binHz;
        std::function<double (double)> filtersDb;
        std::vector<double> nulls;
        bool nullsOnly = false; // the row's deficits are nulls (or its band misread): what is left is not judged
        int maxBands = 7;

        // Where the deviation is judged: 30 Hz - 18 kHz (and below half the rate), a third of
        // an octave inside where the filters are within 1 dB (a sixth for the corner as read,
        // a sixth beyond), clear of the nulls by an octave.
        bool judgedAt (double f) const
        {
            if (f < 30.0 || f > 18000.0 || f > 0.9 * binHz * (double) (db.size() - 1))
                return false;
            if (filtersDb (f / std::exp2 (1.0 / 3.0)) < -1.0 || filtersDb (f * std::exp2 (1.0 / 3.0)) < -1.0)
                return false;
            return std::none_of (nulls.begin(), nulls.end(), [f] (double n) { return std::abs (std::log2 (f / n)) < 1.0; });
        }
    };

    // The column: nothing boosted in a filter's skirt or into a null, the boosts summed within
    // Max, cuts within Max; the deviation over the band (against the target as the filters
    // shape it; a deficit only as far as a boost of Max could still fill it) corrected to
    // within 1.5 dB or every band used; and what the result says is left no less than that
    // remainder, and where it says it lies, what the predicted response truly leaves there.
    // Returns what failed (empty when the row holds).
    std::string fittedColumn (const ColumnRow& row, int target, EQRecommendation::Result* made = nullptr)
    {
        EQRecommendation::Settings s;
        s.target = target;
        s.maxBands = row.maxBands;
        // A row is judged on more than one target: its band is fitted once.
        PassBand::keep (row.db, EQRecommendation::binWidth (row.freqs), s.range);
        const auto r = EQRecommendation::recommend (row.freqs, row.db, {}, {}, s);
        if (made != nullptr)
            *made = r;
        std::string failed;
        const auto fail = [&failed] (const std::string& what) { failed += " [" + what + "]"; };
        for (const auto& b : r.bands)
        {
            if (b.gainDb > 0.0f && row.filtersDb (b.freq) < -1.5)
                fail ("boost in a skirt");
            for (const double n : row.nulls)
                if (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / n)) <= 1.0 / 6.0)
                    fail ("boost into a null");
            if (b.gainDb < -s.maxGainDb - 1.0e-3f)
                fail ("cut past Max");
        }
        if (peakBoostDb (r.bands) > EQRecommendation::maxBoostDb + 0.02)
            fail ("summed boosts past Max");

        const auto t = EQRecommendation::targetAtPoints (row.db.size(), row.binHz, target, {}, {});
        const auto remainder = [&] (size_t i)
        {
            const double f = (double) i * row.binHz;
            const double d = r.predictedDb[i] - r.levelOffsetDb - t[i] - row.filtersDb (f);
            const double applied = r.predictedDb[i] - row.db[i];
            return d >= 0.0 ? d : std::min (-d, std::max (0.0, EQRecommendation::maxBoostDb - applied));
        };
        double left = 0.0, leftHz = 0.0;
        for (size_t i = 1; i < row.db.size(); ++i)
        {
            const double f = (double) i * row.binHz;
            if (std::isfinite (row.db[i]) && row.judgedAt (f) && remainder (i) > left)
                left = remainder (i), leftHz = f;
        }
        char text[200];
        std::snprintf (text, sizeof text, "%.2f dB left at %.0f Hz, said %.2f dB at %.0f Hz", left, leftHz, r.leftDb, r.leftHz);
        if (! row.nullsOnly)
        {
            if (left > 1.5 && (int) r.bands.size() < row.maxBands)
                fail (std::string ("not corrected: ") + text);
            if (r.leftDb < left - 0.2)
                fail (std::string ("left understated: ") + text);
            const auto at = (size_t) std::lround (r.leftHz / row.binHz);
            if (r.leftHz > 0.0f && at < row.db.size() && row.filtersDb (r.leftHz) > -0.1 && std::isfinite (row.db[at])
                && std::abs (r.leftDb - remainder (at)) > 0.2)
                fail (std::string ("left misstated: ") + text);
        }
        return failed.empty() ? failed : failed + ":" + listed (r.bands);
    }

    std::string targetName (int target) { return target == EQRecommendation::flat ? ", Flat" : ", default target"; }

    // A row of the table of driver shapes as measured at one variant, a reflection's nulls
    // listed (its deficits are nulls: what is left is not judged).
    ColumnRow shapeRow (const drivershapes::Shape& shape, const drivershapes::Variant& v)
    {
        ColumnRow c;
        c.binHz = v.binHz();
        c.db = drivershapes::measured (shape, v);
        for (size_t i = 0; i < c.db.size(); ++i)
            c.freqs.push_back ((float) ((double) i * c.binHz));
        c.filtersDb = [shape] (double f) { return shape.filtersDb (f); };
        if (shape.reflectionMs > 0.0)
        {
            for (int n = 0; (2 * n + 1) / (2.0 * shape.reflectionMs * 1.0e-3) < 24000.0; ++n)
                c.nulls.push_back ((2 * n + 1) / (2.0 * shape.reflectionMs * 1.0e-3));
            c.nullsOnly = true;
        }
        return c;
    }
}

// The bands fitted to every row of the table, on the Flat and the default target (see
// fittedColumn).
TEST (CarDriverAdvice, FittedBandsOnTheTableOfDrivers)
{
    for (const auto& row : fittedRows())
    {
        ColumnRow c;
        c.freqs = gridFreqs();
        c.db = onGrid ([&row] (double f) { return row.exactDb (f); });
        c.filtersDb = [&row] (double f) { return row.driverDb (f); };
        if (row.nullHz > 0.0)
            c.nulls = { row.nullHz }, c.nullsOnly = true;
        c.maxBands = row.maxBands;
        for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
        {
            const auto failed = fittedColumn (c, target);
            if (! failed.empty())
                ADD_FAILURE() << rowName (row) << targetName (target) << failed;
        }
    }
}

namespace
{
    // Whether the pass band read off a shape's response is the shape's own: valid, each
    // filter's corner within a sixth of an octave and its shape near the shape's own, no edge
    // where the shape has no filter.
    // The recommendation corrects only inside the band as read; a band read wrongly is the
    // band reader's fault, judged by its own tests.
    bool bandReadRight (const drivershapes::Shape& shape, const std::vector<float>& db, double binHz)
    {
        const auto band = PassBand::read (db, binHz, PassBand::Range {});
        const auto end = [&shape] (const PassBand::Edge& e, const drivershapes::FilterShape& f, drivershapes::Expect expect)
        {
            if (expect == drivershapes::Expect::none)
                return ! e.exists() && ! e.unread;
            if (expect != drivershapes::Expect::corner && expect != drivershapes::Expect::either)
                return false;
            if (! e.exists() || ! f.exists() || std::abs (std::log2 (e.hz / f.hz)) > 1.0 / 6.0)
                return false;
            // The filter's shape as read: within 0.5 dB of the shape's own half an octave
            // inside the corner and at it.
            for (const double inward : { 0.0, 0.5 })
            {
                const bool high = &f == &shape.hp;
                const double hz = high ? f.hz * std::exp2 (inward) : f.hz / std::exp2 (inward);
                const double read = PassBand::edgeDb (e, hz, high);
                if (std::abs (read - f.db (high ? f.hz / hz : hz / f.hz)) > 0.5)
                    return false;
            }
            return true;
        };
        return band.valid && end (band.low, shape.hp, shape.low) && end (band.high, shape.lp, shape.high);
    }
}

// The same column over the table of driver shapes (shelves, baffle steps, cabin gain,
// tilts, horn rises, treble peaks, floors) at every resolution and rate it runs at, on
// every row whose band is read as the shape's own (the others are counted). A row whose
// band is misread is still held to the harm half at 8193 bins and 48 kHz: no boost in a
// filter's skirt or into a null, no cut past Max, the summed boosts within Max.
TEST (CarDriverAdvice, FittedBandsOnTheTableOfDriverShapes)
{
    int rows = 0, failedRows = 0, misread = 0;
    const auto table = drivershapes::shapes();
    for (size_t row = 0; row < table.size(); ++row)
        for (const auto& v : drivershapes::shapeVariants())
        {
            const auto& shape = table[row];
            auto c = shapeRow (shape, v);
            // Read once: the recommendations below take this reading (fittedColumn keeps it).
            const double bin = EQRecommendation::binWidth (c.freqs);
            PassBand::keep (c.db, bin, PassBand::Range {});
            const bool readRight = bandReadRight (shape, c.db, bin);
            if (! readRight)
            {
                misread += 2;
                if (v.points != 8193 || v.sampleRate != 48000.0 || v.nanHz > 0.0)
                    continue;
            }
            if (! readRight)
                c.nullsOnly = true; // the harm half alone
            for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
            {
                ++rows;
                const auto failed = fittedColumn (c, target);
                if (! failed.empty())
                {
                    ++failedRows;
                    ADD_FAILURE() << shape.name << " (row " << row << "), " << v.name() << targetName (target) << failed;
                }
            }
        }
    std::printf ("the fitted bands' column: %d rows, %d failed; %d rows left to the band reader (band misread)\n",
                 rows, failedRows, misread);
    EXPECT_GT (rows, 0);
}

// Subwoofers under cabin gain (a rising bass shelf over the box's own roll-off, the two
// cancelling in part) at every resolution and rate: nothing boosted in the crossover's skirt
// (a +14 dB shelf over a sealed box once had its LR4 80 Hz low-pass read as a Butterworth and
// 62 Hz, the crossover 2.7 dB down, boosted by 1.7 dB), and any band matched near the
// driver's own level (a band read but not valid, where a corner is not pinned, must not let
// the whole curve's level, its stop bands too, turn into cuts over the driver's band).
TEST (CarDriverAdvice, SubwoofersUnderCabinGainAtEveryResolution)
{
    const auto table = drivershapes::shapes();
    int checked = 0;
    for (size_t row = 0; row < table.size(); ++row)
    {
        const auto& shape = table[row];
        if (! shape.subwooferUnderCabinGain())
            continue;
        for (const auto& v : drivershapes::shapeVariants())
        {
            auto c = shapeRow (shape, v);
            c.nullsOnly = true; // the harm half alone
            for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
            {
                ++checked;
                EQRecommendation::Result r;
                auto failed = fittedColumn (c, target, &r);
                if (! r.bands.empty() && std::abs (r.levelOffsetDb - shape.levelDb) > 10.0)
                    failed += " [matched at " + std::to_string (r.levelOffsetDb) + " dB]";
                EXPECT_TRUE (failed.empty()) << shape.name << " +" << shape.lowShelfDb << " dB (row " << row << "), " << v.name()
                                             << targetName (target) << failed;
            }
        }
    }
    EXPECT_EQ (checked, 6 * 11 * 2);
}

// A dip is a null or not on the response's own shape: the same on every target. A -10 dB,
// Q 1.4 dip at 1 kHz gets the same boost (or none) on the Flat and the default target.
TEST (CarDriverAdvice, OneNullVerdictForEveryTarget)
{
    for (const auto& row : fittedRows())
    {
        if (row.nullHz <= 0.0)
            continue;
        SCOPED_TRACE (rowName (row));
        const auto db = onGrid ([&row] (double f) { return row.exactDb (f); });
        const auto flat = recommendOn (db, EQRecommendation::flat);
        const auto inCar = recommendOn (db, EQRecommendation::none);
        EXPECT_EQ (flat.nullsLeft, inCar.nullsLeft);
        EXPECT_EQ (boostNear (flat.bands, row.nullHz, 1.0 / 3.0), boostNear (inCar.bands, row.nullHz, 1.0 / 3.0))
            << "Flat:" << listed (flat.bands) << " default:" << listed (inCar.bands);
    }
}

// A treble peak on a tweeter is a peak, not a shelf: the tweeter's LR4 3 kHz high-pass is
// read at its corner (within a sixth of an octave, pinned), and no shelf sets the band's
// level (a peak the model leaves unread still lifts it, by under 2 dB).
TEST (CarDriverAdvice, TreblePeakOnATweeterLeavesItsHighPassAndLevel)
{
    for (const double hz : { 6000.0, 11000.0, 12000.0 })
        for (const double db : { 4.0, 6.0 })
        {
            FittedRow row { "tweeter LR4 HP 3000", cardrivers::Filter::lr4, 3000.0, 0.0, { { hz, db, 1.5 } } };
            SCOPED_TRACE (rowName (row));
            const EQRecommendation::Settings s;
            const auto band = PassBand::read (onGrid ([&row] (double f) { return row.exactDb (f); }), cardrivers::binHz, s.range);
            ASSERT_TRUE (band.valid);
            EXPECT_FALSE (band.low.unread) << PassBand::reasonName (band.low.reason);
            EXPECT_LE (std::abs (std::log2 (band.low.hz / 3000.0)), 1.0 / 6.0) << band.low.hz << " Hz";
            EXPECT_LE (std::abs (band.levelDb), 2.0f);
            EXPECT_FALSE (band.model.highShelf.exists()) << band.model.highShelf.gainDb << " dB at " << band.model.highShelf.hz << " Hz";
        }
}
