#include "app/MainComponent.h"

#include "engine/dsp/DspHelpers.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "app/PanelInfoTable.h"

#include "panels/common/Palette.h"

#include "panels/common/PanelActivity.h"
#include "panels/common/SteppedSnapshot.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "platform/Fonts.h"
#include "session/ReportText.h"
#include "session/SessionConversions.h"

#include <cstdio>
#include <iterator>
#include <tuple>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

MainComponent::MainComponent()
    : MainComponent (ScreenRegistry::program())
{
}

MainComponent::MainComponent (const ScreenRegistry& screenRegistry)
    : MainComponent (screenRegistry, nullptr)
{
}

MainComponent::MainComponent (const ScreenRegistry& screenRegistry, std::unique_ptr<AudioEngine> openedEngine,
                              std::unique_ptr<AudioDeviceOpening> deviceStillOpening)
    : registry (screenRegistry),
      ownedEngine (openedEngine != nullptr ? std::move (openedEngine) : std::make_unique<AudioEngine>()),
      engine (*ownedEngine),
      pendingOpening (std::move (deviceStillOpening))
{
    setLookAndFeel (&lookAndFeel);

    // A remembered calibration file that no longer loads is forgotten.
    MicCalibration::getInstance().reloadFromSettings();

    if (pendingOpening != nullptr)
        engine.initialiseWithDeviceStillOpening();
    else
        engine.initialiseAudio();

    // The size comes first so that the children are first laid out at their real sizes
    // (the information strip's text layout at a zero width costs tens of milliseconds).
    setSize (1440, 900);
    buildUI();
    resized();

    // The footer is rewritten when the device manager reports a change (a device opened,
    // closed, restarted or set up anew); a device still opening is looked at every 500 ms
    // until it has finished.
    engine.deviceManager.addChangeListener (this);
    updateFooter();
    footerTick.start (500);
    if (pendingOpening != nullptr)
        startTimer (500);
}

