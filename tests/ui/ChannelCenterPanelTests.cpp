#include "engine/audio/AudioEngine.h"
#include "panels/common/Palette.h"
#include "panels/tuning/ChannelCenterPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/TuningTestSupport.h"
#include "platform/TextMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

// The channel centring screen on a fake device whose blocks the test drives: a small car
// in the test feeds the microphone with the screen's outputs, each through its own gain
// and whole-sample delay, so the positions the screen shows are known. At 40 kHz 0.35 ms
// is 14 whole samples.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int blockSize = 256;

    // An output's way to the microphone; unconnected (gain 0) unless set.
    struct Path
    {
        int delay = 300; // samples, at least a block
        float gain = 0.0f;
    };

    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    struct Rig
    {
        explicit Rig (double rate = 40000.0, int inputs = 2, int outputs = 3) : sampleRate (rate)
        {
            testsupport::sandboxSettingsFile();
            pixeltest::useProgramFonts();
            device = testsupport::openFakeDevice (engine.deviceManager, rate, blockSize, inputs, outputs);
            engine.deviceManager.addAudioCallback (&engine);
            engine.micInputChannel = 0;
            engine.outputGain = 0.0f;
            history.assign ((std::size_t) outputs, {});
            paths.assign ((std::size_t) outputs, {});
            panel = std::make_unique<ChannelCenterPanel> (engine);
            panel->setSize (1000, 760);
        }

        ~Rig()
        {
            panel.reset();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        // One block (of the device's block size unless given); the microphone hears each
        // output through its path (a path of gain 0 is not connected) and the rig's noise.
        void block (int n = blockSize)
        {
            const auto t0 = (long) history[0].size();
            std::vector<float> mic ((std::size_t) n, 0.0f);
            for (std::size_t ch = 0; ch < history.size(); ++ch)
                for (int i = 0; i < n && paths[ch].gain != 0.0f; ++i)
                {
                    const long k = t0 + i - paths[ch].delay;
                    if (k >= 0)
                        mic[(std::size_t) i] += paths[ch].gain * history[ch][(std::size_t) k];
                }
            for (auto& v : mic)
                v += noiseRms * normal (random);

            std::vector<std::vector<float>> out (history.size(), std::vector<float> ((std::size_t) n, 0.0f));
            std::vector<float*> pointers;
            for (auto& o : out)
                pointers.push_back (o.data());
            std::vector<const float*> in ((std::size_t) device->getActiveInputChannels().countNumberOfSetBits(), mic.data());
            device->renderBlock (in, pointers, n);
            for (std::size_t ch = 0; ch < out.size(); ++ch)
                history[ch].insert (history[ch].end(), out[ch].begin(), out[ch].end());
        }

        // Blocks (the run polled after each, the pause's timer ticked) until the screen is
        // idle; false after a minute of audio.
        bool runToEnd()
        {
            for (int b = 0; b < (int) (sampleRate * 60) / blockSize && panel->phase != 0; ++b)
            {
                if (panel->phase == 2)
                    panel->timerCallback();
                else
                    block();
                panel->run.poll();
            }
            return panel->phase == 0;
        }

        double sampleRate;
        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        std::vector<Path> paths;
        std::vector<std::vector<float>> history;
        float noiseRms = 0.0f;
        std::mt19937 random { 5 };
        std::normal_distribution<float> normal { 0.0f, 1.0f };
        std::unique_ptr<ChannelCenterPanel> panel;
    };
}

TEST (ChannelCenterPanel, StartsWithItsRowsTextsAndOneOutputTickedPerColumn)
{
    Rig rig;
    auto& p = *rig.panel;
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_EQ (p.selectedOutputs (false), std::vector<int> { 1 });
    EXPECT_TRUE (p.selectedSubOutputs().empty());
    EXPECT_EQ (p.leftList.size(), 3);
    EXPECT_EQ (p.leftList.toggle (2).getButtonText(), "Out 3");
    EXPECT_EQ (p.probe.size(), 24000u); // 0.6 s at the device's 40 kHz
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_EQ (p.rowButtons[row].getButtonText(), utf8 ("재생"));
        EXPECT_FALSE (p.rowResults[row].valid);
    }
    EXPECT_EQ (ChannelCenterPanel::rowName (0), utf8 ("트위터"));
    EXPECT_EQ (ChannelCenterPanel::rowName (3), utf8 ("우퍼"));
    EXPECT_EQ (p.content.getHeight(), ChannelCenterPanel::contentHeight);
    EXPECT_EQ (p.subSourceRow(), -1);
}

