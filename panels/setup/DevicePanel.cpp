/*
 * Keeps the audio device screen in step with the engine: a periodic watch and the device manager's
 * change messages both feed the status line, while the user's choices go back to the engine and
 * the stored settings. The two status paths share deviceProblemShown, which keeps a general
 * message from replacing a more specific one until a device is open again. The loopback meter sits
 * on one of two device managers and usingOwnDevice remembers which, so a start must be matched by
 * a stop before the next start. The device selector is built late, and its level meters are then
 * driven from here.
 */
#include "panels/setup/DevicePanel.h"

#include "engine/audio/AudioDeviceStatus.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <typeinfo>

namespace
{
    // The Korean literals are UTF-8, while juce::String's plain char constructor expects ASCII, so
    // such text has to pass through here to be shown correctly.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const char* const micTitle = "측정 마이크";
    const char* const micLabelText = "마이크 입력 채널";
    const char* const micHintText = "장치 목록에서 활성화한 입력만 표시됩니다. 모든 측정 화면이 이 채널을 사용합니다.";
    const char* const noInputText = "(입력 없음)";
    const char* const loopbackHelpText =
        "Loopback taps the playback signal digitally and shows its level here.\n"
        "On Linux: choose a PulseAudio/PipeWire \"Monitor of ...\" source, or connect the JACK playback ports to an input";

    constexpr int watchPeriodMs = 100;
    // About 15 updates a second for the loopback text and bar (1000 / 66).
    constexpr int monitorPeriodMs = 66;
    constexpr int inputMeterPeriodMs = 50;   // JUCE's meter's own rate
}