MainComponent::~MainComponent()
{
    autoJudgeThread.stop();
    stopTimer();
    footerTick.stop();
    engine.deviceManager.removeChangeListener (this);

    // Guide dialogs and step lists still open would outlive the screens they act on.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
        if (dialog == nullptr)
            continue;
        auto* content = dialog->getContentComponent();
        auto* viewport = dynamic_cast<juce::Viewport*> (content);
        if (dynamic_cast<AutoGuideContent*> (content) != nullptr
            || (viewport != nullptr && dynamic_cast<AutoStepList::Rows*> (viewport->getViewedComponent()) != nullptr))
            delete dialog;
    }
    engine.shutdownAudio();
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::buildUI()
{
    sidebar = std::make_unique<SidebarComponent> (registry);
    sidebar->onSelect = [this] (const juce::String& id)
    {
        if (id == "auto")
            startAutoMode();
        else
            showPanel (id);
    };
    addAndMakeVisible (*sidebar);

    tabBar = std::make_unique<TabBar> (registry);
    tabBar->onSelect = [this] (const juce::String& id) { showPanel (id); };
    addAndMakeVisible (*tabBar);

    titleLabel.setFont (Fonts::sans (28.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    breadcrumbLabel.setFont (Fonts::sans (13.0f));
    breadcrumbLabel.setColour (juce::Label::textColourId, Palette::dimText);
    footerLabel.setFont (Fonts::mono (10.0f));
    footerLabel.setColour (juce::Label::textColourId, Palette::dimText);
    footerLabel.setJustificationType (juce::Justification::centredRight);

    helpButton.setClickingTogglesState (true);
    helpButton.setColour (juce::TextButton::buttonColourId, Palette::controlGrey);
    helpButton.setColour (juce::TextButton::buttonOnColourId, Palette::accentBlue);
    helpButton.setColour (juce::TextButton::textColourOffId, Palette::bodyText);
    helpButton.setColour (juce::TextButton::textColourOnId, Palette::black);
    helpButton.onClick = [this]
    {
        menuInfoShown = ! menuInfoShown;
        helpButton.setToggleState (menuInfoShown, juce::dontSendNotification);
        if (menuInfo != nullptr)
            menuInfo->setVisible (menuInfoShown);
    };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (breadcrumbLabel);
    addAndMakeVisible (footerLabel);
    addAndMakeVisible (helpButton);

    // Every screen, created once, in this order, with its constructor's arguments.
    liveEQPanel = makeScreen<LiveEQPanel> ("liveeq", engine);
    rtaPanel = makeScreen<RTAPanel> ("rta", engine);
    oscilloscopePanel = makeScreen<OscilloscopePanel> ("scope", engine);
    sweepPanel = makeScreen<SweepPanel> ("sweep", engine);
    levelMatchPanel = makeScreen<LevelMatchPanel> ("levelmatch", engine);
    devicePanel = makeScreen<DevicePanel> ("device", engine);
    referenceLevelPanel = makeScreen<ReferenceLevelPanel> ("reflevel", engine);
    sessionPanel = makeScreen<SessionPanel> ("session");
    waterfallPanel = makeScreen<WaterfallPanel> ("waterfall", engine);
    thdPanel = makeScreen<THDPanel> ("thd", engine);
    impedancePanel = makeScreen<ImpedancePanel> ("impedance", engine);
    distortionPanel = makeScreen<DistortionPanel> ("distortion", engine);
    targetPanel = makeScreen<TargetPanel> ("target", engine);
    xoverPanel = makeScreen<XoverPanel> ("xover", engine);
    splPanel = makeScreen<SPLPanel> ("spl", engine);
    delayCalcPanel = makeScreen<DelayCalcPanel> ("delay_calc", engine);
    eqRecommendPanel = makeScreen<EQRecommendPanel> ("eq_recommend", engine);
    channelTargetPanel = makeScreen<ChannelTargetPanel> ("channel_target", engine);
    pinkNoisePanel = makeScreen<PinkNoisePanel> ("pinknoise", engine);
    lrLevelPanel = makeScreen<LRLevelPanel> ("lr_level", engine);
    imagingPanel = makeScreen<ImagingPanel> ("imaging", engine);
    dashPositionPanel = makeScreen<DashPositionPanel> ("dashpos", engine);
    channelCenterPanel = makeScreen<ChannelCenterPanel> ("channelcenter", engine);
    spectrogramPanel = makeScreen<SpectrogramPanel> ("spectrogram", engine);
    channelsPanel = makeScreen<ChannelsPanel> ("channels", engine);
    soundMeterPanel = makeScreen<SoundMeterPanel> ("soundmeter", engine);
    acousticsPanel = makeScreen<AcousticsPanel> ("acoustics", engine);
    xoverAlignPanel = makeScreen<XoverAlignPanel> ("xoveralign");
    manualPanel = makeScreen<ManualPanel> ("manual", panelInfoTable());
    manualPanel->getPanelShot = [this] (const juce::String& id, int width, int height, const juce::StringArray& texts)
    {
        return capturePanelShot (id, width, height, texts);
    };


    // Screens that only their registry row knows, in row order.
    for (auto& row : registry.getRows())
    {
        if (row.make == nullptr || findPanel (row.id) != nullptr)
            continue;
        if (auto screen = row.make (engine))
        {
            screens.push_back ({ row.id, screen.get() });
            registeredScreens.push_back (std::move (screen));
        }
    }

    // Recommended EQ bands go to the live equaliser as (frequency, gain) pairs; the
    // recommendation stays on show.
    eqRecommendPanel->onApply = [this] (const std::vector<EQRecommendPanel::EQBand>& bands)
    {
        std::vector<LiveEQFit::Bell> bells;
        bells.reserve (bands.size());
        for (const auto& band : bands)
            bells.push_back ({ band.freq, band.gainDb, band.q });
        liveEQPanel->applyEqBands (bells);
    };

    // Each completed time-alignment run: the decay and phase view shows it (setData also
    // computes its phase view and heat map), and its response, on a linear frequency axis,
    // is the EQ recommendation's measured curve.
    sweepPanel->onResult = [this] (const std::vector<float>& ir, double sampleRate,
                                   const std::vector<float>& magDb, const std::vector<float>& phaseDeg)
    {
        waterfallPanel->setData (ir, sampleRate, magDb, phaseDeg);
        eqRecommendPanel->setMeasured (linearBinFrequencies (magDb.size(), sampleRate), magDb);
    };

    // An applied target curve reaches every screen that compares against one.
    targetPanel->onCurveApplied = [this] (const std::vector<float>& freqs, const std::vector<float>& db)
    {
        eqRecommendPanel->setTargetCurve (freqs, db);
        rtaPanel->setTargetCurve (freqs, db);
        liveEQPanel->setTargetCurve (freqs, db);
        splPanel->setTargetCurve (freqs, db);
        channelTargetPanel->setTargetCurve (freqs, db);
    };

    // A stored microphone calibration reaches the screens that show calibrated levels
    // before the user opens the reference-level screen.
    {
        auto& levels = ReferenceLevels::getInstance();
        if (levels.micCalibrated.load())
        {
            const float offset = levels.micCalOffset.load();
            splPanel->setCalibration (offset, true);
            rtaPanel->setCalibration (true, offset);
            soundMeterPanel->setCalibration (offset, true);
        }
    }

    // Microphone-calibration changes reach the screens that show absolute SPL.
    referenceLevelPanel->onCalibrationChanged = [this] (float offsetDb, bool calibrated)
    {
        splPanel->setCalibration (offsetDb, calibrated);
        rtaPanel->setCalibration (calibrated, offsetDb);
        soundMeterPanel->setCalibration (offsetDb, calibrated);
    };

    // The Save & Report screen: the record of what the screens hold, a loaded record's
    // channels back to the time-alignment screen, and the reports' chart pictures.
    sessionPanel->getSessionData = [this] { return sessionDataFromScreens(); };
    sessionPanel->getSessionSummary = [this] { return sessionDataFromScreens (false); };
    sessionPanel->getSessionDataLater = [this] { return sessionDataLater(); };
    sessionPanel->onSessionLoaded = [this] (const Session::Data& data) { loadSessionResults (data); };
    // The file job's thread prepares the record by itself; only the step it returns, run on
    // the message thread, reaches this component, and only while it exists.
    sessionPanel->prepareSessionLoad = [safe = SafePointer<MainComponent> (this)] (Session::Data& data) -> std::function<void()>
    {
        auto prepared = std::make_shared<Session::PreparedLoad> (Session::prepareLoad (data));
        return [safe, prepared]
        {
            if (safe != nullptr)
                safe->applyLoadedSession (std::move (*prepared));
        };
    };
    sessionPanel->makeChartImages = [this] (std::function<void (ChartImages)> done) { makeReportChartImages (std::move (done)); };

    // A device that went away (or a signal started without one) brings the device screen
    // forward; leaving the current screen stops whatever it was measuring.
    devicePanel->onDeviceLost = [this] { showPanel ("device"); };

    // The channel selection goes to every screen that plays per channel; the active set is
    // not kept between runs, so they start with none enabled.
    channelsPanel->onActiveChannelsChanged = [this] (const std::set<juce::String>& ids)
    {
        xoverPanel->setEnabledChannels (ids);
        levelMatchPanel->setEnabledChannels (ids);
        sweepPanel->setEnabledChannels (ids);
        liveEQPanel->setEnabledChannels (ids);
        channelTargetPanel->setEnabledChannels (ids);
    };
    {
        const auto active = channelsPanel->getActiveChannels();
        xoverPanel->setEnabledChannels (active);
        levelMatchPanel->setEnabledChannels (active);
        sweepPanel->setEnabledChannels (active);
        liveEQPanel->setEnabledChannels (active);
    }

    // The channel-target screen scores the time-alignment results, pulled when it opens,
    // within each channel's band from the crossover designer; its corrections go to the
    // live equaliser, which is then shown. A loaded channel without curves has nothing to
    // score. The curves are the store's own, shared: a channel not measured again since the
    // screen last opened is the same curve, whose band and score the scoring keeps.
    channelTargetPanel->getMeasured = [this]
    {
        std::vector<ChannelTargetPanel::Measured> list;
        const auto& store = sweepPanel->getStoredResults();
        for (const auto& r : sweepPanel->getResults (false))
        {
            const auto& stored = store.at (r.id);
            if (! stored.rawMagDb.empty())
                list.push_back ({ r.id, r.name, r.colour, stored.rawMagDb, r.sampleRate, r.snrDb });
        }
        return list;
    };
    channelTargetPanel->getBand = [this] (const juce::String& id, ChannelTarget::Band& band)
    {
        return xoverPanel->getChannelXover (id, band);
    };
    channelTargetPanel->onSendToLiveEQ = [this] (const std::vector<juce::String>& channels,
                                                 const std::vector<std::pair<float, float>>& gains, double solvedRate)
    {
        liveEQPanel->applyChannelCorrections (channels, gains, solvedRate);
        showPanel ("liveeq");
    };

    // The crossover-alignment screen aligns two of the time-alignment results, pulled each
    // time it is shown and on its refresh button (those with curves: a loaded channel may
    // hold its delay alone).
    // The curves are the store's own, shared.
    xoverAlignPanel->getMeasured = [this]
    {
        std::vector<XoverAlignPanel::Measured> list;
        const auto& store = sweepPanel->getStoredResults();
        for (const auto& r : sweepPanel->getResults (false))
        {
            const auto& stored = store.at (r.id);
            if (stored.rawMagDb.empty())
                continue;
            list.push_back ({ r.id, r.name, r.colour, stored.rawMagDb, stored.rawPhaseDeg, r.sampleRate,
                              r.delayMs, r.levelDb, r.polarityPositive, r.polarityCertain });
        }
        return list;
    };
    xoverAlignPanel->getCrossover = [this] (const juce::String& id, ChannelTarget::Band& band)
    {
        return xoverPanel->getChannelXover (id, band);
    };

    // The crossover designer's response is the live equaliser's crossover overlay.
    xoverPanel->onResponseChanged = [this] (const std::vector<float>& freqs, const std::vector<float>& db)
    {
        liveEQPanel->setCrossoverCurve (freqs, db);
    };

    for (auto& screen : screens)
        addChildComponent (screen.second);

    menuInfo = std::make_unique<MenuInfoPanel>();
    addChildComponent (*menuInfo);

    showPanel ("device");
}

//==============================================================================
juce::Component* MainComponent::findPanel (const juce::String& id) const
{
    for (auto& screen : screens)
        if (screen.first == id)
            return screen.second;
    return nullptr;
}

void MainComponent::showPanel (const juce::String& id)
{
    auto* next = findPanel (id);

    // A screen that cannot open now names the screen that sets things right; the user is
    // offered that one, and everything else stays as it is.
    if (auto* hooks = dynamic_cast<ScreenHooks*> (next))
    {
        if (auto refusal = hooks->refuseToOpen())
        {
            juce::Component::SafePointer<MainComponent> safeThis (this);
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon,
                                                refusal->title, refusal->message,
                                                utf8 ("확인"), utf8 ("취소"), this,
                                                juce::ModalCallbackFunction::create ([safeThis, other = refusal->otherScreenId] (int result)
                                                {
                                                    if (safeThis == nullptr)
                                                        return;
                                                    if (result == 1)
                                                        safeThis->showPanel (other);
                                                    else if (safeThis->sidebar != nullptr)
                                                        safeThis->sidebar->setSelected (safeThis->currentPanelId);
                                                }));
            return;
        }
    }

    // An unlisted id shows the live equaliser. Whether the current screen is being left
    // is decided by the screens themselves, not by their ids, so that the screen that
    // stays on show is never stopped.
    if (next == nullptr)
        next = liveEQPanel.get();

    if (currentPanel != nullptr && currentPanel != next)
        if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
            activity->stopActivity();

    if (currentPanel != nullptr)
        currentPanel->setVisible (false);

    currentPanelId = id;

    // The shown screen's own preparation (only for a listed id: an unlisted one shows
    // the live equaliser without opening it as itself).
    if (findPanel (id) == next)
        if (auto* hooks = dynamic_cast<ScreenHooks*> (next))
            hooks->screenOpening();

    if (auto* row = registry.find (id))
    {
        titleLabel.setText (row->title, juce::dontSendNotification);
        breadcrumbLabel.setText (row->section + "  /  " + row->title, juce::dontSendNotification);
    }

    currentPanel = next;
    if (currentPanel != nullptr)
    {
        currentPanel->setVisible (true);
        currentPanel->setBounds (getPanelArea());
    }

    // The channel-target screen scores the sweeps as they stand when it opens.
    if (currentPanel == channelTargetPanel.get() && channelTargetPanel != nullptr)
        channelTargetPanel->refreshMeasured();

    if (sidebar != nullptr)
        sidebar->setSelected (id);
    if (tabBar != nullptr)
        tabBar->setCurrentPanel (id);

    updateMenuInfo (id);

    if (menuInfo != nullptr)
        menuInfo->toFront (false);

    repaint();
}

void MainComponent::updateMenuInfo (const juce::String& id)
{
    if (menuInfo == nullptr)
        return;

    if (auto* row = registry.find (id))
        menuInfo->setInfo (row->guideTitle, row->guide);
    else
        menuInfo->setInfo (id, {});

    layoutMenuInfo();
}

void MainComponent::loadSessionResults (const Session::Data& data)
{
    sweepPanel->loadResults (Session::sweepResultsOf (data));
    rememberLoadedBlocks (data, Session::channelReferencesOf (data));
    showLoadedResponse();
}

void MainComponent::applyLoadedSession (Session::PreparedLoad&& prepared)
{
    sweepPanel->loadStore (std::move (prepared.store));
    rememberLoadedBlocks (prepared.job, std::move (prepared.channelReferences));
    showLoadedResponse();
}

void MainComponent::showLoadedResponse()
{
    // The screens that show the time-alignment screen's newest result show the loaded
    // job's instead: its last channel (in the store's order) with an impulse response, as
    // stored (raw curves: the display ones are still being made).
    const SweepChannelResult* shown = nullptr;
    for (const auto& [id, r] : sweepPanel->getStoredResults())
        if (! r.ir.empty())
            shown = &r;
    if (shown == nullptr)
    {
        waterfallPanel->clearData();
        return;
    }
    const std::vector<float> ir = shown->ir.get(), mag = shown->rawMagDb.get(), phase = shown->rawPhaseDeg.get();
    const double rate = shown->sampleRate;
    waterfallPanel->setData (ir, rate, mag, phase);
    if (! mag.empty())
        eqRecommendPanel->setMeasured (linearBinFrequencies (mag.size(), rate), mag);
}

void MainComponent::rememberLoadedBlocks (const Session::Data& data, Session::ChannelReferences channelReferences)
{
    loadedChannelReferences = std::move (channelReferences);
    loadedDistortion = data.distortion;
    loadedAcoustics = data.acoustics;
    loadedCreatedAt = data.createdAt;
    Session::copyReference (data, loadedReference);
    sweepCountAtLoad = sweepPanel->getResultCount();
    distortionCountAtLoad = distortionPanel->getResultCount();
    acousticsCountAtLoad = acousticsPanel->getResultCount();
}

bool MainComponent::channelsFromLoad() const
{
    return sweepCountAtLoad >= 0 && sweepPanel->getResultCount() == sweepCountAtLoad;
}

bool MainComponent::distortionFromScreen() const
{
    return distortionCountAtLoad < 0
           || (distortionPanel->getResultCount() != distortionCountAtLoad && distortionPanel->getResult().valid);
}

bool MainComponent::acousticsFromScreen() const
{
    return acousticsCountAtLoad < 0
           || (acousticsPanel->getResultCount() != acousticsCountAtLoad && acousticsPanel->getResult().valid);
}

Session::Data MainComponent::sessionDataFromScreens (bool withCurves) const
{
    auto d = Session::dataFromScreens (ReferenceLevels::getInstance(), MicCalibration::getInstance().getFileName(),
                                       sweepPanel->getResults (withCurves), distortionPanel->getResult(),
                                       distortionPanel->getResultChannelName(), acousticsPanel->getResult());
    if (! distortionFromScreen())
        d.distortion = loadedDistortion;
    if (! acousticsFromScreen())
        d.acoustics = loadedAcoustics;
    // The loaded job's channels were measured with its own reference levels and
    // calibration, and at its own time; a new measurement is the program's and today's.
    // Where they differ, each channel keeps its own.
    if (channelsFromLoad())
        Session::copyReference (loadedReference, d);
    if (sweepCountAtLoad >= 0)
    {
        Session::ChannelReferences stillLoaded;
        for (const auto& [id, reference] : loadedChannelReferences)
            if (sweepPanel->holdsLoadedResult (id))
                stillLoaded.emplace (id, reference);
        Session::settleChannelReferences (d, stillLoaded);
    }
    if (channelsFromLoad() && ! distortionFromScreen() && ! acousticsFromScreen())
        d.createdAt = loadedCreatedAt;
    // Each channel's level over its pass band, read off the stored curve, so that a record
    // without curves (the reports') prints the level the guided steps compare.
    const auto& stored = sweepPanel->getStoredResults();
    for (auto& c : d.channels)
    {
        float level = 0.0f;
        if (auto it = stored.find (c.id); it != stored.end() && Session::passBandLevelOf (c, it->second.rawMagDb.get(), level))
            c.bandLevelDb = level;
    }
    return d;
}

std::function<Session::Data()> MainComponent::sessionDataLater() const
{
    auto record = std::make_shared<Session::Data> (sessionDataFromScreens (false));
    auto curves = sweepPanel->getResultsLater();
    return [record, curves]
    {
        auto d = *record;
        auto list = curves();
        // Both lists come from the same store at the same moment: channel for channel.
        for (size_t i = 0; i < d.channels.size() && i < list.size(); ++i)
        {
            d.channels[i].ir = std::move (list[i].ir);
            d.channels[i].magDb = std::move (list[i].magDb);
            d.channels[i].phaseDeg = std::move (list[i].phaseDeg);
        }
        return d;
    };
}

std::deque<std::function<void()>> MainComponent::chartPictureSteps (std::shared_ptr<ChartImages> charts)
{
    std::deque<std::function<void()>> steps;
    auto aligned = std::make_shared<bool> (false);
    steps.push_back ([this, aligned]
    {
        // The time-alignment picture shows the curves of the smoothing and phase mode it
        // shows, also right after a change whose curves are still being made.
        sweepPanel->finishDisplayUpdate();
        *aligned = ! sweepPanel->getStoredResults().empty();
        if (*aligned)
            xoverAlignPanel->refreshChannels();   // its list is otherwise pulled only when shown
    });

    struct Candidate { const char* id; const char* caption; std::function<bool()> included; };
    const Candidate candidates[] = {
        { "sweep", "Time Alignment", [aligned] { return *aligned; } },
        { "xoveralign", "Crossover Align", [aligned] { return *aligned; } },
        // A loaded job's blocks have no picture: the screens show another job's.
        { "distortion", "Distortion Sweep", [this] { return distortionFromScreen() && distortionPanel->getResult().valid; } },
        { "acoustics", "Room Acoustics", [this] { return acousticsFromScreen() && acousticsPanel->getResult().valid; } },
    };
    for (const auto& c : candidates)
    {
        // A screen's picture is painted a piece a step (the time-alignment screen of a large
        // job takes far longer than the window may wait as a whole).
        auto more = panelShotSteps (c.id, 1230, 700, {}, c.included, [charts, caption = juce::String (c.caption)] (PanelShot shot)
        {
            if (shot.image.isValid())
                charts->emplace_back (caption, shot.image);
        });
        std::move (more.begin(), more.end(), std::back_inserter (steps));
    }
    return steps;
}

ChartImages MainComponent::reportChartImages()
{
    auto charts = std::make_shared<ChartImages>();
    for (auto& step : chartPictureSteps (charts))
        step();
    return std::move (*charts);
}

void MainComponent::makeReportChartImages (std::function<void (ChartImages)> done)
{
    auto charts = std::make_shared<ChartImages>();
    const bool started = chartPictures.start (chartPictureSteps (charts),
                                              [charts, done = std::move (done)] { done (std::move (*charts)); });
    jassertquiet (started);   // the Save & Report screen asks for one set at a time
}

juce::Component* MainComponent::findButtonByText (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && (button->getButtonText() == text || button->getComponentID() == text))
            return button;
        if (auto* found = findButtonByText (*child, text))
            return found;
    }
    return nullptr;
}

