#include "panels/sweep/XoverAlignPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

// The crossover-alignment screen through its controls, on Linkwitz-Riley partners
// computed here from their transfer functions (8193 bins, 0 Hz .. 24 kHz).

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numBins = 8193;
    constexpr double pi = juce::MathConstants<double>::pi;

    // Fourth-order Linkwitz-Riley low- or high-pass at fc, with polarity and a delay.
    XoverAlignPanel::Measured linkwitzRiley (const char* name, bool highPass, double fc, double delayMs = 0.0,
                                              bool inverted = false)
    {
        XoverAlignPanel::Measured m;
        m.id = juce::String (name).toLowerCase();
        m.name = name;
        m.sampleRate = rate;
        m.levelDb = 0.0f;   // the curves are the levels as measured
        std::vector<float> magDb, phaseDeg;
        for (int k = 0; k < numBins; ++k)
        {
            const double f = k * rate / (2.0 * (numBins - 1));
            const std::complex<double> s (0.0, f / fc);
            const auto bw = (highPass ? s * s : std::complex<double> (1.0)) / (s * s + std::sqrt (2.0) * s + 1.0);
            auto h = bw * bw * std::polar (inverted ? -1.0 : 1.0, -2.0 * pi * f * delayMs / 1000.0);
            magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-30)));
            phaseDeg.push_back ((float) (std::arg (h) * 180.0 / pi));
        }
        m.magDb = std::move (magDb);
        m.phaseDeg = std::move (phaseDeg);
        return m;
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    struct XoverAlignPanelTest : public ::testing::Test
    {
        XoverAlignPanelTest()
        {
            testsupport::sandboxSettingsFile();
            charttest::useProgramFonts();
            panel = std::make_unique<XoverAlignPanel>();
            panel->setSize (1230, 700);
            panel->getMeasured = [this] { ++pulls; return list; };
        }

        void show (std::vector<XoverAlignPanel::Measured> channels)
        {
            list = std::move (channels);
            panel->refreshChannels();
        }

        std::unique_ptr<XoverAlignPanel> panel;
        std::vector<XoverAlignPanel::Measured> list;
        int pulls = 0;
    };
}

TEST_F (XoverAlignPanelTest, WithoutResultsAsksForTwoMeasurements)
{
    auto& p = *panel;
    EXPECT_EQ (pulls, 0) << "nothing is fetched before the screen is shown";
    p.setVisible (true);
    EXPECT_EQ (pulls, 1);
    EXPECT_EQ (p.comboA.getNumItems(), 0);
    EXPECT_TRUE (p.chart->getTraces().empty());
    EXPECT_EQ (p.resultLabel.getText(), utf8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요."));

    show ({ linkwitzRiley ("Woofer", false, 2500.0) });
    EXPECT_EQ (p.comboA.getNumItems(), 1);
    EXPECT_EQ (p.comboA.getSelectedId(), 0);
    EXPECT_EQ (p.resultLabel.getText(), utf8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요."));
}

// Opening selects the first two; a refresh keeps A and B by name; the same channel in
// both boxes clears the curves.
TEST_F (XoverAlignPanelTest, ChannelChoiceAndRefresh)
{
    auto& p = *panel;
    show ({ linkwitzRiley ("Woofer", false, 2500.0), linkwitzRiley ("Tweeter", true, 2500.0) });
    EXPECT_EQ (p.comboA.getText(), "Woofer");
    EXPECT_EQ (p.comboB.getText(), "Tweeter");
    ASSERT_EQ (p.chart->getTraces().size(), 4u);
    const char* names[] = { "보정 전 합", "Woofer", "Tweeter", "합산" };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.chart->getTraces()[i].name, utf8 (names[i]));
        EXPECT_EQ (p.chart->getTraces()[i].x.size(), 320u);
    }
    // LR4 partners at 2.5 kHz: both within 15 dB of their peak and 10 dB of each other
    // between about 1.6 and 4 kHz.
    EXPECT_GT (p.chart->getBandLo(), 1200.0f);
    EXPECT_LT (p.chart->getBandLo(), 2500.0f);
    EXPECT_GT (p.chart->getBandHi(), 2500.0f);
    EXPECT_LT (p.chart->getBandHi(), 5000.0f);
    EXPECT_TRUE (p.resultLabel.getText().startsWith (utf8 ("겹침 대역 "))) << p.resultLabel.getText();
    EXPECT_TRUE (p.resultLabel.getText().endsWith (utf8 ("합산 이득 0.0 dB")));

    // A new first channel: the choice follows the names.
    show ({ linkwitzRiley ("Sub", false, 80.0), linkwitzRiley ("Woofer", false, 2500.0),
            linkwitzRiley ("Tweeter", true, 2500.0) });
    EXPECT_EQ (p.comboA.getText(), "Woofer");
    EXPECT_EQ (p.comboA.getSelectedId(), 2);
    EXPECT_EQ (p.comboB.getText(), "Tweeter");

    p.comboB.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (p.chart->getTraces().empty());
    EXPECT_EQ (p.resultLabel.getText(), utf8 ("서로 다른 두 채널을 선택하세요."));
    p.autoAlignButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_EQ (p.resultLabel.getText(), utf8 ("서로 다른 두 채널을 선택하세요.")) << "no recommendation for one channel";

    const int before = pulls;
    p.refreshButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_EQ (pulls, before + 1);
}

