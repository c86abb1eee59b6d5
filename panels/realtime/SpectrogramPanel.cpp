/*
 * Turns the newest microphone spectrum into one picture column per timer tick and draws the
 * picture with a frequency scale beside it. start() subscribes to the input analyser and starts
 * the timer; timerCallback() reduces the spectrum to one level per row, relative to a slowly
 * falling reference, and has the renderer scroll the column in; paint() stretches the finished
 * picture over the plot. stopActivity() undoes start() and also ends pink noise that was begun
 * here. rowFrequency() and frequencyToY() describe the same log axis, once in picture rows and
 * once in screen pixels, so they have to change together.
 */
#include "panels/realtime/SpectrogramPanel.h"

#include "panels/common/Palette.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/RowLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Written as UTF-8 bytes, so they must pass through utf8() before they are shown; a
    // juce::String made directly from a char pointer expects plain ASCII.
    const char* const startText = "\xec\x8b\x9c\xec\x9e\x91";                                  // 시작
    const char* const stopText = "\xec\xa0\x95\xec\xa7\x80";                                   // 정지
    const char* const clearText = "\xec\xa7\x80\xec\x9a\xb0\xea\xb8\xb0";                      // 지우기
    const char* const pinkPlayText = "\xed\x95\x91\xed\x81\xac\xeb\x85\xb8\xec\x9d\xb4\xec\xa6\x88 \xec\x9e\xac\xec\x83\x9d"; // 핑크노이즈 재생
    const char* const pinkStopText = "\xed\x95\x91\xed\x81\xac\xeb\x85\xb8\xec\x9d\xb4\xec\xa6\x88 \xec\xa0\x95\xec\xa7\x80"; // 핑크노이즈 정지
    const char* const stoppedText = "\xec\xa0\x95\xec\xa7\x80\xeb\x90\xa8";                    // 정지됨
    const char* const runningText = "\xec\x8b\xa4\xed\x96\x89 \xec\xa4\x91";                   // 실행 중
}

