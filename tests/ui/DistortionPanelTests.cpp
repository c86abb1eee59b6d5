#include "panels/sweep/DistortionPanel.h"
#include "panels/common/Palette.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"
#include "engine/analysis/DistortionSummary.h"
#include "engine/stores/ReferenceLevels.h"
#include "guide/AutoFlowEvaluation.h"
#include "guide/AutoFlowSteps.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/ReportText.h"
#include "session/SessionConversions.h"
#include "session/SessionFile.h"
#include "tests/engine/CarSweep.h"

#include <gtest/gtest.h>

#include <cmath>

// The distortion sweep screen without an audio device: its analysis of known recordings
// (a sweep through y = x + a2 x^2 + a3 x^3), its texts, its refusal without a device,
// and its layout at the smallest window.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    struct DistortionPanelTest : public sweeptest::ScreenTest<DistortionPanel>
    {
        DistortionPanelTest() : ScreenTest (836, 528) {}   // the screen area of the smallest window

        // The panel's 1 s sweep at level A through the nonlinearity, 300 samples late, with
        // a quiet noise floor and half a second of tail.
        std::vector<float> recordingThroughPoly (double a2, double a3, double amplitude)
        {
            panel->sweep = makeBandSweep (48000.0, 1000, 20.0, 20000.0);
            const auto& s = panel->sweep.sweep;
            std::vector<float> rec (s.size() + 24000, 0.0f);
            juce::Random noise (3);
            for (std::size_t i = 0; i < rec.size(); ++i)
            {
                double x = 0.0;
                if (i >= 300 && i - 300 < s.size())
                    x = amplitude * s[i - 300];
                rec[i] = (float) (x + a2 * x * x + a3 * x * x * x) + 1.0e-5f * (noise.nextFloat() - 0.5f);
            }
            return rec;
        }
    };
}

TEST_F (DistortionPanelTest, StartsIdleWithItsControls)
{
    EXPECT_EQ (panel->startButton.getButtonText(), "Start Sweep");
    EXPECT_EQ (panel->lengthBox.getText(), "2s");
    EXPECT_EQ (panel->levelBox.getText(), "-12 dBFS");
    EXPECT_EQ (panel->outputBox.getText(), "Out: All");
    EXPECT_EQ (panel->outputBox.getNumItems(), 9);
    EXPECT_EQ (panel->outputBox.getItemText (8), "Out: 8");
    EXPECT_TRUE (panel->statusLabel.getText().startsWith (utf8 ("측정 레벨은")));
    EXPECT_FALSE (panel->getResult().valid);

    struct Case { int id; float level; };
    for (auto c : { Case { 1, 0.1f }, Case { 2, 0.25f }, Case { 3, 0.5f } })
    {
        panel->levelBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (panel->level, c.level);
    }
    panel->outputBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (panel->outputIndex, 2);
    panel->outputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel->outputIndex, -1);
}

TEST_F (DistortionPanelTest, WithoutADeviceTheStartIsRefusedAndTheResultKept)
{
    panel->analyse (recordingThroughPoly (0.2, 0.1, 0.25));
    ASSERT_TRUE (panel->getResult().valid);

    panel->startSweep();
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_EQ (panel->statusLabel.getText(), "No audio device is open");
    EXPECT_EQ (panel->startButton.getButtonText(), "Start Sweep");
    EXPECT_TRUE (panel->getResult().valid);
    EXPECT_TRUE (panel->chart->result.valid);
}