// The automatic alignment on known partners: a copy of A needs nothing, an inverted copy
// needs the polarity, a copy 0.5 ms late needs -0.50 ms, one 4 ms late gets the best
// delay within +-3 ms; the screen's slider and toggle follow.
TEST_F (XoverAlignPanelTest, AutoAlignRecommendations)
{
    struct Case { double delayMs; bool inverted; float expectMs; bool expectInverted; const char* text; };
    const Case cases[] = {
        { 0.0, false, 0.0f, false, "권장: B 에 지연 0.00 ms (극성 그대로)   →  겹침 대역 " },
        { 0.0, true, 0.0f, true, "권장: B 에 지연 0.00 ms + 극성 반전   →  겹침 대역 " },
        { 0.5, false, -0.5f, false, "권장: B 에 지연 -0.50 ms (극성 그대로)   →  겹침 대역 " },
    };
    auto& p = *panel;
    const auto a = linkwitzRiley ("A", false, 2500.0);
    for (const auto& c : cases)
    {
        auto b = linkwitzRiley ("B", false, 2500.0, c.delayMs, c.inverted);
        b.name = "B";
        show ({ a, b });
        p.autoAlignButton.triggerClick();
        testsupport::runMessageLoopFor (10);
        EXPECT_NEAR (p.delaySlider.getValue(), c.expectMs, 1e-4) << c.text;
        EXPECT_EQ (p.bInverted, c.expectInverted) << c.text;
        EXPECT_EQ (p.invertButton.getToggleState(), c.expectInverted);
        const auto text = p.resultLabel.getText();
        EXPECT_TRUE (text.startsWith (utf8 (c.text))) << text;
        EXPECT_TRUE (text.endsWith (CrossoverAlignment::addsToTimeAlignmentNote())) << text;
        EXPECT_TRUE (text.contains ("\n"));
        if (c.delayMs == 0.0 && ! c.inverted)
        {
            EXPECT_TRUE (text.contains (utf8 ("합산 +0.0 dB"))) << text;
        }
        ASSERT_EQ (p.chart->getTraces().size(), 4u);
        // The corrected sum equals the doubled A in the band after alignment.
        const auto& sum = p.chart->getTraces()[3].y;
        const auto& aDb = p.chart->getTraces()[1].y;
        const auto& freq = p.chart->getTraces()[1].x;
        for (size_t i = 0; i < freq.size(); ++i)
            if (freq[i] > 1000.0f && freq[i] < 3000.0f)
            {
                EXPECT_NEAR (sum[i], aDb[i] + 6.02f, 0.3f) << freq[i];
            }
        // Reset for the next case.
        p.delaySlider.setValue (0.0, juce::dontSendNotification);
        if (p.bInverted)
            p.invertButton.triggerClick();
        testsupport::runMessageLoopFor (10);
    }

    // A partner 4 ms late: the search reaches past 3 ms to the measured arrival
    // difference and finds it.
    show ({ a, linkwitzRiley ("B", false, 2500.0, 4.0) });
    p.autoAlignButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_NEAR (std::abs (p.delaySlider.getValue()), 4.0, 0.05);
}

TEST_F (XoverAlignPanelTest, PolarityToggleAndSliderUpdateTheSum)
{
    auto& p = *panel;
    show ({ linkwitzRiley ("Woofer", false, 2500.0), linkwitzRiley ("Tweeter", true, 2500.0) });
    p.invertButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_TRUE (p.bInverted);
    EXPECT_TRUE (p.invertButton.getToggleState());
    EXPECT_TRUE (p.resultLabel.getText().endsWith (utf8 ("  (B 극성 반전)")));
    // LR4 partners sum flat in phase; one inverted gives a deep notch at the crossover.
    const auto& freq = p.chart->getTraces()[3].x;
    size_t k = 0;
    while (freq[k] < 2500.0f)
        ++k;
    EXPECT_LT (p.chart->getTraces()[3].y[k], -20.0f);
    EXPECT_NEAR (p.chart->getTraces()[0].y[k], 0.0f, 0.3f);

    p.invertButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    p.delaySlider.setValue (0.2, juce::sendNotificationSync);
    EXPECT_FALSE (p.bInverted);
    EXPECT_FALSE (p.resultLabel.getText().contains (utf8 ("극성 반전")));
    EXPECT_TRUE (p.resultLabel.getText().contains (utf8 ("합산 이득 -")));
}

