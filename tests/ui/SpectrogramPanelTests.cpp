#include <gtest/gtest.h>

#include "panels/realtime/SpectrogramPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/RealtimeTestSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double binHz = 48000.0 / 16384.0;

    int binOfRow (int row) { return (int) std::round (SpectrogramPanel::rowFrequency (row) / binHz); }

    class SpectrogramPanelTest : public realtimetest::ScreenTest<SpectrogramPanel>
    {
    protected:
        juce::Colour pixel (int x, int y) const { return panel->image.getPixelAt (x, y).withAlpha ((juce::uint8) 255); }
    };
}

TEST (SpectrogramMapping, RowsAndBins)
{
    EXPECT_FLOAT_EQ (SpectrogramPanel::rowFrequency (0), 20000.0f);
    EXPECT_NEAR (SpectrogramPanel::rowFrequency (199), 20.0f, 1e-4f);
    EXPECT_EQ (binOfRow (199), 7);
    EXPECT_EQ (binOfRow (0), 6827);

    // The colours of the levels: SpectrogramRendererTests.

    const juce::Rectangle<float> r (0.0f, 100.0f, 50.0f, 300.0f);
    EXPECT_FLOAT_EQ (SpectrogramPanel::frequencyToY (20.0f, r), 400.0f);
    EXPECT_NEAR (SpectrogramPanel::frequencyToY (20000.0f, r), 100.0f, 1e-3f);
}

TEST_F (SpectrogramPanelTest, StartsStoppedWithItsTexts)
{
    auto& p = *panel;
    EXPECT_EQ (p.startButton.getButtonText(), juce::String::fromUTF8 ("시작"));
    EXPECT_EQ (p.stopButton.getButtonText(), juce::String::fromUTF8 ("정지"));
    EXPECT_EQ (p.clearButton.getButtonText(), juce::String::fromUTF8 ("지우기"));
    EXPECT_EQ (p.pinkButton.getButtonText(), juce::String::fromUTF8 ("핑크노이즈 재생"));
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("정지됨"));
    EXPECT_EQ (p.hintLabel.getText(),
               juce::String::fromUTF8 ("색은 최근 가장 큰 소리를 기준으로 자동 조정됩니다 -- 절대 음압이 아니라 상대적인 세기입니다."));
    EXPECT_TRUE (p.startButton.isEnabled());
    EXPECT_FALSE (p.stopButton.isEnabled());
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.image.getWidth(), 480);
    EXPECT_EQ (p.image.getHeight(), 200);
    EXPECT_EQ (pixel (0, 0), juce::Colour (0xff08080a));

    EXPECT_EQ (p.startButton.getBounds(), juce::Rectangle<int> (16, 16, 90, 46));
    EXPECT_EQ (p.pinkButton.getBounds(), juce::Rectangle<int> (318, 16, 150, 46));
    EXPECT_EQ (p.hintLabel.getBounds(), juce::Rectangle<int> (16, 70, 1198, 18));
    EXPECT_EQ (p.getLayout().plot, juce::Rectangle<int> (16, 96, 1198, 588));

    p.startButton.onClick();
    EXPECT_FALSE (p.startButton.isEnabled());
    EXPECT_TRUE (p.stopButton.isEnabled());
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("실행 중"));
    EXPECT_EQ (p.getTimerInterval(), 50);

    p.stopButton.onClick();
    EXPECT_TRUE (p.startButton.isEnabled());
    EXPECT_FALSE (p.stopButton.isEnabled());
    EXPECT_FALSE (p.isTimerRunning());
}

TEST_F (SpectrogramPanelTest, ATickDrawsOneColumnScaledToTheLoudestBin)
{
    auto& p = *panel;
    // Nothing from the analyser yet: the picture stays.
    p.timerCallback();
    EXPECT_EQ (pixel (479, 100), juce::Colour (0xff08080a));
    EXPECT_EQ (p.referenceDb, -60.0f);

    // A tone exactly on the bin that row 86 samples.
    const int row = 86;
    driven.feedSine (0.5, binOfRow (row) * binHz);
    std::vector<float> spectrum;
    ASSERT_TRUE (driven.engine.inputAnalyser->getSpectrum (spectrum));
    const float peak = *std::max_element (spectrum.begin(), spectrum.end());

    p.timerCallback();
    EXPECT_FLOAT_EQ (p.referenceDb, peak);
    EXPECT_EQ (pixel (479, row), juce::Colour (0xfffcfdbf));
    EXPECT_EQ (pixel (479, 0), juce::Colour (0xff040007));   // 20 kHz: far below the floor
    EXPECT_EQ (pixel (478, row), juce::Colour (0xff08080a)); // the older column is still empty

    // The next tick moves the column one pixel to the left; the scale sinks by 0.05 dB.
    p.timerCallback();
    EXPECT_EQ (pixel (478, row), juce::Colour (0xfffcfdbf));
    EXPECT_FLOAT_EQ (p.referenceDb, peak); // the same peak is still the loudest

    // A quieter tone: the scale sinks 0.05 dB per tick, no faster.
    driven.feedSine (0.005, binOfRow (row) * binHz);
    ASSERT_TRUE (driven.engine.inputAnalyser->getSpectrum (spectrum));
    p.timerCallback();
    EXPECT_NEAR (p.referenceDb, peak - 0.05f, 1e-4f);

    // 40 dB down: 29.95 dB above the floor, a level of 0.428 inside the picture's colour
    // map (between its second and third stops).
    const float level = (spectrum[(size_t) binOfRow (row)] - (p.referenceDb - 70.0f)) / 70.0f;
    EXPECT_NEAR (level, 29.95f / 70.0f, 0.002f);
    EXPECT_EQ (pixel (479, row), SpectrogramRenderer::ember.colourAt (level));

    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    {
        juce::Graphics g (image);
        p.paintEntireComponent (g, true);
    }
    charttest::savePng (image, "spectrogram-panel");

    // Clear: uniform background, scale back to -60.
    p.clearButton.onClick();
    EXPECT_EQ (p.referenceDb, -60.0f);
    EXPECT_EQ (pixel (479, row), juce::Colour (0xff08080a));
    EXPECT_EQ (pixel (478, row), juce::Colour (0xff08080a));
}

