#pragma once

#include "panels/common/PanelActivity.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "panels/charts/SpectrumDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The pink-noise averaging screen ("pinknoise"): while it runs it plays pink noise of its
// own on every output (its PinkNoisePlayer, registered beside the engine's callback) and
// shows the calibrated microphone spectrum live and as the mean of the newest 3, 5 or 10
// spectra. Snapshots freeze the live spectrum as further traces. Everything here runs on
// the message thread; the player's thread rules are its own.
class PinkNoisePanel : public juce::Component,
                       public juce::Timer,
                       public PanelActivity
{
public:
    explicit PinkNoisePanel (AudioEngine& engine);
    ~PinkNoisePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void stopActivity() override;

    // Snapshots are drawn on the traces after "Live" and "Avg", in turn: snapshot n on
    // trace 2 + (n - 1) mod snapshotSlots.
    static constexpr int firstSnapshotTrace = 2;
    static constexpr int snapshotSlots = SpectrumDisplay::numTraces - firstSnapshotTrace;
    static const std::array<juce::Colour, 5>& snapshotColours();

    // Spectra averaged for the averaging choice (id clamped to 1..4).
    static int averagingCountForId (int id);

    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    std::unique_ptr<SpectrumDisplay> display;
    juce::TextButton startButton { "Start" };
    juce::TextButton snapshotButton { "Snapshot" };
    juce::Slider outputLevelSlider;
    juce::Label outputLevelLabel;
    juce::ComboBox averagingBox;
    juce::Label statusLabel;
    bool running = false;
    PinkNoisePlayer noise { engine.micInputChannel }; // every output, level from the slider
    std::vector<float> averagedSpectrum;
    // The spectra averaged, oldest first: frames that share no audio (each one begins
    // where the one before ended), so that ten of them are ten independent spectra.
    std::deque<std::vector<float>> history;
    int frameCount = 0;                 // frames taken into the average since the last Start
    std::uint64_t lastFrameEnd = 0;     // the analyser's sample count at the last frame taken
    bool haveFrame = false;
    juce::uint32 statusHeldUntilMs = 0; // a snapshot's message stays until then
    std::vector<float> liveSpectrum;
    std::vector<std::vector<float>> snapshots;

    void takeSnapshot();
    // Seconds of audio the "Avg" curve holds.
    double averagedSeconds() const;

private:
    void start();
    void applyLevel();

    bool callbackRegistered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinkNoisePanel)
};
