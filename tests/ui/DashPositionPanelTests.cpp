#include "engine/audio/AudioEngine.h"
#include "engine/signals/DashboardSounds.h"
#include "panels/common/Palette.h"
#include "panels/tuning/DashPositionPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/TuningTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The dashboard listening screen on a fake device whose blocks the test drives: points,
// clicks, the two sound modes, the embedded clips and the output columns.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int blockSize = 256;

    struct Rig
    {
        explicit Rig (int outputs = 2)
        {
            testsupport::sandboxSettingsFile();
            pixeltest::useProgramFonts();
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, blockSize, 1, outputs);
            numOutputs = outputs;
            panel = std::make_unique<DashPositionPanel> (engine);
            panel->setSize (1000, 640);
        }

        ~Rig()
        {
            panel.reset();
            engine.deviceManager.closeAudioDevice();
        }

        // Blocks until the screen's sound ends; the outputs joined.
        std::vector<std::vector<float>> playOut()
        {
            std::vector<std::vector<float>> all ((std::size_t) numOutputs);
            const std::vector<float> mic (blockSize, 0.0f);
            for (int b = 0; b < 48000 * 120 / blockSize && panel->player.isPlaying(); ++b)
            {
                std::vector<std::vector<float>> out ((std::size_t) numOutputs, std::vector<float> (blockSize, 0.0f));
                std::vector<float*> pointers;
                for (auto& o : out)
                    pointers.push_back (o.data());
                device->renderBlock ({ mic.data() }, pointers, blockSize);
                for (int ch = 0; ch < numOutputs; ++ch)
                    all[(std::size_t) ch].insert (all[(std::size_t) ch].end(), out[(std::size_t) ch].begin(), out[(std::size_t) ch].end());
            }
            return all;
        }

        // numBlocks blocks; the outputs joined.
        std::vector<std::vector<float>> render (int numBlocks)
        {
            std::vector<std::vector<float>> all ((std::size_t) numOutputs);
            const std::vector<float> mic (blockSize, 0.0f);
            for (int b = 0; b < numBlocks; ++b)
            {
                std::vector<std::vector<float>> out ((std::size_t) numOutputs, std::vector<float> (blockSize, 0.0f));
                std::vector<float*> pointers;
                for (auto& o : out)
                    pointers.push_back (o.data());
                device->renderBlock ({ mic.data() }, pointers, blockSize);
                for (int ch = 0; ch < numOutputs; ++ch)
                    all[(std::size_t) ch].insert (all[(std::size_t) ch].end(), out[(std::size_t) ch].begin(), out[(std::size_t) ch].end());
            }
            return all;
        }

        void click (juce::Point<float> at)
        {
            panel->mouseDown (shelltest::mouseEventAt (*panel, at));
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        int numOutputs = 0;
        std::unique_ptr<DashPositionPanel> panel;
    };
}

TEST (DashPositionPanel, StartsInSyntheticModeAtTheCentreWithOneOutputPerColumn)
{
    Rig rig;
    auto& p = *rig.panel;
    EXPECT_EQ (p.selectedPoint, 2);
    EXPECT_EQ (p.soundMode, 0);
    EXPECT_TRUE (p.synthButton.getToggleState());
    EXPECT_FALSE (p.realButton.getToggleState());
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_EQ (p.selectedOutputs (false), std::vector<int> { 1 });
    EXPECT_EQ (p.leftList.toggle (1).getButtonText(), "Out 2");
    EXPECT_EQ (p.sequenceButton.getButtonText(), utf8 ("순차 재생"));
    EXPECT_FALSE (p.player.isRegistered()); // nothing plays, nothing registered
    for (auto [point, name] : { std::pair { 0, "왼쪽" }, { 1, "좌중앙" }, { 2, "중앙" }, { 3, "우중앙" }, { 4, "오른쪽" }, { 9, "오른쪽" } })
        EXPECT_EQ (DashPositionPanel::pointName (point), utf8 (name));

    // Modes: a click on the mode in force leaves it on; the band buttons show only in
    // synthetic mode.
    p.synthButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_TRUE (p.synthButton.getToggleState());
    EXPECT_EQ (p.soundMode, 0);
    p.realButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_EQ (p.soundMode, 1);
    EXPECT_TRUE (p.realButton.getToggleState());
    EXPECT_FALSE (p.synthButton.getToggleState());
    EXPECT_FALSE (p.tweeterButton.isVisible());
    EXPECT_TRUE (p.sequenceButton.isVisible());
}

