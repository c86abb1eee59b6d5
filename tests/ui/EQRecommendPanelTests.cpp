#include "engine/filters/CrossoverResponse.h"
#include "panels/tuning/EQRecommendPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/TuningTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The EQ-recommendation screen through its controls, on synthetic measurements with
// known peaks and dips on the shell's grid (8193 points from 0 Hz to 24 kHz).

namespace
{
    // The recommendation runs on the screen's job thread: pumps the messages until its
    // result is shown.
    bool calculated (EQRecommendPanel& panel)
    {
        return testsupport::runMessageLoopUntil ([&] { return ! panel.calculationPending(); }, 60000);
    }

    constexpr int numPoints = 8193;
    constexpr double binHz = 24000.0 / (numPoints - 1);

    struct Feature { double hz, db, widthOct; };

    // The shell's axis and a flat response with bumps (Gaussian in log frequency).
    void makeMeasurement (const std::vector<Feature>& features, std::vector<float>& freqs, std::vector<float>& db)
    {
        freqs.assign (numPoints, 0.0f);
        db.assign (numPoints, 0.0f);
        for (int i = 0; i < numPoints; ++i)
        {
            freqs[(size_t) i] = (float) (i * binHz);
            if (i == 0)
                continue;
            double v = 0.0;
            for (const auto& f : features)
            {
                const double x = std::log2 (i * binHz / f.hz) / f.widthOct;
                v += f.db * std::exp (-0.5 * x * x);
            }
            db[(size_t) i] = (float) v;
        }
    }

    // The level match of a flat measurement with features against Flat: the median of the
    // difference over the pass band, which the flat stretches between the features hold at
    // 0 as long as the features cover less than half of it. (A mean would move by their
    // area and spend part of every band on that offset.)
    constexpr double flatStretchOffset = 0.0;

    // Q of the band that corrects one feature after the level match c: the deviation
    // -db * g + c crosses half its peak where g = (db + c) / (2 db); a peaking bell with
    // that half-gain bandwidth has 1 / Q = 2 sinh (ln 2 / 2 * width).
    float qOf (const Feature& f, double c)
    {
        const double g = (f.db + c) / (2.0 * f.db);
        const double width = 2.0 * f.widthOct * std::sqrt (-2.0 * std::log (g));
        return (float) (1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * width)));
    }

    struct EQRecommendPanelTest : public ::testing::Test
    {
        EQRecommendPanelTest()
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<EQRecommendPanel> (engine);
            panel->setSize (1230, 700);
        }

        void measure (const std::vector<Feature>& features)
        {
            makeMeasurement (features, freqs, db);
            panel->setMeasured (freqs, db);
        }

        void useFlatTarget() { panel->targetBox.setSelectedId (2, juce::sendNotificationSync); }

        AudioEngine engine;
        std::unique_ptr<EQRecommendPanel> panel;
        std::vector<float> freqs, db;
    };
}