DevicePanel::DevicePanel (AudioEngine& e)
    : engine (e)
{
    selectorViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (selectorViewport);

    deviceStatusLabel.setFont (Fonts::sans (12.0f, true));
    deviceStatusLabel.setColour (juce::Label::textColourId, Palette::orange);
    deviceStatusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (deviceStatusLabel);

    retryButton.setTooltip (utf8 ("장치 목록을 다시 읽고 마지막 장치(없으면 기본 장치)를 다시 엽니다."));
    retryButton.onClick = [this] { retryDevice(); };
    addAndMakeVisible (retryButton);

    micChannelLabel.setText (utf8 (micLabelText), juce::dontSendNotification);
    micChannelLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (micChannelLabel);

    micHintLabel.setText (utf8 (micHintText), juce::dontSendNotification);
    micHintLabel.setColour (juce::Label::textColourId, Palette::dimText);
    micHintLabel.setFont (Fonts::sans (12.0f));
    addAndMakeVisible (micHintLabel);

    // Item ids are the channel plus one, because a ComboBox uses id 0 for "nothing selected": id 3
    // gives channel 2, and no selection gives -1, raised to 0. Code that fills this box sends no
    // notification, so this runs for the user's own choice, and it is the place where the choice
    // is saved.
    micChannelBox.onChange = [this]
    {
        const int c = std::max (0, micChannelBox.getSelectedId() - 1);
        auto& levels = ReferenceLevels::getInstance();
        levels.micInputChannel.store (c);
        levels.save();
        engine.micInputChannel.exchange (c);
    };
    addAndMakeVisible (micChannelBox);
    refreshMicChannels();

    engine.deviceManager.addChangeListener (this);

    loopbackToggle.setColour (juce::ToggleButton::textColourId, Palette::bodyText);
    loopbackToggle.onClick = [this]
    {
        loopbackEnabled = loopbackToggle.getToggleState();
        loopbackDeviceBox.setEnabled (loopbackEnabled);
        loopbackChannelBox.setEnabled (loopbackEnabled);
        monitorButton.setEnabled (loopbackEnabled);
    };
    addAndMakeVisible (loopbackToggle);

    // Id 1 stands for listening on the engine's own device. Device names start at id 2, which is
    // what startLoopbackMonitor tests for.
    loopbackDeviceBox.addItem ("(Select loopback device)", 1);
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
        if (auto* type = engine.deviceManager.getCurrentDeviceTypeObject())
        {
            const auto names = type->getDeviceNames (true);
            for (int i = 0; i < names.size(); ++i)
                loopbackDeviceBox.addItem (names[i], i + 2);
        }
    loopbackDeviceBox.setSelectedId (1, juce::dontSendNotification);
    loopbackDeviceBox.setEnabled (false);
    // The stop has to come first: startLoopbackMonitor clears usingOwnDevice at once, and the
    // meter could then no longer be taken off the manager it was registered on.
    loopbackDeviceBox.onChange = [this]
    {
        if (monitoring)
        {
            stopLoopbackMonitor();
            startLoopbackMonitor();
        }
    };
    addAndMakeVisible (loopbackDeviceBox);

    for (int n = 1; n <= 8; ++n)
        loopbackChannelBox.addItem ("Channel " + juce::String (n), n);
    loopbackChannelBox.setSelectedId (1, juce::dontSendNotification);
    loopbackChannelBox.setEnabled (false);
    // A new channel needs no restart of the monitor, since the meter reads this atomic while it
    // runs. Id 1 is channel 0.
    loopbackChannelBox.onChange = [this] { loopbackChannel.store (std::max (0, loopbackChannelBox.getSelectedId() - 1)); };
    addAndMakeVisible (loopbackChannelBox);

    makeClickToggle (monitorButton);
    monitorButton.setEnabled (false);
    // Decides by monitoring and not by the button's toggle state, so a click after a failed start
    // tries again.
    monitorButton.onClick = [this]
    {
        if (monitoring)
            stopLoopbackMonitor();
        else
            startLoopbackMonitor();
    };
    addAndMakeVisible (monitorButton);

    loopbackHelpLabel.setText (loopbackHelpText, juce::dontSendNotification);
    loopbackHelpLabel.setColour (juce::Label::textColourId, Palette::dimText);
    loopbackHelpLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (loopbackHelpLabel);

    loopbackLevelLabel.setText ("Loopback: -- dBFS", juce::dontSendNotification);
    loopbackLevelLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    loopbackLevelLabel.setFont (Fonts::mono (11.0f).boldened());
    addAndMakeVisible (loopbackLevelLabel);

    // Comes after the widgets are set up, because both this call and the watch's tick write to
    // them. With a device already open the status line stays empty; otherwise it shows the reason
    // in orange.
    showCurrentDeviceState();
    deviceWatch.start (watchPeriodMs);
    takeOverInputMeters();
}

DevicePanel::~DevicePanel()
{
    // Both ticks and the listener go first, so that no callback reaches a half-destroyed panel.
    // The meter must then leave its device manager before it is destroyed, or the audio thread
    // would call a dead object. The viewport lets go of the selector without deleting it, as
    // deviceSelector owns it.
    deviceWatch.stop();
    inputMeterTick.stop();
    engine.deviceManager.removeChangeListener (this);
    if (monitoring)
        stopLoopbackMonitor();
    loopbackManager.closeAudioDevice();
    selectorViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void DevicePanel::refreshMicChannels()
{
    auto& levels = ReferenceLevels::getInstance();
    const int stored = levels.micInputChannel.load();

    juce::StringArray items;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device != nullptr && device->isOpen())
        items = AudioDeviceStatus::activeInputItems (device->getInputChannelNames(), device->getActiveInputChannels());

    // Silent, like the selections below: a notification would run onChange and save a channel the
    // user did not choose.
    micChannelBox.clear (juce::dontSendNotification);

    // Returns before the stored channel is touched, so the earlier choice is still there when a
    // device comes back. The placeholder entry only keeps the box from looking blank.
    if (items.isEmpty())
    {
        micChannelBox.addItem (utf8 (noInputText), 1);
        micChannelBox.setSelectedId (1, juce::dontSendNotification);
        micChannelBox.setEnabled (false);
        return;
    }

    for (int k = 0; k < items.size(); ++k)
        micChannelBox.addItem (items[k], k + 1);
    micChannelBox.setEnabled (items.size() > 1);

    // The channel is a position among the active inputs, not the device's own input number: with
    // only its third and fourth inputs active, the third is channel 0. The clamped value goes to
    // the store and the engine together so that both agree, but save() is not called for it.
    const int c = AudioDeviceStatus::clampChannel (stored, items.size());
    micChannelBox.setSelectedId (c + 1, juce::dontSendNotification);
    levels.micInputChannel.store (c);
    engine.micInputChannel.exchange (c);
}

void DevicePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshMicChannels();
    showCurrentDeviceState();
    // Catches up on a selector that visibilityChanged put off because the driver was still
    // opening. A hidden screen waits until it is shown.
    if (isVisible() && deviceSelector == nullptr && ! engine.isDeviceStillOpening())
        selector();

    // The selector makes its controls (and its input meter) again on the same message,
    // after this listener: take the new meter over once it is there.
    juce::Component::SafePointer<DevicePanel> safe (this);
    // The panel may be deleted before the posted call runs; the SafePointer is then null and
    // nothing happens.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->takeOverInputMeters();
    });
}

void DevicePanel::takeOverInputMeters()
{
    // JUCE's meter is a private class of the selector: known by its type's name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        // A running timer marks a meter that has not been taken yet. Stopping it below means a
        // second walk passes over it, so no meter is listed twice. The type name is searched and
        // not compared, since typeid may decorate it.
        auto* timer = dynamic_cast<juce::Timer*> (&c);
        if (timer != nullptr && timer->isTimerRunning()
            && juce::String (typeid (c).name()).contains ("InputLevelMeter"))
        {
            timer->stopTimer();
            inputMeters.push_back (&c);
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    if (deviceSelector != nullptr)
        visit (*deviceSelector);
    // When the selector rebuilds its controls the old meters are deleted and their SafePointers
    // turn null; those entries are dropped here.
    inputMeters.erase (std::remove_if (inputMeters.begin(), inputMeters.end(),
                                       [] (const auto& m) { return m == nullptr; }),
                       inputMeters.end());

    if (isVisible() && ! inputMeters.empty())
    {
        // This method is called on many occasions; starting a tick that already runs could push
        // its next beat back.
        if (! inputMeterTick.isRunning())
            inputMeterTick.start (inputMeterPeriodMs);
    }
    else
    {
        inputMeterTick.stop();
    }
}

//==============================================================================
void DevicePanel::showDeviceMessage (const juce::String& text, juce::Colour colour)
{
    deviceStatusLabel.setColour (juce::Label::textColourId, colour);
    deviceStatusLabel.setText (text, juce::dontSendNotification);
}

// Words the state in general terms. The green success message appears only after a problem was
// shown, so an ordinary start with a working device says nothing. Once a problem stands, later
// calls leave it alone until the state is open.
void DevicePanel::showCurrentDeviceState()
{
    const auto state = AudioDeviceStatus::stateOf (engine.deviceManager);
    if (state == AudioDeviceStatus::State::open)
    {
        if (deviceProblemShown)
        {
            auto* device = engine.deviceManager.getCurrentAudioDevice();
            showDeviceMessage (utf8 ("오디오 장치를 열었습니다: ") + device->getName(), Palette::green);
        }
        deviceProblemShown = false;
        return;
    }

    // A lost device is reported by checkDevice, which knows its name; keep that message.
    if (deviceProblemShown)
        return;

    deviceProblemShown = true;
    showDeviceMessage (AudioDeviceStatus::messageFor (state, {}, engine.openError), Palette::orange);
}

// Checks the cases in order of weight: main device lost, something started without a device, then
// the monitor's own device gone. The first two return early. The pending request is taken before
// visibility is tested, so it is used up even while this screen is showing.
void DevicePanel::checkDevice()
{
    const auto state = AudioDeviceStatus::stateOf (engine.deviceManager);
    // Taken on every tick, so that a request made while no device was open is answered
    // once, now, and not later after a device has come and gone. While this screen is
    // shown its message already stands (a screen that measures from its construction on
    // asks at start-up, when this screen is the first one shown); visibilityChanged drops
    // a request still pending when the user leaves, so the next screen never gets it.
    const bool unservedRequest = engine.takeUnservedDeviceRequest() && ! isVisible();

    if (state == AudioDeviceStatus::State::lost)
    {
        // Read first, because the message below needs the name and closeLostDevice gives the
        // device up. A monitor on its own device is left running, as it does not depend on the
        // lost one.
        const auto name = engine.deviceManager.getCurrentAudioDevice()->getName();
        if (monitoring && ! usingOwnDevice)
            stopLoopbackMonitor();
        engine.stop();
        deviceProblemShown = true;
        showDeviceMessage (AudioDeviceStatus::messageFor (state, name, {}), Palette::red);
        engine.closeLostDevice();
        // Called last, so that the message already stands when the shell brings this screen
        // forward.
        if (onDeviceLost)
            onDeviceLost();
        return;
    }

    if (state == AudioDeviceStatus::State::none && (engine.running.load() || unservedRequest))
    {
        // A screen started its signal, or its own measurement, although no device can play
        // or record it.
        engine.stop();
        // Written directly and not through showCurrentDeviceState, which would keep an older
        // message. The text first says that a device is needed, then why none is open.
        deviceProblemShown = true;
        showDeviceMessage (AudioDeviceStatus::deviceNeededMessage() + "\n"
                               + AudioDeviceStatus::messageFor (state, {}, engine.openError),
                           Palette::orange);
        if (onDeviceLost)
            onDeviceLost();
        return;
    }

    // The monitor's own loopback device went away.
    if (monitoring && usingOwnDevice
        && AudioDeviceStatus::stateOf (loopbackManager) != AudioDeviceStatus::State::open)
    {
        // Stopping also ends the timer, so the text set next is not overwritten by another level
        // reading. The main device still works, hence no onDeviceLost.
        stopLoopbackMonitor();
        loopbackLevelLabel.setText ("Loopback: device lost", juce::dontSendNotification);
    }
}

void DevicePanel::retryDevice()
{
    const auto error = engine.reconnectDevice();
    if (error.isEmpty())
    {
        deviceProblemShown = true; // so that the success is shown
        showCurrentDeviceState();
        // The reopened device may have other active inputs than the last one, so the list and the
        // clamped channel are made anew.
        refreshMicChannels();
        return;
    }

    deviceProblemShown = true;
    // Uses the error of this attempt and replaces whatever message stood before, so each retry
    // shows its own outcome.
    showDeviceMessage (AudioDeviceStatus::messageFor (AudioDeviceStatus::State::none, {}, error), Palette::orange);
}

//==============================================================================
void DevicePanel::stopActivity()
{
    // The device watch is not part of this: it goes on while the screen is hidden.
    if (monitoring)
        stopLoopbackMonitor();
}

// Must not be called while monitoring. A failed start leaves monitoring and usingOwnDevice false
// and the meter unregistered, so no stop is needed after it.
void DevicePanel::startLoopbackMonitor()
{
    juce::AudioDeviceManager* manager = &engine.deviceManager;
    usingOwnDevice = false;

    if (loopbackDeviceBox.getSelectedId() >= 2)
    {
        const auto name = loopbackDeviceBox.getText();

        // The loopback device comes from the list of the engine's device type.
        (void) loopbackManager.getAvailableDeviceTypes();
        // JUCE builds a manager's list of types lazily, and selecting a type by name searches only
        // the existing list; the call above makes sure it is filled.
        if (auto* engineType = engine.deviceManager.getCurrentDeviceTypeObject())
            loopbackManager.setCurrentAudioDeviceType (engineType->getTypeName(), false);

        // Two inputs, no outputs, no saved state and no fallback device; the last argument names
        // the wanted device.
        auto error = loopbackManager.initialise (2, 0, nullptr, false, name);
        auto* device = loopbackManager.getCurrentAudioDevice();
        // Without the named device JUCE opens the default one instead: that is a failure.
        if (error.isEmpty() && (device == nullptr || ! device->isOpen() || device->getName() != name))
            error = "not opened";
        if (error.isNotEmpty())
        {
            // Also the path of a device that is already in use (an ALSA device opened twice).
            loopbackManager.closeAudioDevice();
            loopbackLevelLabel.setText ("Loopback: failed to open " + name, juce::dontSendNotification);
            monitorButton.setButtonText ("Monitor Loopback");
            monitorButton.setToggleState (false, juce::dontSendNotification);
            return;
        }

        // Switched over only now, after the named device has proved to be open.
        manager = &loopbackManager;
        usingOwnDevice = true;
    }

    // Once registered, the meter is written by the audio thread, so old levels are cleared before
    // that.
    loopbackMeter.reset();
    manager->addAudioCallback (&loopbackMeter);

    monitoring = true;
    monitorButton.setButtonText ("Stop Monitor");
    monitorButton.setToggleState (true, juce::dontSendNotification);
    startTimer (monitorPeriodMs);
}

void DevicePanel::stopLoopbackMonitor()
{
    // usingOwnDevice must still hold the value from the start here; it is cleared afterwards.
    // JUCE's removeAudioCallback returns once the callback is no longer in use, so the meter may
    // be reset or destroyed after it.
    if (usingOwnDevice)
    {
        loopbackManager.removeAudioCallback (&loopbackMeter);
        loopbackManager.closeAudioDevice();
    }
    else
    {
        engine.deviceManager.removeAudioCallback (&loopbackMeter);
    }

    usingOwnDevice = false;
    stopTimer();
    monitoring = false;
    monitorButton.setButtonText ("Monitor Loopback");
    monitorButton.setToggleState (false, juce::dontSendNotification);
    // Removes the level bar, which paint draws only while monitoring.
    repaint();
}

//==============================================================================
void DevicePanel::timerCallback()
{
    loopbackLevelLabel.setText ("Loopback: " + juce::String (loopbackMeter.levelDb(), 1) + " dBFS",
                                juce::dontSendNotification);
    repaint();
}

//==============================================================================
juce::AudioDeviceSelectorComponent& DevicePanel::selector()
{
    if (deviceSelector == nullptr)
    {
        // Up to two inputs and two outputs, without MIDI lists, stereo pairing or a button for
        // advanced options. Channels are therefore ticked singly, and the microphone list follows
        // those ticks.
        deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager, 0, 2, 0, 2,
                                                                                false, false, false, false);
        // False keeps ownership with deviceSelector; the viewport would otherwise delete it as
        // well.
        selectorViewport.setViewedComponent (deviceSelector.get(), false);
        layOutSelector();
        takeOverInputMeters();
    }
    return *deviceSelector;
}