TEST_F (DistortionPanelTest, AnalysisOfASweepThroughTheNonlinearity)
{
    panel->analyse (recordingThroughPoly (0.2, 0.1, 0.25));

    const auto& r = panel->getResult();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (panel->getResultChannelName(), "Out: All");
    EXPECT_TRUE (panel->chart->result.valid);

    // H2 = a2 A / 2 = 2.5 %, H3 = a3 A^2 / 4 = 0.156 %.
    for (std::size_t i = 0; i < r.freqs.size(); ++i)
        if (r.freqs[i] > 50.0f && r.freqs[i] < 2000.0f)
        {
            EXPECT_NEAR (r.h2Pct[i], 2.5f, 0.25f) << r.freqs[i];
            EXPECT_NEAR (r.h3Pct[i], 0.15625f, 0.016f) << r.freqs[i];
        }

    // A 1 s sweep separates the harmonics from 36.04 Hz (the 2nd harmonic's window is 1152
    // samples either side): the headline says so, and the first point is the grid's
    // 20 * 200^(11/91) = 37.9 Hz.
    EXPECT_NEAR (r.cleanFromHz, 36.04f, 0.01f);
    EXPECT_TRUE (panel->summaryLabel.getText().startsWith (utf8 ("최대 THD (사용 대역) "))) << panel->summaryLabel.getText();
    EXPECT_TRUE (panel->summaryLabel.getText().contains (utf8 (" Hz (37 Hz 이상 유효)"))) << panel->summaryLabel.getText();
    const auto lines = juce::StringArray::fromLines (panel->tableLabel.getText());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "Hz           31      63     125     250     500      1k      2k      4k");
    EXPECT_TRUE (lines[1].startsWith ("THD%   "));
    EXPECT_EQ (lines[1].length(), 7 + 8 * 8);
    // The 1 kHz column reads the THD there (H2 and H3 of the nonlinearity).
    EXPECT_NEAR (lines[1].substring (7 + 5 * 8, 7 + 6 * 8).trim().getFloatValue(), 2.505f, 0.1f) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("Rub%   "));

    const auto status = panel->statusLabel.getText();
    EXPECT_TRUE (status.startsWith (utf8 ("대표값 기준 대역 ")));
    EXPECT_TRUE (status.contains (utf8 ("표시 구간 37 ~ "))) << status;
    EXPECT_TRUE (status.contains (utf8 ("측정 한계 ")));

    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    charttest::savePng (image, "distortion-panel");
}

TEST_F (DistortionPanelTest, FailedAndEmptyAnalyses)
{
    panel->sweep = makeLogSweep (48000.0, 1000, 20.0, 20000.0);

    // Shorter than the sweep: no deconvolution.
    panel->analyse (std::vector<float> (1000, 0.1f));
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("측정 실패 — 마이크 입력이 없거나 신호가 너무 약합니다."));
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed);
    EXPECT_FALSE (panel->getResult().valid);

    // Silence: deconvolved, but no analysed point.
    panel->analyse (std::vector<float> (panel->sweep.sweep.size() + 24000, 0.0f));
    EXPECT_TRUE (panel->statusLabel.getText().startsWith (utf8 ("왜율을 계산할 수 없습니다")));
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed);
    EXPECT_FALSE (panel->getResult().valid);
    EXPECT_TRUE (panel->getResultChannelName().isEmpty());

    // Noise alone: no signal, in the failure colour too.
    {
        juce::Random random (3);
        std::vector<float> noise (panel->sweep.sweep.size() + 24000);
        for (auto& v : noise)
            v = 0.01f * (random.nextFloat() * 2.0f - 1.0f);
        panel->analyse (noise);
        ASSERT_TRUE (panel->getResult().noSignal);
        EXPECT_EQ (panel->statusLabel.getText(), utf8 ("신호 없음 -- 입력과 출력 연결을 확인하세요"));
        EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed) << "it was dim grey";
    }
    EXPECT_TRUE (panel->summaryLabel.getText().isEmpty());
}