TEST_F (EQRecommendPanelTest, StartsWithItsDefaultSettingsAndAsksForAMeasurement)
{
    const char* counts[] = { "5 bands", "7 bands", "10 bands", "15 bands", "31 bands" };
    ASSERT_EQ (panel->bandCountBox.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (panel->bandCountBox.getItemText (i), counts[i]);
    EXPECT_EQ (panel->bandCountBox.getText(), "7 bands");
    EXPECT_EQ (panel->targetBox.getSelectedId(), 0);
    EXPECT_EQ (panel->targetBox.getItemText (2), "Current Target");
    EXPECT_EQ (panel->minGainLabel.getText(), "Min: 1.0 dB");
    EXPECT_EQ (panel->maxGainLabel.getText(), "Max: 6.0 dB");
    const auto s = panel->currentSettings();
    EXPECT_EQ (s.maxBands, 7);
    EXPECT_EQ (s.minDeviationDb, 1.0f);
    EXPECT_EQ (s.maxGainDb, 6.0f);
    EXPECT_EQ (s.target, EQRecommendation::none);

    panel->minGainSlider.setValue (2.5, juce::sendNotificationSync);
    panel->maxGainSlider.setValue (9.5, juce::sendNotificationSync);
    EXPECT_EQ (panel->minGainLabel.getText(), "Min: 2.5 dB");
    EXPECT_EQ (panel->maxGainLabel.getText(), "Max: 9.5 dB");

    panel->bands = { { 100.0f, 1.0f, 1.0f, "Minor" } };
    panel->calcButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_EQ (panel->statusLabel.getText(), "No measurement data. Run RTA or Time Alignment first.");
    EXPECT_EQ (panel->bands.size(), 1u) << "the previous bands stay";
}

TEST_F (EQRecommendPanelTest, ProposesCutsAndBoostsAtTheFeaturesWithTheirBells)
{
    // A peak at 100 Hz, a dip at 1 kHz and a large peak at 5 kHz, against Flat.
    const std::vector<Feature> features { { 100.0, 4.0, 0.15 }, { 1000.0, -5.0, 0.15 }, { 5000.0, 8.0, 0.2 } };
    const double c = flatStretchOffset;
    measure (features);
    EXPECT_DOUBLE_EQ (panel->display->sampleRate, binHz * 2.0 * numPoints);
    EXPECT_EQ (panel->display->traces[0].values, db);
    EXPECT_EQ (panel->display->traces[0].colour, juce::Colour (0xfff87171));

    useFlatTarget();
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    ASSERT_GE (panel->bands.size(), 3u);
    EXPECT_EQ (panel->statusLabel.getText(), juce::String ((int) panel->bands.size()) + " bands calculated");

    // The bands are fitted together: a band at each feature, of the feature's sign (the 8 dB
    // peak cut by Max 6 at most a band), with a note for its gain.
    const auto bandAt = [this] (double hz)
    {
        return std::find_if (panel->bands.begin(), panel->bands.end(), [hz] (const EQRecommendation::Band& b)
                             { return std::abs (std::log2 (b.freq / hz)) < 1.0 / 12.0; });
    };
    for (const auto& f : features)
    {
        SCOPED_TRACE (f.hz);
        const auto b = bandAt (f.hz);
        ASSERT_NE (b, panel->bands.end());
        EXPECT_LT (b->gainDb * f.db, 0.0);
        EXPECT_GE (b->gainDb, -6.0f);
        EXPECT_EQ (b->note, EQRecommendation::noteForGain (b->gainDb));
    }

    // "Predicted": the measurement plus every band's peaking bell at every point.
    const auto& predicted = panel->display->traces[1].values;
    ASSERT_EQ (predicted.size(), db.size());
    EXPECT_EQ (panel->display->traces[1].colour, juce::Colour (0xff34d399));
    for (size_t i = 1; i < predicted.size(); i += 37)
    {
        float sum = db[i];
        for (const auto& b : panel->bands)
            sum += peakingResponseDb ((float) (i * binHz), PeakingBand { b.freq, b.gainDb, b.q });
        ASSERT_NEAR (predicted[i], sum, 1e-4f) << i;
    }
    // The bells reach beyond their own bin: a sixth of an octave from 1 kHz the boost is
    // still above 1 dB.
    const size_t at891 = (size_t) std::lround (891.0 / binHz);
    EXPECT_GT (predicted[at891] - db[at891], 1.0f);

    // With Max 12 one band cuts the 5 kHz peak in full.
    panel->maxGainSlider.setValue (12.0, juce::sendNotificationSync);
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    const auto cut = bandAt (5000.0);
    ASSERT_NE (cut, panel->bands.end());
    EXPECT_NEAR (cut->gainDb, -8.0f + (float) c, 1.0f);
    EXPECT_NEAR (cut->q, qOf (features[2], c), 0.3f * cut->q);
    EXPECT_EQ (cut->note, "Major correction");
}

TEST_F (EQRecommendPanelTest, KeepsTheLargestDeviationsWithinItsLimits)
{
    // Six features of different sizes, one of them broad, and two outside 30 Hz to 18 kHz
    // (never chosen). The level match leaves them as they are (c = 0): the deviations are
    // 60 Hz -3.5, 200 Hz +3.5, 400 Hz -7, 900 Hz +1.5, 2.5 kHz -5 (broad), 8 kHz +4 dB.
    const std::vector<Feature> inRange { { 60.0, 3.5, 0.1 }, { 200.0, -3.5, 0.2 }, { 400.0, 7.0, 0.1 },
                                         { 900.0, -1.5, 0.2 }, { 2500.0, 5.0, 0.6 }, { 8000.0, -4.0, 0.2 } };
    const double c = flatStretchOffset;
    auto all = inRange;
    all.push_back ({ 20.0, 9.0, 0.1 });
    all.push_back ({ 21000.0, 9.0, 0.05 });
    measure (all);
    useFlatTarget();
    panel->bandCountBox.setSelectedId (1, juce::sendNotificationSync); // 5 bands
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));

    // Five bands, by frequency, within 30 Hz - 18 kHz (the features beyond are never
    // corrected), on the largest deviations: 400 Hz and the broad 2.5 kHz among them.
    ASSERT_EQ (panel->bands.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE (panel->bands[i].freq >= 30.0f && panel->bands[i].freq <= 18000.0f) << panel->bands[i].freq;
    for (const double hz : { 400.0, 2500.0 })
        EXPECT_TRUE (std::any_of (panel->bands.begin(), panel->bands.end(), [hz] (const EQRecommendation::Band& b)
                                  { return std::abs (std::log2 (b.freq / hz)) < 1.0 / 12.0; })) << hz;
    // No two bands within 1/6 octave, although the 2.5 kHz plateau is broad.
    for (size_t i = 1; i < panel->bands.size(); ++i)
        EXPECT_GT (std::log2 (panel->bands[i].freq / panel->bands[i - 1].freq), 1.0 / 6.0);

    // Min 3 dB leaves only the deviations of at least 3 dB: every one but 900 Hz.
    panel->minGainSlider.setValue (3.0, juce::sendNotificationSync);
    panel->bandCountBox.setSelectedId (5, juce::sendNotificationSync); // 31 bands
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    const double atLeast3Hz[] = { 60.0, 200.0, 400.0, 2500.0, 8000.0 };
    ASSERT_EQ (panel->bands.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_LT (std::abs (std::log2 (panel->bands[i].freq / atLeast3Hz[i])), 1.0 / 12.0) << panel->bands[i].freq;
    EXPECT_NEAR (panel->bands[1].gainDb, 3.5f + (float) c, 0.5f);
    EXPECT_NEAR (panel->bands[1].q, qOf (inRange[1], c), 0.3f * panel->bands[1].q);
    EXPECT_EQ (panel->bands[1].note, "Moderate");

    // A measurement too short to pick from: no bands, and the prediction is the measurement.
    panel->setMeasured ({ 0.0f, 10.0f, 20.0f, 30.0f }, { 0.0f, 9.0f, 0.0f, 0.0f });
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    EXPECT_TRUE (panel->bands.empty());
    EXPECT_EQ (panel->statusLabel.getText(), "0 bands calculated");
    EXPECT_EQ (panel->display->traces[1].values, (std::vector<float> { 0.0f, 9.0f, 0.0f, 0.0f }));
}

TEST_F (EQRecommendPanelTest, TargetChoices)
{
    // A +3 dB bump at 10 kHz on a flat car. Against the in-car target (flat to 2 kHz,
    // then -3 dB/oct, about -7 dB at 10 kHz) the flat bass is on target: the level match
    // (the median) leaves it alone and no band is spent there. The treble lies above the
    // falling target: cuts bring it down, adding up on the bump (10 dB above the target,
    // where one band may cut 6, the Max), and the prediction follows the target's tilt,
    // the bump included. Against Flat a 3 dB cut at the bump.
    measure ({ { 10000.0, 3.0, 0.1 } });
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    const auto inCarBands = panel->bands;
    ASSERT_FALSE (inCarBands.empty());
    for (const auto& b : inCarBands)
    {
        EXPECT_LT (b.gainDb, 0.0f) << b.freq << " Hz: nothing of this car lies below the target";
        EXPECT_GT (b.freq, 2000.0f) << b.gainDb << " dB: a band spent on the level";
        EXPECT_GE (b.gainDb, -6.0f) << b.freq << " Hz";
    }
    {
        const auto target = EQRecommendation::targetAtPoints (db.size(), binHz, EQRecommendation::harmanInCar, {}, {});
        const auto& predicted = panel->display->traces[1].values;
        ASSERT_EQ (predicted.size(), db.size());
        float worst = 0.0f;
        for (size_t i = 1; i < db.size(); ++i)
            if (i * binHz >= 40.0 && i * binHz <= 16000.0)
                worst = std::max (worst, std::abs (predicted[i] - target[i]));
        std::printf ("in-car target, bump at 10 kHz: prediction within %.2f dB of the target, 40 Hz..16 kHz, %d bands\n",
                     worst, (int) inCarBands.size());
        EXPECT_LT (worst, 1.0f);
    }

    for (int choice : { 1, 3 }) // "Harman In-Car"; "Current Target" before any was applied
    {
        panel->targetBox.setSelectedId (choice, juce::sendNotificationSync);
        panel->calculate();
        ASSERT_TRUE (calculated (*panel));
        ASSERT_EQ (panel->bands.size(), inCarBands.size()) << choice;
        for (size_t i = 0; i < inCarBands.size(); ++i)
            EXPECT_EQ (panel->bands[i].freq, inCarBands[i].freq) << choice;
    }

    useFlatTarget();
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    ASSERT_EQ (panel->bands.size(), 1u);
    EXPECT_NEAR (panel->bands[0].freq, 10000.0, 0.01 * 10000.0);
    EXPECT_NEAR (panel->bands[0].gainDb, -3.0f + (float) flatStretchOffset, 0.5f);
    EXPECT_EQ (panel->bands[0].note, EQRecommendation::noteForGain (panel->bands[0].gainDb));

    // An applied target: +4 dB around 500 Hz (on the target screen's grid).
    std::vector<float> tf, tdb;
    for (int i = 0; i <= 300; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / 300.0);
        const double x = std::log2 (f / 500.0) / 0.2;
        tf.push_back ((float) f);
        tdb.push_back ((float) (4.0 * std::exp (-0.5 * x * x)));
    }
    panel->setTargetCurve (tf, tdb);
    EXPECT_TRUE (panel->display->hasTarget);
    EXPECT_EQ (panel->display->targetDb, tdb);
    panel->targetBox.setSelectedId (3, juce::sendNotificationSync);
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    ASSERT_EQ (panel->bands.size(), 2u);
    EXPECT_NEAR (panel->bands[0].freq, 500.0, 0.02 * 500.0);
    const double c = flatStretchOffset;
    EXPECT_NEAR (panel->bands[0].gainDb, 4.0f + (float) c, 0.5f);
    EXPECT_NEAR (panel->bands[1].freq, 10000.0, 0.01 * 10000.0);
}