TEST (DashPositionPanel, ClicksSelectTheFirstPointWithin21PixelsAndPlayThere)
{
    Rig rig;
    auto& p = *rig.panel;
    const auto points = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    // 1000 wide: the dashboard is 968 from x 16, the points 0.12 of it in from its edges.
    EXPECT_NEAR (points[0].x, 16.0f + 0.12f * 968.0f, 1e-3f);
    EXPECT_EQ (points[2].y, (float) (16 + 100 + 34));

    struct Case
    {
        juce::Point<float> offset;
        int point, expected;
    };
    const Case cases[] = { { { 21.0f, 0.0f }, 3, 3 }, { { 0.0f, -21.0f }, 1, 1 }, { { 21.5f, 0.0f }, 4, -1 },
                           { { 14.8f, 14.8f }, 0, 0 }, { { 15.0f, 15.0f }, 0, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (p.pointAt (points[(std::size_t) c.point] + c.offset), c.expected) << c.point << " " << c.offset.toString();

    // A click on point 1 in synthetic mode: the three sounds in turn at -50 %, on Out 1
    // (left) and Out 2 (right).
    rig.click (points[1]);
    EXPECT_EQ (p.selectedPoint, 1);
    EXPECT_TRUE (p.player.isPlaying());
    const auto out = rig.playOut();
    float gl = 0.0f, gr = 0.0f;
    DashboardSounds::panGains (-50.0f, gl, gr);
    const auto& midwoofer = p.player.getSound (0);
    const auto& tweeter = p.player.getSound (2);
    const std::size_t tweeterStart = midwoofer.size() + p.player.getSound (1).size();
    EXPECT_NEAR (out[0][1000], 0.8f * gl * midwoofer[1000], 1e-6f);
    EXPECT_NEAR (out[1][1000], 0.8f * gr * midwoofer[1000], 1e-6f);
    EXPECT_NEAR (out[1][tweeterStart + 50], 0.8f * gr * tweeter[50], 1e-6f);

    // A click outside every point does nothing.
    rig.click ({ 2.0f, 2.0f });
    EXPECT_EQ (p.selectedPoint, 1);
    EXPECT_FALSE (p.player.isPlaying());

    // On a narrow screen two points lie within 21 px of a click between them: the lower
    // index wins.
    p.setSize (180, 640);
    const auto narrow = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    ASSERT_LT (narrow[1].x - narrow[0].x, 42.0f);
    EXPECT_EQ (p.pointAt ((narrow[0] + narrow[1]) / 2.0f), 0);
    EXPECT_EQ (p.pointAt ((narrow[2] + narrow[3]) / 2.0f), 2);
}

TEST (DashPositionPanel, RealSoundPlaysTheEmbeddedClipsOfThePoints)
{
    Rig rig;
    auto& p = *rig.panel;
    p.setSoundMode (1);
    ASSERT_TRUE (p.clipsLoaded);

    // The five clips decode to 13.5 s of stereo at the device's rate, each placed at its
    // point: the left end in the left channel only, the centre equal in both.
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        const auto& clip = p.player.getClip (i);
        ASSERT_EQ (clip.getNumChannels(), 2);
        EXPECT_EQ (clip.getNumSamples(), 648000);
        float l = 0.0f, r = 0.0f;
        DashboardSounds::panGains (DashboardSounds::panPercent (i), l, r);
        const float rmsL = clip.getRMSLevel (0, 0, clip.getNumSamples()), rmsR = clip.getRMSLevel (1, 0, clip.getNumSamples());
        EXPECT_NEAR (rmsL / (rmsL + rmsR), l / (l + r), 0.01f);
    }

    // A click on point 3 plays clip 3 alone, channel 0 to the left outputs at 0.9.
    const auto points = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    rig.click (points[3]);
    EXPECT_EQ (p.selectedPoint, 3);
    EXPECT_EQ (p.player.currentClip(), 3);
    auto out = rig.playOut();
    const auto& clip3 = p.player.getClip (3);
    ASSERT_GE (out[0].size(), 648000u);
    EXPECT_NEAR (out[0][300000], 0.9f * clip3.getSample (0, 300000), 1e-6f);
    EXPECT_NEAR (out[1][300000], 0.9f * clip3.getSample (1, 300000), 1e-6f);
    for (std::size_t i = 648000; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], 0.0f);
}