void DevicePanel::layOutSelector()
{
    // Leaves room for the vertical scroll bar, so that none is needed sideways. The selector works
    // out its own height from its contents, so that height is kept; 10 px gives a new one
    // something to start from.
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (0, 0, std::max (0, selectorViewport.getWidth() - selectorViewport.getScrollBarThickness()),
                                   std::max (deviceSelector->getHeight(), 10));
}

void DevicePanel::visibilityChanged()
{
    // The selector lists the device types, whose scan would wait on a driver that has not
    // answered the opening yet: it comes with the device.
    if (isVisible() && ! engine.isDeviceStillOpening())
        selector();

    // A request for the device made while this screen was shown (or before it first was)
    // is answered by the message this screen already shows. Drop it when the user leaves,
    // before the watch's next tick could take it for the screen shown next.
    if (! isVisible())
        engine.takeUnservedDeviceRequest();

    // The input meter shows nothing while the screen is hidden.
    takeOverInputMeters();
}

void DevicePanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    auto area = getLocalBounds().reduced (6);

    // Bands are cut from the bottom up and the selector gets what is left: at a height of 600, 588
    // - 195 - 88 - 40 = 265 px.
    auto loopbackBand = area.removeFromBottom (195);
    auto micBand = area.removeFromBottom (88);
    auto statusBand = area.removeFromBottom (40);

    selectorViewport.setBounds (area);
    layOutSelector();

    statusBand.removeFromTop (4);
    retryButton.setBounds (statusBand.removeFromRight (90).withSizeKeepingCentre (90, 28));
    statusBand.removeFromRight (8);
    deviceStatusLabel.setBounds (statusBand);

    micCardBounds = micBand.withTrimmedTop (5).withHeight (78);
    {
        auto inner = micCardBounds.reduced (10, 0);
        inner.removeFromTop (26);
        auto row = inner.removeFromTop (26);
        micChannelLabel.setBounds (row.removeFromLeft (std::min (120, row.getWidth())));
        micChannelBox.setBounds (row.removeFromLeft (std::min (260, row.getWidth())));
        micHintLabel.setBounds (inner.removeFromTop (22));
    }

    // Measured from the window's height because paint draws the card with the same numbers; change
    // both together. It ends 6 px above the bottom edge.
    juce::Rectangle<int> card (6, h - 194, w - 12, 188);
    juce::ignoreUnused (loopbackBand);
    auto inner = card.reduced (10, 0);
    inner.removeFromTop (30);
    loopbackToggle.setBounds (inner.removeFromTop (24));
    inner.removeFromTop (4);
    auto row = inner.removeFromTop (26);
    loopbackDeviceBox.setBounds (row.removeFromLeft (std::min (252, row.getWidth())));
    row.removeFromLeft (8);
    loopbackChannelBox.setBounds (row.removeFromLeft (std::min (112, row.getWidth())));
    row.removeFromLeft (8);
    monitorButton.setBounds (row.removeFromLeft (std::min (122, row.getWidth())));
    inner.removeFromTop (4);
    loopbackHelpLabel.setBounds (inner.removeFromTop (std::min (46, inner.getHeight())));
    // The rows above take 134 px of the card, so this label spans h - 60 to h - 40 and clears the
    // level bar that paint draws from h - 34.
    loopbackLevelLabel.setBounds (inner.removeFromTop (20));
}