TEST_F (EQRecommendPanelTest, CopyAndApply)
{
    // Only the header without bands.
    EXPECT_EQ (panel->copyToClipboard(), "Freq(Hz),Gain(dB),Q,Note\n");

    panel->bands = { { 99.9f, -3.5f, 1.5f, "Moderate" }, { 1500.0f, 7.25f, 2.0f, "Major correction" } };
    const juce::String csv = "Freq(Hz),Gain(dB),Q,Note\n99,-3.50,1.50,Moderate\n1500,7.25,2.00,Major correction\n";
    panel->copyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), csv);
    EXPECT_EQ (panel->statusLabel.getText(), "") << "copying leaves the status";

    std::vector<std::vector<EQRecommendPanel::EQBand>> applied;
    panel->onApply = [&] (const std::vector<EQRecommendPanel::EQBand>& b) { applied.push_back (b); };
    panel->applyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_EQ (applied.size(), 1u);
    ASSERT_EQ (applied[0].size(), 2u);
    EXPECT_EQ (applied[0][1].freq, 1500.0f);
    EXPECT_EQ (panel->statusLabel.getText(), "Applied 2 bands");

    panel->bands.clear();
    panel->apply();
    EXPECT_EQ (applied.size(), 2u);
    EXPECT_TRUE (applied[1].empty());
    EXPECT_EQ (panel->statusLabel.getText(), "Applied 0 bands");
}