TEST_F (XoverAlignPanelTest, NoBandWhenThePartnersNeverMeet)
{
    auto& p = *panel;
    show ({ linkwitzRiley ("Sub", false, 150.0), linkwitzRiley ("Tweeter", true, 8000.0) });
    EXPECT_EQ (p.chart->getTraces().size(), 4u) << "the sums are still drawn";
    EXPECT_EQ (p.chart->getBandLo(), 0.0f);
    EXPECT_EQ (p.resultLabel.getText(),
               utf8 ("두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 있으면 정합할 것이 없습니다."));
    p.delaySlider.setValue (1.0, juce::dontSendNotification);
    p.autoAlignButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_EQ (p.resultLabel.getText(), utf8 ("겹치는 대역이 없어 자동 정합을 할 수 없습니다."));
    EXPECT_EQ (p.delaySlider.getValue(), 1.0);
    EXPECT_FALSE (p.bInverted);
}

// A channel with fewer than 4 bins leaves chart and text as they were.
TEST_F (XoverAlignPanelTest, TooShortChannelChangesNothing)
{
    auto& p = *panel;
    auto shortOne = linkwitzRiley ("Short", true, 2500.0);
    shortOne.magDb = std::vector<float> (shortOne.magDb.begin(), shortOne.magDb.begin() + 3);
    show ({ linkwitzRiley ("Woofer", false, 2500.0), linkwitzRiley ("Tweeter", true, 2500.0), shortOne });
    const auto text = p.resultLabel.getText();
    p.comboB.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.resultLabel.getText(), text);
    EXPECT_EQ (p.chart->getTraces().size(), 4u);
    EXPECT_EQ (p.chart->getTraces()[2].name, "Tweeter");
}

TEST_F (XoverAlignPanelTest, EveryControlFitsTheSmallestWindowAndSnapshot)
{
    auto& p = *panel;
    p.setBounds (0, 0, 1100 - 180, 700 - 90);
    for (auto* c : p.getChildren())
    {
        EXPECT_FALSE (c->getBounds().isEmpty()) << c->getName();
        EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << c->getName();
    }
    EXPECT_EQ (p.comboA.getBounds(), juce::Rectangle<int> (8, 8, 146, 34));
    EXPECT_EQ (p.helpLabel.getBottom(), p.getHeight() - 6);
    EXPECT_GT (p.resultLabel.getWidth(), 400);

    p.setSize (1230, 700);
    show ({ linkwitzRiley ("FL Midwoofer", false, 2500.0), linkwitzRiley ("FL Tweeter", true, 2500.0, 0.3) });
    p.autoAlignButton.triggerClick();
    testsupport::runMessageLoopFor (10);
    EXPECT_NEAR (p.delaySlider.getValue(), -0.3, 0.011);
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "xoveralign-panel");
}

// The pair sums at the levels it was measured at: each result's curve is referenced to
// its own pass band, and its level as measured comes back with levelDb. A woofer 15 dB
// below its partner shows so in the curves, and the sum is the louder one's.
TEST_F (XoverAlignPanelTest, PartnersSumAtTheirMeasuredLevels)
{
    auto& p = *panel;
    auto woofer = linkwitzRiley ("Woofer", false, 2500.0);
    auto tweeter = linkwitzRiley ("Tweeter", true, 2500.0);
    woofer.levelDb = -15.0f;
    tweeter.levelDb = 0.0f;
    show ({ woofer, tweeter });
    ASSERT_EQ (p.chart->getTraces().size(), 4u);

    const auto& x = p.chart->getTraces()[1].x;
    const auto at = [&x] (const std::vector<float>& y, float hz)
    {
        const auto i = (size_t) (std::lower_bound (x.begin(), x.end(), hz) - x.begin());
        return y[std::min (i, y.size() - 1)];
    };
    EXPECT_NEAR (at (p.chart->getTraces()[1].y, 200.0f), -15.0f, 0.2f);   // the woofer in its band
    EXPECT_NEAR (at (p.chart->getTraces()[2].y, 15000.0f), 0.0f, 0.2f);   // the tweeter in its band
    EXPECT_NEAR (at (p.chart->getTraces()[3].y, 200.0f), -15.0f, 0.2f);   // the sum: the woofer alone there
}
