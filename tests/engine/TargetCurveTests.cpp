/*
 * Pins the target curves to known numbers: the frequency grid, the curve list, the built-in
 * shapes, the tilt, the custom editor and the default in-car target. Levels are read in two ways:
 * through shapeDb and customDb, which give one frequency, and through compute, which fills a
 * vector for a list of frequencies and adds the tilt. The tests share no state.
 */
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/TargetCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
    // Takes one frequency through compute, with no editor data. The check is an EXPECT because
    // ASSERT macros cannot be used in a function that returns a value.
    float curveAt (int id, float f, float tilt = 0.0f)
    {
        std::vector<float> db;
        EXPECT_TRUE (TargetCurve::compute (id, tilt, { f }, {}, {}, db));
        // NAN is near no number, so an empty result fails the caller's EXPECT_NEAR instead of
        // being read past its end.
        return db.empty() ? NAN : db[0];
    }
}

TEST (TargetCurve, GridAndList)
{
    const auto g = TargetCurve::grid();
    ASSERT_EQ (g.size(), 301u);
    EXPECT_EQ (g.front(), 20.0f);
    EXPECT_EQ (g.back(), 20000.0f);
    // Point i lies at 20 * 10^(i / 100) Hz, so three decades take 300 steps and 301 points.
    EXPECT_NEAR (g[100], 200.0f, 1e-3f);   // 100 points per decade
    EXPECT_NEAR (g[200], 2000.0f, 1e-2f);
    for (size_t i = 1; i < g.size(); ++i)
        ASSERT_GT (g[i], g[i - 1]);

    const auto& list = TargetCurve::entries();
    // The list does not run in id order: id 8 stands second. A list cut short would still match in
    // the loop, and the count of distinct ids shows it.
    const int order[] = { 1, 8, 2, 3, 9, 4, 10, 5, 6, 7, 11 };
    std::set<int> ids;
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].id, order[i]);
        ids.insert (list[i].id);
    }
    EXPECT_EQ (ids.size(), 11u);
    EXPECT_STREQ (list[0].name, "Harman In-Car (default)");
    EXPECT_STREQ (list[10].name, "Custom (Editable)");
}