TEST_F (DistortionPanelTest, SummaryTextsOfKnownResults)
{
    struct Case
    {
        float worstThd, worstRub;
        bool rubPart, hint;
    };
    for (auto c : { Case { 2.0f, 0.0f, false, false }, Case { 2.0f, 1.5f, true, true }, Case { 3.0f, 1.5f, true, false } })
    {
        SweepDistortion r;
        r.valid = true;
        for (float f : { 24.0f, 30.0f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 1600.0f })
        {
            r.freqs.push_back (f);
            r.thdPct.push_back (1.234f);
            r.rubBuzzPct.push_back (0.5f);
        }
        r.worstThdPct = c.worstThd;
        r.worstThdHz = 125.7f;
        r.worstRubPct = c.worstRub;
        r.worstRubHz = 250.0f;
        r.strongFromHz = 60.0f;
        r.firstHz = 24.0f;
        r.lastHz = 1600.0f;
        panel->result = r;
        panel->updateSummary();

        const auto summary = panel->summaryLabel.getText();
        EXPECT_TRUE (summary.startsWith (utf8 ("최대 THD (사용 대역) ") + juce::String (c.worstThd, 2) + "% @ 125 Hz")) << summary;
        EXPECT_EQ (summary.contains ("Rub&Buzz 1.50% @ 250 Hz"), c.rubPart) << summary;
        EXPECT_EQ (panel->statusLabel.getText().contains (utf8 ("고차 왜율이 높습니다")), c.hint);

        // 31.5 Hz lies below the representative band, 4 kHz has no point near it.
        const auto lines = juce::StringArray::fromLines (panel->tableLabel.getText());
        EXPECT_EQ (lines[1], "THD%          -    1.23    1.23    1.23    1.23    1.23    1.23       -");
        EXPECT_EQ (lines[2], "Rub%          -    0.50    0.50    0.50    0.50    0.50    0.50       -");
    }

    // Where the harmonics lie at the noise the headline and the cells give the bound the
    // noise sets, never a reading, and no hint. At 500 Hz the THD read stands too close to
    // the noise to be firm (its limit is shown, rounded up), and no rub & buzz harmonic
    // was measured at all ("-", never "<0.00").
    SweepDistortion r;
    r.valid = true;
    for (float f : { 63.0f, 125.0f, 250.0f, 500.0f })
    {
        r.freqs.push_back (f);
        r.thdPct.push_back (f == 500.0f ? 1.28f : 0.3f);
        r.rubBuzzPct.push_back (f == 500.0f ? 0.0f : 2.0f);
        r.thdAtNoise.push_back (f != 250.0f && f != 500.0f);
        r.rubBuzzAtNoise.push_back (true);
        r.thdLimitPct.push_back (f == 500.0f ? 2.0431f : 0.0f);
        r.rubBuzzLimitPct.push_back (0.0f);
    }
    r.worstThdPct = 0.0f;
    r.noiseFloorPct = 2.0431f;   // the sweep's limit: the largest the cells show
    r.strongFromHz = 60.0f;
    panel->result = r;
    panel->updateSummary();
    EXPECT_TRUE (panel->summaryLabel.getText().startsWith (utf8 ("최대 THD (사용 대역) < 2.05% (측정 한계)"))) << panel->summaryLabel.getText();
    EXPECT_TRUE (panel->statusLabel.getText().contains (utf8 ("측정 한계 2.05%"))) << panel->statusLabel.getText();
    EXPECT_FALSE (panel->summaryLabel.getText().contains ("Rub&Buzz"));
    EXPECT_FALSE (panel->statusLabel.getText().contains (utf8 ("고차 왜율이 높습니다")));
    const auto lines = juce::StringArray::fromLines (panel->tableLabel.getText());
    EXPECT_EQ (lines[1], "THD%          -   <0.30   <0.30    0.30   <2.05       -       -       -");
    EXPECT_EQ (lines[2], "Rub%          -   <2.00   <2.00   <2.00       -       -       -       -");
}

TEST_F (DistortionPanelTest, EveryControlInsideTheSmallestScreenArea)
{
    for (auto* c : panel->getChildren())
    {
        EXPECT_TRUE (panel->getLocalBounds().contains (c->getBounds())) << c->getName();
        EXPECT_GT (c->getWidth(), 0);
        EXPECT_GT (c->getHeight(), 0);
    }
    EXPECT_GE (panel->statusLabel.getHeight(), 60);   // room for the wrapped band note
    EXPECT_GE (panel->chart->getHeight(), 300);
}

