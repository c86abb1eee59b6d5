#pragma once

#include "engine/analysis/JobThread.h"
#include "engine/audio/AudioEngine.h"
#include "panels/common/Palette.h"
#include "engine/analysis/SweepResults.h"
#include "engine/tuning/EQRecommendation.h"
#include "panels/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The EQ-recommendation screen: compares the last measured response (pushed by the shell
// after every time-alignment run) with a target and proposes parametric bands where the
// response deviates most (EQRecommendation::recommend). Shows them as a table and as a
// "Predicted" trace over the measurement, copies them as CSV and hands them to the live
// equaliser through onApply. A new measurement or target does not recalculate.
//
// The recommendation (tens of milliseconds and more) runs on the screen's own job thread;
// its result reaches the screen on the message thread, where a later "Auto Calc EQ"
// supersedes an earlier one still running. No timer, no audio. Everything here on the
// message thread; the destructor stops the job thread first.
class EQRecommendPanel : public juce::Component
{
public:
    using EQBand = EQRecommendation::Band;

    explicit EQRecommendPanel (AudioEngine& engine);
    ~EQRecommendPanel() override;

    // The measured response: dB at each frequency, the points evenly spaced from 0 Hz
    // (the shell passes i * (fs / 2) / (n - 1)), and the range its sweep measured (the
    // driver's band is read over it). Shown as the "Measured" trace.
    void setMeasured (const std::vector<float>& freqs, const std::vector<float>& magDb,
                      const PassBand::Range& range = { sweepBandLowHz, sweepBandHighHz });

    // The applied target curve; shown as the chart's target line.
    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& db);

    // "Auto Calc EQ": the recommendation from the controls' settings, calculated off the
    // message thread (calculationPending until its result is shown).
    void calculate();

    // True from calculate until its result (or failure) is shown.
    bool calculationPending() const noexcept { return shownSerial != calcSerial; }

    // "Copy": the bands as CSV text on the clipboard (the text is also returned).
    juce::String copyToClipboard();

    // "Apply": the bands to onApply (when installed), then the status text.
    void apply();

    // The band count, minimum deviation, gain limit and target the controls choose.
    EQRecommendation::Settings currentSettings() const;

    // One line of the band table ("1.5k -3.5dB  Q1.5", "250  -3.5dB  Q1.5").
    static juce::String bandRowText (const EQBand& band);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Installed by the shell; called by "Apply" with the recommended bands.
    std::function<void (const std::vector<EQBand>&)> onApply;

    AudioEngine& engine; // kept for the common screen constructor; not used
    std::unique_ptr<SpectrumDisplay> display;
    juce::TextButton calcButton { "Auto Calc EQ" };
    juce::ComboBox bandCountBox;
    juce::ComboBox targetBox;
    juce::Slider minGainSlider, maxGainSlider;
    juce::Label minGainLabel { {}, "Min: 1.0 dB" };
    juce::Label maxGainLabel { {}, "Max: 6.0 dB" };
    juce::TextButton copyButton { "Copy" };
    juce::TextButton applyButton { "Apply" };
    juce::Label statusLabel;

    std::vector<float> measuredFreqs, measuredDb;
    PassBand::Range measuredRange { sweepBandLowHz, sweepBandHighHz };
    std::vector<float> targetFreqs, targetDb;
    std::vector<EQBand> bands;

    static inline const juce::Colour measuredColour = Palette::softRed;
    static inline const juce::Colour predictedColour = Palette::emerald;

private:
    // The band table's box in the right third, below the control rows.
    juce::Rectangle<int> tableArea() const;

    // A finished recommendation, shown when it is the latest one asked for.
    void showResult (EQRecommendation::Result result, std::uint64_t serial);
    void showFailure (const juce::String& reason, std::uint64_t serial);

    std::uint64_t calcSerial = 0, shownSerial = 0;
    JobThread calcThread { "EQ recommendation" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQRecommendPanel)
};
