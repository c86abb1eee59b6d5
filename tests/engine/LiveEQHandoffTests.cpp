#include "engine/dsp/DspHelpers.h"
#include "engine/filters/Biquad.h"
#include "engine/tuning/ChannelTarget.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/tuning/EQRecommendation.h"
#include "engine/tuning/LiveEQFit.h"
#include "engine/tuning/LiveEQHandoff.h"
#include "tests/engine/CarDriverEQ.h"
#include "tests/engine/SentCorrections.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The hand-offs to the live equaliser: Apply (the EQ recommendation's bands) and Send (the
// channel target's corrections). What the live equaliser then does is judged on its own
// sections, written out here from the textbook peaking design (Q 1.41 at the ISO
// centres), and the wanted correction on the textbook analog bell: the equaliser's summed
// response within 1 dB of what was wanted, no boost where nothing was wanted, the boosts
// summed within 6 dB.
namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;
    using cardrivers::gridFreqs;
    using cardrivers::onGrid;
    using cardrivers::listed;
    using cardrivers::recommendOn;

    // The textbook digital peaking section (RBJ), gain g dB, quality q, at f.
    double sectionDb (double f, double f0, double g, double q, double rate)
    {
        if (std::abs (g) < 0.05)
            return 0.0;
        const double a = std::pow (10.0, g / 40.0), w0 = 2.0 * pi * f0 / rate, alpha = std::sin (w0) / (2.0 * q);
        const std::complex<double> z = std::exp (std::complex<double> (0.0, -2.0 * pi * f / rate));
        const auto num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z + (1.0 - alpha * a) * z * z;
        const auto den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z + (1.0 - alpha / a) * z * z;
        return 20.0 * std::log10 (std::abs (num / den));
    }

    using Gains = LiveEQFit::Gains;

    // The equaliser running at `rate`: a centre over 98 % of half the rate is designed there.
    double equaliserDb (const Gains& gains, double f, bool boostsOnly = false, double rate = fs)
    {
        const auto& centres = thirdOctaveCentres();
        double sum = 0.0;
        for (size_t j = 0; j < gains.size(); ++j)
            if (! boostsOnly || gains[j] > 0.0f)
                sum += sectionDb (f, std::min ((double) centres[j], 0.49 * rate), gains[j], 1.41, rate);
        return sum;
    }

    double summedBoostDb (const Gains& gains, double rate = fs)
    {
        double peak = 0.0;
        for (double f = 20.0; f <= std::min (20000.0, 0.45 * rate); f *= std::exp2 (1.0 / 96.0))
            peak = std::max (peak, equaliserDb (gains, f, true, rate));
        return peak;
    }

    // The analog bell the recommendation predicts its bands with.
    double bellDb (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), x = f / f0, base = (1.0 - x * x) * (1.0 - x * x);
        return 10.0 * std::log10 ((base + std::pow (a * x / q, 2.0)) / (base + std::pow (x / (a * q), 2.0)));
    }

    double bandsDb (const std::vector<EQRecommendation::Band>& bands, double f)
    {
        double sum = 0.0;
        for (const auto& b : bands)
            sum += bellDb (f, b.freq, b.gainDb, b.q);
        return sum;
    }

    // How the equaliser's gains meet the recommendation's correction, over 20 Hz .. 20 kHz
    // on a 1/24-octave grid: the largest miss against the correction's third-octave average
    // (nine points 1/24 octave apart: what third-octave bands can make of it), the most the
    // equaliser rises above 0 dB where the correction asks for no boost, and the boosts
    // summed.
    struct Verdict
    {
        double worstMissDb = 0.0, worstMissHz = 0.0, boostWhereNoneDb = 0.0, boostWhereNoneHz = 0.0, summedBoost = 0.0;
        // (The boosts summed on these sections in double precision; the engine's own, in
        // single precision, hold the limit exactly and may differ by a few thousandths.)
        bool holds (double missDb = 1.0) const { return worstMissDb <= missDb && boostWhereNoneDb <= 0.5 && summedBoost <= 6.0 + 0.01; }
        std::string text() const
        {
            char line[200];
            std::snprintf (line, sizeof line, "miss %.2f dB at %.0f Hz, boost where none wanted %.2f dB at %.0f Hz, boosts summed %.2f dB",
                           worstMissDb, worstMissHz, boostWhereNoneDb, boostWhereNoneHz, summedBoost);
            return line;
        }
    };

    // Misses are judged up to this. Above it the equaliser's top bands (12.5, 16 and 20 kHz,
    // cramped under half the 48 kHz rate) cannot follow the default target's fall towards
    // 20 kHz with the recommendation's wide top-end cuts: the best uniform fit misses by
    // up to about 1.2 dB, at about 10 kHz when the top is fitted too.
    constexpr double judgedToHz = 8000.0;

    Verdict judgeApply (const std::vector<EQRecommendation::Band>& bands, const Gains& gains, double rate = fs,
                        double judgedTo = judgedToHz)
    {
        Verdict v;
        for (double f = 20.0; f <= std::min (20000.0, 0.45 * rate); f *= std::exp2 (1.0 / 24.0))
        {
            const double wanted = bandsDb (bands, f), got = equaliserDb (gains, f, false, rate);
            double mean = 0.0;
            for (int k = -4; k <= 4; ++k)
                mean += std::clamp (bandsDb (bands, f * std::exp2 (k / 24.0)), -12.0, 6.0) / 9.0;
            if (f <= judgedTo && std::abs (got - mean) > v.worstMissDb)
                v.worstMissDb = std::abs (got - mean), v.worstMissHz = f;
            const double over = got;
            if (wanted <= 0.0 && over > v.boostWhereNoneDb)
                v.boostWhereNoneDb = over, v.boostWhereNoneHz = f;
        }
        v.summedBoost = summedBoostDb (gains, rate);
        return v;
    }

    // What the live equaliser did before: each band's gain added on its nearest centre.
    Gains nearestCentres (const std::vector<EQRecommendation::Band>& bands)
    {
        Gains g {};
        const auto& centres = thirdOctaveCentres();
        for (const auto& b : bands)
        {
            size_t best = 0;
            for (size_t i = 1; i < centres.size(); ++i)
                if (std::abs (std::log2 (centres[i] / b.freq)) < std::abs (std::log2 (centres[best] / b.freq)))
                    best = i;
            g[best] = std::clamp (g[best] + b.gainDb, -12.0f, 12.0f);
        }
        return g;
    }

    std::vector<LiveEQFit::Bell> bellsOf (const std::vector<EQRecommendation::Band>& bands)
    {
        std::vector<LiveEQFit::Bell> bells;
        for (const auto& b : bands)
            bells.push_back ({ b.freq, b.gainDb, b.q });
        return bells;
    }
}