// One sweep, one limit. The screen's 2 s sweep at -12 dBFS through the virtual car: a
// driver of 1.00 % THD (a cubic term alone; numpy's FFT of the shaped sine reads 0.99999 %)
// in white noise at -40 dBFS, and a linear car (no distortion) at -100 dBFS. The headline,
// the octave cells, the status line and the guided unit check (step 9) name one limit:
// the headline's "< L%" (or its reading, which then stands above L and within 10 % of the
// car's THD), the status line's "측정 한계 L%", step 9's "측정 한계(L%)", and every cell
// at or below L; a cell's limit is never below the car's THD. Before, the 1 % driver read
// "< 7.71 %" in the headline, "<1.50" and up in the cells, a noise floor of 0.402 % in the
// status line, and step 9 said the distortion was close to a limit of 0.40 % while no
// distortion stood above the limit; the linear car's headline read "0.03 % @ 37 Hz" while
// every cell read "<0.01". The same driver at -80 dBFS reads 1.00 in every cell under a
// limit of the noise's (0.08 %); before, its harmonics folded back from above half the
// rate made the limit 0.79 % and the 1 kHz cell "<1.60".
TEST_F (DistortionPanelTest, OneSweepNamesOneLimitInItsFourPlaces)
{
    struct Case
    {
        const char* car;
        double thdPct; // the car's own
        bool allRead;  // every cell a reading: the noise lies far below the car's THD
    };
    const Case cases[] = { { "output out_1 delay_samples 300 poly 0 0.65979 noise_db -40 seed 1", 1.0, false },
                           { "output out_1 delay_samples 300 noise_db -100 seed 1", 0.0, false },
                           { "output out_1 delay_samples 300 poly 0 0.65979 noise_db -80 seed 1", 1.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.car);
        panel->sweep = makeBandSweep (48000.0, 2000, 20.0, 20000.0);
        const auto& s = panel->sweep.sweep;
        std::vector<float> drive (s.size() + 24000, 0.0f);
        for (std::size_t i = 0; i < s.size(); ++i)
            drive[i] = 0.25f * s[i];
        panel->analyse (carsweep::throughCar (c.car, { drive.data() }, drive.size()));
        ASSERT_TRUE (panel->getResult().valid) << panel->statusLabel.getText();

        const auto summary = panel->summaryLabel.getText();
        const auto status = panel->statusLabel.getText();
        const auto table = panel->tableLabel.getText();
        std::printf ("%s\n  %s\n  %s\n  %s\n", c.car, summary.toRawUTF8(), table.replace ("\n", " | ").toRawUTF8(),
                     status.fromLastOccurrenceOf ("\n", false, false).toRawUTF8());

        // The limit of the status line.
        const auto limitText = status.fromFirstOccurrenceOf (utf8 ("측정 한계 "), false, false).upToFirstOccurrenceOf ("%", false, false);
        ASSERT_TRUE (limitText.isNotEmpty()) << status;
        const double limit = limitText.getDoubleValue();
        EXPECT_GT (limit, 0.0);

        // The headline: the limit itself, or a reading above it that holds.
        const auto figure = summary.fromFirstOccurrenceOf (utf8 ("최대 THD (사용 대역) "), false, false);
        if (figure.startsWith ("< "))
        {
            EXPECT_EQ (figure.substring (2).upToFirstOccurrenceOf ("%", false, false), limitText) << summary;
            EXPECT_GE (limit, c.thdPct) << "the limit hides no more than it claims";
            EXPECT_FALSE (figure.upToFirstOccurrenceOf (" (", false, false).contains ("@")) << summary;
        }
        else
        {
            ASSERT_GT (c.thdPct, 0.0) << "a linear car has no distortion to name: " << summary;
            const double read = figure.getDoubleValue();
            EXPECT_GT (read, limit) << summary;
            EXPECT_NEAR (read, c.thdPct, 0.1 * c.thdPct) << summary;
        }

        // The cells: readings of what is there, limits at or above it and at or below the
        // sweep's limit.
        const auto thdRow = juce::StringArray::fromTokens (juce::StringArray::fromLines (table)[1].substring (7), " ", "");
        int values = 0;
        for (const auto& cell : thdRow)
        {
            if (cell.isEmpty() || cell == "-")
                continue;
            ++values;
            EXPECT_FALSE (c.allRead && cell.startsWith ("<")) << cell << " where the noise lies 30 dB and more below";
            if (cell.startsWith ("<"))
            {
                EXPECT_LE (cell.substring (1).getDoubleValue(), limit + 1e-9) << cell;
                EXPECT_GE (cell.substring (1).getDoubleValue(), c.thdPct) << cell;
            }
            else
            {
                ASSERT_GT (c.thdPct, 0.0) << "a linear car reads " << cell;
                EXPECT_NEAR (cell.getDoubleValue(), c.thdPct, 0.1 * c.thdPct) << cell;
            }
        }
        EXPECT_GE (values, 6) << table;

        // Step 9, from the job as it would be saved.
        const auto data = Session::dataFromScreens (ReferenceLevels::getInstance(), {}, {}, panel->getResult(),
                                                    panel->getResultChannelName(), AcousticsResult {});
        AutoFlow::Context context;
        context.session = data;
        AutoFlow::Step step {};
        step.checkKind = 11;
        const auto v = AutoFlow::evaluate (step, context);
        ASSERT_GE (v.details.size(), 3) << v.headline;
        EXPECT_EQ (v.details[1], utf8 ("최대 THD ") + figure.upToFirstOccurrenceOf (" (", false, false)) << v.details.joinIntoString ("\n");
        if (figure.startsWith ("< "))
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::warn) << v.headline;
            EXPECT_TRUE (v.headline.contains (utf8 ("측정 한계(") + limitText + "%)")) << v.headline;
        }
        else
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::ok) << v.headline;
        }
        EXPECT_FALSE (v.details.joinIntoString ("\n").contains (utf8 ("측정 한계를 넘는 왜율이 없습니다")));
    }
}

