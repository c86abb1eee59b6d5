#pragma once

#include "app/HoverTooltip.h"
#include "app/MenuInfoPanel.h"
#include "app/PanelClasses.h"
#include "guide/PanelShot.h"
#include "panels/common/TimerSteps.h"
#include "app/ScreenRegistry.h"
#include "app/SidebarComponent.h"
#include "app/TabBar.h"
#include "app/TolmLookAndFeel.h"
#include "engine/audio/AudioDeviceOpening.h"
#include "platform/FrameTick.h"
#include "engine/analysis/JobThread.h"
#include "engine/audio/AudioEngine.h"
#include "guide/AutoFlowEvaluation.h"
#include "session/SessionConversions.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class AutoStatusBar;

// The content of the main window and the root of everything the user sees after
// start-up. Owns the program's one audio engine, the look and feel, the navigation
// (sidebar, tab bar, information strip, help button) and every screen, shows exactly one
// screen at a time in the panel area, and keeps the footer line current.
//
// The screens, their navigation rows and their guides come from a screen registry. A
// screen with routes to other screens has a typed member here; a registry row with a
// factory is made and owned without one. What a screen needs when it opens it says
// through ScreenHooks, never through its id.
//
// Threads: the message thread, but the guided mode's judgement of a step
// (AutoFlow::evaluate, which may fit a driver's model to a sweep: tens to hundreds of
// milliseconds), which runs on autoJudgeThread on a snapshot of the program's state taken
// on the message thread (buildAutoContext); its verdict comes back to the message thread
// (callAsync) and is shown if the mode and the step judged are still on. One judgement at
// a time: "확인하고 다음" does nothing while one is on its way. The destructor waits for the
// judgement running, if any.
class MainComponent : public juce::Component,
                      public juce::Timer,
                      private juce::ChangeListener
{
public:
    MainComponent();

    // A main component over another registry (tests add rows to the program's).
    explicit MainComponent (const ScreenRegistry& registry);

    // Over an engine whose device was opened already (AudioDeviceOpening); a null engine
    // is made and opened here, unless the device is still opening: then, with the opening
    // left to its thread (AudioDeviceOpening::takeWithin), the engine made here opens its
    // device once that opening has finished, and says meanwhile that it is still opening
    // (the window does not wait for a driver that does not answer).
    MainComponent (const ScreenRegistry& registry, std::unique_ptr<AudioEngine> openedEngine,
                   std::unique_ptr<AudioDeviceOpening> deviceStillOpening = nullptr);

    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Writes the footer line; while the device is still opening (and only then, the timer
    // runs every 500 ms) it first looks whether that opening has finished. Otherwise the
    // footer follows the device manager's change messages, and looks again on the window's
    // refresh ticks (footerTick) for what changes unannounced.
    void timerCallback() override;

    // Shows the screen with this id (an unknown id shows the live equaliser), stopping
    // the screen being left. A screen that refuses to open (ScreenHooks) leaves the
    // current one on show, and a message box offers the screen it names instead.
    void showPanel (const juce::String& id);

    // Enters the guided AUTO mode at its first step, forgetting every recorded state (also
    // when the mode is on already). The guide dialogs and the step list opened before act
    // only while the mode they were opened in runs: once the mode is left or restarted,
    // their buttons only close them.
    void startAutoMode();

    // The snapshot the guided mode judges a step from: the device, the sound meter's last
    // reading (counted as read only when taken since the noise step was last entered),
    // the reference levels, the active channels with their crossover bands (a
    // channel counts as crossed over only when it is active and has a corner set), the
    // target curve and the job as it would be saved now.
    AutoFlow::Context buildAutoContext() const;

    // A session file was read: its channels replace the time-alignment screen's results
    // (each field as stored). Its distortion and room-acoustics blocks (valid or not) stay
    // with the job, in every record made afterwards, until the distortion or room-acoustics
    // screen makes a new result; its reference levels and calibration until the
    // time-alignment screen measures a channel (then, while loaded channels remain beside
    // the new ones and the job's reference is not the program's, the record says that the
    // channels were measured with different ones); its measurement time until any of the
    // three makes a new result. The program's own reference levels and calibration are
    // left as they are.
    void loadSessionResults (const Session::Data& data);

    // The same from a record made ready on the file job's thread (Session::prepareLoad).
    void applyLoadedSession (Session::PreparedLoad&& prepared);

    // What the screens hold now, as a session record: the reference levels, the
    // calibration file's name, the time-alignment results, and the distortion (with the
    // output it was measured on) and room-acoustics results when valid; after a load, the
    // loaded blocks, reference levels, calibration and createdAt while no new measurement
    // replaced them (loadSessionResults). No job texts. Without withCurves the channels' curves stay empty.
    Session::Data sessionDataFromScreens (bool withCurves = true) const;

    // The same record made later, on any thread: the call takes what the screens hold now
    // (the curves shared, not copied), the function it returns makes the record.
    std::function<Session::Data()> sessionDataLater() const;

    // The reports' chart pictures, 1230 x 700 each: "Time Alignment" and "Crossover Align"
    // when there are time-alignment results (the crossover-alignment screen first pulls
    // them afresh), "Distortion Sweep" and "Room Acoustics" when those results are valid.
    ChartImages reportChartImages();
    // The same pictures made in steps on the message thread, a piece of a screen's painting
    // per timer tick (the window answers input between them), then handed to done. One set at a time;
    // done is not called when this component goes first.
    void makeReportChartImages (std::function<void (ChartImages)> done);

    // The screen of this id laid out at width x height and painted into an image, with the
    // bounds of the first button (depth first) showing each text. Empty for an unknown id,
    // the manual itself or a size that is not positive. The screen keeps its bounds and
    // visibility.
    PanelShot capturePanelShot (const juce::String& panelId, int width, int height, const juce::StringArray& buttonTexts);
    // The same as steps to run in order (one piece of the screen's painting
    // each, so that the window can answer between them), ending in done with the picture.
    // `wanted`, when given, is asked at the first step: false gives no picture.
    std::deque<std::function<void()>> panelShotSteps (const juce::String& panelId, int width, int height,
                                                      const juce::StringArray& buttonTexts, std::function<bool()> wanted,
                                                      std::function<void (PanelShot)> done);

    // The first juce::Button below root (depth first, in child order, root not tested)
    // whose text is exactly this one, or whose component ID is: a button whose text
    // changes with its state ("Start" / "Stop") carries the text it is named by as its ID,
    // so that the manual's pictures find it whatever it shows now. Null when none.
    static juce::Component* findButtonByText (juce::Component& root, const juce::String& text);

    // The rectangle every screen occupies.
    juce::Rectangle<int> getPanelArea() const;

    // Places the information strip over the top of the panel area.
    void layoutMenuInfo();

    // The screen of this id (exact, case-sensitive), or null.
    juce::Component* findPanel (const juce::String& id) const;

    // The footer text for a device running at this rate and buffer size, or for no device.
    static juce::String footerText (bool hasDevice, double sampleRate, int bufferSize);

    // Read access for the window and for tests.
    AudioEngine& getEngine()                       { return engine; }
    juce::Component* getCurrentPanel() const       { return currentPanel; }
    const juce::String& getCurrentPanelId() const  { return currentPanelId; }
    SidebarComponent* getSidebar() const           { return sidebar.get(); }
    TabBar* getTabBar() const                      { return tabBar.get(); }
    MenuInfoPanel* getMenuInfo() const             { return menuInfo.get(); }
    ChannelsPanel* getChannelsPanel() const        { return channelsPanel.get(); }
    ChannelTargetPanel* getChannelTargetPanel() const { return channelTargetPanel.get(); }
    SweepPanel* getSweepPanel() const              { return sweepPanel.get(); }
    juce::Component* getLiveEQPanel() const        { return liveEQPanel.get(); }
    TargetPanel* getTargetPanel() const            { return targetPanel.get(); }
    XoverPanel* getXoverPanel() const              { return xoverPanel.get(); }
    EQRecommendPanel* getEQRecommendPanel() const  { return eqRecommendPanel.get(); }
    WaterfallPanel* getWaterfallPanel() const      { return waterfallPanel.get(); }
    XoverAlignPanel* getXoverAlignPanel() const    { return xoverAlignPanel.get(); }
    SessionPanel* getSessionPanel() const          { return sessionPanel.get(); }
    DistortionPanel* getDistortionPanel() const    { return distortionPanel.get(); }
    AcousticsPanel* getAcousticsPanel() const      { return acousticsPanel.get(); }
    ManualPanel* getManualPanel() const            { return manualPanel.get(); }
    juce::Label& getTitleLabel()                   { return titleLabel; }
    juce::Label& getBreadcrumbLabel()              { return breadcrumbLabel; }
    juce::Label& getFooterLabel()                  { return footerLabel; }
    juce::TextButton& getHelpButton()              { return helpButton; }
    const HoverTooltip& getTooltips() const        { return tooltips; }
    bool isMenuInfoShown() const                   { return menuInfoShown; }
    bool isAutoMode() const                        { return autoMode; }
    int getCurrentAutoStep() const                 { return currentAutoStep; }
    const std::vector<AutoFlow::Verdict::State>& getAutoStepStates() const { return autoStepStates; }
    AutoStatusBar* getAutoStatusBar() const        { return autoStatusBar.get(); }
    int getAutoModeStarts() const                  { return autoModeStarts; }
    // Judgements of a step whose verdict has come back from the judging thread so far.
    int getAutoJudgements() const                  { return autoJudgements; }
    const ScreenRegistry& getRegistry() const      { return registry; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateFooter();

    // The job's distortion and room-acoustics blocks come from their screens: nothing was
    // loaded, or the screen has made a result since the load.
    bool distortionFromScreen() const;
    bool acousticsFromScreen() const;
    // The time-alignment screen holds the loaded job's channels: something was loaded and
    // no channel has been measured since.
    bool channelsFromLoad() const;
    void rememberLoadedBlocks (const Session::Data& data, Session::ChannelReferences channelReferences);
    // After a load: the decay view and the EQ recommendation take the loaded job's response.
    void showLoadedResponse();
    // The chart pictures' work, a piece of a screen's picture a step (the first step readies
    // the time-alignment and crossover-alignment screens), adding to `charts`.
    std::deque<std::function<void()>> chartPictureSteps (std::shared_ptr<ChartImages> charts);

    void buildUI();
    void updateMenuInfo (const juce::String& id);

    // The guided mode's driver: show a step (past the last one, end the mode), judge the
    // current step and move on or show the verdict, show the guide again.
    void goToAutoStep (int index);
    // Judges the current step on the judging thread (see the class comment).
    void advanceAutoStep();
    // A step's verdict back from the judging thread: recorded and shown, or moved past,
    // unless the mode was left or started again or another step was taken meanwhile.
    void autoVerdictArrived (int index, int generation, AutoFlow::Verdict verdict);
    void showAutoGuide();
    // The guide of the current step with a verdict; `movesOn`: its first button goes to
    // the next step instead of opening the step's screen.
    void openAutoGuide (AutoFlow::Verdict verdict, bool movesOn);
    // An action for a dialog's button that runs only while the guided mode that opened the
    // dialog is still on (not left, not restarted) and this component still exists.
    std::function<void()> whileThisAutoModeRuns (std::function<void (MainComponent&)> action);
    // Shows a step's screen for the guided mode; the sound meter's is shown measuring.
    void showAutoStepPanel (const juce::String& id);

    // Makes the screen of a registry row as a typed member and records it under its id.
    template <typename Panel, typename... Args>
    std::unique_ptr<Panel> makeScreen (const char* id, Args&&... args)
    {
        auto panel = std::make_unique<Panel> (std::forward<Args> (args)...);
        screens.push_back ({ id, panel.get() });
        return panel;
    }

    ScreenRegistry registry;

    TolmLookAndFeel lookAndFeel;
    std::unique_ptr<AudioEngine> ownedEngine;
    AudioEngine& engine;
    // The device opening this window's engine waits for (null when none).
    std::unique_ptr<AudioDeviceOpening> pendingOpening;
    // A JACK server's buffer size can change from outside without a word to the device
    // manager: the footer looks again every 500 ms on the window's refresh ticks (no
    // wake-up of its own).
    FrameTick footerTick { *this, [this] { updateFooter(); } };

    std::unique_ptr<SidebarComponent> sidebar;

    std::unique_ptr<LiveEQPanel> liveEQPanel;
    std::unique_ptr<RTAPanel> rtaPanel;
    std::unique_ptr<OscilloscopePanel> oscilloscopePanel;
    std::unique_ptr<SweepPanel> sweepPanel;
    std::unique_ptr<LevelMatchPanel> levelMatchPanel;
    std::unique_ptr<DevicePanel> devicePanel;
    std::unique_ptr<ReferenceLevelPanel> referenceLevelPanel;
    std::unique_ptr<SessionPanel> sessionPanel;
    std::unique_ptr<WaterfallPanel> waterfallPanel;
    std::unique_ptr<THDPanel> thdPanel;
    std::unique_ptr<ImpedancePanel> impedancePanel;
    std::unique_ptr<DistortionPanel> distortionPanel;
    std::unique_ptr<TargetPanel> targetPanel;
    std::unique_ptr<XoverPanel> xoverPanel;
    std::unique_ptr<SPLPanel> splPanel;
    std::unique_ptr<DelayCalcPanel> delayCalcPanel;
    std::unique_ptr<EQRecommendPanel> eqRecommendPanel;
    std::unique_ptr<ChannelTargetPanel> channelTargetPanel;
    std::unique_ptr<PinkNoisePanel> pinkNoisePanel;
    std::unique_ptr<LRLevelPanel> lrLevelPanel;
    std::unique_ptr<ImagingPanel> imagingPanel;
    std::unique_ptr<DashPositionPanel> dashPositionPanel;
    std::unique_ptr<ChannelCenterPanel> channelCenterPanel;
    std::unique_ptr<SpectrogramPanel> spectrogramPanel;
    std::unique_ptr<ChannelsPanel> channelsPanel;
    std::unique_ptr<SoundMeterPanel> soundMeterPanel;
    std::unique_ptr<AcousticsPanel> acousticsPanel;
    std::unique_ptr<XoverAlignPanel> xoverAlignPanel;
    std::unique_ptr<ManualPanel> manualPanel;

    // Screens of registry rows with a factory, in row order.
    std::vector<std::unique_ptr<juce::Component>> registeredScreens;

    // Every screen by id, in creation order (not owning).
    std::vector<std::pair<juce::String, juce::Component*>> screens;

    juce::Component* currentPanel = nullptr;
    juce::String currentPanelId;

    juce::Label titleLabel;
    juce::Label breadcrumbLabel;
    juce::Label footerLabel;
    std::unique_ptr<MenuInfoPanel> menuInfo;
    std::unique_ptr<TabBar> tabBar;
    // The tooltips of every control in the window (600 ms), while the mouse is in use.
    HoverTooltip tooltips { *this, 600 };

    // The guided mode: its bar (made on the first start), whether it is on, the current
    // step, the last verdict's state of every step, and the number of starts, which is also
    // the generation that the dialogs' buttons check.
    std::unique_ptr<AutoStatusBar> autoStatusBar;
    bool autoMode = false;
    int currentAutoStep = 0;
    std::vector<AutoFlow::Verdict::State> autoStepStates;
    int autoModeStarts = 0;
    // The sound meter's position when the guided mode last entered the noise step: only a
    // reading taken since then is judged (none before the step is first entered).
    std::uint64_t noiseStepStart = std::numeric_limits<std::uint64_t>::max();

    juce::TextButton helpButton { "?" };
    bool menuInfoShown = false;

    // The last loaded job's blocks, time, reference levels and calibration (in a record
    // without channels), and the screens' result counts at the load (-1: nothing loaded).
    Session::Distortion loadedDistortion;
    AcousticsResult loadedAcoustics;
    juce::String loadedCreatedAt;
    Session::Data loadedReference;
    Session::ChannelReferences loadedChannelReferences;   // what each loaded channel was measured with
    int sweepCountAtLoad = -1;
    int distortionCountAtLoad = -1;
    int acousticsCountAtLoad = -1;

    TimerSteps chartPictures;

    bool autoJudging = false;    // a step's judgement runs on autoJudgeThread
    int autoJudgements = 0;      // verdicts come back so far
    JobThread autoJudgeThread { "Guided step judging" };   // last: stopped before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