TEST (DashPositionPanel, TheSoundFollowsTheHighlightAndStopEndsIt)
{
    Rig rig;
    auto& p = *rig.panel;
    const auto points = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    ASSERT_TRUE (rig.engine.setSource (1));
    p.setSoundMode (1);

    // Two seconds into the left end's 13.5 s clip, the installer clicks the right end: the
    // next block is the right end's clip from its start, the left one is gone.
    rig.click (points[0]);
    auto out = rig.render (375);
    const auto& clip0 = p.player.getClip (0);
    EXPECT_NEAR (out[0][95000], 0.9f * clip0.getSample (0, 95000), 1e-6f);
    rig.click (points[4]);
    EXPECT_EQ (p.selectedPoint, 4);
    EXPECT_EQ (p.player.currentClip(), 4);
    out = rig.render (4);
    const auto& clip4 = p.player.getClip (4);
    for (int i : { 0, 300, 1000 })
    {
        EXPECT_NEAR (out[0][(std::size_t) i], 0.9f * clip4.getSample (0, i), 1e-6f) << i;
        EXPECT_NEAR (out[1][(std::size_t) i], 0.9f * clip4.getSample (1, i), 1e-6f) << i;
    }

    // In synthetic mode a click restarts the three sounds at the new point.
    p.setSoundMode (0);
    rig.click (points[1]);
    out = rig.render (4);
    float gl = 0.0f, gr = 0.0f;
    DashboardSounds::panGains (-50.0f, gl, gr);
    EXPECT_NEAR (out[0][500], 0.8f * gl * p.player.getSound (0)[500], 1e-6f);
    EXPECT_NEAR (out[1][500], 0.8f * gr * p.player.getSound (0)[500], 1e-6f);

    // "정지" ends the sound at once and gives the engine its signal back.
    ASSERT_TRUE (p.stopButton.isVisible());
    EXPECT_EQ (p.stopButton.getButtonText(), utf8 ("정지"));
    EXPECT_FALSE (rig.engine.running.load());
    p.stopButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_FALSE (p.player.isPlaying());
    EXPECT_FALSE (p.player.isRegistered());
    EXPECT_TRUE (rig.engine.running.load());
    out = rig.render (2);
    for (float v : out[0])
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (p.selectedPoint, 1);
}

TEST (DashPositionPanel, OutputColumnsFollowTheDeviceAndLeavingStopsTheSound)
{
    Rig rig (4);
    auto& p = *rig.panel;
    ASSERT_EQ (p.leftList.size(), 4);
    p.leftList.toggle (3).setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (p.selectedOutputs (true), (std::vector<int> { 0, 3 }));

    ASSERT_TRUE (rig.engine.setSource (1));
    p.playBand (2);
    EXPECT_TRUE (p.player.isPlaying());
    EXPECT_FALSE (rig.engine.running.load());
    p.stopActivity();
    EXPECT_FALSE (p.player.isPlaying());
    EXPECT_FALSE (p.player.isRegistered());
    EXPECT_TRUE (rig.engine.running.load());

    // Opening the screen again after the device changed to two outputs: the ticks above
    // Out 2 go, the others stay.
    rig.engine.deviceManager.closeAudioDevice();
    p.screenOpening();
    EXPECT_EQ (p.leftList.size(), 2);
    EXPECT_EQ (p.selectedOutputs (true), std::vector<int> { 0 });
    EXPECT_EQ (p.selectedOutputs (false), std::vector<int> { 1 });
}

