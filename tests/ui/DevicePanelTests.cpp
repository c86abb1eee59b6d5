#include "engine/audio/AudioDeviceStatus.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/setup/DevicePanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/SilentCallback.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The device screen on fake devices: the test opens them in the engine's device manager
// and drives the panel's audio callback like a driver would.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // A device with named inputs of which only some are active (as chosen in the selector).
    class SparseInputDevice : public testsupport::FakeAudioDevice
    {
    public:
        SparseInputDevice (juce::StringArray inputNames, juce::BigInteger activeInputs)
            : FakeAudioDevice (48000.0, 480, inputNames.size(), 2, "Sparse"), names (std::move (inputNames)),
              active (std::move (activeInputs)) {}

        juce::StringArray getInputChannelNames() override { return names; }
        juce::BigInteger getActiveInputChannels() const override { return active; }

    private:
        juce::StringArray names;
        juce::BigInteger active;
    };

    class SparseInputType : public juce::AudioIODeviceType
    {
    public:
        SparseInputType (juce::StringArray n, juce::BigInteger a) : juce::AudioIODeviceType ("SparseType"), names (n), active (a) {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Sparse" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new SparseInputDevice (names, active);
        }

    private:
        juce::StringArray names;
        juce::BigInteger active;
    };

    juce::BigInteger bits (std::initializer_list<int> set)
    {
        juce::BigInteger b;
        for (int i : set)
            b.setBit (i);
        return b;
    }

    void openSparse (AudioEngine& engine, const juce::StringArray& names, const juce::BigInteger& active)
    {
        engine.deviceManager.addAudioDeviceType (std::make_unique<SparseInputType> (names, active));
        engine.deviceManager.setCurrentAudioDeviceType ("SparseType", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        engine.deviceManager.getAudioDeviceSetup (setup);
        setup.inputDeviceName = setup.outputDeviceName = "Sparse";
        engine.deviceManager.setAudioDeviceSetup (setup, true);
    }

    struct DevicePanelTest : public ::testing::Test
    {
        DevicePanelTest()
        {
            // Other suites bind the store elsewhere: this one reads back the sandbox file.
            ReferenceLevels::getInstance().useSettingsFile (testsupport::sandboxSettingsFile());
            ReferenceLevels::getInstance().micInputChannel = 0;
        }

        std::unique_ptr<DevicePanel> makePanel()
        {
            auto p = std::make_unique<DevicePanel> (engine);
            p->setSize (836, 528); // the screen at the window's minimum size
            return p;
        }

        AudioEngine engine;
    };
}

TEST (AudioDeviceStatusMaths, MicrophoneItemsNameOnlyTheActiveInputsByTheirChannelNumber)
{
    const juce::StringArray names { "In A", "In B", "In C", "In D" };
    EXPECT_EQ (AudioDeviceStatus::activeInputItems (names, bits ({ 0, 2 })), juce::StringArray ({ "1: In A", "3: In C" }));
    EXPECT_EQ (AudioDeviceStatus::activeInputItems (names, bits ({ 3 })), juce::StringArray ({ "4: In D" }));
    EXPECT_EQ (AudioDeviceStatus::activeInputItems (names, bits ({ 5 })), juce::StringArray ({ "6: " }));
    EXPECT_TRUE (AudioDeviceStatus::activeInputItems (names, {}).isEmpty());

    struct Case { int stored, count, expected; };
    for (auto c : { Case { 0, 2, 0 }, Case { 1, 2, 1 }, Case { 5, 2, 1 }, Case { -3, 2, 0 }, Case { 4, 0, 0 }, Case { 1, 1, 0 } })
        EXPECT_EQ (AudioDeviceStatus::clampChannel (c.stored, c.count), c.expected) << c.stored << " of " << c.count;
}

TEST_F (DevicePanelTest, MicrophoneChoicesAreTheActiveInputsAndStoreThePosition)
{
    openSparse (engine, { "In A", "In B", "In C" }, bits ({ 0, 2 }));
    auto panel = makePanel();

    EXPECT_EQ (shelltest::itemTexts (panel->micChannelBox), juce::StringArray ({ "1: In A", "3: In C" }));
    EXPECT_TRUE (panel->micChannelBox.isEnabled());
    EXPECT_EQ (panel->micChannelBox.getSelectedId(), 1);

    // The second item is channel 3 of the device but position 1 among the active inputs.
    panel->micChannelBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (ReferenceLevels::getInstance().micInputChannel.load(), 1);
    EXPECT_EQ (engine.micInputChannel.load(), 1);
    auto saved = juce::PropertiesFile (testsupport::sandboxSettingsFile(), ReferenceLevels::getSettingsOptions());
    EXPECT_EQ (saved.getIntValue ("micInputChannel", -1), 1) << "the choice is saved at once";
}

