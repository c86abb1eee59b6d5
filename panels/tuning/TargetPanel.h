#pragma once

#include "engine/audio/AudioEngine.h"
#include "panels/charts/EQ31Display.h"
#include "panels/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The target-curve screen: the user picks one of the eleven target curves, tilts it about
// 1 kHz, edits a free 31-band curve when "Custom (Editable)" is chosen, and hands the
// curve to the rest of the program with "Apply Curve" (onCurveApplied). Choosing,
// tilting or editing changes only this screen's chart.
//
// A plain component: no timer, no audio, nothing to stop. Message thread only.
class TargetPanel : public juce::Component
{
public:
    explicit TargetPanel (AudioEngine& engine);
    ~TargetPanel() override;

    // Recomputes curveDb from the chosen curve, the tilt and (for Custom) the editor's
    // gains, and shows it on the chart. With nothing chosen curveDb stays as it was.
    void computeCurve();

    // "Apply Curve": the curve to onCurveApplied (when installed), then the status text.
    void applyCurve();

    // "Reset" of the custom editor: every gain to 0, then computeCurve.
    void resetCustom();

    void paint (juce::Graphics&) override;
    void resized() override;

    // Installed by the shell; called by "Apply Curve" with (curveFreqs, curveDb).
    std::function<void (const std::vector<float>& freqs, const std::vector<float>& db)> onCurveApplied;

    AudioEngine& engine; // kept for the common screen constructor; not used
    std::unique_ptr<SpectrumDisplay> display;
    juce::ComboBox curveBox;
    juce::Slider tiltSlider;
    juce::Label tiltLabel { {}, "Tilt: 0.0 dB/oct" };
    juce::TextButton applyButton { "Apply Curve" };
    juce::Label statusLabel;
    std::unique_ptr<EQ31Display> customEditor;
    juce::TextButton resetButton { "Reset" };

    // The fixed grid (301 points, 20 Hz to 20 kHz) and the last computed curve on it.
    std::vector<float> curveFreqs;
    std::vector<float> curveDb;
    std::vector<float> appliedDb;   // the curve last applied (empty before)

private:
    bool customChosen() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetPanel)
};
