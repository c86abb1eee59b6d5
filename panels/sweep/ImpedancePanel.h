#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/analysis/Impedance.h"
#include "engine/audio/MeasurementRun.h"
#include "panels/charts/ImpedanceDisplay.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The loudspeaker impedance screen. The user drives the loudspeaker from an output
// through a reference resistor R_ref in series, with input 1 across the loudspeaker and
// input 2 across R_ref, and presses "Measure": a 2 s log sweep (20 Hz .. 20 kHz, half full
// scale) plays on every output while both inputs are recorded for the sweep plus 0.3 s;
// the engine's analyseImpedance turns the two whole recordings into |Z|, phase, the
// resonance Fs and Z_min, which the chart and the result line show.
//
// The run goes through the engine's MeasurementRun (the engine's own signal is stopped
// for it). The analysis runs only when a run completes, on the analysis thread
// (BackgroundAnalysis): Stop and leaving the screen end a run without a result, and a
// visit alone changes nothing.
//
// Message thread only, but for the analysis of a completed run (on its recordings).
class ImpedancePanel : public juce::Component,
                       public PanelActivity
{
public:
    explicit ImpedancePanel (AudioEngine& engine);
    ~ImpedancePanel() override;

    void startMeasurement();
    void stopActivity() override;
    // From the start of a run until its result is shown.
    bool isMeasuring() const { return run.isRunning() || analysis.isBusy(); }

    // Analyses two recordings of one run at this rate with the current R_ref and shows
    // the result (the run calls it when it completes).
    void analyse (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts, double rate);

    const ImpedanceCurve& getCurve() const { return curve; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int sweepMs = 2000;
    static constexpr float sweepLevel = 0.5f;

    AudioEngine& engine;
    std::unique_ptr<ImpedanceDisplay> display;
    juce::Slider refSlider;
    juce::Label refLabel { {}, "R_ref: 10.0 Ohm" };
    juce::Label statusLabel, resultLabel;
    juce::TextButton measureButton { "Measure" };
    juce::TextButton stopButton { "Stop" };
    float refOhms = 10.0f;

private:
    void finishRun (MeasurementRun::Result& r);
    void showIdle();
    void showNoReference();
    // The curve of two recordings, or an invalid one; noReference when input 2 is silent
    // (any thread).
    static ImpedanceCurve curveOf (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts,
                                   double rate, double refOhms, bool& noReference);
    void showCurve (ImpedanceCurve newCurve, bool noReference);

    ImpedanceCurve curve;
    MeasurementRun run { engine };
    BackgroundAnalysis analysis;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpedancePanel)
};
