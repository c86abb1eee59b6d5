#pragma once

#include "panels/common/PanelActivity.h"
#include "panels/common/Palette.h"
#include "engine/audio/AudioEngine.h"
#include "engine/analysis/SpectrogramRows.h"
#include "panels/charts/SpectrogramRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The spectrogram screen ("spectrogram"): every 50 ms one column of the microphone's
// spectrum on a log frequency axis (20 Hz .. 20 kHz in 200 rows, each showing the
// strongest bin of the frequencies it covers) scrolls in from the right of a 480-column
// picture. Colours are relative to the loudest recent bin (a level
// of 0..1 over the 70 dB below it, in the renderer's ember colour map). The
// screen can also start and stop the engine's pink noise; it has no audio callback.
class SpectrogramPanel : public juce::Component,
                         public juce::Timer,
                         public PanelActivity
{
public:
    explicit SpectrogramPanel (AudioEngine& engine);
    ~SpectrogramPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void stopActivity() override;

    static constexpr int imageWidth = 480;
    static constexpr int imageHeight = 200;
    static inline const juce::Colour backgroundColour = Palette::spectrogramBackground;

    void clearImage();
    static float rowFrequency (int row);
    static float frequencyToY (float hz, juce::Rectangle<float> r);

    struct Layout
    {
        juce::Rectangle<int> controls, hint, plot;
    };
    Layout getLayout() const;

    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    juce::Image image;
    float referenceDb = -60.0f;
    juce::TextButton startButton, stopButton, clearButton, pinkButton;
    juce::Label statusLabel, hintLabel;
    bool pinkStarted = false;

private:
    void start();
    void togglePink();
    void showPinkStopped();

    SpectrogramRenderer renderer { SpectrogramRenderer::ember };
    std::vector<float> spectrum;                   // scratch of the tick
    std::array<float, imageHeight> column;         // scratch of the tick: the rows' levels
    std::vector<float> rowLevels;                  // scratch of the tick: each row's strongest bin in dB
    std::vector<SpectrogramRowBins> rowBins;       // the bins of each row, for rowBinsHz and rowBinsCount
    double rowBinsHz = 0.0;
    int rowBinsCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramPanel)
};