PanelShot MainComponent::capturePanelShot (const juce::String& panelId, int width, int height,
                                           const juce::StringArray& buttonTexts)
{
    PanelShot shot;
    for (auto& step : panelShotSteps (panelId, width, height, buttonTexts, {}, [&shot] (PanelShot made) { shot = std::move (made); }))
        step();
    return shot;
}

std::deque<std::function<void()>> MainComponent::panelShotSteps (const juce::String& panelId, int width, int height,
                                                                 const juce::StringArray& buttonTexts, std::function<bool()> wanted,
                                                                 std::function<void (PanelShot)> done)
{
    // What the steps share: the screen, where it was and whether it was shown, the picture.
    struct Work
    {
        SafePointer<juce::Component> panel;
        juce::Rectangle<int> bounds;
        bool visible = false;
        std::unique_ptr<SteppedSnapshot> snapshot;
    };
    auto work = std::make_shared<Work>();
    std::deque<std::function<void()>> steps;

    auto* panel = findPanel (panelId);
    if (panel == nullptr || panel == manualPanel.get() || width <= 0 || height <= 0)
    {
        steps.push_back ([done] { done ({}); });
        return steps;
    }

    // Laid out at the picture's size and hidden (not painted on the screen) until the last
    // step. The window may lay the screen out or show it between the steps: that is taken
    // as where the screen belongs, and the picture's layout is set again.
    const juce::Rectangle<int> shotBounds (0, 0, width, height);
    auto keepPlace = [work, shotBounds]
    {
        auto& p = *work->panel;
        if (p.isVisible())
        {
            work->visible = true;
            p.setVisible (false);
        }
        if (p.getBounds() != shotBounds)
        {
            work->bounds = p.getBounds();
            p.setBounds (shotBounds);
        }
    };

    steps.push_back ([work, wanted, keepPlace, p = SafePointer<juce::Component> (panel)]
    {
        if (p == nullptr || (wanted && ! wanted()))
            return;
        work->panel = p;
        work->bounds = p->getBounds();
        work->visible = p->isVisible();
        keepPlace();
        work->snapshot = std::make_unique<SteppedSnapshot> (*p);
        work->snapshot->paintNext();
    });
    for (int i = 1; i < SteppedSnapshot::piecesFor (*panel) - 1; ++i)
        steps.push_back ([work, keepPlace]
        {
            if (work->snapshot == nullptr || work->panel == nullptr)
                return;
            keepPlace();
            work->snapshot->paintNext();
        });
    steps.push_back ([work, keepPlace, buttonTexts, done]
    {
        PanelShot shot;
        if (work->snapshot != nullptr && work->panel != nullptr)
        {
            keepPlace();
            auto& p = *work->panel;
            shot.image = work->snapshot->finish();
            for (const auto& text : buttonTexts)
                if (auto* button = findButtonByText (p, text))
                    shot.buttons[text] = p.getLocalArea (button, button->getLocalBounds());
            p.setBounds (work->bounds);
            p.setVisible (work->visible);
        }
        work->snapshot = nullptr;
        done (std::move (shot));
    });
    return steps;
}