TEST (ChannelCenterPanel, RowsReadThePositionOfKnownLevelAndArrivalDifferences)
{
    struct Case
    {
        const char* name;
        Path left, right;
        float levelDb, delayMs, position;
        const char* text;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "left 3 dB louder, at the same time", { 300, dbToGain (3.0f) }, { 300, 1.0f }, 3.0f, 0.0f, -0.3f, "-30%", Palette::orange },
        { "left 1 dB louder", { 300, dbToGain (1.0f) }, { 300, 1.0f }, 1.0f, 0.0f, -0.1f, "-10%", Palette::green },
        { "left 0.35 ms later", { 314, 1.0f }, { 300, 1.0f }, 0.0f, 0.35f, 0.5f, "+50%", Palette::red },
        { "left 0.35 ms later and 1 dB quieter", { 314, dbToGain (-1.0f) }, { 300, 1.0f }, -1.0f, 0.35f, 0.6f, "+60%", Palette::red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        ASSERT_TRUE (rig.engine.setSource (1));
        rig.paths[0] = c.left;
        rig.paths[1] = c.right;
        auto& p = *rig.panel;

        p.rowButtons[0].triggerClick();
        testsupport::runMessageLoopFor (5);
        ASSERT_EQ (p.phase, 1);
        EXPECT_EQ (p.rowTexts[0], utf8 ("왼쪽 측정 중..."));
        EXPECT_FALSE (rig.engine.running.load());
        p.startRow (1); // ignored while a row runs
        p.startSubBlend();
        EXPECT_EQ (p.currentRow, 0);
        EXPECT_TRUE (p.subText.isEmpty());

        ASSERT_TRUE (rig.runToEnd());
        ASSERT_TRUE (p.rowResults[0].valid) << p.rowTexts[0];
        EXPECT_TRUE (p.rowTexts[0].isEmpty());
        EXPECT_NEAR (p.rowResults[0].levelDb, c.levelDb, 0.01f);
        EXPECT_NEAR (p.rowResults[0].delayMs, c.delayMs, 0.001f);
        const float position = ChannelCentring::position (p.rowResults[0]);
        EXPECT_NEAR (position, c.position, 0.002f);
        EXPECT_EQ (ChannelCentring::percentText (position), utf8 (c.text));
        EXPECT_EQ (ChannelCenterPanel::positionColour (position), c.colour);
        EXPECT_TRUE (rig.engine.running.load()); // given back after the row

        // The marker sits at its place on the bar in its colour.
        const auto image = tuningtest::snapshot (p.content);
        const int barW = p.content.getWidth() - 364;
        const int x = 232 + (int) std::floor ((position * 0.5f + 0.5f) * (float) barW);
        EXPECT_TRUE (pixeltest::closeTo (image.getPixelAt (x, 332 + 27 + 7), c.colour, 10))
            << image.getPixelAt (x, 332 + 27 + 7).toDisplayString (true);
    }
}

