#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/InputLevelMeter.h"
#include "engine/stores/ReferenceCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The reference-level screen: the output reference (the RMS level at which the engine's
// pink noise plays, and the SPL it should reach at the seat), and the microphone
// reference (the calibrator offset that turns dBFS into dB SPL, the calibration file and
// the target recording level). Every value lives in ReferenceLevels (the correction curve
// in MicCalibration) and is saved at once.
//
// The microphone is measured while the monitor is on or the reference plays: inputMeter
// (an InputLevelMeter on the engine's microphone input: RMS over 0.5 s, held peak, clip
// flag) is registered beside the engine's callback meanwhile, and reset only while it is
// not. Everything here runs on the message thread.
class ReferenceLevelPanel : public juce::Component,
                            public juce::Timer,
                            public PanelActivity
{
public:
    explicit ReferenceLevelPanel (AudioEngine& engine);
    ~ReferenceLevelPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    void stopActivity() override;

    // Control actions, as the buttons run them.
    void startReference();
    void stopReference();
    void calibrateMic();
    void clearCalibration();
    void loadCalibrationFile (const juce::File& file); // what the file dialog does with its choice
    void removeCalibrationFile();
    void resetToDefaults();

    // Set and cleared calibrations go here (the shell forwards them to the SPL screens).
    std::function<void (float offsetDb, bool calibrated)> onCalibrationChanged;

    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    ReferenceLevels* levels;

    juce::Label descriptionLabel, outputRefHeader, targetSplHeader;
    juce::Slider outputRefSlider, targetSplSlider;
    juce::TextButton playButton { "Play Reference Signal" };
    juce::Label referenceGuideLabel, howToLabel;
    juce::TextButton monitorButton { "Start Mic Monitor" };
    juce::Label inputLabel, sourceLevelHeader;
    juce::ComboBox sourceLevelBox;
    juce::Slider micRefSlider;
    juce::TextButton calibrateButton { "Calibrate Mic" }, clearCalButton { "Clear" };
    juce::Label calibrationLabel, calFileHeader;
    juce::TextButton loadCalButton { "Load Cal File..." }, removeCalButton { "Remove" };
    juce::Label calFileLabel;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Label inputTargetHeader;
    juce::Slider inputTargetSlider;
    juce::Label inputGuideLabel;
    juce::TextButton resetButton { "Reset to Defaults" };
    juce::Label statusLabel;
    juce::Rectangle<int> inputBarBounds;

    bool referencePlaying = false;
    bool savedEqEnabled = false, savedCrossoverEnabled = false;
    bool monitorRequested = false;
    bool listening = false;
    InputLevelMeter inputMeter { engine.micInputChannel, 0.5 }; // RMS of the last 0.5 s (dBFS), peak, clip

    float inputDb() const { return inputMeter.levelDb(); }
    // The input level at the last timer ticks while listening (about the last second),
    // for the calibration's steadiness check.
    std::vector<float> recentInputDb;

private:
    void applyReferenceGain();
    void updateAudioState();
    void resetInputMeter();
    void updateCalibrationLabel();
    void updateCalFileLabel();
    void notifyCalibrationChanged();
    void selectSourceLevelItem();
    void chooseCalibrationFile();

    struct Layout
    {
        juce::Rectangle<int> description, outputCard, micCard, bottom;
    };
    Layout computeLayout() const;
    void paintCard (juce::Graphics&, juce::Rectangle<int> card, const juce::String& title, const juce::String& subtitle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceLevelPanel)
};