void DevicePanel::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll (Palette::black);

    auto drawCard = [&] (juce::Rectangle<int> r)
    {
        g.setColour (Palette::surface);
        g.fillRoundedRectangle (r.toFloat(), 16.0f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (r.toFloat(), 16.0f, 1.0f);
    };

    g.setFont (Fonts::sans (12.0f, true));
    // Empty until resized has run once.
    if (! micCardBounds.isEmpty())
    {
        drawCard (micCardBounds);
        g.setColour (Palette::bodyText);
        g.drawText (utf8 (micTitle), micCardBounds.getX() + 10, micCardBounds.getY() + 6, 300, 18,
                    juce::Justification::centredLeft);
    }

    drawCard ({ 6, h - 194, w - 12, 188 });
    g.setColour (Palette::bodyText);
    g.drawText ("Loopback Settings (Level Monitor)", 16, h - 186, std::max (0, w - 32), 20,
                juce::Justification::centredLeft);

    if (monitoring)
    {
        const float level = loopbackMeter.levelDb();
        // Maps -60..0 dBFS onto 0..1 and clamps the rest: -30 dBFS fills half. The colour turns
        // orange at 0.6 (-24 dBFS) and red at 0.85 (-9 dBFS).
        const float f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
        g.setColour (Palette::faceGrey);
        g.fillRoundedRectangle (16.0f, (float) (h - 34), (float) (w - 32), 20.0f, 8.0f);
        g.setColour (f < 0.6f ? Palette::green : (f < 0.85f ? Palette::orange : Palette::red));
        // Sits 2 px inside the track on each side, hence w - 36 against the track's w - 32.
        g.fillRoundedRectangle (18.0f, (float) (h - 32), (float) (w - 36) * f, 16.0f, 8.0f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (16.0f, (float) (h - 34), (float) (w - 32), 20.0f, 8.0f, 1.0f);
    }
}