TEST (ChannelCenterPanel, SubwooferBlendAddsTheSubwooferAndShowsTheRise)
{
    Rig rig;
    auto& p = *rig.panel;
    p.startSubBlend();
    EXPECT_EQ (p.subText, utf8 ("먼저 미드우퍼 또는 우퍼를 좌우 측정하세요."));
    EXPECT_EQ (p.phase, 0);

    // The woofer row: left 1 dB louder.
    rig.paths = { { 300, dbToGain (1.0f) }, { 300, 1.0f }, { 300, 0.0f } };
    p.startRow (3);
    ASSERT_TRUE (rig.runToEnd());
    ASSERT_TRUE (p.rowResults[3].valid);
    EXPECT_EQ (p.subSourceRow(), 3);

    p.startSubBlend();
    EXPECT_EQ (p.subText, utf8 ("서브우퍼 출력 채널을 선택하세요."));
    p.subList.toggle (2).setToggleState (true, juce::dontSendNotification);
    p.leftList.toggle (0).setToggleState (false, juce::dontSendNotification);
    p.rightList.toggle (1).setToggleState (false, juce::dontSendNotification);
    p.startSubBlend();
    EXPECT_EQ (p.subText, utf8 ("좌우 출력 채널을 선택하세요."));
    p.leftList.toggle (0).setToggleState (true, juce::dontSendNotification);
    p.rightList.toggle (1).setToggleState (true, juce::dontSendNotification);

    // A subwoofer output that is also the right output adds no separate subwoofer: refused.
    p.subList.toggle (1).setToggleState (true, juce::dontSendNotification);
    p.startSubBlend();
    EXPECT_EQ (p.phase, 0);
    EXPECT_FALSE (p.run.isRunning());
    EXPECT_EQ (p.subText, utf8 ("Out 2은(는) 좌우 출력이기도 합니다 -- 서브우퍼만 물린 출력을 고르세요."));
    p.subList.toggle (1).setToggleState (false, juce::dontSendNotification);

    // The subwoofer arrives with the front and lifts the level by 3 dB.
    const float front = dbToGain (1.0f) + 1.0f;
    rig.paths[2] = { 300, (dbToGain (3.0f) - 1.0f) * front };
    p.startSubBlend();
    EXPECT_EQ (p.subText, utf8 ("서브 없이 측정 중..."));
    EXPECT_EQ (p.measureMode, 1);
    ASSERT_TRUE (rig.runToEnd());
    ASSERT_TRUE (p.subResult.valid) << p.subText;
    EXPECT_NEAR (-p.subResult.levelDb, 3.0f, 0.01f);
    EXPECT_NEAR (ChannelCentring::blendHeight (-p.subResult.levelDb), 0.5f, 0.002f);
    EXPECT_TRUE (p.subText.isEmpty());

    // The dot: halfway up the box, at the woofer row's -10 %.
    const auto image = tuningtest::snapshot (p.content);
    pixeltest::savePng (image, "channel-center-panel");
    const int boxW = p.content.getWidth() - 264;
    const int dotX = 232 + (int) std::floor ((-0.1f * 0.5f + 0.5f) * (float) boxW);
    EXPECT_TRUE (pixeltest::closeTo (image.getPixelAt (dotX, 1012 - 95), Palette::accentBlue, 10))
        << image.getPixelAt (dotX, 1012 - 95).toDisplayString (true);

    // With the midwoofer row measured too, the blend takes that row's position.
    rig.paths[2].gain = 0.0f;
    p.startRow (2);
    ASSERT_TRUE (rig.runToEnd());
    EXPECT_EQ (p.subSourceRow(), 2);
}