//==============================================================================
void MainComponent::startAutoMode()
{
    ++autoModeStarts;

    if (autoStatusBar == nullptr)
    {
        autoStatusBar = std::make_unique<AutoStatusBar>();
        autoStatusBar->onPrevious = [this] { goToAutoStep (currentAutoStep - 1); };
        autoStatusBar->onNext = [this] { advanceAutoStep(); };
        autoStatusBar->onShowGuide = [this] { showAutoGuide(); };
        autoStatusBar->onShowSteps = [this]
        {
            juce::Component::SafePointer<MainComponent> safeThis (this);
            AutoStepList::show (currentAutoStep, autoStepStates, [safeThis, generation = autoModeStarts] (int index)
            {
                if (safeThis != nullptr && safeThis->autoMode && safeThis->autoModeStarts == generation)
                    safeThis->goToAutoStep (index);
            });
        };
        autoStatusBar->onExit = [this]
        {
            autoMode = false;
            autoStatusBar->setVisible (false);
            resized();
        };
        addChildComponent (*autoStatusBar);
    }

    autoStatusBar->setVisible (true);
    autoStatusBar->toFront (false);
    autoMode = true;
    autoStepStates.assign (AutoFlow::steps().size(), AutoFlow::Verdict::notJudged);
    resized();
    goToAutoStep (0);
}

