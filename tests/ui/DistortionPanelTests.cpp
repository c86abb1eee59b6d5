#include "panels/sweep/DistortionPanel.h"
#include "panels/common/Palette.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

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
    EXPECT_TRUE (status.contains (utf8 ("측정 노이즈 플로어 ")));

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
    r.thdBoundPct = 0.3f;
    r.strongFromHz = 60.0f;
    panel->result = r;
    panel->updateSummary();
    EXPECT_TRUE (panel->summaryLabel.getText().startsWith (utf8 ("최대 THD (사용 대역) < 0.30% (노이즈 한계)"))) << panel->summaryLabel.getText();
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