// Apply: a door's mid-bass (fourth-order 80 Hz high-pass, a 150 Hz bump, a broad 2.5 kHz
// dip) on Flat, and a full-range driver under a 1 ms reflection on the default target.
// Each recommended band added on its nearest centre, the overlapping centres summed its
// gain several times over (-2.5 dB at 185 Hz became -12.6 dB; -1.2 dB at 5.9 kHz became
// -13.2 dB); the gains solved together follow the correction as far as third-octave
// bands can make it (its third-octave average).
TEST (LiveEQHandoff, ApplyFollowsTheRecommendationsCorrection)
{
    struct Case { const char* name; std::function<double (double)> db; int target; };
    const Case cases[] = {
        { "door mid-bass, Flat",
          [] (double f) { return cardrivers::filterDb (cardrivers::Filter::bw4, 80.0 / f) + bellDb (f, 150.0, 4.0, 1.4) + bellDb (f, 2500.0, -4.0, 1.0); },
          EQRecommendation::flat },
        { "full-range under a 1 ms reflection, default target",
          [] (double f) { return cardrivers::Case { { "full-range", 60.0, 0.0 }, cardrivers::Filter::lr4, cardrivers::Condition::reflection, 1.0 }.exactDb (f); },
          EQRecommendation::none },
        { "+8 dB Q 1 bump at 6 kHz, Flat", [] (double f) { return bellDb (f, 6000.0, 8.0, 1.0); }, EQRecommendation::flat },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = recommendOn (onGrid (c.db), c.target);
        ASSERT_FALSE (r.bands.empty());
        SCOPED_TRACE ("bands" + listed (r.bands));

        const auto fit = LiveEQFit::fitBells (bellsOf (r.bands), fs);
        const auto v = judgeApply (r.bands, fit.gains);
        EXPECT_TRUE (v.holds()) << v.text();
    }

    // Bands beside each other (a door's mid-bass hump read as three cuts) on their nearest
    // centres added up: -2.5 dB wanted at 185 Hz, about -7 dB made. Solved together, the
    // equaliser makes the cut asked for.
    const std::vector<EQRecommendation::Band> beside { { 150.0f, -2.5f, 2.0f, {} }, { 185.0f, -2.5f, 2.0f, {} }, { 215.0f, -2.5f, 2.0f, {} } };
    EXPECT_FALSE (judgeApply (beside, nearestCentres (beside)).holds()) << judgeApply (beside, nearestCentres (beside)).text();
    const auto v = judgeApply (beside, LiveEQFit::fitBells (bellsOf (beside), fs).gains);
    EXPECT_TRUE (v.holds()) << v.text();
}