std::function<void()> MainComponent::whileThisAutoModeRuns (std::function<void (MainComponent&)> action)
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    return [safeThis, generation = autoModeStarts, action = std::move (action)]
    {
        if (safeThis != nullptr && safeThis->autoMode && safeThis->autoModeStarts == generation)
            action (*safeThis);
    };
}

void MainComponent::goToAutoStep (int index)
{
    const auto& steps = AutoFlow::steps();
    const int n = (int) steps.size();
    if (n == 0)
        return;

    if (index >= n)
    {
        currentAutoStep = n - 1;
        autoMode = false;
        if (autoStatusBar != nullptr)
            autoStatusBar->setVisible (false);
        resized();
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, utf8 ("AUTO 모드 완료"),
                                                utf8 ("모든 단계를 마쳤습니다. Save & Report에서 세션과 PDF 리포트를 저장해 두면 "
                                                      "다음 작업 때 오늘과 비교할 수 있습니다."));
        return;
    }

    currentAutoStep = juce::jlimit (0, n - 1, index);
    const auto& step = steps[(size_t) currentAutoStep];
    if (autoStatusBar != nullptr)
    {
        // The bar's stripe shows the step's last verdict, as the step list does.
        autoStatusBar->setStep (currentAutoStep, n, utf8 (step.title), step.required);
        autoStatusBar->setState (currentAutoStep < (int) autoStepStates.size() ? autoStepStates[(size_t) currentAutoStep]
                                                                               : AutoFlow::Verdict::notJudged);
    }
    if (juce::String (step.panel).isNotEmpty())
    {
        // The noise step judges the cabin as it is now: a reading from an earlier visit
        // (the meter stops when its screen is left) is not this visit's.
        if (juce::String (step.panel) == "soundmeter")
            noiseStepStart = soundMeterPanel->levelPosition();
        showAutoStepPanel (step.panel);
    }
    showAutoGuide();
}