TEST_F (EQRecommendPanelTest, BandTableRowsAndTheSmallestWindow)
{
    EXPECT_EQ (EQRecommendPanel::bandRowText ({ 1500.0f, -3.5f, 1.5f, "Moderate" }), "1.5k -3.5dB  Q1.5");
    EXPECT_EQ (EQRecommendPanel::bandRowText ({ 250.0f, -3.5f, 1.5f, "Moderate" }), "250  -3.5dB  Q1.5");
    EXPECT_EQ (EQRecommendPanel::bandRowText ({ 12000.0f, 2.0f, 1.0f, "Minor" }), "12.0k 2.0dB  Q1.0");

    pixeltest::useProgramFonts();
    panel->setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    tuningtest::expectControlsInside (*panel);

    measure ({ { 100.0, 6.0, 0.15 }, { 1000.0, -5.0, 0.15 }, { 5000.0, 4.0, 0.2 } });
    useFlatTarget();
    panel->calculate();
    ASSERT_TRUE (calculated (*panel));
    panel->setSize (1230, 700);
    auto image = tuningtest::snapshot (*panel);
    pixeltest::savePng (image, "eq-recommend-panel");

    // The table in the right third: two red rows (cuts) and one green (boost).
    const juce::Rectangle<int> table { 1230 * 2 / 3, 78, 1230 / 3, 60 };
    const auto countNear = [&] (juce::Colour c)
    { return pixeltest::countPixels (image, table, [c] (juce::Colour p) { return pixeltest::closeTo (p, c, 40); }); };
    EXPECT_GT (countNear (juce::Colour (0xffff453a)), 2 * countNear (juce::Colour (0xff30d158)) / 3);
    EXPECT_GT (countNear (juce::Colour (0xff30d158)), 20);
    // No table without bands.
    panel->bands.clear();
    panel->repaint();
    EXPECT_EQ (pixeltest::countPixels (tuningtest::snapshot (*panel), table,
                                       [] (juce::Colour p) { return pixeltest::closeTo (p, juce::Colour (0xff1c1c1e), 2); }), 0);
}