TEST (ChannelCenterPanel, FailedPassesSayMeasurementFailedAndFreeEveryButton)
{
    {
        SCOPED_TRACE ("a silent microphone");
        Rig rig;
        rig.panel->startRow (0);
        ASSERT_TRUE (rig.runToEnd());
        EXPECT_FALSE (rig.panel->rowResults[0].valid);
        EXPECT_EQ (rig.panel->rowTexts[0], ChannelCenterPanel::failureText());
    }
    {
        SCOPED_TRACE ("a microphone that hears only noise (the amplifier muted)");
        Rig rig;
        rig.noiseRms = 0.01f;
        rig.panel->startRow (1);
        ASSERT_TRUE (rig.runToEnd());
        EXPECT_FALSE (ChannelCentring::passFound (rig.panel->lastPass));
        EXPECT_FALSE (rig.panel->rowResults[1].valid);
        EXPECT_EQ (rig.panel->rowTexts[1], ChannelCenterPanel::failureText());
    }
    {
        SCOPED_TRACE ("a row measured well, then with the right side unplugged: the old result goes");
        Rig rig;
        rig.paths = { { 300, 1.0f }, { 300, 1.0f }, { 300, 0.0f } };
        rig.panel->startRow (2);
        ASSERT_TRUE (rig.runToEnd());
        ASSERT_TRUE (rig.panel->rowResults[2].valid);
        rig.paths[1].gain = 0.0f;
        rig.panel->startRow (2);
        ASSERT_TRUE (rig.runToEnd());
        EXPECT_FALSE (rig.panel->rowResults[2].valid);
        EXPECT_EQ (rig.panel->rowTexts[2], ChannelCenterPanel::failureText());
    }
    {
        SCOPED_TRACE ("no audio arrives: the watchdog ends the pass, the other rows start at once");
        Rig rig;
        double now = 0.0;
        rig.panel->run.clock = [&now] { return now; };
        ASSERT_TRUE (rig.engine.setSource (1));
        rig.panel->startRow (0);
        ASSERT_EQ (rig.panel->phase, 1);
        now = 2100.0 + MeasurementRun::watchdogMarginMs + 1.0; // 2.1 s of pass, then the margin
        rig.panel->run.poll();
        EXPECT_EQ (rig.panel->phase, 0);
        EXPECT_EQ (rig.panel->rowTexts[0], ChannelCenterPanel::failureText());
        EXPECT_TRUE (rig.engine.running.load());
        rig.panel->startRow (3);
        EXPECT_EQ (rig.panel->phase, 1);
        EXPECT_EQ (rig.panel->currentRow, 3);
    }
    {
        SCOPED_TRACE ("a device without inputs: refused at once");
        Rig rig (40000.0, 0, 2);
        rig.panel->startRow (0);
        EXPECT_EQ (rig.panel->phase, 0);
        EXPECT_FALSE (rig.panel->run.isRunning());
        EXPECT_EQ (rig.panel->rowTexts[0], ChannelCenterPanel::failureText());
    }
    {
        SCOPED_TRACE ("a column with nothing ticked");
        Rig rig;
        rig.panel->rightList.toggle (1).setToggleState (false, juce::dontSendNotification);
        rig.panel->startRow (0);
        EXPECT_EQ (rig.panel->phase, 0);
        EXPECT_EQ (rig.panel->rowTexts[0], utf8 ("좌우 출력 채널을 각각 하나 이상 선택하세요."));
    }
    {
        SCOPED_TRACE ("leaving the screen in the pause between the passes");
        Rig rig;
        rig.paths = { { 300, 1.0f }, { 300, 1.0f }, { 300, 0.0f } };
        ASSERT_TRUE (rig.engine.setSource (1));
        rig.panel->startRow (0);
        for (int b = 0; b < 2000 && rig.panel->phase == 1; ++b)
        {
            rig.block();
            rig.panel->run.poll();
        }
        ASSERT_EQ (rig.panel->phase, 2);
        EXPECT_EQ (rig.panel->rowTexts[0], utf8 ("전환 중..."));
        EXPECT_FALSE (rig.engine.running.load()); // nothing plays in the pause
        rig.panel->stopActivity();
        EXPECT_EQ (rig.panel->phase, 0);
        EXPECT_TRUE (rig.panel->rowTexts[0].isEmpty());
        EXPECT_TRUE (rig.engine.running.load());
        for (int i = 0; i < 6; ++i)
            rig.panel->timerCallback();
        EXPECT_EQ (rig.panel->phase, 0);
        rig.panel->startRow (0);
        EXPECT_EQ (rig.panel->phase, 1);
    }
}