TEST (DashPositionPanel, SnapshotAndTheSmallestWindow)
{
    Rig rig;
    auto& p = *rig.panel;
    p.selectedPoint = 3;
    const auto image = tuningtest::snapshot (p);
    pixeltest::savePng (image, "dash-position-panel");

    // The selected point's ring is blue, another point's is grey.
    const auto points = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    EXPECT_TRUE (pixeltest::closeTo (image.getPixelAt ((int) points[3].x, (int) (points[3].y - 15.0f)), Palette::accentBlue, 40))
        << image.getPixelAt ((int) points[3].x, (int) (points[3].y - 15.0f)).toDisplayString (true);
    EXPECT_TRUE (pixeltest::closeTo (image.getPixelAt ((int) points[0].x, (int) points[0].y), Palette::faceGrey, 6));

    p.setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    tuningtest::expectControlsInside (p);
    pixeltest::savePng (tuningtest::snapshot (p), "dash-position-panel-small");
}

// The explanation says what the real-sound clips are: the program's own synthesised
// phrase placed at each point, not recordings.
TEST (DashPositionPanel, InformationSaysTheClipsAreSynthesised)
{
    Rig rig;
    const auto info = rig.panel->infoLabel.getText();
    EXPECT_TRUE (info.contains (utf8 ("합성한"))) << info;
    EXPECT_TRUE (info.contains (utf8 ("녹음이 아닙니다"))) << info;
    EXPECT_FALSE (info.contains (utf8 ("실제로 녹음된"))) << info;
}

// "순차 재생" in real-sound mode plays the clips from the left end to the right end: the
// highlight is on the point whose clip sounds, from the first clip on, whatever point was
// chosen before, and it moves on with the clips.
TEST (DashPositionPanel, TheSequenceHighlightsThePointWhoseClipSounds)
{
    Rig rig;
    auto& p = *rig.panel;
    p.setSoundMode (1);
    const auto points = DashPositionPanel::pointPositions (p.layoutAreas().dashboard);
    rig.click (points[3]);
    (void) rig.render (4);
    ASSERT_EQ (p.selectedPoint, 3);

    // The halo (a disc of radius 22 around the 15 px point) is drawn only at the
    // highlighted point.
    auto haloAt = [&p, &points] (int point)
    {
        const auto image = tuningtest::snapshot (p);
        const auto& c = points[(std::size_t) point];
        return ! pixeltest::closeTo (image.getPixelAt ((int) c.x, (int) (c.y - 19.0f)), Palette::surface, 6);
    };

    p.sequenceButton.onClick();
    EXPECT_EQ (p.player.currentClip(), 0);
    EXPECT_EQ (p.selectedPoint, 0) << "clip 0 (left end) sounds";
    EXPECT_TRUE (haloAt (0));
    EXPECT_FALSE (haloAt (3));

    for (int clip = 1; clip <= 4; ++clip)
    {
        SCOPED_TRACE (clip);
        // Render until the player has moved on to the next clip, then let the screen see it.
        while (p.player.currentClip() < clip && p.player.isPlaying())
            (void) rig.render (64);
        ASSERT_EQ (p.player.currentClip(), clip);
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.selectedPoint == clip; }, 5000));
        EXPECT_TRUE (haloAt (clip));
        EXPECT_FALSE (haloAt (clip - 1));
    }

    // The last clip ends: once the screen has seen the end, the highlight stays on the
    // point heard last.
    EXPECT_TRUE (p.isFollowingClips());
    (void) rig.playOut();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! p.isFollowingClips(); }, 5000));
    EXPECT_EQ (p.selectedPoint, 4);
}