TEST (TargetCurve, ShapeReferenceValues)
{
    // By name: a using-directive would meet the EQ recommendation's own target names in a unity build.
    using TargetCurve::harmanInCar, TargetCurve::harmanInCar2018, TargetCurve::harmanInCar2015, TargetCurve::flat, TargetCurve::bassBoost,
          TargetCurve::bruelKjaer1974, TargetCurve::diffuseField, TargetCurve::xCurve, TargetCurve::houseCurve, TargetCurve::vShape,
          TargetCurve::custom, TargetCurve::shapeDb;
    struct Case { int id; float f; double db; };
    const double log2of10 = std::log2 (10.0);
    // Harman In-Car falls linearly in hertz between 60 and 200 Hz, so 130 Hz, halfway, gives 1.0.
    // Below 60 Hz it rises by 3 dB per decade: 20 Hz gives 2 + 3 * log10 (60 / 20) = 3.43. Bass
    // Boost at 20 Hz adds 3 * log2 (200 / 20) = 9.97 to that, 13.40 in all. Points such as 999 and
    // 1999 Hz sit just under a corner.
    const Case cases[] = {
        // Harman In-Car (default)
        { harmanInCar, 60.0f, 2.0 }, { harmanInCar, 130.0f, 1.0 }, { harmanInCar, 200.0f, 0.0 },
        { harmanInCar, 1000.0f, 0.0 }, { harmanInCar, 1999.0f, 0.0 }, { harmanInCar, 6000.0f, -1.5 },
        { harmanInCar, 10000.0f, -3.0 }, { harmanInCar, 20000.0f, -9.0 },
        { harmanInCar, 20.0f, 2.0 + 3.0 * std::log10 (3.0) },
        // Harman In-Car 2015
        { harmanInCar2015, 80.0f, 2.0 }, { harmanInCar2015, 165.0f, 1.0 }, { harmanInCar2015, 250.0f, 0.0 },
        { harmanInCar2015, 8000.0f, -4.0 }, { harmanInCar2015, 40.0f, 2.0 + 2.0 * std::log10 (2.0) },
        // Harman In-Car 2018
        { harmanInCar2018, 100.0f, 2.5 }, { harmanInCar2018, 300.0f, 0.0 }, { harmanInCar2018, 7000.0f, -2.0 },
        { harmanInCar2018, 12000.0f, -4.0 }, { harmanInCar2018, 20000.0f, -12.0 },
        { harmanInCar2018, 20.0f, 2.5 + 2.5 * std::log10 (5.0) },
        // Flat
        { flat, 20.0f, 0.0 }, { flat, 20000.0f, 0.0 },
        // House curve
        { houseCurve, 500.0f, 0.0 }, { houseCurve, 100.0f, 0.0 }, { houseCurve, 4000.0f, -3.0 },
        // Bass boost: curve 1 plus 3 dB per octave below 200 Hz
        { bassBoost, 100.0f, 2.0 * (1.0 - 40.0 / 140.0) + 3.0 }, { bassBoost, 200.0f, 0.0 },
        { bassBoost, 20.0f, 2.0 + 3.0 * std::log10 (3.0) + 3.0 * log2of10 },
        // V-shape
        { vShape, 150.0f, 5.0 }, { vShape, 800.0f, 0.0 }, { vShape, 3000.0f, -2.0 },
        { vShape, 8000.0f, 3.0 }, { vShape, 16000.0f, 5.0 }, { vShape, 75.0f, 5.0 + 5.0 * std::log10 (2.0) },
        // Bruel & Kjaer 1974
        { bruelKjaer1974, 50.0f, 3.0 }, { bruelKjaer1974, 550.0f, 1.5 }, { bruelKjaer1974, 2000.0f, 0.0 },
        { bruelKjaer1974, 20000.0f, -10.0 },
        // Diffuse field
        { diffuseField, 999.0f, 0.0 }, { diffuseField, 2000.0f, 3.5 }, { diffuseField, 3000.0f, 7.0 },
        { diffuseField, 8000.0f, 0.0 }, { diffuseField, 16000.0f, -3.0 },
        // X curve
        { xCurve, 2000.0f, 0.0 }, { xCurve, 8000.0f, -6.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (shapeDb (c.id, c.f), c.db, 1e-4) << "curve " << c.id << " at " << c.f << " Hz";
        EXPECT_NEAR (curveAt (c.id, c.f), c.db, 1e-4) << "curve " << c.id << " at " << c.f << " Hz";
    }
}

TEST (TargetCurve, EveryCurveIsContinuous)
{
    // Every boundary is continuous, the bass knees included (the level below a knee rises
    // from the knee level).
    const float bounds[] = { 60, 80, 100, 150, 200, 250, 300, 500, 800, 1000, 2000, 3000, 8000, 10000, 12000 };
    // The samples stand 0.01 % either side of a boundary, 199.98 and 200.02 Hz for 200 Hz. Bass
    // Boost changes by less than 0.001 dB over that, so 0.01 dB allows for slope and still shows a
    // step.
    for (const auto& e : TargetCurve::entries())
        for (float b : bounds)
            EXPECT_NEAR (TargetCurve::shapeDb (e.id, b * 0.9999f), TargetCurve::shapeDb (e.id, b * 1.0001f), 0.01)
                << e.name << " at " << b << " Hz";
}

TEST (TargetCurve, TiltPivotsAtOneKilohertz)
{
    const auto g = TargetCurve::grid();
    std::vector<float> db;
    // On the flat curve the tilt alone is left, 1 dB times log2 (f / 1000): -5.64 at 20 Hz and
    // 4.32 at 20 kHz.
    ASSERT_TRUE (TargetCurve::compute (TargetCurve::flat, 1.0f, g, {}, {}, db));
    ASSERT_EQ (db.size(), 301u);
    EXPECT_NEAR (db.front(), -5.64, 0.005);
    EXPECT_NEAR (db.back(), 4.32, 0.005);
    EXPECT_NEAR (db[200], 1.0, 1e-4); // 2 kHz

    // Tilt adds to every shape, Bass Boost included.
    for (const auto& e : TargetCurve::entries())
        EXPECT_NEAR (curveAt (e.id, 250.0f, -2.5f), TargetCurve::shapeDb (e.id, 250.0f) + 5.0, 1e-4) << e.name;
}

TEST (TargetCurve, CustomEditorInterpolatesInLogFrequency)
{
    const auto& centres = thirdOctaveCentres();
    ASSERT_EQ (centres.size(), 31u);
    std::vector<float> gains (31, 0.0f);
    const auto g = TargetCurve::grid();
    std::vector<float> db;

    ASSERT_TRUE (TargetCurve::compute (TargetCurve::custom, 0.0f, g, centres, gains, db));
    for (float v : db)
        ASSERT_EQ (v, 0.0f);

    // One band up: the peak at its centre, linear in log f to 0 at the neighbours.
    gains[17] = 6.0f; // 1 kHz
    const float lo = centres[16], c = centres[17], hi = centres[18];
    EXPECT_NEAR (TargetCurve::customDb (centres, gains, c), 6.0, 1e-5);
    EXPECT_NEAR (TargetCurve::customDb (centres, gains, lo), 0.0, 1e-5);
    EXPECT_NEAR (TargetCurve::customDb (centres, gains, hi), 0.0, 1e-5);
    // The geometric mean is halfway on a log axis, so it reads half of 6 dB. For bands at 1000 and
    // 1250 Hz that is 1118 Hz, where interpolating in hertz would give 3.17 dB.
    EXPECT_NEAR (TargetCurve::customDb (centres, gains, std::sqrt (c * hi)), 3.0, 1e-3);
    EXPECT_NEAR (TargetCurve::customDb (centres, gains, std::sqrt (lo * c)), 3.0, 1e-3);

    // The end gains hold beyond the outermost centres; tilt adds on top.
    gains[0] = -4.0f;
    gains[30] = 2.0f;
    EXPECT_EQ (TargetCurve::customDb (centres, gains, 10.0f), -4.0f);
    EXPECT_EQ (TargetCurve::customDb (centres, gains, 20.0f), -4.0f);
    EXPECT_EQ (TargetCurve::customDb (centres, gains, 22000.0f), 2.0f);
    // 1 kHz is the tilt's pivot, so the band's 6 dB stays; at 20 kHz the end gain of 2 dB gets
    // log2 (20) = 4.32 on top.
    ASSERT_TRUE (TargetCurve::compute (TargetCurve::custom, 1.0f, { 1000.0f, 20000.0f }, centres, gains, db));
    EXPECT_NEAR (db[0], 6.0, 1e-5);
    EXPECT_NEAR (db[1], 2.0 + std::log2 (20.0), 1e-4);

    // Mismatched editor data: flat rather than a read past the end.
    EXPECT_EQ (TargetCurve::customDb (centres, { 1.0f, 2.0f }, 1000.0f), 0.0f);
    EXPECT_EQ (TargetCurve::customDb ({}, {}, 1000.0f), 0.0f);
}

TEST (TargetCurve, UnknownIdLeavesTheCurve)
{
    // Two values against the three frequencies asked for below, so a failing compute that resized
    // or cleared the vector would show.
    std::vector<float> db { 1.0f, 2.0f };
    for (int id : { 0, -1, 12, 99 })
    {
        EXPECT_FALSE (TargetCurve::compute (id, 0.0f, { 100.0f, 1000.0f, 5000.0f }, {}, {}, db));
        EXPECT_EQ (db, (std::vector<float> { 1.0f, 2.0f }));
    }
}

TEST (TargetCurve, DefaultInCarTarget)
{
    EXPECT_EQ (TargetCurve::defaultInCarDb (0.0f), 0.0f);
    EXPECT_EQ (TargetCurve::defaultInCarDb (500.0f), 0.0f);
    EXPECT_EQ (TargetCurve::defaultInCarDb (2000.0f), 0.0f);
    // Two octaves above 2 kHz, 3 dB down per octave on average. These are the X curve's values at
    // 2 and 8 kHz, not those of the list's Harman In-Car (default), which is 3 dB down at 10 kHz.
    EXPECT_NEAR (TargetCurve::defaultInCarDb (8000.0f), -6.0f, 1e-5f);
}