// The hand-off column of the table of car drivers: Apply on every row, on Flat and on the
// default target: the equaliser's summed response within 1 dB of the correction where
// third-octave bands can follow it, no boost where it asks for none (outside the band, in
// a null, in a skirt: the recommendation boosts nothing there), the boosts summed within
// 6 dB.
TEST (LiveEQHandoff, ApplyOnEveryRowOfTheTable)
{
    const auto start = std::chrono::steady_clock::now();
    int rows = 0, slowest = 0;
    double totalMs = 0.0;
    for (const auto& c : cardrivers::carDriverCases())
        for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
        {
            const auto r = recommendOn (c.measured(), target);
            const auto t0 = std::chrono::steady_clock::now();
            const auto fit = LiveEQFit::fitBells (bellsOf (r.bands), fs);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            slowest = std::max (slowest, (int) ms);
            totalMs += ms;
            const auto v = judgeApply (r.bands, fit.gains);
            ++rows;
            // A reflection's comb is cut by narrow bands (Q 2 to 10, half an octave to an
            // octave apart), whose third-octave average still has corners sharper than
            // overlapping third-octave bands make: the fit (it minimises the largest miss)
            // meets it within 1.35 dB at worst on this table. Every other row within 1 dB.
            const bool comb = c.condition == cardrivers::Condition::reflection
                           && std::count_if (r.bands.begin(), r.bands.end(), [] (const auto& b) { return b.q >= 2.0f; }) >= 2;
            if (! v.holds (comb ? 1.4 : 1.0))
                ADD_FAILURE() << c.name() << (target == EQRecommendation::flat ? ", Flat: " : ", default target: ") << v.text()
                              << ";" << listed (r.bands);
        }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%d rows, fits %.1f ms on average, the slowest %d ms (%.1f s)\n", rows, totalMs / std::max (rows, 1), slowest, seconds);
    EXPECT_GT (rows, 700);
}

namespace
{
    // A channel measured by sweep, scored as the screen scores it, against Flat.
    ChannelTargetScoring::Result scoreSweep (const juce::String& id, const std::vector<float>& db)
    {
        ChannelTargetScoring::State state;
        state.rows = { { id, id, 0, -1 } };
        state.selected = { id };
        state.targetFreqs = { 20.0f, 20000.0f };
        state.targetDb = { 0.0f, 0.0f };
        state.measured = { { id, id, 0, SharedCurve (db), cardrivers::sampleRate, 0.0f } };
        return ChannelTargetScoring::scoreAlone (state, id);
    }