void MainComponent::showAutoStepPanel (const juce::String& id)
{
    showPanel (id);
    if (id == "soundmeter" && currentPanel == soundMeterPanel.get() && ! soundMeterPanel->isRunning())
        soundMeterPanel->startMeasurement();
}

void MainComponent::showAutoGuide()
{
    if (currentAutoStep < 0 || currentAutoStep >= (int) AutoFlow::steps().size())
        return;
    openAutoGuide ({}, false);
}

void MainComponent::openAutoGuide (AutoFlow::Verdict verdict, bool movesOn)
{
    const auto& steps = AutoFlow::steps();
    const auto& step = steps[(size_t) currentAutoStep];
    const juce::String panel (step.panel);
    const juce::String backTarget (step.backTarget != nullptr ? step.backTarget : "");

    auto next = whileThisAutoModeRuns ([] (MainComponent& m) { m.goToAutoStep (m.currentAutoStep + 1); });
    auto stay = whileThisAutoModeRuns ([panel] (MainComponent& m)
                                       {
                                           if (panel.isNotEmpty())
                                               m.showAutoStepPanel (panel);
                                       });
    // After a verdict that lets the installer go on, the first button moves on and the
    // second keeps the step; otherwise the first opens the step's screen and the second
    // moves on past it.
    auto confirm = movesOn ? next : stay;
    auto later = movesOn ? stay : next;
    auto back = whileThisAutoModeRuns ([backTarget] (MainComponent& m)
                                       {
                                           const int k = AutoFlow::indexOf (backTarget);
                                           if (k >= 0)
                                               m.goToAutoStep (k);
                                       });
    AutoGuideContent::show (step, currentAutoStep, (int) steps.size(), std::move (verdict), confirm, later, back, movesOn);
}

