#include "engine/audio/DeviceTiming.h"
#include "engine/audio/WatchedAudioDevice.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/SilentCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What moves a device's round trip while it runs on with the same reported set-up, as the
// audio thread sees it: blocks of another size, and the xruns of a device under the
// program's watch (JUCE's ALSA devices), which restart its stream. The JACK device's own
// notices are covered through a real server (ChannelCenterJack).

TEST (DeviceTiming, ABlockOfAnotherSizeIsAPeriodChange)
{
    DeviceTiming timing;
    const auto before = timing.snapshot();
    for (int n : { 256, 256, 256 })
        timing.noteBlock (n);
    EXPECT_EQ (DeviceTiming::changeBetween (before, timing.snapshot()), DeviceTiming::Change::none);

    // 256 -> 512 and back: two changes; the same size again is none.
    for (int n : { 512, 512, 256, 256 })
        timing.noteBlock (n);
    const auto after = timing.snapshot();
    EXPECT_EQ (after.periodChanges - before.periodChanges, 2u);
    EXPECT_EQ (DeviceTiming::changeBetween (before, after), DeviceTiming::Change::period);

    // A period change outranks the other changes it brings with it.
    timing.noteLatencyChange();
    timing.noteDropout();
    EXPECT_EQ (DeviceTiming::changeBetween (before, timing.snapshot()), DeviceTiming::Change::period);
    EXPECT_EQ (DeviceTiming::changeBetween (after, timing.snapshot()), DeviceTiming::Change::latency);
}

TEST (DeviceTiming, AWatchedDeviceReportsItsXrunsFromItsAudioThread)
{
    auto timing = std::make_shared<DeviceTiming>();
    auto inner = std::make_unique<testsupport::FakeAudioDevice> (48000.0, 256);
    auto* fake = inner.get();
    fake->xruns = 3; // from before the start: not a change of this run
    WatchedAudioDevice device (std::move (inner), {}, CallbackStallWatch::defaultStallSeconds, {}, timing);

    juce::BigInteger channels;
    channels.setRange (0, 2, true);
    ASSERT_EQ (device.open (channels, channels, 48000.0, 256), "");
    testsupport::SilentCallback callback;
    device.start (&callback);

    std::vector<float> in (256, 0.0f), out1 (256), out2 (256);
    std::vector<const float*> inputs { in.data(), in.data() };
    std::vector<float*> outputs { out1.data(), out2.data() };
    const auto block = [&] { fake->renderBlock (inputs, outputs, 256); };

    const auto start = timing->snapshot();
    block();
    block();
    EXPECT_EQ (timing->snapshot(), start) << "blocks without an xrun";

    fake->xruns = 4;
    block();
    block();
    EXPECT_EQ (timing->snapshot().dropouts, start.dropouts + 1);
    EXPECT_EQ (DeviceTiming::changeBetween (start, timing->snapshot()), DeviceTiming::Change::dropout);

    // Restarted: the count it starts with is no xrun.
    device.stop();
    fake->xruns = 9;
    device.start (&callback);
    const auto restarted = timing->snapshot();
    block();
    EXPECT_EQ (timing->snapshot(), restarted);
    device.close();
}