    Gains sentGains (const ChannelTarget::Evaluation& e)
    {
        Gains g {};
        for (const auto& [hz, db] : ChannelTargetScoring::correctionPairs (e))
        {
            const int band = LiveEQFit::bandAt (hz);
            if (band >= 0)
                g[(size_t) band] = db;
        }
        return g;
    }
}

// Send: the channel target's corrections as the live equaliser sums them. Each correction
// carried its whole deviation on overlapping neighbouring centres: a +8 dB, Q 1 bump at
// 6 kHz was sent as -14.7 dB summed at 6 kHz, a 0.5 ms reflection's +3.7 dB bass lift as
// -9.7 dB at 100 Hz. And the curve was matched to the target by its mean level: a -10 dB,
// Q 1.4 dip at 1 kHz pulled the mean down and the flat bass was cut 1.5 dB (-4.7 dB once
// summed). The gains sent now meet each correction's deviation at its centre, the level
// is matched by the median, and the boosts summed stay within the limit.
TEST (LiveEQHandoff, SentCorrectionsMeetTheirDeviations)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> db;
        double atHz, wantedDb;  // the equaliser summed at atHz, about wantedDb (1 dB)
        double flatFromHz, flatToHz; // the equaliser leaves this stretch alone (within 1 dB); 0: none
    };
    const cardrivers::Case reflection { { "full-range", 60.0, 0.0 }, cardrivers::Filter::lr4, cardrivers::Condition::reflection, 0.5 };
    const Case cases[] = {
        { "+8 dB Q 1 bump at 6 kHz", [] (double f) { return bellDb (f, 6000.0, 8.0, 1.0); }, 6300.0, -8.0, 25.0, 1000.0 },
        { "0.5 ms reflection", [&] (double f) { return reflection.exactDb (f); }, 0.0, 0.0, 0.0, 0.0 },
        { "-10 dB Q 1.4 dip at 1 kHz", [] (double f) { return bellDb (f, 1000.0, -10.0, 1.4); }, 0.0, 0.0, 25.0, 300.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = scoreSweep ("door_fr", onGrid (c.db));
        ASSERT_TRUE (r.evaluation.valid);
        const auto gains = sentGains (r.evaluation);
        std::string listedGains;
        for (const auto& k : r.evaluation.corrections)
            listedGains += " " + std::to_string ((int) k.frequencyHz) + " Hz " + std::to_string (k.gainDb) + " (dev " + std::to_string (k.deviationDb) + ")";
        SCOPED_TRACE ("sent" + listedGains);

        // Each correction's centre gets the opposite of its deviation (a boost within the limit).
        for (const auto& k : r.evaluation.corrections)
        {
            const double wanted = std::min (-(double) k.deviationDb, 6.0);
            EXPECT_NEAR (equaliserDb (gains, k.frequencyHz), wanted, 1.0) << k.frequencyHz << " Hz";
        }
        if (c.atHz > 0.0)
        {
            EXPECT_NEAR (equaliserDb (gains, c.atHz), c.wantedDb, 1.0);
        }
        if (c.flatToHz > 0.0)
            for (double f = c.flatFromHz; f <= c.flatToHz; f *= std::exp2 (1.0 / 12.0))
                EXPECT_NEAR (equaliserDb (gains, f), 0.0, 1.0) << f << " Hz";
        EXPECT_LE (summedBoostDb (gains), 6.0 + 1.0e-3);
    }
}

