#pragma once

#include "engine/audio/AudioEngine.h"
#include "panels/common/Palette.h"
#include "engine/filters/ChannelFilterSetting.h"
#include "engine/tuning/ChannelTarget.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/PanelActivity.h"
#include "panels/common/PreciseSlider.h"
#include "panels/common/ScreenHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The crossover and parametric-EQ designer: for each of the 19 channels a high-pass, a
// low-pass and up to ChannelSetting::maxPeakingBands peaking bands, the channel's summed
// response on the chart (channelResponseCurve), and "Preview", which plays the current
// channel's design through the engine's crossover stage (starting the engine's pink
// noise only when the engine was idle).
//
// Message thread only. What reaches the audio thread goes through the engine: its atomic
// switches and AudioEngine::setChannelFilters.
//
// The chart shows the response at the rate the engine runs at: when a device starts at
// another rate (the device manager's change message) or the screen is shown again after
// one did, the response is drawn again at the running rate.
//
// The screen refuses to open while no channel is active (ScreenHooks) and offers the
// channel screen instead.
class XoverPanel : public juce::Component,
                   public juce::ChangeListener,
                   public PanelActivity,
                   public ScreenHooks
{
public:
    using ChannelSetting = ChannelFilterSetting;

    explicit XoverPanel (AudioEngine& engine);
    ~XoverPanel() override;

    // Makes this channel the one being edited and loads its setting into the controls.
    void selectChannel (const juce::String& id);

    // The rows of the current channel's peaking bands, made afresh.
    void rebuildPEQRows();

    // The current channel's response to the chart, to the engine (while previewing) and
    // to onResponseChanged.
    void updateResponse();

    // While previewing: the current channel's filters to the engine.
    void applyToEngine();

    // "Preview": on (crossover stage on; the engine's pink noise started when the engine
    // was idle) or off (stopActivity).
    void togglePreview();

    // PanelActivity: ends a preview; stops the engine's signal only when the preview
    // started it.
    void stopActivity() override;

    // "+ EQ Band": a band of 1 kHz, 0 dB, Q 1 for the current channel; refused with a
    // status message at the band limit. True when a band was added.
    bool addBand();

    // "x" of row i: erases band i at once; the rows are rebuilt from the message queue,
    // after the click handler that asked has returned.
    void removeBand (int index);

    // "Reset": the current channel back to the default setting.
    void resetChannel();

    // A channel's corners, slopes and families; false (out untouched) when the designer
    // has no setting for it or neither corner is above 0.
    bool getChannelXover (const juce::String& channelId, ChannelTarget::Band& out) const;

    // Settings with a corner above 0.
    int countConfigured() const;

    // The active channels (empty: all shown). Hides the others; a hidden current channel
    // gives way to the first shown one.
    void setEnabledChannels (const std::set<juce::String>& ids);

    // ScreenHooks: no active channel, no crossover design.
    std::optional<Refusal> refuseToOpen() const override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The device manager's change message: a device may have started at another rate.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Draws the response again when the engine runs at a rate other than the drawn one.
    void followRunningRate();

    // Installed by the shell; after every response update with the 8193-point grid and
    // the response in dB.
    std::function<void (const std::vector<float>& freqs, const std::vector<float>& db)> onResponseChanged;

    // One peaking band's controls.
    struct PeqRow : public juce::Component
    {
        PeqRow (int index, const PeakingBand& band);
        void resized() override;

        int index;
        juce::Label label;
        PreciseSlider freqSlider, gainSlider, qSlider;
        juce::TextButton removeButton { "x" };
    };

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    std::vector<std::unique_ptr<juce::TextButton>> channelButtons; // in table order
    std::vector<juce::String> channelIds;                            // the buttons' ids
    juce::String currentChannel;

    // Height of a channel button with its gap, at most.
    static constexpr int maxChannelButtonPitch = 40;
    PreciseSlider hpFreqSlider, lpFreqSlider;
    juce::Label hpLabel { {}, "HPF: OFF" };
    juce::Label lpLabel { {}, "LPF: OFF" };
    juce::ComboBox hpSlopeBox, lpSlopeBox, hpTypeBox, lpTypeBox;
    juce::TextButton resetButton { "Reset" };
    juce::TextButton addBandButton { "+ EQ Band" };
    juce::TextButton previewButton { "Preview" };
    juce::Label statusLabel;

    bool previewOn = false;
    bool startedGenerator = false;

    juce::Viewport peqViewport;
    juce::Component peqContainer;
    std::vector<std::unique_ptr<PeqRow>> peqRows;

    std::set<juce::String> enabledChannels;
    std::map<juce::String, ChannelSetting> settings;

    // The last response drawn (8193 points).
    std::vector<float> responseFreqs, responseDb;

    static inline const juce::Colour responseColour = Palette::accentBlue;

private:
    ChannelSetting& current() { return settings[currentChannel]; }
    void loadControls (const ChannelSetting& s);
    void onPeqRowChanged (PeqRow& row, int generation);
    void layoutPEQRows();
    void layoutChannelButtons (juce::Rectangle<int> column);

    // Rows made by one rebuild share its generation; a removal moves it on, so that the
    // rows still on screen until the posted rebuild runs no longer act on the bands.
    int rowGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverPanel)
};