TEST_F (DevicePanelTest, MicrophoneChoiceIsClampedDisabledForOneInputAndEmptyWithoutADevice)
{
    {
        // No device: "(입력 없음)", disabled, the stored channel untouched.
        ReferenceLevels::getInstance().micInputChannel = 1;
        AudioEngine silentEngine;
        auto panel = std::make_unique<DevicePanel> (silentEngine);
        EXPECT_EQ (shelltest::itemTexts (panel->micChannelBox), juce::StringArray ({ utf8 ("(입력 없음)") }));
        EXPECT_FALSE (panel->micChannelBox.isEnabled());
        EXPECT_EQ (ReferenceLevels::getInstance().micInputChannel.load(), 1);
    }

    // One active input: that one item, disabled; the stored channel beyond it is clamped.
    openSparse (engine, { "In A", "In B" }, bits ({ 1 }));
    auto panel = makePanel();
    EXPECT_EQ (shelltest::itemTexts (panel->micChannelBox).joinIntoString ("|"), "2: In B");
    EXPECT_FALSE (panel->micChannelBox.isEnabled());
    EXPECT_EQ (ReferenceLevels::getInstance().micInputChannel.load(), 0);
    EXPECT_EQ (engine.micInputChannel.load(), 0);
}

TEST_F (DevicePanelTest, LoopbackMonitorMeasuresTheMainDeviceChannelAndStops)
{
    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
    ASSERT_NE (device, nullptr);
    auto panel = makePanel();

    EXPECT_FALSE (panel->monitorButton.isEnabled());
    panel->loopbackToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel->monitorButton.isEnabled());
    EXPECT_TRUE (panel->loopbackDeviceBox.isEnabled());
    panel->loopbackChannelBox.setSelectedId (2, juce::sendNotificationSync);

    panel->monitorButton.onClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_TRUE (panel->monitoring);
    EXPECT_FALSE (panel->usingOwnDevice);
    EXPECT_EQ (panel->monitorButton.getButtonText(), "Stop Monitor");
    EXPECT_TRUE (panel->monitorButton.getToggleState());

    // A sine of amplitude 0.1 on input 2 (RMS -23.0 dBFS); input 1 carries a louder one.
    std::vector<float> in1 (480), in2 (480), out1 (480, 1.0f), out2 (480, 1.0f);
    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < 480; ++i)
        {
            const double t = (block * 480 + i) / 48000.0;
            in1[(size_t) i] = (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * t));
            in2[(size_t) i] = (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
        }
        std::vector<float*> outs { out1.data(), out2.data() };
        device->renderBlock ({ in1.data(), in2.data() }, outs, 480);
    }
    panel->timerCallback();
    EXPECT_EQ (panel->loopbackLevelLabel.getText(), "Loopback: -23.0 dBFS");

    // Switching the loopback off leaves a running monitor running, its controls disabled.
    panel->loopbackToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (panel->monitoring);
    EXPECT_FALSE (panel->monitorButton.isEnabled());

    auto snapshot = shelltest::snapshot (*panel);
    shelltest::savePng (snapshot, "device-panel-monitoring");

    panel->stopActivity();
    EXPECT_FALSE (panel->monitoring);
    EXPECT_EQ (panel->monitorButton.getButtonText(), "Monitor Loopback");
    EXPECT_FALSE (panel->monitorButton.getToggleState());
    panel->stopActivity(); // nothing runs: nothing happens
}

TEST_F (DevicePanelTest, ALoopbackDeviceThatDoesNotOpenIsReportedAndTheMonitorStaysStopped)
{
    testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
    auto panel = makePanel();
    panel->loopbackToggle.setToggleState (true, juce::sendNotificationSync);
    panel->loopbackDeviceBox.addItem ("No Such Device", 99);
    panel->loopbackDeviceBox.setSelectedId (99, juce::sendNotificationSync);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        panel->monitorButton.onClick();
        EXPECT_FALSE (panel->monitoring);
        EXPECT_FALSE (panel->usingOwnDevice);
        EXPECT_EQ (panel->loopbackLevelLabel.getText(), "Loopback: failed to open No Such Device");
        EXPECT_EQ (panel->monitorButton.getButtonText(), "Monitor Loopback");
        EXPECT_FALSE (panel->monitorButton.getToggleState());
    }
}