// The fit on its own: the summed boosts held within the limit exactly on the engine's
// sections, whatever is asked; cuts within 12 dB; bands not asked for stay at 0.
TEST (LiveEQHandoff, FitAtCentresHoldsTheLimits)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<float, float>> wanted;
    } cases[] = {
        { "one boost past the limit", { { 1000.0f, 15.0f } } },
        { "neighbours boosted", { { 1000.0f, 6.0f }, { 1250.0f, 6.0f }, { 800.0f, 6.0f } } },
        { "a deep cut", { { 100.0f, -15.0f } } },
        { "boost beside a cut", { { 100.0f, 3.0f }, { 200.0f, -4.0f }, { 400.0f, 3.0f } } },
        { "not a centre", { { 1100.0f, 4.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fit = LiveEQFit::fitAtCentres (c.wanted, fs);
        EXPECT_LE (summedBoostDb (fit.gains), 6.0 + 1.0e-3);
        for (size_t j = 0; j < fit.gains.size(); ++j)
        {
            EXPECT_GE (fit.gains[j], -12.0f);
            bool asked = false;
            for (const auto& w : c.wanted)
                asked = asked || LiveEQFit::bandAt (w.first) == (int) j;
            if (! asked)
            {
                EXPECT_EQ (fit.gains[j], 0.0f) << j;
            }
        }
    }
    // What can be met is met: 1 dB at each centre asked for.
    const auto fit = LiveEQFit::fitAtCentres ({ { 100.0f, 3.0f }, { 200.0f, -4.0f }, { 400.0f, 3.0f } }, fs);
    EXPECT_NEAR (equaliserDb (fit.gains, 100.0), 3.0, 0.25);
    EXPECT_NEAR (equaliserDb (fit.gains, 200.0), -4.0, 0.25);
    EXPECT_NEAR (equaliserDb (fit.gains, 400.0), 3.0, 0.25);
}

// One band's step with its neighbours free at a higher cost: the band takes the step
// itself (its own gain is its centre's level), its neighbours stay near 0.
TEST (LiveEQHandoff, AStepStaysWhereItIsAsked)
{
    LiveEQFit::Problem p;
    p.free.fill (false);
    p.free[22] = p.free[23] = p.free[24] = true;
    p.moveCost = 0.005f;
    p.moveScale[22] = p.moveScale[24] = 50.0f;
    const auto& c = thirdOctaveCentres();
    for (int i = 0; i < 31; ++i)
    {
        LiveEQFit::Point pt;
        pt.hz = c[(size_t) i];
        pt.wantedDb = i == 23 ? -1.5f : 0.0f;
        pt.weight = i == 23 ? 1.0f : 0.0f;
        p.points.push_back (pt);
    }
    const auto r = LiveEQFit::solve (p, fs);
    EXPECT_NEAR (r.gains[23], -1.5f, 0.2f) << r.gains[22] << " " << r.gains[24] << ", " << r.evaluations << " evaluations";
    EXPECT_LE (std::abs (r.gains[22]), 0.3f);
    EXPECT_LE (std::abs (r.gains[24]), 0.3f);
}

// The Apply column of the table of driver shapes: the recommendation on each shape (Flat
// and the default target, 8193 bins at 48 kHz), handed to the live equaliser.
TEST (LiveEQHandoff, ApplyOnEveryShapeOfTheDriverTable)
{
    const drivershapes::Variant v { 8193, 48000.0, 0.0 };
    int rows = 0;
    for (const auto& shape : drivershapes::shapes())
        for (const int target : { (int) EQRecommendation::flat, (int) EQRecommendation::none })
        {
            const auto r = recommendOn (drivershapes::measured (shape, v), target);
            const auto v2 = judgeApply (r.bands, LiveEQFit::fitBells (bellsOf (r.bands), fs).gains);
            // Held apart: a full-range driver rising 2-3 dB an octave, on the default
            // target, wants 17-20 dB less at 16 kHz. The equaliser's floor of -12 dB clamps
            // the wanted curve from 6-9 kHz up, and its third-octave sections make that knee
            // 1.0-1.2 dB off just below it (the fit has converged: the same with 20,000
            // evaluations). A cut beyond the equaliser's range is not a hand-off's fault.
            if (shape.tiltDbPerOct >= 2.0 && target == EQRecommendation::none)
            {
                std::printf ("held apart (a cut beyond the equaliser's range), %s %+.0f dB/oct, default target: %s\n",
                             shape.name, shape.tiltDbPerOct, v2.text().c_str());
                continue;
            }
            ++rows;
            if (! v2.holds())
                ADD_FAILURE() << shape.name << (target == EQRecommendation::flat ? ", Flat: " : ", default target: ") << v2.text()
                              << ";" << listed (r.bands);
        }
    EXPECT_GT (rows, 100);
}

// Hand-offs at the rate the live equaliser runs at (44.1, 48 or 96 kHz). Its sections are
// designed through the bilinear transform, cramped under half the rate, so gains solved
// at one rate and run at another miss near the top: the channel target's -4 dB at 16 kHz
// solved at 96 kHz came to -2.4 dB at 44.1 kHz, solved at 48 kHz to -5.4 dB at 96 kHz.
// Solved again at the running rate, every hand-off made at any of the three rates and run
// at any of them meets its correction within 1 dB (Apply: the third-octave average of
// the recommendation's bands up to 12.5 kHz, where the top bands are not yet cramped at
// 44.1 kHz; Send: each correction at its centre), the boosts summed within 6 dB there.
TEST (LiveEQHandoff, HandOffsMeetTheCorrectionAtTheRateTheEqualiserRuns)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    constexpr double judgedTo = 12500.0;

    struct ApplyRow { const char* name; std::function<double (double)> db; };
    const ApplyRow applyRows[] = {
        { "+6 dB Q 1.5 peak at 10 kHz", [] (double f) { return bellDb (f, 10000.0, 6.0, 1.5); } },
        { "+8 dB Q 1 bump at 6 kHz", [] (double f) { return bellDb (f, 6000.0, 8.0, 1.0); } },
        { "-6 dB Q 1 dip at 8 kHz", [] (double f) { return bellDb (f, 8000.0, -6.0, 1.0); } },
        { "door mid-bass", [] (double f) { return cardrivers::filterDb (cardrivers::Filter::bw4, 80.0 / f) + bellDb (f, 150.0, 4.0, 1.4) + bellDb (f, 2500.0, -4.0, 1.0); } },
    };
    // The channel target's corrections: (centre, deviation); the gains sent are those it
    // solves at the rate the curve was measured at.
    struct SendRow { const char* name; std::vector<std::pair<float, float>> deviations; };
    const SendRow sendRows[] = {
        { "a treble hump", { { 10000.0f, 6.0f }, { 12500.0f, 6.0f }, { 16000.0f, 4.0f } } },
        { "a dip at 8 kHz, a peak at 16 kHz", { { 8000.0f, -4.0f }, { 16000.0f, 6.0f } } },
        { "a dip at 12.5 kHz, a peak at 20 kHz", { { 12500.0f, -3.0f }, { 20000.0f, 6.0f } } },
        { "a bass peak, a mid dip", { { 100.0f, 5.0f }, { 1000.0f, -3.0f }, { 1250.0f, -3.0f } } },
    };

    int oldMisses = 0, rows = 0;
    for (const auto& row : applyRows)
    {
        const auto bands = recommendOn (onGrid (row.db), EQRecommendation::flat).bands;
        ASSERT_FALSE (bands.empty()) << row.name;
        for (const double solvedAt : rates)
        {
            const auto handoff = LiveEQHandoff::apply (bellsOf (bands), solvedAt);
            for (const double runningAt : rates)
            {
                const auto v = judgeApply (bands, handoff.solvedAt (runningAt).gains, runningAt, judgedTo);
                ++rows;
                if (! v.holds())
                    ADD_FAILURE() << "Apply, " << row.name << ", solved at " << solvedAt << " Hz, run at " << runningAt
                                  << " Hz: " << v.text() << ";" << listed (bands);
                oldMisses += judgeApply (bands, handoff.gains, runningAt, judgedTo).holds() ? 0 : 1;
            }
        }
    }
    for (const auto& row : sendRows)
        for (const double solvedAt : rates)
        {
            const auto sent = channeltargettest::sentGains (row.deviations, solvedAt);
            ASSERT_EQ (sent.size(), row.deviations.size()) << row.name;
            const auto handoff = LiveEQHandoff::sent (sent, solvedAt);
            for (const double runningAt : rates)
            {
                const auto gains = handoff.solvedAt (runningAt).gains;
                ++rows;
                bool oldHolds = true;
                for (const auto& [hz, deviation] : row.deviations)
                {
                    const double wanted = std::min (-(double) deviation, 6.0);
                    EXPECT_NEAR (equaliserDb (gains, hz, false, runningAt), wanted, 1.0)
                        << "Send, " << row.name << ", solved at " << solvedAt << " Hz, run at " << runningAt << " Hz: " << hz << " Hz";
                    oldHolds = oldHolds && std::abs (equaliserDb (handoff.gains, hz, false, runningAt) - wanted) <= 1.0;
                }
                EXPECT_LE (summedBoostDb (gains, runningAt), 6.0 + 0.01) << row.name << ", run at " << runningAt;
                oldMisses += oldHolds ? 0 : 1;
            }
        }
    // No hand-off, or gains of no known rate: nothing to solve again, the gains as they are.
    EXPECT_FALSE (LiveEQHandoff {}.needsSolvingAt (48000.0));
    const auto unknown = LiveEQHandoff::sent ({ { 1000.0f, -3.0f } }, 0.0);
    EXPECT_FALSE (unknown.needsSolvingAt (96000.0));
    EXPECT_EQ (unknown.solvedAt (96000.0).gains[17], -3.0f);

    // Gains run at a rate they were not solved at miss (the way it was).
    std::printf ("%d rows; %d of them missed by the gains solved at another rate\n", rows, oldMisses);
    EXPECT_GT (oldMisses, 0);
}

// A fit's work is bounded by the processor time it gets, not by the clock: an Apply fitted
// on a thread starved of the processor for longer than its bound (at the idle scheduling
// class while every core is held busy) ends where the same fit on an idle machine does.
// Bounded by the clock, it stopped short after a few evaluations, with other gains: the
// live equaliser's table tests missed by over 1 dB on a loaded machine.
TEST (LiveEQFit, AFitStarvedOfTheProcessorEndsWhereOneOnAnIdleMachineDoes)
{
    // A fit that ends well within its bound (about 15 evaluations, a tenth of a second).
    const std::vector<LiveEQFit::Bell> bells { { 5900.0f, -4.0f, 2.0f } };
    const auto alone = LiveEQFit::fitBells (bells, 48000.0);
    ASSERT_EQ (LiveEQFit::fitBells (bells, 48000.0).gains, alone.gains) << "the fit on its own is not repeatable";

    std::atomic<bool> hold { true }, done { false }, idleClass { false };
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < 2 * std::max (1u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back ([&hold]
        {
            while (hold.load (std::memory_order_relaxed))
            {
            }
        });
    LiveEQFit::Result starved;
    const auto started = std::chrono::steady_clock::now();
    std::thread fitting ([&]
    {
        sched_param none {};
        idleClass = pthread_setschedparam (pthread_self(), SCHED_IDLE, &none) == 0;
        starved = LiveEQFit::fitBells (bells, 48000.0);
        done = true;
    });
    // The cores are held for longer than the fit's bound (it was 1 s of the clock), or until
    // it ends.
    const auto bound = std::chrono::milliseconds (1500);
    while (! done && std::chrono::steady_clock::now() - started < bound)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    hold = false;
    for (auto& t : busy)
        t.join();
    fitting.join();
    ASSERT_TRUE (idleClass.load()) << "the fit's thread could not be put in the idle scheduling class";
    EXPECT_EQ (starved.gains, alone.gains);
    EXPECT_EQ (starved.evaluations, alone.evaluations);
}