SpectrogramPanel::SpectrogramPanel (AudioEngine& e)
    : engine (e)
{
    image = juce::Image (juce::Image::RGB, imageWidth, imageHeight, true);

    startButton.setButtonText (utf8 (startText));
    stylePrimaryButton (startButton);
    startButton.onClick = [this] { start(); };
    addAndMakeVisible (startButton);

    stopButton.setButtonText (utf8 (stopText));
    styleStopButton (stopButton);
    stopButton.onClick = [this] { stopActivity(); };
    addAndMakeVisible (stopButton);

    clearButton.setButtonText (utf8 (clearText));
    clearButton.onClick = [this]
    {
        clearImage();
        repaint();
    };
    addAndMakeVisible (clearButton);

    pinkButton.setButtonText (utf8 (pinkPlayText));
    pinkButton.onClick = [this] { togglePink(); };
    addAndMakeVisible (pinkButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    statusLabel.setFont (juce::Font (15.0f));
    statusLabel.setText (utf8 (stoppedText), juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    hintLabel.setColour (juce::Label::textColourId, Palette::dimText);
    hintLabel.setFont (juce::Font (13.0f));
    hintLabel.setText (utf8 ("\xec\x83\x89\xec\x9d\x80 \xec\xb5\x9c\xea\xb7\xbc \xea\xb0\x80\xec\x9e\xa5 \xed\x81\xb0 "
                             "\xec\x86\x8c\xeb\xa6\xac\xeb\xa5\xbc \xea\xb8\xb0\xec\xa4\x80\xec\x9c\xbc\xeb\xa1\x9c "
                             "\xec\x9e\x90\xeb\x8f\x99 \xec\xa1\xb0\xec\xa0\x95\xeb\x90\xa9\xeb\x8b\x88\xeb\x8b\xa4 -- "
                             "\xec\xa0\x88\xeb\x8c\x80 \xec\x9d\x8c\xec\x95\x95\xec\x9d\xb4 \xec\x95\x84\xeb\x8b\x88"
                             "\xeb\x9d\xbc \xec\x83\x81\xeb\x8c\x80\xec\xa0\x81\xec\x9d\xb8 \xec\x84\xb8\xea\xb8\xb0"
                             "\xec\x9e\x85\xeb\x8b\x88\xeb\x8b\xa4."),
                       juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    clearImage();
    stopTimer();
    startButton.setEnabled (true);
    stopButton.setEnabled (false);
}

SpectrogramPanel::~SpectrogramPanel()
{
    stopTimer();
}

// Also puts the reference back to its starting value, so that columns after a clear are not scaled
// by loud sound from before it. Nothing is repainted here; that is left to the caller, as in the
// clear button's handler.
void SpectrogramPanel::clearImage()
{
    image.clear (image.getBounds(), juce::Colour (backgroundColour));
    referenceDb = -60.0f;
}

float SpectrogramPanel::rowFrequency (int row)
{
    // Row 0 is the top: 20 * 1000^1 = 20 kHz. Row 199, the last of the 200, gives 20 * 1000^0 = 20
    // Hz. The 199 is imageHeight - 1 and must follow it.
    return 20.0f * std::pow (1000.0f, 1.0f - (float) row / 199.0f);
}

float SpectrogramPanel::frequencyToY (float hz, juce::Rectangle<float> r)
{
    // 20 Hz lies on the bottom edge and 20 kHz on the top edge. 1 kHz gives log 50 / log 1000 =
    // 0.566, so in a plot 200 high it lies about 113 pixels above the bottom.
    return r.getBottom() - r.getHeight() * std::log (hz / 20.0f) / std::log (1000.0f);
}

void SpectrogramPanel::start()
{
    startButton.setEnabled (false);
    stopButton.setEnabled (true);
    statusLabel.setText (utf8 (runningText), juce::dontSendNotification);
    // The subscription is held from here until stopActivity() releases it, which spans the ticks
    // that read the analyser.
    micSpectra = engine.inputAnalyser->subscribe();
    startTimer (50);
}

void SpectrogramPanel::stopActivity()
{
    stopTimer();
    micSpectra.release();
    startButton.setEnabled (true);
    stopButton.setEnabled (false);
    statusLabel.setText (utf8 (stoppedText), juce::dontSendNotification);

    // Only noise begun by this screen's button is stopped; otherwise the engine is left alone.
    if (pinkStarted)
    {
        engine.stop();
        showPinkStopped();
    }
}

// Resets the flag and the button's look only. Both callers stop the engine themselves just before.
void SpectrogramPanel::showPinkStopped()
{
    pinkStarted = false;
    pinkButton.setButtonText (utf8 (pinkPlayText));
    pinkButton.setColour (juce::TextButton::buttonColourId, Palette::controlGrey);
    pinkButton.removeColour (juce::TextButton::textColourOffId);
}

void SpectrogramPanel::togglePink()
{
    if (pinkStarted)
    {
        engine.stop();
        showPinkStopped();
        return;
    }

    engine.setSource (1);
    pinkStarted = true;
    pinkButton.setButtonText (utf8 (pinkStopText));
    pinkButton.setColour (juce::TextButton::buttonColourId, Palette::red);
    pinkButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);   // readable on the red
}

void SpectrogramPanel::timerCallback()
{
    // Without a new spectrum no column is added and the reference does not fall, so the picture
    // stands still.
    if (engine.inputAnalyser->getSpectrum (spectrum) && ! spectrum.empty())
    {
        double fs = 48000.0;
        if (auto* device = engine.deviceManager.getCurrentAudioDevice())
            fs = device->getCurrentSampleRate();
        // The bin spacing follows the current device's rate; 48 kHz stands in while no device is
        // open.
        const double binHz = fs / (double) engine.inputAnalyser->getFftSize();

        float m = -120.0f;
        for (auto v : spectrum)
            m = std::max (m, v);

        // A louder bin lifts the reference at once, while in quieter sound it sinks by 0.05 dB a
        // tick, about 1 dB a second at 50 ms. With the reference at -60 and a strongest bin of -30
        // dB, it becomes -30 and the floor -100, so a row at -65 dB gets (-65 + 100) / 70 = 0.5.
        // Rows below the floor come out negative and are handed to the renderer like that.
        referenceDb = std::max (referenceDb - 0.05f, m);
        const float floor = referenceDb - 70.0f;
        const int n = (int) spectrum.size();

        // Each row shows the strongest bin of the frequencies it covers; the rows' bins
        // are worked out again only when the analyser's bins change.
        if (rowBinsHz != binHz || rowBinsCount != n)
        {
            // Frequencies run from the top row down, matching the picture's row order. The stored
            // count starts at 0 and the spectrum is not empty here, so the first tick always fills
            // the table before it is used.
            rowBins = spectrogramRowBins (imageHeight, rowFrequency (0), rowFrequency (imageHeight - 1), binHz, n);
            rowBinsHz = binHz;
            rowBinsCount = n;
        }
        spectrogramRowLevels (spectrum, rowBins, rowLevels);
        for (int i = 0; i < imageHeight; ++i)
            column[(size_t) i] = (rowLevels[(size_t) i] - floor) / 70.0f;
        renderer.scrollIn (image, column.data());
    }

    const auto plot = getLayout().plot;
    repaint (16, plot.getY(), std::max (getWidth() - 32, 0), plot.getHeight());
}

// Hands out the height from top to bottom, each part taking at most what is left, so no size goes
// negative in a small window. A height of 100 leaves 68 inside the margins: controls 46, gap 8,
// hint 14 of its 18, and nothing for the plot.
SpectrogramPanel::Layout SpectrogramPanel::getLayout() const
{
    const int w = std::max (getWidth() - 32, 0);
    const int h = std::max (getHeight() - 32, 0);
    Layout layout;

    int y = 16;
    int left = h;
    const int c = std::min (h, 46);
    layout.controls = { 16, y, w, c };
    y += c;
    left -= c;

    const int gap1 = std::min (left, 8);
    y += gap1;
    left -= gap1;
    const int hintHeight = std::min (left, 18);
    layout.hint = { 16, y, w, hintHeight };
    y += hintHeight;
    left -= hintHeight;

    const int gap2 = std::min (left, 8);
    y += gap2;
    left -= gap2;
    layout.plot = { 16, y, w, left };
    return layout;
}

void SpectrogramPanel::resized()
{
    const auto layout = getLayout();
    // Each entry is a button, its width and the gap after it; the returned rectangle becomes the
    // status label's place.
    statusLabel.setBounds (RowLayout::placeInLine (layout.controls, { { &startButton, 90, 8 }, { &stopButton, 90, 8 },
                                                                      { &clearButton, 90, 16 }, { &pinkButton, 150, 16 } }));
    hintLabel.setBounds (layout.hint);
}

void SpectrogramPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);

    const int w = std::max (getWidth() - 32, 0);
    const auto plotRow = getLayout().plot;
    // The frequency labels take the first 40 pixels of the plot row. In a window too narrow for
    // them the plot's width becomes 0, and the grid lines below are skipped.
    const int labelWidth = std::min (w, 40);
    const juce::Rectangle<int> plot (16 + labelWidth, plotRow.getY(), w - labelWidth, plotRow.getHeight());

    g.setColour (Palette::lineGrey);
    g.drawRect (plot, 1);
    g.drawImage (image, plot.toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setFont (12.0f);
    for (float f : { 20.0f, 100.0f, 1000.0f, 10000.0f, 20000.0f })
    {
        const int y = (int) frequencyToY (f, plot.toFloat());
        const juce::String label = f < 1000.0f ? juce::String ((int) f) : juce::String ((int) (f / 1000.0f)) + "k";
        g.setColour (Palette::dimText);
        g.drawText (label, juce::Rectangle<int> (16, y - 7, 34, 14), juce::Justification::centredRight);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
        if (plot.getX() < 16 + w)
            g.drawHorizontalLine (y, (float) plot.getX(), (float) (16 + w));
    }
}