// A -30 dBFS tone at 2000 Hz lies 24 Hz (8 bins) from 2024.4 Hz, the bin nearest the
// frequency of the row it falls in (row 66, 2023.3 Hz): the row shows the strongest bin
// of the frequencies it covers, so the tone takes the brightest colour there, as tones at
// other places between the rows do in theirs. Before, each row showed its one bin, and
// the 2 kHz row stayed dark.
TEST_F (SpectrogramPanelTest, ATonePaintsTheRowItFallsInWhereverItLiesBetweenRows)
{
    auto& p = *panel;
    struct Case
    {
        double hz;
        int row;   // 199 (1 - log1000 (hz / 20)), rounded
    };
    for (const auto& c : { Case { 2000.0, 66 }, Case { 3100.0, 54 }, Case { 7777.0, 27 } })
    {
        SCOPED_TRACE (c.hz);
        ASSERT_EQ (c.row, (int) std::lround (199.0 * (1.0 - std::log10 (c.hz / 20.0) / 3.0)));
        p.clearImage();
        driven.feedSine (std::pow (10.0, -30.0 / 20.0), c.hz);
        p.timerCallback();
        EXPECT_EQ (pixel (479, c.row), juce::Colour (0xfffcfdbf));
        for (const int other : { c.row - 3, c.row + 3 })
            EXPECT_NE (pixel (479, other), juce::Colour (0xfffcfdbf)) << "row " << other;
    }
}

TEST_F (SpectrogramPanelTest, PinkNoiseIsStoppedOnLeavingOnlyWhenThisPanelStartedIt)
{
    auto& p = *panel;
    auto& engine = driven.engine;

    p.pinkButton.onClick();
    EXPECT_TRUE (p.pinkStarted);
    EXPECT_EQ (engine.source.load(), 1);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (p.pinkButton.getButtonText(), juce::String::fromUTF8 ("핑크노이즈 정지"));
    EXPECT_EQ (p.pinkButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffff453a));
    // Its text readable on the red: a contrast ratio of at least 3 (relative luminances).
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto lin = [] (juce::uint8 v)
            {
                const double x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * lin (c.getRed()) + 0.7152 * lin (c.getGreen()) + 0.0722 * lin (c.getBlue());
        };
        const double text = luminance (p.pinkButton.findColour (juce::TextButton::textColourOffId));
        const double face = luminance (p.pinkButton.findColour (juce::TextButton::buttonColourId));
        EXPECT_GE ((std::max (text, face) + 0.05) / (std::min (text, face) + 0.05), 3.0);
    }
    EXPECT_FALSE (p.isTimerRunning()); // the noise does not start the picture

    p.stopActivity();
    EXPECT_FALSE (engine.running.load());
    EXPECT_FALSE (p.pinkStarted);
    EXPECT_EQ (p.pinkButton.getButtonText(), juce::String::fromUTF8 ("핑크노이즈 재생"));
    EXPECT_EQ (p.pinkButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff26262a));

    // Another screen's sound keeps playing when this one is left.
    engine.setSource (1);
    p.stopActivity();
    EXPECT_TRUE (engine.running.load());
    engine.stop();
}

TEST_F (SpectrogramPanelTest, InAWindowTheButtonsAnswerTheMouse)
{
    auto& p = *panel;
    charttest::Mouse mouse (p);
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (p.startButton));
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("실행 중"));
    EXPECT_FALSE (p.startButton.isEnabled());

    // The running timer draws the microphone's tone at the right edge.
    const int row = 86;
    driven.feedSine (0.5, binOfRow (row) * binHz);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return pixel (479, row) == juce::Colour (0xfffcfdbf); }, 2000));

    mouse.click (centreOf (p.pinkButton));
    EXPECT_TRUE (driven.engine.running.load());
    EXPECT_EQ (p.pinkButton.getButtonText(), juce::String::fromUTF8 ("핑크노이즈 정지"));
    testsupport::runMessageLoopFor (40);
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "spectrogram-window");

    // "정지" stops the picture and the noise this screen started.
    mouse.click (centreOf (p.stopButton));
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("정지됨"));
    EXPECT_FALSE (driven.engine.running.load());
    EXPECT_EQ (p.pinkButton.getButtonText(), juce::String::fromUTF8 ("핑크노이즈 재생"));

    mouse.click (centreOf (p.clearButton));
    EXPECT_EQ (pixel (479, row), juce::Colour (0xff08080a));
}