// Noise limits travel with the job. A driver of 1.00 % THD in white noise at -40 dBFS
// (the screen shows limits: its headline "< L%" and cells "<x"): the job as it would be
// saved, the file written and read back, and the reports made from the job read back. The
// reloaded job keeps every value's limit, the reports print the headline and the limit as
// the screen shows them (the PDF's cells are Session::distortionTexts, as the HTML's), and
// the CSV writes every value as the screen would ("<" and its limit where the screen shows
// one, 3 decimals). Before, the job kept the raw values only: the CSV printed the bound of
// a cell reading "<1.50" as 1.500, and the PDF and HTML printed "0.00% @ 0 Hz" for a THD
// that stood nowhere above the limit. A job saved before the limits were kept still
// loads, and is reported without claiming a limit it does not hold.
TEST_F (DistortionPanelTest, NoiseLimitsTravelWithTheJob)
{
    panel->sweep = makeBandSweep (48000.0, 2000, 20.0, 20000.0);
    const auto& s = panel->sweep.sweep;
    std::vector<float> drive (s.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < s.size(); ++i)
        drive[i] = 0.25f * s[i];
    panel->analyse (carsweep::throughCar ("output out_1 delay_samples 300 poly 0 0.65979 noise_db -40 seed 2", { drive.data() },
                                          drive.size()));
    const auto& r = panel->getResult();
    ASSERT_TRUE (r.valid);
    const auto live = Session::dataFromScreens (ReferenceLevels::getInstance(), {}, {}, r, panel->getResultChannelName(),
                                                AcousticsResult {});

    // Saved and read back.
    juce::TemporaryFile file (".tolm");
    juce::String error;
    ASSERT_TRUE (Session::save (live, file.getFile(), error)) << error;
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file.getFile(), error)) << error;
    const auto& x = loaded.distortion;
    ASSERT_TRUE (x.valid);
    EXPECT_TRUE (x.limitsKept);
    EXPECT_EQ (x.thdLimitPct, r.thdLimitPct);
    EXPECT_EQ (x.rubBuzzLimitPct, r.rubBuzzLimitPct);
    EXPECT_EQ (x.noiseFloorPct, r.noiseFloorPct);
    EXPECT_EQ (x.rubBuzzFloorPct, r.rubBuzzFloorPct);

    // The headline as the screen shows it.
    const auto figure = panel->summaryLabel.getText().fromFirstOccurrenceOf (utf8 ("최대 THD (사용 대역) "), false, false)
                            .upToFirstOccurrenceOf (" (", false, false);
    ASSERT_TRUE (figure.startsWith ("< ")) << "the noise hides this car's THD: " << figure;
    const auto t = Session::distortionTexts (loaded.distortion);
    EXPECT_EQ (t.worstThd, figure);
    EXPECT_EQ (t.limit, figure.substring (2));
    EXPECT_TRUE (t.worstRubBuzz.startsWith ("< ")) << t.worstRubBuzz;

    const auto html = Session::htmlDocument (loaded, {}, juce::Time::getCurrentTime());
    EXPECT_TRUE (html.contains (utf8 ("<tr><th>최대 THD</th><td>&lt; ") + figure.substring (2) + "</td>")) << html;
    EXPECT_FALSE (html.contains ("0.00% @ 0 Hz")) << html;

    // The CSV: every value as the screen shows it, where a cell would stand.
    const auto lines = juce::StringArray::fromLines (Session::csvText (loaded));
    const int header = lines.indexOf (utf8 ("주파수(Hz),THD(%),RubBuzz(%)"));
    ASSERT_GE (header, 0);
    ASSERT_GE (lines.size(), header + 1 + (int) r.freqs.size());
    int limits = 0;
    for (std::size_t i = 0; i < r.freqs.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[header + 1 + (int) i], ",", "");
        ASSERT_EQ (cells.size(), 3);
        const bool atNoise = r.thdAtNoise[i], shownAsLimit = atNoise || r.thdLimitPct[i] > 0.0f;
        EXPECT_EQ (cells[1].startsWith ("<"), shownAsLimit) << r.freqs[i] << " Hz: " << cells[1];
        EXPECT_EQ (cells[1], distortionPointText (r.thdPct[i], r.thdLimitPct[i], atNoise, 3));
        if (shownAsLimit)
        {
            ++limits;
            EXPECT_GE (cells[1].substring (1).getDoubleValue(), 1.0) << "the car's THD lies below the limit written";
        }
    }
    EXPECT_GT (limits, 10);

    // Step 9 on the reloaded job says what it said on the live one.
    AutoFlow::Step step {};
    step.checkKind = 11;
    AutoFlow::Context a, b;
    a.session = live;
    b.session = loaded;
    const auto va = AutoFlow::evaluate (step, a), vb = AutoFlow::evaluate (step, b);
    EXPECT_EQ (va.headline, vb.headline);
    EXPECT_EQ (va.details, vb.details);

    // A job saved before the limits were kept: no bound is claimed for its worst value of 0.
    auto old = loaded;
    old.distortion.limitsKept = false;
    old.distortion.worstThdPct = old.distortion.worstRubPct = 0.0f;
    const auto oldText = Session::toJsonText (old, "2026-01-01T00:00:00.000+00:00");
    EXPECT_FALSE (oldText.contains ("thdLimitPct"));
    Session::Data oldLoaded;
    ASSERT_TRUE (Session::fromJsonText (oldLoaded, oldText, error)) << error;
    EXPECT_FALSE (oldLoaded.distortion.limitsKept);
    const auto oldTexts = Session::distortionTexts (oldLoaded.distortion);
    EXPECT_EQ (oldTexts.worstThd, utf8 ("측정 한계 아래"));
    EXPECT_FALSE (Session::htmlDocument (oldLoaded, {}, juce::Time::getCurrentTime()).contains ("0.00% @ 0 Hz"));
}