void MainComponent::advanceAutoStep()
{
    const auto& steps = AutoFlow::steps();
    if (currentAutoStep < 0 || currentAutoStep >= (int) steps.size())
        return;

    if (autoJudging)
        return;

    // Judged on a snapshot of now, off the message thread.
    autoJudging = true;
    const int index = currentAutoStep;
    const int generation = autoModeStarts;
    const auto* step = &steps[(size_t) index];
    auto context = std::make_shared<const AutoFlow::Context> (buildAutoContext());
    juce::Component::SafePointer<MainComponent> safe (this);
    autoJudgeThread.post ([safe, step, context, index, generation]
    {
        auto verdict = std::make_shared<AutoFlow::Verdict> (AutoFlow::evaluate (*step, *context));
        juce::MessageManager::callAsync ([safe, verdict, index, generation]
        {
            if (safe != nullptr)
                safe->autoVerdictArrived (index, generation, std::move (*verdict));
        });
    },
    [safe, index, generation] (const juce::String& reason)
    {
        // Not judged, and the guide says why.
        AutoFlow::Verdict failed;
        failed.state = AutoFlow::Verdict::notJudged;
        failed.headline = juce::String::fromUTF8 ("판정하지 못했습니다: ") + reason;
        if (safe != nullptr)
            safe->autoVerdictArrived (index, generation, std::move (failed));
    });
}

void MainComponent::autoVerdictArrived (int index, int generation, AutoFlow::Verdict verdict)
{
    autoJudging = false;
    ++autoJudgements;
    if (! autoMode || autoModeStarts != generation || currentAutoStep != index)
        return;
    const auto& step = AutoFlow::steps()[(size_t) index];

    if (autoStatusBar != nullptr)
        autoStatusBar->setState (verdict.state);
    if (currentAutoStep < (int) autoStepStates.size())
        autoStepStates[(size_t) currentAutoStep] = verdict.state;

    // A failed required step is never passed over: its guide offers its screen instead.
    // So does a step whose rule found nothing to judge yet: its guide says what to do
    // first. Only a step without anything to say moves on at once.
    if ((verdict.state == AutoFlow::Verdict::fail && step.required)
        || (verdict.state == AutoFlow::Verdict::notJudged && verdict.headline.isNotEmpty()))
        openAutoGuide (std::move (verdict), false);
    else if (verdict.state == AutoFlow::Verdict::notJudged)
        goToAutoStep (currentAutoStep + 1);
    else
        openAutoGuide (std::move (verdict), true);
}

