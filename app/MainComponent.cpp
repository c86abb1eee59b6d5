#include "app/MainComponent.h"

#include "app/Palette.h"

#include "app/PanelActivity.h"
#include "app/PanelInfo.h"
#include "app/PanelTable.h"
#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "platform/Fonts.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

MainComponent::MainComponent()
{
    setLookAndFeel (&lookAndFeel);

    // A remembered calibration file that no longer loads is forgotten.
    MicCalibration::getInstance().reloadFromSettings();

    engine.initialiseAudio();

    // The size comes first so that the children are first laid out at their real sizes
    // (the information strip's text layout at a zero width costs tens of milliseconds).
    setSize (1440, 900);
    buildUI();
    resized();

    startTimer (500);
}

MainComponent::~MainComponent()
{
    stopTimer();
    engine.shutdownAudio();
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::buildUI()
{
    sidebar = std::make_unique<SidebarComponent>();
    sidebar->onSelect = [this] (const juce::String& id)
    {
        if (id == "auto")
            startAutoMode();
        else
            showPanel (id);
    };
    addAndMakeVisible (*sidebar);

    tabBar = std::make_unique<TabBar>();
    tabBar->onSelect = [this] (const juce::String& id) { showPanel (id); };
    addAndMakeVisible (*tabBar);

    titleLabel.setFont (Fonts::sans (28.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    breadcrumbLabel.setFont (Fonts::sans (13.0f));
    breadcrumbLabel.setColour (juce::Label::textColourId, Palette::dimText);
    footerLabel.setFont (Fonts::mono (10.0f));
    footerLabel.setColour (juce::Label::textColourId, Palette::dimText);
    footerLabel.setJustificationType (juce::Justification::centredRight);

    helpButton.setClickingTogglesState (true);
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff26262a));
    helpButton.setColour (juce::TextButton::buttonOnColourId, Palette::accentBlue);
    helpButton.setColour (juce::TextButton::textColourOffId, Palette::bodyText);
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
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
    liveEQPanel = std::make_unique<LiveEQPanel> (engine);
    rtaPanel = std::make_unique<RTAPanel> (engine);
    oscilloscopePanel = std::make_unique<OscilloscopePanel> (engine);
    sweepPanel = std::make_unique<SweepPanel> (engine);
    levelMatchPanel = std::make_unique<LevelMatchPanel> (engine);
    devicePanel = std::make_unique<DevicePanel> (engine);
    referenceLevelPanel = std::make_unique<ReferenceLevelPanel> (engine);
    sessionPanel = std::make_unique<SessionPanel>();
    waterfallPanel = std::make_unique<WaterfallPanel> (engine);
    thdPanel = std::make_unique<THDPanel> (engine);
    impedancePanel = std::make_unique<ImpedancePanel> (engine);
    distortionPanel = std::make_unique<DistortionPanel> (engine);
    targetPanel = std::make_unique<TargetPanel> (engine);
    xoverPanel = std::make_unique<XoverPanel> (engine);
    splPanel = std::make_unique<SPLPanel> (engine);
    delayCalcPanel = std::make_unique<DelayCalcPanel> (engine);
    eqRecommendPanel = std::make_unique<EQRecommendPanel> (engine);
    channelTargetPanel = std::make_unique<ChannelTargetPanel> (engine);
    pinkNoisePanel = std::make_unique<PinkNoisePanel> (engine);
    lrLevelPanel = std::make_unique<LRLevelPanel> (engine);
    imagingPanel = std::make_unique<ImagingPanel> (engine);
    dashPositionPanel = std::make_unique<DashPositionPanel> (engine);
    channelCenterPanel = std::make_unique<ChannelCenterPanel> (engine);
    spectrogramPanel = std::make_unique<SpectrogramPanel> (engine);
    channelsPanel = std::make_unique<ChannelsPanel> (engine);
    soundMeterPanel = std::make_unique<SoundMeterPanel> (engine);
    acousticsPanel = std::make_unique<AcousticsPanel> (engine);
    xoverAlignPanel = std::make_unique<XoverAlignPanel>();
    manualPanel = std::make_unique<ManualPanel>();

    // A stored microphone calibration reaches the screens that show calibrated levels
    // before the user opens the reference-level screen.
    {
        auto& levels = ReferenceLevels::getInstance();
        if (levels.micCalibrated.load())
        {
            const float offset = levels.micCalOffset.load();
            splPanel->setCalibration (offset, true);
            rtaPanel->setCalibration (true, offset);
        }
    }

    // The channel selection goes to every screen that plays per channel; the active set is
    // not kept between runs, so they start with none enabled.
    channelsPanel->onActiveChannelsChanged = [this] (const std::set<juce::String>& ids)
    {
        liveEQPanel->setEnabledChannels (ids);
    };
    liveEQPanel->setEnabledChannels (channelsPanel->getActiveChannels());

    for (auto* panel : { (juce::Component*) liveEQPanel.get(), (juce::Component*) rtaPanel.get(),
                         (juce::Component*) oscilloscopePanel.get(), (juce::Component*) sweepPanel.get(),
                         (juce::Component*) levelMatchPanel.get(), (juce::Component*) devicePanel.get(),
                         (juce::Component*) referenceLevelPanel.get(), (juce::Component*) sessionPanel.get(),
                         (juce::Component*) waterfallPanel.get(), (juce::Component*) thdPanel.get(),
                         (juce::Component*) impedancePanel.get(), (juce::Component*) distortionPanel.get(),
                         (juce::Component*) targetPanel.get(), (juce::Component*) xoverPanel.get(),
                         (juce::Component*) splPanel.get(), (juce::Component*) delayCalcPanel.get(),
                         (juce::Component*) eqRecommendPanel.get(), (juce::Component*) channelTargetPanel.get(),
                         (juce::Component*) pinkNoisePanel.get(), (juce::Component*) lrLevelPanel.get(),
                         (juce::Component*) imagingPanel.get(), (juce::Component*) dashPositionPanel.get(),
                         (juce::Component*) channelCenterPanel.get(), (juce::Component*) spectrogramPanel.get(),
                         (juce::Component*) channelsPanel.get(), (juce::Component*) soundMeterPanel.get(),
                         (juce::Component*) acousticsPanel.get(), (juce::Component*) xoverAlignPanel.get(),
                         (juce::Component*) manualPanel.get() })
        addChildComponent (panel);

    menuInfo = std::make_unique<MenuInfoPanel>();
    addChildComponent (*menuInfo);

    showPanel ("device");
}

//==============================================================================
juce::Component* MainComponent::findPanel (const juce::String& id) const
{
    const std::pair<const char*, juce::Component*> panels[] =
    {
        { "liveeq", liveEQPanel.get() },           { "rta", rtaPanel.get() },
        { "scope", oscilloscopePanel.get() },      { "sweep", sweepPanel.get() },
        { "levelmatch", levelMatchPanel.get() },   { "device", devicePanel.get() },
        { "reflevel", referenceLevelPanel.get() }, { "session", sessionPanel.get() },
        { "waterfall", waterfallPanel.get() },     { "thd", thdPanel.get() },
        { "impedance", impedancePanel.get() },     { "distortion", distortionPanel.get() },
        { "target", targetPanel.get() },           { "xover", xoverPanel.get() },
        { "spl", splPanel.get() },                 { "delay_calc", delayCalcPanel.get() },
        { "eq_recommend", eqRecommendPanel.get() }, { "channel_target", channelTargetPanel.get() },
        { "pinknoise", pinkNoisePanel.get() },     { "lr_level", lrLevelPanel.get() },
        { "imaging", imagingPanel.get() },         { "dashpos", dashPositionPanel.get() },
        { "channelcenter", channelCenterPanel.get() }, { "spectrogram", spectrogramPanel.get() },
        { "channels", channelsPanel.get() },       { "soundmeter", soundMeterPanel.get() },
        { "acoustics", acousticsPanel.get() },     { "xoveralign", xoverAlignPanel.get() },
        { "manual", manualPanel.get() },
    };

    for (auto& entry : panels)
        if (id == entry.first)
            return entry.second;
    return nullptr;
}

void MainComponent::showPanel (const juce::String& id)
{
    // The crossover screen works on the active channels; without any, offer the channel
    // screen and leave everything as it is.
    if (id == "xover" && channelsPanel != nullptr && channelsPanel->getActiveChannels().empty())
    {
        juce::Component::SafePointer<MainComponent> safeThis (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon,
                                            utf8 ("채널 선택 필요"),
                                            utf8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"),
                                            utf8 ("확인"), utf8 ("취소"), this,
                                            juce::ModalCallbackFunction::create ([safeThis] (int result)
                                            {
                                                if (safeThis == nullptr)
                                                    return;
                                                if (result == 1)
                                                    safeThis->showPanel ("channels");
                                                else if (safeThis->sidebar != nullptr)
                                                    safeThis->sidebar->setSelected (safeThis->currentPanelId);
                                            }));
        return;
    }

    // An unlisted id shows the live equaliser. Whether the current screen is being left
    // is decided by the screens themselves, not by their ids, so that the screen that
    // stays on show is never stopped.
    auto* next = findPanel (id);
    if (next == nullptr)
        next = liveEQPanel.get();

    if (currentPanel != nullptr && currentPanel != next)
        if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
            activity->stopActivity();

    if (currentPanel != nullptr)
        currentPanel->setVisible (false);

    currentPanelId = id;

    if (id == "channel_target" && channelTargetPanel != nullptr)
    {
        channelTargetPanel->measured = channelTargetPanel->getMeasured ? channelTargetPanel->getMeasured()
                                                                       : std::vector<ChannelTargetPanel::Measured>();
        channelTargetPanel->rebuildChannels();
    }

    for (auto* row = panelTable; row->id != nullptr; ++row)
    {
        if (id == row->id)
        {
            const auto title = utf8 (row->title);
            titleLabel.setText (title, juce::dontSendNotification);
            breadcrumbLabel.setText (utf8 (row->section) + "  /  " + title, juce::dontSendNotification);
            break;
        }
    }

    currentPanel = next;
    if (currentPanel != nullptr)
    {
        currentPanel->setVisible (true);
        currentPanel->setBounds (getPanelArea());
    }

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

    if (auto* info = findPanelInfo (id))
        menuInfo->setInfo (info->title, info->description);
    else
        menuInfo->setInfo (id, {});

    layoutMenuInfo();
}

void MainComponent::startAutoMode()
{
    // The guided-mode driver (status bar, step table, guide dialogs) takes over here; until
    // it exists, entering the mode only records the request.
    ++autoModeStarts;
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
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    footerLabel.setText (device != nullptr ? footerText (true, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples())
                                           : footerText (false, 0.0, 0),
                         juce::dontSendNotification);
}
