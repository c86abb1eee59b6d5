#pragma once

#include "engine/analysis/ChannelCentring.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/audio/MeasurementRun.h"
#include "panels/common/OutputToggleList.h"
#include "panels/common/PanelActivity.h"
#include "panels/common/ScreenHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The channel centring screen: measures with the microphone whether one real channel, in
// its present wiring to the left and right outputs, images in the centre. Each of four
// rows (tweeter, midrange, midwoofer, woofer: the car's crossover decides which driver
// answers) plays a noise probe three times on the left outputs, then on the right ones;
// the left-minus-right level and arrival differences place the channel on a bar. A fifth
// row, the subwoofer blend, measures the front pair without and then with the subwoofer
// outputs and shows how much the level rises, against the left/right position of the
// midwoofer (or woofer) row.
//
// Each pass is one MeasurementRun (playback and recording armed together, buffers sized
// before, a watchdog); the engine's own signal is paused over both passes and the pause
// between them. All the maths is ChannelCentring's. The output columns follow the device:
// rebuilt, keeping their ticks, when the device changes or the screen is shown.
//
// Threads: everything here runs on the message thread; the audio callback is the run's.
class ChannelCenterPanel : public juce::Component,
                           public juce::Timer,
                           public PanelActivity,
                           public ScreenHooks,
                           private juce::ChangeListener
{
public:
    using MatchResult = ChannelCentring::MatchResult;
    using RowResult = ChannelCentring::RowResult;

    // The scrolling content: everything that is not a child control is drawn by its hook.
    class Holder : public juce::Component
    {
    public:
        ~Holder() override { paintHook = nullptr; }
        void paint (juce::Graphics& g) override
        {
            if (paintHook)
                paintHook (g);
        }
        std::function<void (juce::Graphics&)> paintHook;
    };

    static constexpr int numRows = 4;
    static constexpr int contentHeight = 1044;
    static constexpr int gapTicksBetweenPasses = 4; // of the 50 ms timer

    explicit ChannelCenterPanel (AudioEngine& engine);
    ~ChannelCenterPanel() override;

    static juce::String rowName (int row);
    static juce::String failureText();
    // The latest lag at which a pass on this device set-up can hear the probe: its loopback
    // latency (the calibrated one, else the driver's) plus the way through the car.
    static double latestArrivalMs (const MeasurementRun::DeviceInfo& device);
    // Why two passes on these set-ups cannot make a row (empty when they can).
    static juce::String setUpChangeText (const ChannelCentring::PassSetUp& first, const ChannelCentring::PassSetUp& second);
    // Why a pair whose arrivals differ by this much (ms) is no result.
    static juce::String implausibleArrivalText (float delayMs);
    // The set-up a finished run ran on, as a pass pair compares it.
    static ChannelCentring::PassSetUp passSetUpOf (const MeasurementRun::Result& run);
    // The colour of a status text: failures in the failure colour, progress and prompts dim.
    static juce::Colour statusColour (bool failure);

    void startRow (int row);
    void startSubBlend();
    void stopPasses();

    std::vector<int> selectedOutputs (bool left) const { return (left ? leftList : rightList).selected(); }
    std::vector<int> selectedSubOutputs() const        { return subList.selected(); }
    // The first ticked subwoofer output that is also a left or right output, or -1: such a
    // blend plays no separate subwoofer, so it is refused.
    int sharedSubOutput() const;
    int subSourceRow() const                           { return ChannelCentring::subSourceRow (rowResults); }
    void buildOutputButtons();

    static juce::Colour positionColour (float position);
    void drawContent (juce::Graphics& g);
    void drawRowBar (juce::Graphics& g, juce::Rectangle<int> bar, const RowResult& result, const juce::String& text,
                     bool textIsFailure = false);
    // Where a row's bar lies in content of this width, and where and in what font its
    // status text (a failure, a prompt, progress) is drawn: under the bar, across its width.
    static juce::Rectangle<int> rowBar (int row, int contentWidth);
    static juce::Rectangle<int> statusArea (juce::Rectangle<int> bar);
    static juce::Font statusFont();

    void stopActivity() override;
    void screenOpening() override { buildOutputButtons(); }
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    AudioEngine& engine;

    juce::Viewport scrollView;
    Holder content;
    juce::Label infoLabel, leftTitle, rightTitle;
    juce::Viewport leftViewport, rightViewport;
    OutputToggleList leftList, rightList, subList;

    RowResult rowResults[numRows] {};
    juce::String rowTexts[numRows];
    bool rowFailed[numRows] {}; // the row's text says why its measurement failed
    juce::TextButton rowButtons[numRows];
    RowResult subResult;
    juce::String subText;
    bool subFailed = false;
    juce::TextButton subButton;

    std::vector<float> probe;
    double sampleRate = 48000.0;
    int measureMode = 0; // 0 a row, 1 the subwoofer blend
    int currentRow = -1;
    int phase = 0;       // 0 idle, 1 first pass, 2 pause, 3 second pass
    int gapTicks = 0;
    MatchResult lastPass;  // the pass analysed last
    MatchResult firstPass; // the first pass of the pair being measured
    ChannelCentring::PassSetUp firstSetUp; // the device set-up of the row's first pass

    MeasurementRun run { engine };

private:
    void startPass (bool first);
    void finishPass (bool first, const MatchResult& pass, const ChannelCentring::PassSetUp& setUp);
    void failMeasurement (const juce::String& reason = {});
    void releaseEngine();
    juce::String& statusText() { return measureMode == 1 ? subText : rowTexts[juce::jlimit (0, numRows - 1, currentRow)]; }
    bool& statusFailed()       { return measureMode == 1 ? subFailed : rowFailed[juce::jlimit (0, numRows - 1, currentRow)]; }
    void setStatus (const juce::String& text, bool failure = false) { statusText() = text; statusFailed() = failure; }
    RowResult& slot()          { return measureMode == 1 ? subResult : rowResults[juce::jlimit (0, numRows - 1, currentRow)]; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    EngineSignalPause enginePause { engine };
    bool engineHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelCenterPanel)
};
