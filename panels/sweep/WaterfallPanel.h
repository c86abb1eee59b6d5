#pragma once

#include "engine/audio/AudioEngine.h"
#include "panels/common/Palette.h"
#include "engine/analysis/Waterfall.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/charts/WaterfallDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The decay and phase view of the channel measured last on the time-alignment screen:
// its magnitude response, its phase (as measured, minimum phase or excess phase, with the
// median excess delay) and the cumulative-spectral-decay heat map. It measures nothing:
// the shell hands it every completed time-alignment result, and a loaded job's, through
// setData (clearData when the job has none), and
// "Refresh" recomputes the map with the chosen slice step and span (computeWaterfall).
//
// A plain component: no timer, no audio, nothing to stop. Message thread only; the map's
// FFTs run synchronously in computeWaterfall.
class WaterfallPanel : public juce::Component
{
public:
    explicit WaterfallPanel (AudioEngine& engine);
    ~WaterfallPanel() override;

    // A new measurement: impulse response (from its first stored sample), sample rate and
    // magnitude / phase on linear bins from 0 Hz to sampleRate / 2. Shows the magnitude,
    // then updates the phase view and the heat map.
    void setData (const std::vector<float>& ir, double sampleRate, const std::vector<float>& magDb,
                  const std::vector<float>& phaseDeg);

    // Nothing to show (a job loaded without a response): the curves, the phase view and
    // the heat map go, and the status says so.
    void clearData();

    // The phase strip and delay label for the phase box's choice.
    void updatePhaseView();

    // The heat map for the step and span boxes' choices, and the status text.
    void computeWaterfall();

    // How many heat maps have been computed (each computeWaterfall with an impulse
    // response); the map is the screen's costly part.
    int getMapsComputed() const noexcept { return mapsComputed; }

    float selectedStepMs() const;
    float selectedSpanMs() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    AudioEngine& engine; // kept for the common screen constructor; not used

    std::vector<float> ir;
    double sampleRate = 48000.0;
    std::vector<float> magDb;
    std::vector<float> phaseDeg;

    std::unique_ptr<SpectrumDisplay> spectrum;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    std::unique_ptr<WaterfallDisplay> waterfall;

    juce::TextButton refreshButton { "Refresh" };
    juce::ComboBox stepBox, spanBox, phaseBox;
    juce::Label delayLabel;
    juce::Label statusLabel;

    static inline const juce::Colour responseColour = Palette::cyan;

private:
    int mapsComputed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaterfallPanel)
};