TEST (ChannelCenterPanel, APassPairIsUsedOnlyWhenBothPassesRanOnOneDeviceSetUp)
{
    // A device type whose one device has the given name, rate and block size.
    struct SetUp : juce::AudioIODeviceType
    {
        SetUp (juce::String typeName, juce::String device, double r, int b)
            : juce::AudioIODeviceType (typeName), deviceName (device), rate (r), block (b) {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new testsupport::FakeAudioDevice (rate, block, 2, 3, deviceName);
        }
        juce::String deviceName;
        double rate;
        int block;
    };

    struct Case
    {
        const char* name;
        const char* device;
        double rate;
        int block;
        const char* text; // empty: the row is valid
    };
    const Case cases[] = {
        { "the same set-up again", "Fake", 40000.0, 256, "" },
        { "the buffer changed from 256 to 512", "Fake", 40000.0, 512, "두 측정 사이에 버퍼가 바뀜 (256 → 512) -- 다시 시도하세요" },
        { "the rate changed", "Fake", 48000.0, 256, "두 측정 사이에 샘플레이트가 바뀜 (40000 → 48000 Hz) -- 다시 시도하세요" },
        { "another interface", "Other", 40000.0, 256, "두 측정 사이에 오디오 장치가 바뀜 -- 다시 시도하세요" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.paths = { { 300, 1.0f }, { 300, 1.0f }, { 300, 0.0f } };
        auto& p = *rig.panel;
        p.startRow (2);
        for (int b = 0; b < 2000 && p.phase == 1; ++b)
        {
            rig.block();
            p.run.poll();
        }
        ASSERT_EQ (p.phase, 2);

        // In the pause between the sides the installer changes the device set-up.
        rig.engine.deviceManager.addAudioDeviceType (std::make_unique<SetUp> ("SecondSetUp", c.device, c.rate, c.block));
        rig.engine.deviceManager.setCurrentAudioDeviceType ("SecondSetUp", true);
        rig.device = dynamic_cast<testsupport::FakeAudioDevice*> (rig.engine.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (rig.device, nullptr);
        ASSERT_EQ (rig.device->getCurrentBufferSizeSamples(), c.block);

        ASSERT_TRUE (rig.runToEnd());
        EXPECT_EQ (p.rowResults[2].valid, std::string (c.text).empty());
        EXPECT_EQ (p.rowTexts[2], utf8 (c.text));
        rig.device = nullptr;
    }
}

// The device keeps its name, rate and reported buffer size, but its round trip moves: a
// JACK client (any client of the server) sets another period, the ports' latencies
// change, or the device skips cycles. Each moves every later arrival by whole periods,
// so a pair of passes across it is no position: the row fails with the reason, in the
// failure colour, whether it came in the pause or inside a pass.
TEST (ChannelCenterPanel, APassPairAcrossAChangeOfTheRoundTripFailsWithItsReason)
{
    enum When { pause, firstPass, secondPass };
    struct Case
    {
        const char* name;
        When when;
        std::function<void (DeviceTiming&)> change; // none: the blocks of the second pass are 512 long
        const char* text;                            // empty: the row is valid
    };
    const Case cases[] = {
        { "nothing changed", pause, [] (DeviceTiming&) {}, "" },
        { "blocks of 512 after the pause while the device still reports 256", pause, nullptr,
          "두 측정 사이에 버퍼가 바뀜 (256 → 512) -- 다시 시도하세요" },
        { "the period changed in the pause (and back)", pause, [] (DeviceTiming& t) { t.notePeriodChange(); },
          "측정하는 동안 버퍼 크기가 바뀜 -- 다시 시도하세요" },
        { "the latency changed during the first pass", firstPass, [] (DeviceTiming& t) { t.noteLatencyChange(); },
          "측정하는 동안 장치 지연이 바뀜 -- 다시 시도하세요" },
        { "the device skipped cycles during the second pass", secondPass, [] (DeviceTiming& t) { t.noteDropout(); },
          "측정하는 동안 오디오가 끊김 (xrun) -- 다시 시도하세요" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.paths = { { 600, 1.0f }, { 600, 1.0f }, { 600, 0.0f } }; // longer than any block here
        auto& p = *rig.panel;
        auto& timing = rig.engine.deviceManager.timing();
        p.startRow (2);

        int passBlocks = 0, passPhase = p.phase; // blocks of the pass running now
        for (int b = 0; b < 2000 && p.phase != 0; ++b)
        {
            if (p.phase == 2)
            {
                if (c.when == pause && c.change)
                    c.change (timing);
                p.timerCallback();
                continue;
            }
            if (p.phase != passPhase)
            {
                passPhase = p.phase;
                passBlocks = 0;
            }
            // Half-way through the pass (its 2.1 s are 328 blocks).
            if (++passBlocks == 100 && ((c.when == firstPass && p.phase == 1) || (c.when == secondPass && p.phase == 3)))
                c.change (timing);
            rig.block (p.phase == 3 && ! c.change ? 512 : blockSize);
            p.run.poll();
        }
        ASSERT_EQ (p.phase, 0);

        const bool valid = std::string (c.text).empty();
        EXPECT_EQ (p.rowResults[2].valid, valid);
        EXPECT_EQ (p.rowTexts[2], utf8 (c.text));
        if (valid)
        {
            EXPECT_NEAR (p.rowResults[2].delayMs, 0.0f, 0.01f);
            continue;
        }

        // The reason is drawn under the bar in the failure colour.
        const auto image = tuningtest::snapshot (p);
        const auto area = ChannelCenterPanel::statusArea (ChannelCenterPanel::rowBar (2, p.content.getWidth()));
        EXPECT_GT (pixeltest::countPixels (image, area, [] (juce::Colour px) { return pixeltest::closeTo (px, Palette::softRed, 40); }), 20);
        EXPECT_EQ (pixeltest::countPixels (image, area, [] (juce::Colour px) { return pixeltest::closeTo (px, Palette::dimText, 12); }), 0);
    }
}

// Two sides whose arrivals differ by more than the way over the largest distance in a car
// (5 m at 343 m/s, 14.6 ms) are no position, whatever the device reported: such a pair
// measured two different round trips. A large difference a car can make still reads.
TEST (ChannelCenterPanel, AnArrivalDifferenceNoCarCanMakeIsNoPosition)
{
    struct Case
    {
        int leftDelay;    // samples at 40 kHz; the right side arrives after 600
        bool valid;
        const char* text;
    };
    const Case cases[] = {
        { 600 + 480, true, "" },                                                   // 12.0 ms later on the left
        { 600 + 640, false, "도달 시간 차 16.0 ms는 차 안에서 나올 수 없음 -- 다시 시도하세요" }, // 16.0 ms
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.leftDelay);
        Rig rig;
        rig.paths = { { c.leftDelay, 1.0f }, { 600, 1.0f }, { 600, 0.0f } };
        rig.panel->startRow (1);
        ASSERT_TRUE (rig.runToEnd());
        EXPECT_EQ (rig.panel->rowResults[1].valid, c.valid);
        EXPECT_EQ (rig.panel->rowTexts[1], utf8 (c.text));
        if (c.valid)
        {
            EXPECT_NEAR (rig.panel->rowResults[1].delayMs, (c.leftDelay - 600) / 40.0f, 0.01f);
        }
    }
}

TEST (ChannelCenterPanel, OutputColumnsFollowADeviceWithMoreOutputsKeepingTheirTicks)
{
    Rig rig (48000.0, 2, 2);
    auto& p = *rig.panel;
    ASSERT_EQ (p.leftList.size(), 2);
    p.rightList.toggle (0).setToggleState (true, juce::dontSendNotification);

    // An interface with eight outputs.
    struct EightOutputs : juce::AudioIODeviceType
    {
        EightOutputs() : juce::AudioIODeviceType ("EightOutputs") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Eight" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new testsupport::FakeAudioDevice (48000.0, blockSize, 2, 8, "Eight");
        }
    };
    rig.engine.deviceManager.addAudioDeviceType (std::make_unique<EightOutputs>());
    rig.engine.deviceManager.setCurrentAudioDeviceType ("EightOutputs", true);
    ASSERT_EQ (MeasurementRun::currentDevice (rig.engine).numOutputs, 8);
    testsupport::runMessageLoopUntil ([&] { return p.leftList.size() == 8; }, 2000);
    ASSERT_EQ (p.leftList.size(), 8);
    EXPECT_EQ (p.rightList.size(), 8);
    EXPECT_EQ (p.subList.size(), 8);
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_EQ (p.selectedOutputs (false), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (p.leftList.toggle (7).getButtonText(), "Out 8");

    // The toggles lie in rows of cells inside their scrolling lists.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (p.leftList.getLocalBounds().contains (p.leftList.toggle (i).getBounds())) << i;
    rig.device = nullptr;
}

TEST (ChannelCenterPanel, OffersOnlyTheActiveOutputsAndNamesTheDeviceOutputOfEach)
{
    // An interface with four outputs of which the first and the third are active: "Out 2"
    // is its third output.
    Rig rig (40000.0, 2, 4);
    rig.device->outputNames = { "playback_1", "playback_2", "playback_3", "playback_4" };
    rig.device->activeOutputs = 0b0101;
    auto& p = *rig.panel;
    p.screenOpening();
    for (auto* list : { &p.leftList, &p.rightList, &p.subList })
    {
        ASSERT_EQ (list->size(), 2);
        EXPECT_EQ (list->toggle (0).getButtonText(), "Out 1");
        EXPECT_EQ (list->toggle (1).getButtonText(), "Out 2");
        EXPECT_EQ (list->toggle (0).getTooltip(), "Out 1: playback_1");
        EXPECT_EQ (list->toggle (1).getTooltip(), "Out 2: playback_3");
    }
    EXPECT_EQ (p.selectedOutputs (false), std::vector<int> { 1 });

    // A device with one active output offers that one alone.
    rig.device->activeOutputs = 0b0100;
    p.screenOpening();
    ASSERT_EQ (p.leftList.size(), 1);
    EXPECT_EQ (p.leftList.toggle (0).getTooltip(), "Out 1: playback_3");
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_TRUE (p.selectedOutputs (false).empty());
    rig.device = nullptr;
}

TEST (ChannelCenterPanel, EveryControlFitsTheSmallestWindow)
{
    Rig rig;
    auto& p = *rig.panel;
    p.setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    EXPECT_TRUE (p.scrollView.getBounds() == p.getLocalBounds());
    EXPECT_EQ (p.content.getHeight(), ChannelCenterPanel::contentHeight);
    tuningtest::expectControlsInside (p.content);
    pixeltest::savePng (tuningtest::snapshot (p), "channel-center-panel-small");
}

// Every status text of a row is drawn whole, in the space under its bar, at the panel
// sizes of a 1600 x 1000 and of the smallest (1100 x 700) main window; the space stays
// inside the row's card and clear of the next row.
TEST (ChannelCenterPanel, RowStatusTextsAreWholeAtBothWindowSizes)
{
    Rig rig;
    auto& p = *rig.panel;
    const auto setUp = [] (const char* device, double rate, int buffer)
    {
        ChannelCentring::PassSetUp s;
        s.deviceName = device;
        s.sampleRate = rate;
        s.bufferSize = buffer;
        return s;
    };
    const juce::String texts[] = {
        ChannelCenterPanel::failureText(), utf8 ("좌우 출력 채널을 각각 하나 이상 선택하세요."),
        utf8 ("왼쪽 측정 중..."), utf8 ("오른쪽 측정 중..."), utf8 ("전환 중..."),
        // Why a pair of passes is no position: the longest of each kind.
        ChannelCenterPanel::setUpChangeText (setUp ("A", 48000.0, 256), setUp ("B", 48000.0, 256)),
        ChannelCenterPanel::setUpChangeText (setUp ("A", 44100.0, 256), setUp ("A", 192000.0, 256)),
        ChannelCenterPanel::setUpChangeText (setUp ("A", 48000.0, 2048), setUp ("A", 48000.0, 1024)),
        utf8 ("측정하는 동안 버퍼 크기가 바뀜 -- 다시 시도하세요"),
        utf8 ("측정하는 동안 장치 지연이 바뀜 -- 다시 시도하세요"),
        utf8 ("측정하는 동안 오디오가 끊김 (xrun) -- 다시 시도하세요"),
        ChannelCenterPanel::implausibleArrivalText (-300.0f),
    };
    const juce::Point<int> sizes[] = { { 1336, 828 }, { tuningtest::smallestWidth, tuningtest::smallestHeight } };
    for (const auto size : sizes)
    {
        p.setSize (size.x, size.y);
        const int W = p.content.getWidth();
        SCOPED_TRACE (W);
        for (int row = 0; row < ChannelCenterPanel::numRows; ++row)
        {
            const auto bar = ChannelCenterPanel::rowBar (row, W);
            const auto area = ChannelCenterPanel::statusArea (bar);
            EXPECT_LE (area.getRight(), W - 16) << "inside the card";
            EXPECT_GE (area.getY(), bar.getBottom());
            if (row + 1 < ChannelCenterPanel::numRows)
            {
                EXPECT_LE (area.getBottom(), ChannelCenterPanel::rowBar (row + 1, W).getY() - 27 + 4) << "above the next row's name";
            }
            for (const auto& text : texts)
                EXPECT_LE (TextMetrics::width (ChannelCenterPanel::statusFont(), text), (float) area.getWidth()) << text;
            EXPECT_GE ((float) area.getHeight(), TextMetrics::lineHeight (ChannelCenterPanel::statusFont()));
        }

        for (int row = 0; row < ChannelCenterPanel::numRows; ++row)
            p.rowTexts[row] = texts[row];
        p.content.repaint();
        pixeltest::savePng (tuningtest::snapshot (p), "channel-center-status-" + juce::String (size.x));
    }
}
