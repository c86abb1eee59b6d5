#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/DashboardPlayer.h"
#include "panels/common/OutputToggleList.h"
#include "panels/common/PanelActivity.h"
#include "panels/common/ScreenHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The dashboard listening screen: the dashboard drawn as a windscreen with the mirror in
// the middle and five listening points from the left edge to the right edge, each also a
// pan position (-100 % .. +100 %). A click on a point selects it and plays there on the
// chosen left and right outputs: the three synthetic driver sounds in turn, panned with
// the constant-power law ("합성음"), or the clip made for that point ("리얼사운드"). The
// sound follows the highlight: a new point, band or sequence replaces what plays at once,
// and "정지" ends it. While clips play from left to right, the highlight moves to the
// point whose clip sounds (a timer follows the player).
// Nothing is measured; the installer judges by ear.
//
// The sounds play through a DashboardPlayer (the engine's signal paused while the screen
// plays, given back when it is left). The output columns follow the device: they are
// rebuilt, keeping their ticks, when the device changes or the screen is shown. The clips
// are decoded the first time real-sound mode is chosen.
//
// Threads: everything here runs on the message thread; the audio callback is the
// player's.
class DashPositionPanel : public juce::Component,
                          public PanelActivity,
                          public ScreenHooks,
                          private juce::ChangeListener,
                          private juce::Timer
{
public:
    struct Areas
    {
        juce::Rectangle<int> dashboard, info, modeRow, bandRow, outputs;
    };

    explicit DashPositionPanel (AudioEngine& engine);
    ~DashPositionPanel() override;

    static juce::String pointName (int point);

    // Makes the player's sounds for the device's rate (48 kHz without a device) before the
    // first play; later rate changes make them again in the player.
    void preparePlayer();
    void playBand (int band);
    void playSequence();
    void playRealSound (int point, bool continueToRight);
    void setSoundMode (int mode);
    // Decodes the embedded clips for the player's rate (once; later rate changes decode
    // them again in the player).
    void loadRealSounds();
    // Rebuilds both output columns for the device's output count, keeping the ticks.
    void buildOutputButtons();
    std::vector<int> selectedOutputs (bool left) const { return (left ? leftList : rightList).selected(); }

    Areas layoutAreas() const;
    // Centres of the five points in the dashboard rectangle.
    static std::array<juce::Point<float>, 5> pointPositions (juce::Rectangle<int> dashboard);
    // The point a click at pos selects (the first within 21 px), or -1.
    int pointAt (juce::Point<float> pos) const;

    void stopActivity() override;
    void screenOpening() override { buildOutputButtons(); }

    // Whether the highlight still follows the clips of a sequence (until it sees the last end).
    bool isFollowingClips() const { return isTimerRunning(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    AudioEngine& engine;
    int selectedPoint = 2;
    int soundMode = 0;
    bool clipsLoaded = false;

    juce::TextButton midwooferButton, midrangeButton, tweeterButton, sequenceButton;
    juce::TextButton stopButton; // "정지": ends the sound that plays
    juce::TextButton synthButton, realButton;
    juce::Label infoLabel, leftTitle, rightTitle;
    juce::Viewport leftViewport, rightViewport;
    OutputToggleList leftList, rightList;

    DashboardPlayer player { engine };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Moves the highlight to the clip that sounds; stops when nothing plays.
    void timerCallback() override;
    void drawDashboard (juce::Graphics& g, juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DashPositionPanel)
};
