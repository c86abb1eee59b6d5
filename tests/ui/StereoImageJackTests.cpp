#include "app/MainComponent.h"
#include "panels/tuning/ChannelCenterPanel.h"
#include "panels/tuning/DashPositionPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

// The stereo-image screens on a JACK server with eight playback ports, as a 3- or 4-way
// front on a larger interface: their output columns follow the device that is open when
// they are shown. Real time: a private server, no measurement. Then the dashboard's sound
// through the virtual car: a second point replaces the first one's clip, "정지" ends it
// (about 2 s).

TEST (StereoImageJack, OutputColumnsFollowADeviceWithEightOutputs)
{
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useScratchSettings();

    auto dir = testsupport::scratchDir ("stereo-image-jack");
    testsupport::JackServerProcess server (testsupport::privateServerName ("outputs8"), dir, 8);
    ASSERT_TRUE (server.start());
    testsupport::ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());

    auto m = std::make_unique<MainComponent>();
    auto& manager = m->getEngine().deviceManager;
    ASSERT_EQ (testsupport::openJackDevice (manager, 2, 8), "");
    ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 8);

    auto* centre = dynamic_cast<ChannelCenterPanel*> (m->findPanel ("channelcenter"));
    auto* dashboard = dynamic_cast<DashPositionPanel*> (m->findPanel ("dashpos"));
    ASSERT_NE (centre, nullptr);
    ASSERT_NE (dashboard, nullptr);

    m->showPanel ("channelcenter");
    testsupport::runMessageLoopFor (50);
    for (auto* list : { &centre->leftList, &centre->rightList, &centre->subList })
    {
        ASSERT_EQ (list->size(), 8);
        EXPECT_EQ (list->toggle (7).getButtonText(), "Out 8");
    }

    m->showPanel ("dashpos");
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (dashboard->leftList.size(), 8);
    EXPECT_EQ (dashboard->rightList.size(), 8);

    m = nullptr;
    server.stop();
    dir.deleteRecursively();
}

namespace
{
    // The microphone's RMS per device block, kept for the test to read (no allocation or
    // lock on the audio thread).
    class MicWatch : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    std::fill_n (outputs[ch], numSamples, 0.0f);
            double sum = 0.0;
            if (numInputs > 0 && inputs[0] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    sum += (double) inputs[0][i] * inputs[0][i];
            const int n = count.load();
            if (n < (int) rms.size())
            {
                rms[(std::size_t) n] = numSamples > 0 ? (float) std::sqrt (sum / numSamples) : 0.0f;
                count.store (n + 1);
            }
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        // The loudest block from `from` blocks on, waiting until `blocks` of them are in.
        float loudestFrom (int from, int blocks)
        {
            testsupport::runMessageLoopUntil ([&] { return count.load() >= from + blocks; }, 5000);
            float loudest = 0.0f;
            for (int b = from; b < std::min (count.load(), from + blocks); ++b)
                loudest = std::max (loudest, rms[(std::size_t) b]);
            return loudest;
        }

        std::array<float, 4096> rms {};
        std::atomic<int> count { 0 };
    };
}

using DashboardSoundJack = testsupport::JackEngineTest;

TEST_F (DashboardSoundJack, ASecondPointReplacesTheClipAndStopEndsIt)
{
    // Only Out 1, the left column's output, reaches the microphone.
    ASSERT_TRUE (car->start ("output out_1", server)) << car->lastLog;
    MicWatch mic;
    engine->deviceManager.addAudioCallback (&mic);

    DashPositionPanel panel (*engine);
    panel.setSize (1000, 640);
    panel.setSoundMode (1);
    const auto points = DashPositionPanel::pointPositions (panel.layoutAreas().dashboard);
    const auto click = [&] (int point)
    {
        panel.mouseDown (shelltest::mouseEventAt (panel, points[(std::size_t) point]));
    };
    // 0.4 s of blocks at 48 kHz, after 6 blocks for the way through the car.
    const int window = (int) (0.4 * 48000.0) / engine->deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples();

    // The left end: its clip is all on the left.
    click (0);
    const float left = mic.loudestFrom (mic.count.load() + 6, window);
    // The right end in its place: nothing on the left any more, though the left end's
    // clip had 13 s to go.
    click (4);
    EXPECT_EQ (panel.player.currentClip(), 4);
    const float right = mic.loudestFrom (mic.count.load() + 6, window);
    // The left end again, then "정지".
    click (0);
    const float again = mic.loudestFrom (mic.count.load() + 6, window);
    panel.stopButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_FALSE (panel.player.isPlaying());
    EXPECT_FALSE (panel.player.isRegistered());
    const float stopped = mic.loudestFrom (mic.count.load() + 6, window);
    std::printf ("microphone: left %.5f, right %.7f, left again %.5f, stopped %.7f\n", left, right, again, stopped);

    EXPECT_GT (left, 0.01f);
    EXPECT_GT (again, 0.01f);
    EXPECT_LT (right, left * 0.01f);
    EXPECT_LT (stopped, left * 0.01f);

    engine->deviceManager.removeAudioCallback (&mic);
}
