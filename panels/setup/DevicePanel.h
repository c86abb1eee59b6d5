#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/EngineDeviceManager.h"
#include "engine/audio/InputLevelMeter.h"
#include "panels/common/PanelActivity.h"
#include "platform/FrameTick.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The audio device screen: JUCE's device selector on the engine's device manager, the
// choice of the measurement microphone among the device's active inputs, the state of the
// device (none could be opened, or it went away) with a way to open it again, and a level
// monitor for a loopback input (a channel of the main device, or an input device of its
// own opened on the panel's own device manager).
//
// Threads: everything here runs on the message thread. The monitor is loopbackMeter, an
// InputLevelMeter registered on whichever device manager plays the loopback input; it
// reads loopbackChannel (an atomic) per block and is reset only while not registered.
//
// The device watch (every 100 ms, while the panel exists) notices a device that went away
// and a signal or a screen's own measurement started while no device is open
// (AudioEngine::addScreenCallback): it closes a dead device, stops the
// monitor that ran on it, shows the message here and calls onDeviceLost, through which the
// shell brings this screen forward (stopping the screen that was measuring).
class DevicePanel : public juce::Component,
                    public juce::Timer,
                    public juce::ChangeListener,
                    public PanelActivity
{
public:
    explicit DevicePanel (AudioEngine& engine);
    ~DevicePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void stopActivity() override;

    // Rebuilds the microphone choices from the open device's active inputs (clamping the
    // stored channel), or "(입력 없음)" without one.
    void refreshMicChannels();

    void startLoopbackMonitor();
    void stopLoopbackMonitor();

    // Looks at the device once (the watch's tick).
    void checkDevice();

    // The device watch (runs while the panel exists) and the tick of the selector's input
    // meters (runs while the panel is shown).
    const FrameTick& getDeviceWatch() const noexcept { return deviceWatch; }
    const FrameTick& getInputMeterTick() const noexcept { return inputMeterTick; }

    // "Retry": opens the device again and shows the outcome.
    void retryDevice();

    // Called when the device went away, or a signal started without a device; the shell
    // shows this screen.
    std::function<void()> onDeviceLost;

    // JUCE's device selector, made when the screen is first shown (or asked for here): it
    // scans the device types' devices as it is built, which for JACK means asking the
    // server for its ports, a wait the main window's build does not need.
    juce::AudioDeviceSelectorComponent& selector();

    AudioEngine& engine;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector; // none until selector()
    juce::Viewport selectorViewport;
    juce::Label deviceStatusLabel;
    juce::TextButton retryButton { "Retry" };
    juce::ComboBox micChannelBox;
    juce::Label micChannelLabel;
    juce::Label micHintLabel;
    juce::Rectangle<int> micCardBounds;
    juce::ToggleButton loopbackToggle { "Enable Loopback (Level Monitor)" };
    juce::ComboBox loopbackDeviceBox;
    juce::ComboBox loopbackChannelBox;
    juce::TextButton monitorButton { "Monitor Loopback" };
    juce::Label loopbackHelpLabel;
    juce::Label loopbackLevelLabel;
    bool loopbackEnabled = false;
    std::atomic<int> loopbackChannel { 0 };
    bool monitoring = false;
    // The monitor's own device, when it is not the engine's: the program's device types
    // too, so that a JACK server that stops cannot reach a freed device.
    EngineDeviceManager loopbackManager;
    bool usingOwnDevice = false;
    InputLevelMeter loopbackMeter { loopbackChannel, 1.0 }; // RMS of the last second

    // The device state last shown (the watch reports each change once).
    bool deviceProblemShown = false;

private:
    void showDeviceMessage (const juce::String& text, juce::Colour colour);
    void showCurrentDeviceState();

    // Takes over the device selector's input meters: JUCE's meter polls on a 20 Hz timer
    // of its own; here its timer is stopped and its tick run by inputMeterTick.
    void takeOverInputMeters();
    void layOutSelector();

    FrameTick deviceWatch { *this, [this] { checkDevice(); } };
    std::vector<juce::Component::SafePointer<juce::Component>> inputMeters;
    FrameTick inputMeterTick { *this, [this]
    {
        for (auto& meter : inputMeters)
            if (auto* timer = dynamic_cast<juce::Timer*> (meter.getComponent()))
                timer->timerCallback();
    } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicePanel)
};