TEST_F (DevicePanelTest, DeviceStateMessagesAndTheLostDevice)
{
    {
        // No device at all: the message says so and names the way out.
        AudioEngine engine;
        auto panel = std::make_unique<DevicePanel> (engine);
        EXPECT_TRUE (panel->deviceStatusLabel.getText().contains (utf8 ("열린 오디오 장치가 없습니다")))
            << panel->deviceStatusLabel.getText();

        // A screen that starts its signal without a device is stopped and sent here.
        int calls = 0;
        panel->onDeviceLost = [&] { ++calls; };
        engine.running = true;
        panel->checkDevice();
        EXPECT_FALSE (engine.running.load());
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (panel->deviceStatusLabel.getText().startsWith (AudioDeviceStatus::deviceNeededMessage()));
        panel->checkDevice();
        EXPECT_EQ (calls, 1) << "reported once";

        // A screen that only registers its own measurement (a level meter, the oscilloscope)
        // would wait for blocks that never come: it is sent here as well, once per request.
        testsupport::SilentCallback screen;
        engine.addScreenCallback (&screen);
        panel->checkDevice();
        EXPECT_EQ (calls, 2);
        EXPECT_TRUE (panel->deviceStatusLabel.getText().startsWith (AudioDeviceStatus::deviceNeededMessage()));
        panel->checkDevice();
        EXPECT_EQ (calls, 2) << "reported once";

        // While the device screen itself is shown, its message already stands.
        panel->setVisible (true);
        engine.addScreenCallback (&screen);
        panel->checkDevice();
        EXPECT_EQ (calls, 2);
        panel->setVisible (false);
        panel->checkDevice();
        EXPECT_EQ (calls, 2) << "a request made while the screen was shown is not reported later";
        engine.deviceManager.removeAudioCallback (&screen);
    }

    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
    auto panel = makePanel();
    int calls = 0;
    panel->onDeviceLost = [&] { ++calls; };
    EXPECT_TRUE (panel->deviceStatusLabel.getText().isEmpty()) << panel->deviceStatusLabel.getText();
    panel->checkDevice();
    EXPECT_EQ (calls, 0);
    {
        testsupport::SilentCallback screen; // with a device open a screen's own measurement is served
        engine.addScreenCallback (&screen);
        panel->checkDevice();
        EXPECT_EQ (calls, 0);
        engine.deviceManager.removeAudioCallback (&screen);
    }

    panel->loopbackToggle.setToggleState (true, juce::sendNotificationSync);
    panel->monitorButton.onClick();
    ASSERT_TRUE (panel->monitoring);

    // The device goes away under the program (a JACK server that stops closes its client).
    engine.running = true;
    device->close();
    panel->checkDevice();
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (panel->monitoring) << "the monitor on the lost device stops";
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr) << "the dead device is dropped";
    EXPECT_TRUE (panel->deviceStatusLabel.getText().contains (utf8 ("연결이 끊어졌습니다"))) << panel->deviceStatusLabel.getText();
    EXPECT_TRUE (panel->deviceStatusLabel.getText().contains ("Fake"));
    testsupport::runMessageLoopFor (20);
    EXPECT_EQ (shelltest::itemTexts (panel->micChannelBox), juce::StringArray ({ utf8 ("(입력 없음)") }));

    // Retry opens it again (the last device set-up).
    panel->retryButton.onClick();
    testsupport::runMessageLoopFor (20);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine.deviceManager.getCurrentAudioDevice()->isOpen());
    EXPECT_TRUE (panel->deviceStatusLabel.getText().contains ("Fake")) << panel->deviceStatusLabel.getText();
    EXPECT_EQ (panel->micChannelBox.getNumItems(), 2);
}

TEST_F (DevicePanelTest, EveryControlIsReachableAtTheWindowsMinimumSize)
{
    testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
    auto panel = makePanel();
    EXPECT_EQ (panel->deviceSelector, nullptr) << "the selector is made when the screen is first shown";
    panel->setVisible (true);
    testsupport::runMessageLoopFor (10);

    const auto bounds = panel->getLocalBounds();
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &panel->selectorViewport, &panel->deviceStatusLabel, &panel->retryButton, &panel->micChannelBox,
             &panel->micChannelLabel, &panel->micHintLabel, &panel->loopbackToggle, &panel->loopbackDeviceBox,
             &panel->loopbackChannelBox, &panel->monitorButton, &panel->loopbackHelpLabel, &panel->loopbackLevelLabel })
    {
        EXPECT_TRUE (bounds.contains (c->getBounds())) << c->getBounds().toString();
        EXPECT_GT (c->getHeight(), 0);
    }

    // The selector scrolls when it is taller than its place.
    EXPECT_GT (panel->selectorViewport.getHeight(), 100);
    EXPECT_EQ (panel->selectorViewport.getViewedComponent(), panel->deviceSelector.get());
    EXPECT_GT (panel->deviceSelector->getHeight(), 0);
    shelltest::savePng (shelltest::snapshot (*panel), "device-panel-minimum-size");
}