AutoFlow::Context MainComponent::buildAutoContext() const
{
    AutoFlow::Context c;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        c.deviceOpen = true;
        c.inputChannels = device->getActiveInputChannels().countNumberOfSetBits();
        c.deviceName = device->getName();
        c.sampleRate = device->getCurrentSampleRate();
    }

    soundMeterPanel->refreshLevel();   // its timer does not run while the screen is hidden
    c.noiseSpl = soundMeterPanel->currentLevelDb;
    c.noiseReading = soundMeterPanel->hasLevelReadingSince (noiseStepStart);
    c.noiseMeterRunning = soundMeterPanel->isRunning();

    auto& levels = ReferenceLevels::getInstance();
    c.micCalibrated = levels.micCalibrated.load();
    c.micCalOffset = levels.micCalOffset.load();
    c.outputRefDBFS = levels.outputRefDBFS.load();
    c.micCalLoaded = MicCalibration::getInstance().isLoaded();

    // Crossover settings of channels that are not fitted do not count.
    const auto active = channelsPanel->getActiveChannels();
    c.activeChannels = (int) active.size();
    for (const auto& id : active)
    {
        ChannelTarget::Band band;
        if (xoverPanel->getChannelXover (id, band))
            c.bands[id] = band;
    }
    c.xoverChannels = (int) c.bands.size();

    // The channel-target step scores each sweep with what the channel-target screen scores
    // it with: the designer's band of any measured channel (as the screen asks for it), the
    // target the screen was given and the installer's shaping of it there. (The target
    // screen's own curve is only a draft until it is applied.)
    for (const auto& [id, result] : sweepPanel->getStoredResults())
    {
        ChannelTarget::Band band;
        if (c.bands.count (id) == 0 && xoverPanel->getChannelXover (id, band))
            c.bands[id] = band;
    }
    c.targetFreqs = channelTargetPanel->scoring.targetFreqs;
    c.targetDb = channelTargetPanel->scoring.targetDb;
    c.targetShaping = channelTargetPanel->scoring.adjustments;
    // The job without its curves (a large job's are hundreds of megabytes); the
    // magnitudes the verdicts read are shared with the time-alignment screen.
    c.session = sessionDataFromScreens (false);
    for (const auto& [id, result] : sweepPanel->getStoredResults())
        c.magnitudes[id] = result.rawMagDb;
    c.levelMatchReadings = levelMatchPanel->savedLevels();
    c.lrLevelReadings = lrLevelPanel->savedLevels();
    return c;
}

//==============================================================================
juce::Rectangle<int> MainComponent::getPanelArea() const
{
    int height = juce::jmax (0, getHeight() - 172);
    if (autoMode)
        height = juce::jmax (0, height - 64);
    return { 248, 80, juce::jmax (0, getWidth() - 264), height };
}

void MainComponent::layoutMenuInfo()
{
    if (menuInfo == nullptr)
        return;

    const auto area = getPanelArea();
    const int preferred = menuInfo->getPreferredHeight (area.getWidth());
    const int height = juce::jlimit (70, juce::jmax (70, area.getHeight() - 40), preferred);
    menuInfo->setBounds (248, 80, area.getWidth(), height);
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (sidebar != nullptr)
        sidebar->setBounds (0, 0, 232, h);
    breadcrumbLabel.setBounds (248, 12, 560, 16);
    titleLabel.setBounds (248, 28, 620, 36);
    helpButton.setBounds (w - 56, 20, 40, 40);

    if (tabBar != nullptr)
    {
        const int m = juce::jmin (h, 76);
        const int pw = juce::jmax (0, w - 264);
        tabBar->setBounds (248, h - m, pw, juce::jmax (0, m - 8));
        footerLabel.setBounds (pw - 72, h - m - 20, 310, 18);
    }

    if (currentPanel != nullptr)
        currentPanel->setBounds (getPanelArea());

    if (autoStatusBar != nullptr && autoMode)
    {
        const auto area = getPanelArea();
        autoStatusBar->setBounds (area.getX(), area.getBottom() + 8, area.getWidth(), 56);
    }

    layoutMenuInfo();
}

void MainComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (Palette::black);
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    if (w > 200)
        g.fillRect (juce::Rectangle<float> (200.0f, 47.0f, (float) (w - 200), 1.0f));
    if (w > 0)
        g.fillRect (juce::Rectangle<float> (0.0f, (float) (h - 24), (float) w, 1.0f));
}

//==============================================================================
juce::String MainComponent::footerText (bool hasDevice, double sampleRate, int bufferSize)
{
    const auto version = "Tolm v" + juce::String (TOLM_VERSION_STRING) + "  |  JUCE";
    if (! hasDevice)
        return version;

    const int kHz = ((int) sampleRate) / 1000;
    return juce::String (kHz) + " kHz  |  " + juce::String (bufferSize) + " buf  |  " + version;
}

void MainComponent::timerCallback()
{
    // The opening that did not answer has finished: its driver answers now, so opening
    // the device here does not wait on it.
    if (pendingOpening != nullptr && pendingOpening->leftOpeningFinished())
    {
        pendingOpening = nullptr;
        engine.openPendingDevice();
        // A start that went on without its device is worth a line in the program's log.
        auto* opened = engine.deviceManager.getCurrentAudioDevice();
        const auto what = opened != nullptr ? opened->getName() : "none (" + engine.openError + ")";
        std::fprintf (stderr, "Tolm: audio device taken after the main window opened: %s\n", what.toRawUTF8());
    }

    if (pendingOpening == nullptr)
        stopTimer();

    updateFooter();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFooter();
}

void MainComponent::updateFooter()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    footerLabel.setText (device != nullptr ? footerText (true, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples())
                                           : footerText (false, 0.0, 0),
                         juce::dontSendNotification);
}