// The selector's input meter (JUCE's, polling on a 20 Hz timer of its own) is ticked by the
// panel while the screen is shown and not at all while it is hidden; a meter the selector
// makes again after a device change is taken over too. The watch runs throughout.
TEST_F (DevicePanelTest, TheInputMeterTicksOnlyWhileShownAndTheWatchAlways)
{
    struct SeparateInputsType : testsupport::FakeAudioDeviceType
    {
        SeparateInputsType() : FakeAudioDeviceType (48000.0, 480, 2, 2) {}
        bool hasSeparateInputsAndOutputs() const override { return true; }
    };
    engine.deviceManager.addAudioDeviceType (std::make_unique<SeparateInputsType>());
    engine.deviceManager.setCurrentAudioDeviceType ("FakeType", true);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    auto panel = makePanel();
    auto meters = [&]
    {
        std::vector<juce::Timer*> found;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (juce::String (typeid (c).name()).contains ("InputLevelMeter"))
                found.push_back (dynamic_cast<juce::Timer*> (&c));
            for (auto* child : c.getChildren())
                visit (*child);
        };
        if (panel->deviceSelector != nullptr)
            visit (*panel->deviceSelector);
        return found;
    };
    auto noneRunsItsOwnTimer = [&]
    {
        const auto found = meters();
        return ! found.empty() && std::none_of (found.begin(), found.end(), [] (juce::Timer* t) { return t == nullptr || t->isTimerRunning(); });
    };

    // Before the screen is first shown there is no selector yet, and so no meter.
    EXPECT_TRUE (meters().empty());
    EXPECT_FALSE (panel->getInputMeterTick().isRunning()) << "hidden";
    EXPECT_TRUE (panel->getDeviceWatch().isRunning());
    EXPECT_EQ (panel->getDeviceWatch().getPeriod(), 100);

    panel->setVisible (true);
    ASSERT_FALSE (meters().empty()) << "the selector shows no input meter";
    EXPECT_TRUE (noneRunsItsOwnTimer());
    EXPECT_TRUE (panel->getInputMeterTick().isRunning());
    EXPECT_EQ (panel->getInputMeterTick().getPeriod(), 50);

    // Another buffer size: the selector makes its controls again.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    engine.deviceManager.getAudioDeviceSetup (setup);
    setup.bufferSize = 256;
    engine.deviceManager.setAudioDeviceSetup (setup, true);
    testsupport::runPostedMessages();
    EXPECT_TRUE (noneRunsItsOwnTimer());
    EXPECT_TRUE (panel->getInputMeterTick().isRunning());

    panel->setVisible (false);
    EXPECT_FALSE (panel->getInputMeterTick().isRunning());
    EXPECT_TRUE (noneRunsItsOwnTimer());
    EXPECT_TRUE (panel->getDeviceWatch().isRunning());
}

// In a window the watch runs on the window's refresh ticks and still catches a device that
// goes away, with no screen's help.
TEST_F (DevicePanelTest, InAWindowTheWatchStillCatchesALostDevice)
{
    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 2, 2);
    ASSERT_NE (device, nullptr);
    auto panel = makePanel();
    int calls = 0;
    panel->onDeviceLost = [&] { ++calls; };

    juce::DocumentWindow window ("device watch test", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (panel.get(), true);
    window.setVisible (true);
    ASSERT_TRUE (panel->getDeviceWatch().isOnFrames());

    testsupport::runMessageLoopFor (250);
    EXPECT_EQ (calls, 0) << "an open device is not lost";
    device->close();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return calls == 1; }, 3000));
    EXPECT_TRUE (panel->deviceStatusLabel.getText().contains (utf8 ("연결이 끊어졌습니다"))) << panel->deviceStatusLabel.getText();
    window.clearContentComponent();
    EXPECT_FALSE (panel->getDeviceWatch().isOnFrames());
}
