#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "panels/common/Palette.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/tuning/ChannelTargetPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/RealtimeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/TuningTestSupport.h"
#include "platform/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

// The channel-target screen on an engine whose audio callback the test drives: the
// microphone is fed known noise block by block and the screen's timer is called by hand.

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int block = realtimetest::block;

    // Runs the message loop until the screen's scoring (every scoring runs on its scoring
    // thread) is shown; false when it took longer than the budget.
    bool scoringShown (ChannelTargetPanel& panel)
    {
        return testsupport::runMessageLoopUntil ([&] { return ! panel.scoringPending(); }, 30000);
    }

    class ChannelTargetPanelTest : public realtimetest::ScreenTest<ChannelTargetPanel>
    {
    protected:
        // Feeds numSamples of microphone noise: white of this peak amplitude, or pink
        // (the Kellet filter) of this gain.
        void feed (double amplitude, bool pinkNoise, int numSamples)
        {
            std::vector<float> mic ((size_t) block);
            for (int done = 0; done < numSamples; done += block)
            {
                for (auto& s : mic)
                    s = pinkNoise ? (float) ((double) pink.next (nextWhiteNoise (random)) * amplitude)
                                  : (float) (amplitude * (2.0 * random.nextDouble() - 1.0));
                enginetest::runBlock (driven.engine, { mic, mic }, 2, block);
            }
        }

        // One timer tick after a hop of new audio, one new spectrum (a whole analysis frame
        // when the analyser begins afresh: at a start and when the pink noise starts). The
        // screen's 33 ms ticks hold more than a hop of audio.
        void tick (double amplitude, bool pinkNoise)
        {
            feed (amplitude, pinkNoise, freshAnalyser ? 16384 + block : SpectrumAnalyser::defaultHop);
            freshAnalyser = false;
            const bool wasNoisePhase = panel->noisePhase;
            panel->timerCallback();
            EXPECT_TRUE (settle());
            if (wasNoisePhase && ! panel->noisePhase)
                freshAnalyser = true;   // the pink noise's spectra start afresh
        }

        // Runs the message loop until the scoring on the screen's scoring thread is shown;
        // false when it took longer than the budget.
        bool settle()
        {
            return scoringShown (*panel);
        }

        // Expects the screen to show what scoring the state it scored gives (`expected`, the
        // test's own scoring of it): the band, the score, the texts, the unit line and the
        // gauge.
        void expectShows (const ChannelTargetScoring::Result& expected)
        {
            const auto& shown = panel->result;
            EXPECT_EQ (shown.stage, expected.stage);
            EXPECT_EQ (shown.curve, expected.curve);
            EXPECT_EQ (shown.bandOpen, expected.bandOpen);
            EXPECT_EQ (shown.bandUnread, expected.bandUnread);
            EXPECT_EQ (shown.bandSource, expected.bandSource);
            EXPECT_EQ (shown.band.hpHz, expected.band.hpHz);
            EXPECT_EQ (shown.band.lpHz, expected.band.lpHz);
            EXPECT_EQ (shown.showsScore(), expected.showsScore());
            EXPECT_EQ (shown.evaluation.score, expected.evaluation.score);
            EXPECT_EQ (panel->statusLabel.getText(), expected.statusText);
            EXPECT_EQ (panel->infoLabel.getText(), expected.infoText);
            if (expected.unitsCounted)
                EXPECT_EQ (panel->unitLabel.getText(), expected.unitText);
            EXPECT_EQ (panel->gauge->hasAScore(), expected.showsScore());
            if (expected.showsScore())
                EXPECT_EQ (panel->gauge->getScore(), (float) ChannelTargetScoring::shownScore (expected.evaluation.score));
        }

        // Feeds numSamples of pink noise through a mid-woofer in the car: slopes at 70 Hz
        // and 3 kHz (two second-order sections each) with a +6 dB, Q 4 peak at 1 kHz, a
        // curve whose band reads differently from one spectrum to the next.
        void feedCar (int numSamples)
        {
            if (car.empty())
            {
                car.resize (5);
                car[0].setCoefficients (juce::IIRCoefficients::makeHighPass (48000.0, 70.0, 0.7071));
                car[1].setCoefficients (juce::IIRCoefficients::makeHighPass (48000.0, 70.0, 0.7071));
                car[2].setCoefficients (juce::IIRCoefficients::makeLowPass (48000.0, 3000.0, 0.7071));
                car[3].setCoefficients (juce::IIRCoefficients::makeLowPass (48000.0, 3000.0, 0.7071));
                car[4].setCoefficients (juce::IIRCoefficients::makePeakFilter (48000.0, 1000.0, 4.0, 2.0f));
            }
            std::vector<float> mic ((size_t) block);
            for (int done = 0; done < numSamples; done += block)
            {
                for (auto& v : mic)
                    v = (float) ((double) pink.next (nextWhiteNoise (random)) * 0.3);
                for (auto& f : car)
                    f.processSamples (mic.data(), block);
                enginetest::runBlock (driven.engine, { mic, mic }, 2, block);
            }
        }

        void pressPlay()
        {
            panel->playButton.setToggleState (! panel->playButton.getToggleState(), juce::dontSendNotification);
            panel->playButton.onClick();
            freshAnalyser = true;
        }

        // The mid-woofer alone against Flat, measured live: Play, and the quiet car's 20
        // spectra heard, so that the pink noise plays.
        void startLiveOnTheMidWoofer()
        {
            panel->setEnabledChannels ({ "fl_mw" });
            panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
            ASSERT_EQ (panel->scoring.selected, (std::set<juce::String> { "fl_mw" }));

            pressPlay();
            for (int frame = 0; frame < 20; ++frame)
                tick (0.0001, false);
            ASSERT_FALSE (panel->noisePhase);
        }

        // The noise-floor level in the status line ("...   -71.3 dBFS").
        static float statusLevel (const juce::String& status)
        {
            return status.fromLastOccurrenceOf ("...   ", false, false).upToFirstOccurrenceOf (" dBFS", false, false)
                .getFloatValue();
        }

        static std::vector<float> curve (const std::function<double (double hz)>& db)
        {
            std::vector<float> c (8193);
            for (size_t k = 1; k < c.size(); ++k)
                c[k] = (float) db ((double) k * 24000.0 / 8192.0);
            c[0] = c[1];
            return c;
        }

        juce::Random random { 7 };
        PinkNoiseFilter pink;
        std::vector<juce::IIRFilter> car;
        bool freshAnalyser = true;
    };
}

// Tiles come from the active set and from the measured ids, grouped as the channel
// selector groups them, with a "기타" box for ids outside the table; each tile's output
// survives a rebuild, and the selection plays exactly the outputs it routes.
TEST_F (ChannelTargetPanelTest, TilesOutputsAndTheOutputMask)
{
    panel->getMeasured = []
    {
        return std::vector<ChannelTargetPanel::Measured> {
            { "rr_mr", "RR Mid", 0xff00ff00, { 0.0f, 0.0f }, 48000.0, 0.0f },
            { "zz_aux", "Aux", 0xff123456, { 0.0f, 0.0f }, 48000.0, 0.0f },
        };
    };
    panel->setEnabledChannels ({ "fl_tw", "sub_l" });
    panel->refreshMeasured();

    juce::StringArray titles;
    for (auto* box : panel->groupBoxes)
        titles.add (box->getTitle());
    EXPECT_EQ (titles.joinIntoString ("|"), utf8 ("Front Left|Subwoofer|Rear Right|기타"));
    juce::StringArray ids;
    for (const auto& row : panel->scoring.rows)
        ids.add (row.id);
    EXPECT_EQ (ids.joinIntoString (","), "fl_tw,sub_l,rr_mr,zz_aux");
    EXPECT_EQ (panel->scoring.rows.back().name, "zz_aux");
    EXPECT_EQ (panel->scoring.rows.back().colour, 0xff123456u);
    EXPECT_EQ (panel->channelButtons.size(), 4);
    EXPECT_EQ (panel->scoring.selected, (std::set<juce::String> { "fl_tw" })) << "the first tile is chosen";
    EXPECT_TRUE (panel->channelButtons[0]->isOn());

    auto route = [this] (int comboId) { panel->outputCombo.setSelectedId (comboId, juce::sendNotificationSync); };
    auto only = [this] (const char* id) { panel->scoring.selected = { id }; panel->refreshSelection(); };

    // No device open: the two outputs a device is assumed to have, and every output.
    ASSERT_EQ (panel->outputCombo.getNumItems(), 3);
    EXPECT_EQ (panel->outputMask(), -1) << "nothing routed: every output plays";
    route (3);   // "Out: 2"
    EXPECT_EQ (panel->outputMask(), 0b10);
    EXPECT_EQ (panel->noise.outputMask.load(), 0b10u);

    panel->toggleSelection ("sub_l");
    EXPECT_FALSE (panel->outputCombo.isEnabled());
    EXPECT_EQ (panel->outputCombo.getText(), utf8 ("출력 1개"));
    EXPECT_EQ (panel->outputMask(), 0b10) << "a channel left at every output adds none";

    only ("sub_l");
    EXPECT_TRUE (panel->outputCombo.isEnabled());
    EXPECT_EQ (panel->outputCombo.getSelectedId(), 1);
    route (2);   // "Out: 1"
    panel->toggleSelection ("fl_tw");
    EXPECT_EQ (panel->outputCombo.getText(), utf8 ("출력 2개"));
    EXPECT_EQ (panel->outputMask(), 0b11);
    EXPECT_EQ (panel->noise.outputMask.load(), 0b11u);

    // A rebuild keeps the outputs; a channel that leaves and comes back starts at every output.
    panel->setEnabledChannels ({ "fl_tw", "sub_l" });
    EXPECT_EQ (panel->outputMask(), 0b11);
    panel->setEnabledChannels ({ "sub_l" });
    EXPECT_EQ (panel->scoring.selected, (std::set<juce::String> { "sub_l" })) << "the selection loses what left";
    panel->setEnabledChannels ({ "fl_tw", "sub_l" });
    only ("fl_tw");
    EXPECT_EQ (panel->outputCombo.getSelectedId(), 1);
    EXPECT_EQ (panel->outputMask(), -1);

    // Four boxes at the smallest panel size: every control inside and usable.
    panel->setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    tuningtest::expectControlsInside (*panel);
    pixeltest::savePng (tuningtest::snapshot (*panel), "channel-target-smallest");

    // Nothing active and nothing measured: no tiles, and the screen says where to choose.
    panel->getMeasured = nullptr;
    panel->refreshMeasured();
    panel->setEnabledChannels ({});
    EXPECT_TRUE (panel->groupBoxes.isEmpty());
    EXPECT_TRUE (panel->scoring.rows.empty());
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("Channels 화면에서 채널을 먼저 선택해 주세요."));
}

// Play first listens to the quiet car for 20 spectra, showing its level at 5, 10, 15 and
// 20, then plays pink noise and rescores on every third spectrum; the live score shows
// from the 30th. A selection change stops it all, and a second Play starts afresh.
TEST_F (ChannelTargetPanelTest, NoiseFloorFirstThenPinkNoiseRescoredEveryThirdFrame)
{
    panel->setEnabledChannels ({ "fl_mw" });
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });

    const auto measuringFloor = utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...");
    std::vector<float> floorLevels;

    auto measureFloor = [&] (double amplitude)
    {
        floorLevels.clear();
        random.setSeed (7);   // the same noise each time, at this amplitude
        for (int frame = 1; frame <= 20; ++frame)
        {
            tick (amplitude, false);
            const auto status = panel->statusLabel.getText();
            if (frame % 5 == 0)
            {
                ASSERT_TRUE (status.startsWith (measuringFloor + "   ")) << frame << ": " << status;
                ASSERT_TRUE (status.endsWith (" dBFS")) << status;
                floorLevels.push_back (statusLevel (status));
            }
            else if (frame < 5)
            {
                ASSERT_EQ (status, measuringFloor) << frame;
            }
            ASSERT_EQ (panel->noisePhase, frame < 20) << frame;
            ASSERT_EQ (panel->noise.playing.load(), frame == 20) << "silence until the floor is known";
        }
    };

    pressPlay();
    ASSERT_TRUE (panel->playing);
    EXPECT_TRUE (panel->playButton.getToggleState());
    measureFloor (0.001);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (floorLevels.size(), 4u);

    // Pink noise far above the floor: rescored on frames 3, 6, 9, ...; scored from 30.
    const int before = panel->scoreCount;
    for (int frame = 1; frame <= 30; ++frame)
    {
        tick (0.3, true);
        ASSERT_EQ (panel->scoreCount - before, frame / 3) << frame;
        if (frame == 3)
        {
            EXPECT_EQ (panel->statusLabel.getText(), utf8 ("측정 중입니다. 잠시만 기다려 주세요..."));
        }
        if (frame < 30)
        {
            ASSERT_NE (panel->result.curve, ChannelTargetScoring::Curve::live) << frame;
        }
    }
    EXPECT_EQ (panel->result.curve, ChannelTargetScoring::Curve::live);

    // No crossover band is given: the band is read from the live curve until it reads
    // alike (or is given up for the driver's usual one); meanwhile the screen says it
    // is still measuring and shows no score.
    int frames = 30;
    while (panel->result.bandOpen && frames < 30 + 3 * ChannelTargetScoring::bandReadsToDecide)
    {
        EXPECT_FALSE (panel->gauge->hasAScore()) << frames;
        EXPECT_EQ (panel->statusLabel.getText(), utf8 ("측정 중입니다. 잠시만 기다려 주세요...")) << frames;
        EXPECT_TRUE (panel->infoLabel.getText().contains (utf8 ("(실시간 측정의 대역 확인 중)"))) << panel->infoLabel.getText();
        for (int i = 0; i < 3; ++i, ++frames)
            tick (0.3, true);
    }
    EXPECT_FALSE (panel->result.bandOpen);
    EXPECT_GE (frames, 30 + 3 * (ChannelTargetScoring::bandReadsToFreeze - 1));
    EXPECT_TRUE (panel->result.evaluation.valid);
    EXPECT_FALSE (panel->result.tooQuiet);
    EXPECT_GT (panel->result.snrDb, 20.0f);
    EXPECT_TRUE (panel->gauge->hasAScore());
    EXPECT_TRUE (panel->infoLabel.getText().startsWith (utf8 ("핑크노이즈 실시간 · ")));

    // A tile toggled while measuring stops the noise.
    panel->channelButtons[0]->onToggle ("fl_mw", false);
    EXPECT_FALSE (panel->playing);
    EXPECT_FALSE (panel->playButton.getToggleState());
    EXPECT_FALSE (panel->noise.playing.load());
    panel->toggleSelection ("fl_mw");

    // A second Play of the selection discards its record, noise floor included; a floor
    // 20 dB louder reads 20 dB higher.
    const auto firstFloor = floorLevels.back();
    pressPlay();
    EXPECT_EQ (panel->scoring.liveRecords["fl_mw"].frames, 0);
    EXPECT_EQ (panel->scoring.liveRecords["fl_mw"].noiseFrames, 0);
    measureFloor (0.01);
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_NEAR (floorLevels.back() - firstFloor, 20.0f, 0.05f) << "nothing of the first run's audio is left";

    panel->stopActivity();
    EXPECT_FALSE (panel->playing);
}

// "이 보정을 Live EQ로" is enabled exactly when the score has corrections and the shell
// takes them; a click hands over the (frequency, gain) pairs in list order.
TEST_F (ChannelTargetPanelTest, LiveEqButtonFollowsTheCorrections)
{
    const auto peaked = curve ([] (double f) { const double o = std::log2 (f / 1000.0); return 6.0 * std::exp (-o * o / 0.08); });
    const auto flat = curve ([] (double) { return 0.0; });

    struct Case
    {
        const char* name;
        std::vector<float> magDb;
        float snrDb;
        bool routed;
        bool enabled;
    };
    const Case cases[] = {
        { "a peak at 1 kHz", peaked, 40.0f, true, true },
        { "a peak, nobody to take it", peaked, 40.0f, false, false },
        { "a flat channel", flat, 40.0f, true, false },
        { "a peak measured too quietly", peaked, 9.0f, true, false },
    };

    // Full range: the flat channel follows the flat target everywhere.
    panel->getBand = [] (const juce::String&, ChannelTarget::Band& band) { band = {}; return true; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::pair<float, float>> sent;
        int sends = 0;
        panel->onSendToLiveEQ = nullptr;
        if (c.routed)
            panel->onSendToLiveEQ = [&] (const std::vector<juce::String>& channels, const std::vector<std::pair<float, float>>& bands, double)
            {
                EXPECT_EQ (channels, (std::vector<juce::String> { "fl_mw" })) << "the channel corrected";
                sent = bands;
                ++sends;
            };
        panel->getMeasured = [&c] { return std::vector<ChannelTargetPanel::Measured> { { "fl_mw", "FL Mid", 0xff30d158, c.magDb, 48000.0, c.snrDb } }; };
        panel->refreshMeasured();
        panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
        ASSERT_EQ (panel->scoring.selected, (std::set<juce::String> { "fl_mw" }));
        ASSERT_TRUE (settle());

        EXPECT_EQ (panel->liveEqButton.isEnabled(), c.enabled);
        panel->sendCorrectionsToLiveEQ();
        EXPECT_EQ (sends, c.enabled ? 1 : 0);
        if (! c.enabled)
            continue;

        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.size(), panel->result.evaluation.corrections.size());
        EXPECT_EQ (sent.front().first, 1000.0f) << "the largest deviation first";
        // (The gains are the live equaliser's, solved together: the summed cut at 1 kHz is
        // the deviation's, a band's own share of it smaller.)
        EXPECT_LT (sent.front().second, -1.0f);
        EXPECT_LT (panel->result.evaluation.score, 95.0f);

        pixeltest::savePng (tuningtest::snapshot (*panel), "channel-target");
    }
}

// "이 보정을 Live EQ로" sends what the correction box shows and nothing more: a channel
// with five corrections in a window whose box has room for fewer sends only those, in
// the order shown; without a box (too narrow to draw one) the button is off.
TEST_F (ChannelTargetPanelTest, LiveEqButtonSendsOnlyTheCorrectionsShown)
{
    // Rising 1 dB per octave: five corrections at the ends of the range.
    const auto tilted = curve ([] (double f) { return std::log2 (f / 1000.0); });
    panel->getBand = [] (const juce::String&, ChannelTarget::Band& band) { band = {}; return true; };
    std::vector<std::pair<float, float>> sent;
    panel->onSendToLiveEQ = [&] (const std::vector<juce::String>&, const std::vector<std::pair<float, float>>& bands, double) { sent = bands; };
    panel->getMeasured = [&] { return std::vector<ChannelTargetPanel::Measured> { { "fl_mw", "FL Mid", 0xff30d158, tilted, 48000.0, 40.0f } }; };
    panel->refreshMeasured();
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    ASSERT_TRUE (settle());
    const auto all = panel->result.evaluation.corrections.size();
    ASSERT_GE (all, 4u);

    // Heights that leave the box room for all five rows and for some, and a width too
    // narrow for a box whose rows are whole.
    struct Case { int width, height; };
    const Case cases[] = { { 1230, 700 }, { 1230, 564 }, { 1230, 480 }, { 580, 700 } };
    std::set<int> counts;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel->setSize (c.width, c.height);
        panel->refreshScore();
        ASSERT_TRUE (settle());
        const int rows = panel->shownCorrections();
        counts.insert (rows);
        std::printf ("%dx%d: box %s, %d of %d rows\n", c.width, c.height, panel->adviceArea().toString().toRawUTF8(), rows, (int) all);
        if (panel->adviceArea().isEmpty())
        {
            EXPECT_EQ (rows, 0) << "no box, nothing shown";
        }
        EXPECT_EQ (panel->liveEqButton.isEnabled(), rows > 0);
        sent.clear();
        panel->sendCorrectionsToLiveEQ();
        ASSERT_EQ ((int) sent.size(), rows);
        for (int i = 0; i < rows; ++i)
        {
            EXPECT_EQ (sent[(size_t) i].first, panel->result.evaluation.corrections[(size_t) i].frequencyHz);
            EXPECT_EQ (sent[(size_t) i].second, panel->result.evaluation.corrections[(size_t) i].gainDb);
        }
        pixeltest::savePng (tuningtest::snapshot (*panel), "channel-target-rows-" + juce::String (c.width) + "x" + juce::String (c.height));
    }
    EXPECT_TRUE (counts.count ((int) all) > 0) << "a tall box shows every correction";
    EXPECT_TRUE (std::any_of (counts.begin(), counts.end(), [&] (int n) { return n > 0 && n < (int) all; }))
        << "a lower box shows some and sends only those";
    EXPECT_TRUE (counts.count (0) > 0);
}

// The gauge and the unit line show one number with one colour rule: a channel scoring
// 75.5 reads 76 on both (the gauge used to cut it to 75), in the yellow the unit line
// takes from 70 to 85 (the gauge used to turn green above 70).
TEST_F (ChannelTargetPanelTest, GaugeAndUnitLineShowOneNumberInOneColour)
{
    struct Case { const char* name; std::function<double (double)> db; int shown; juce::Colour colour; };
    const Case cases[] = {
        { "rising 1 dB per octave", [] (double f) { return std::log2 (f / 1000.0); }, 76, juce::Colour (0xffffd60a) },
        { "rising 0.5 dB per octave", [] (double f) { return 0.5 * std::log2 (f / 1000.0); }, 88, juce::Colour (0xff30d158) },
        { "rising 1.5 dB per octave", [] (double f) { return 1.5 * std::log2 (f / 1000.0); }, 63, juce::Colour (0xffff453a) },
    };
    panel->getBand = [] (const juce::String&, ChannelTarget::Band& band) { band = {}; return true; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto magDb = curve (c.db);
        panel->getMeasured = [&] { return std::vector<ChannelTargetPanel::Measured> { { "fl_mw", "FL Mid", 0xff30d158, magDb, 48000.0, 40.0f } }; };
        panel->refreshMeasured();
        panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
        ASSERT_TRUE (settle());
        ASSERT_TRUE (panel->result.showsScore());
        std::printf ("%s: score %.2f\n", c.name, panel->result.evaluation.score);

        // The score rounded to the nearest whole number (the gauge used to cut it).
        const auto shown = (int) std::lround (panel->result.evaluation.score);
        EXPECT_NEAR (shown, c.shown, 1);
        ASSERT_TRUE (panel->gauge->hasAScore());
        EXPECT_EQ (panel->gauge->getScore(), (float) shown);
        EXPECT_EQ (panel->unitLabel.getText(), utf8 ("유닛 평균 ") + juce::String (shown) + utf8 ("점  ·  측정된 유닛 1개"));
        EXPECT_EQ (panel->gauge->colourOf (panel->gauge->getScore()), c.colour);
        EXPECT_EQ (panel->unitLabel.findColour (juce::Label::textColourId), c.colour);

        // The gauge as painted: its hub in that colour.
        const auto image = panel->gauge->createComponentSnapshot (panel->gauge->getLocalBounds());
        const auto hub = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        EXPECT_LT (std::abs (hub.getRed() - c.colour.getRed()) + std::abs (hub.getGreen() - c.colour.getGreen())
                   + std::abs (hub.getBlue() - c.colour.getBlue()), 30) << hub.toDisplayString (true);
    }
}

// The screen at the panel sizes of a 1600 x 1000 and of the smallest (1100 x 700) main
// window, with a mid-woofer pair measured: the chart's plot keeps a readable height, the
// gauge stands beside the plot (not on it) inside the chart's card, the selection's name
// and the channel tiles' names are whole, and "이 보정을 Live EQ로" sits in the correction
// box under its rows.
TEST_F (ChannelTargetPanelTest, ReadableAtBothWindowSizes)
{
    const auto peaked = curve ([] (double f) { const double o = std::log2 (f / 1000.0); return 6.0 * std::exp (-o * o / 0.08); });
    panel->getMeasured = [&] {
        return std::vector<ChannelTargetPanel::Measured> { { "fl_mw", "FL Midwoofer", 0xff0077b6, peaked, 48000.0, 40.0f },
                                                           { "fr_mw", "FR Midwoofer", 0xffff3300, peaked, 48000.0, 40.0f } };
    };
    panel->setEnabledChannels ({ "fl_mw", "fr_mw" });
    panel->refreshMeasured();
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });

    struct Case { int width, height, minimumPlot; };
    const Case cases[] = { { 1336, 828, 300 }, { tuningtest::smallestWidth, tuningtest::smallestHeight, 115 } };
    for (const auto& c : cases)
    {
        for (const auto& selection : { std::set<juce::String> { "fr_mw" }, std::set<juce::String> { "fl_mw", "fr_mw" } })
        {
            SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " " + juce::String ((int) selection.size()));
            panel->scoring.selected = selection;
            panel->refreshSelection();
            panel->setSize (c.width, c.height);
            ASSERT_TRUE (settle());
            ASSERT_TRUE (panel->result.showsScore());
            tuningtest::expectControlsInside (*panel);

            const auto plot = panel->display->plotBounds() + panel->display->getPosition();
            const auto gaugeBounds = panel->gauge->getBounds();
            std::printf ("%dx%d: plot %s, gauge %s, advice %s\n", c.width, c.height, plot.toString().toRawUTF8(),
                         gaugeBounds.toString().toRawUTF8(), panel->adviceArea().toString().toRawUTF8());
            EXPECT_GE (plot.getHeight(), c.minimumPlot);
            EXPECT_GE (gaugeBounds.getWidth(), 64);
            EXPECT_FALSE (gaugeBounds.intersects (plot)) << "the gauge is beside the plot";
            EXPECT_TRUE (panel->chartArea().contains (gaugeBounds));
            EXPECT_TRUE (panel->chartArea().contains (panel->display->getBounds()));

            // The selection's name, whole in its place in the correction box.
            const auto box = panel->adviceArea();
            ASSERT_FALSE (box.isEmpty());
            const auto layout = ChannelTargetPanel::adviceLayout (box, panel->result.selectionLabel);
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::labelFont(), panel->result.selectionLabel), (float) layout.label.getWidth())
                << panel->result.selectionLabel;
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::titleFont(), utf8 ("이렇게 맞추세요")), (float) layout.title.getWidth());
            EXPECT_TRUE (box.contains (layout.label));
            EXPECT_FALSE (layout.label.intersects (layout.title));

            // The button under the rows, inside the box.
            EXPECT_TRUE (box.contains (panel->liveEqButton.getBounds()));
            EXPECT_GE (panel->liveEqButton.getY(), layout.contentBottom);
            EXPECT_GT (panel->shownCorrections(), 0);

            // Each tile's name whole in the space the tile gives it (from the dot to the
            // badge and range, which take the last 98 px).
            for (auto* tile : panel->channelButtons)
                EXPECT_LE (TextMetrics::width (juce::Font (13.0f, juce::Font::bold), tile->getName()), (float) (tile->getWidth() - 98))
                    << tile->getName();

            pixeltest::savePng (tuningtest::snapshot (*panel), "channel-target-" + juce::String (c.width) + "-" + juce::String ((int) selection.size()));
        }
    }
}

// The output choice offers the outputs the device has active, no more, each with the
// device's own name for it; a channel routed to an output that went away plays on every
// output again.
TEST (ChannelTargetPanelOutputs, OffersOnlyTheActiveOutputsWithTheDevicesNames)
{
    testsupport::sandboxSettingsFile();
    AudioEngine engine;
    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, block, 1, 4);
    ASSERT_NE (device, nullptr);
    device->outputNames = { "playback_1", "playback_2", "playback_3", "playback_4" };
    device->activeOutputs = 0b1010;

    ChannelTargetPanel panel (engine);
    panel.setEnabledChannels ({ "fl_mw" });
    panel.refreshMeasured();
    juce::StringArray items;
    for (int i = 0; i < panel.outputCombo.getNumItems(); ++i)
        items.add (panel.outputCombo.getItemText (i));
    EXPECT_EQ (items.joinIntoString ("|"), "Out: All|Out: 1|Out: 2");
    EXPECT_EQ (panel.outputCombo.getTooltip(), "Out 1: playback_2\nOut 2: playback_4");

    panel.outputCombo.setSelectedId (3, juce::sendNotificationSync);   // "Out: 2"
    EXPECT_EQ (panel.outputMask(), 0b10);

    // The interface now has its second output only: "Out: 2" is gone.
    device->activeOutputs = 0b0010;
    panel.refreshMeasured();
    ASSERT_EQ (panel.outputCombo.getNumItems(), 2);
    EXPECT_EQ (panel.outputCombo.getItemText (1), "Out: 1");
    EXPECT_EQ (panel.outputCombo.getTooltip(), "Out 1: playback_2");
    EXPECT_EQ (panel.outputCombo.getSelectedId(), 1);
    EXPECT_EQ (panel.outputMask(), -1);
    engine.deviceManager.closeAudioDevice();
}

// The screen in the program's window on the display, at the smallest window (1100 x 700),
// a common laptop's (1366 x 768) and 1600 x 1000, with a two-way front (a tweeter and a
// mid-woofer each side: two tiles a group): the chart's plot keeps a readable height with
// the gauge beside it, the correction box shows its rows with every text whole, and the
// hint, the tiles and the lines under the controls are whole and apart.
TEST (ChannelTargetScreen, ReadableInTheProgramsWindowWithTwoTilesAGroup)
{
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();
    MainComponent main;
    juce::DocumentWindow window ("Tolm", Palette::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&main, false);
    window.setContentComponentSize (1100, 700);
    window.setVisible (true);
    testsupport::runMessageLoopFor (50);
    ASSERT_NE (window.getPeer(), nullptr);

    // Curves with a few faults each within the drivers' bands (the tweeters' well inside
    // theirs, clear of the high-pass and the top octave), so that every selection has more
    // corrections than a small box can show.
    auto curve = [] (double lowHz, double highHz, double peakHz)
    {
        std::vector<float> c (8193);
        for (size_t k = 1; k < c.size(); ++k)
        {
            const double f = (double) k * 24000.0 / 8192.0;
            const double hp = std::pow (f / lowHz, 4.0), lp = std::pow (highHz / f, 4.0);
            const double band = 10.0 * std::log10 (hp / (1.0 + hp) * lp / (1.0 + lp));
            const double o = std::log2 (f / peakHz), d = std::log2 (f / (peakHz * 2.8)), u = std::log2 (f / (peakHz * 0.45));
            c[k] = (float) (band + 6.0 * std::exp (-o * o / 0.05) - 5.0 * std::exp (-d * d / 0.05) + 4.0 * std::exp (-u * u / 0.05));
        }
        c[0] = c[1];
        return c;
    };
    auto* panel = main.getChannelTargetPanel();
    ASSERT_NE (panel, nullptr);
    panel->getMeasured = [&]
    {
        return std::vector<ChannelTargetPanel::Measured> {
            { "fl_tw", "FL Tweeter", 0xff64d2ff, curve (3000.0, 40000.0, 5000.0), 48000.0, 40.0f },
            { "fl_mw", "FL Midwoofer", 0xff0077b6, curve (70.0, 3000.0, 600.0), 48000.0, 40.0f },
            { "fr_tw", "FR Tweeter", 0xffff9f0a, curve (3000.0, 40000.0, 5600.0), 48000.0, 40.0f },
            { "fr_mw", "FR Midwoofer", 0xffff3300, curve (70.0, 3000.0, 700.0), 48000.0, 40.0f },
        };
    };
    auto* channels = dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
    ASSERT_NE (channels, nullptr);
    channels->setActiveChannels ({ "fl_tw", "fl_mw", "fr_tw", "fr_mw" });
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    main.showPanel ("channel_target");
    ASSERT_EQ (panel->groupBoxes.size(), 2);
    ASSERT_EQ (panel->channelButtons.size(), 4);

    // A label's text whole on its lines, not squeezed.
    auto expectWhole = [] (const juce::Label& label, int lines = 1)
    {
        const auto border = label.getBorderSize();
        const float room = (float) (label.getWidth() - border.getLeftAndRight());
        EXPECT_LE (TextMetrics::width (label.getFont(), label.getText()), room * (float) lines)
            << label.getText() << " in " << label.getBounds().toString();
        EXPECT_GE (label.getHeight() - border.getTopAndBottom(), (int) std::ceil (label.getFont().getHeight()) * std::min (lines, 1));
    };

    struct Case { int width, height, minimumPlot, minimumRows; };
    const Case cases[] = { { 1100, 700, 140, 3 }, { 1366, 768, 200, 5 }, { 1600, 1000, 300, 5 } };
    for (const auto& c : cases)
    {
        window.setContentComponentSize (c.width, c.height);
        testsupport::runMessageLoopFor (30);
        ASSERT_EQ (main.getWidth(), c.width);
        ASSERT_EQ (panel->getBounds(), main.getPanelArea());

        for (const auto& selection : { std::set<juce::String> { "fr_mw" }, std::set<juce::String> { "fl_mw", "fr_mw" },
                                       std::set<juce::String> { "fl_tw", "fr_tw" } })
        {
            juce::String what = juce::String (c.width) + "x" + juce::String (c.height);
            for (const auto& id : selection)
                what << " " << id;
            SCOPED_TRACE (what);
            panel->scoring.selected = selection;
            panel->refreshSelection();
            testsupport::runMessageLoopFor (10);
            ASSERT_TRUE (scoringShown (*panel));
            ASSERT_TRUE (panel->result.showsScore());
            tuningtest::expectControlsInside (*panel);

            // The plot readable, the gauge beside it in the chart's card.
            const auto plot = panel->display->plotBounds() + panel->display->getPosition();
            const auto gaugeBounds = panel->gauge->getBounds();
            std::printf ("%s: panel %dx%d, plot %s, gauge %s, box %s, %d of %d rows\n", what.toRawUTF8(), panel->getWidth(),
                         panel->getHeight(), plot.toString().toRawUTF8(), gaugeBounds.toString().toRawUTF8(),
                         panel->adviceArea().toString().toRawUTF8(), panel->shownCorrections(),
                         (int) panel->result.evaluation.corrections.size());
            std::printf ("  scored %.0f-%.0f Hz:", panel->result.evaluation.lowHz, panel->result.evaluation.highHz);
            for (const auto& k : panel->result.evaluation.corrections)
                std::printf (" %.0f Hz %+.1f dB;", k.frequencyHz, k.gainDb);
            std::printf ("\n");
            EXPECT_GE (plot.getHeight(), c.minimumPlot);
            EXPECT_GE (gaugeBounds.getWidth(), 64);
            EXPECT_FALSE (gaugeBounds.intersects (plot)) << "the gauge is beside the plot";
            EXPECT_TRUE (panel->chartArea().contains (gaugeBounds));
            EXPECT_TRUE (panel->chartArea().contains (panel->display->getBounds()));

            // The correction box: its rows, each text whole in its column, above the button.
            const auto box = panel->adviceArea();
            ASSERT_FALSE (box.isEmpty());
            const int corrections = (int) panel->result.evaluation.corrections.size();
            ASSERT_GE (corrections, 3) << "the curves' faults give corrections";
            EXPECT_GE (panel->shownCorrections(), std::min (corrections, c.minimumRows));
            const auto layout = ChannelTargetPanel::adviceLayout (box, panel->result.selectionLabel);
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::labelFont(), panel->result.selectionLabel), (float) layout.label.getWidth())
                << panel->result.selectionLabel;
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::titleFont(), juce::String::fromUTF8 ("이렇게 맞추세요")), (float) layout.title.getWidth());
            EXPECT_TRUE (box.contains (layout.label));
            const auto columns = ChannelTargetPanel::correctionColumns ({ box.getX() + 16, 0, box.getWidth() - 32, 28 });
            for (int i = 0; i < panel->shownCorrections(); ++i)
            {
                const auto& k = panel->result.evaluation.corrections[(size_t) i];
                EXPECT_LE (TextMetrics::width (ChannelTargetPanel::rowFont(), ChannelTargetPanel::correctionFrequencyText (k)), (float) columns.frequency.getWidth());
                EXPECT_LE (TextMetrics::width (ChannelTargetPanel::rowFont(), ChannelTargetPanel::correctionGainText (k)), (float) columns.gain.getWidth());
                EXPECT_LE (TextMetrics::width (ChannelTargetPanel::meaningFont(), ChannelTargetPanel::correctionMeaningText (k)), (float) columns.meaning.getWidth());
            }
            // The widest texts a row can hold.
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::rowFont(), "20.0kHz"), (float) columns.frequency.getWidth());
            EXPECT_LE (TextMetrics::width (ChannelTargetPanel::rowFont(), "+10.5 dB"), (float) columns.gain.getWidth());
            EXPECT_TRUE (box.contains (panel->liveEqButton.getBounds()));
            EXPECT_GE (panel->liveEqButton.getY(), layout.contentBottom);

            // The texts above and below the chart whole and apart.
            expectWhole (panel->hintLabel);
            // The band line may take two lines where the screen is narrow.
            expectWhole (panel->infoLabel, std::max (1, (int) ((float) panel->infoLabel.getHeight() / panel->infoLabel.getFont().getHeight())));
            expectWhole (panel->unitLabel);
            expectWhole (panel->statusLabel, 2);
            EXPECT_FALSE (panel->unitLabel.getBounds().intersects (panel->infoLabel.getBounds()));
            EXPECT_FALSE (panel->unitLabel.getBounds().intersects (panel->statusLabel.getBounds()));
            EXPECT_GE (panel->infoLabel.getY(), panel->playButton.getBottom());
            EXPECT_LE (panel->unitLabel.getBottom(), panel->getHeight());

            // Each tile's name whole between its dot and its "ON" badge.
            for (auto* tile : panel->channelButtons)
                EXPECT_LE (28.0f + TextMetrics::width (juce::Font (13.0f, juce::Font::bold), tile->getName()), (float) (tile->getWidth() - 98))
                    << tile->getName();

            pixeltest::savePng (tuningtest::snapshot (main), "channel-target-window-" + juce::String (c.width) + "x"
                                                               + juce::String (c.height) + "-" + juce::String ((int) selection.size())
                                                               + (selection.count ("fl_tw") > 0 ? "tw" : ""));
        }
    }
    panel->getMeasured = nullptr;
}

// One unit measured live: the gauge and the unit line show one value at every rescoring.
// The microphone hears pink noise through a mid-woofer's slopes (70 Hz and 3 kHz, two
// second-order sections each) with a +6 dB, Q 4 peak at 1 kHz, a curve whose band reads
// differently from one spectrum to the next; no crossover band is given.
TEST_F (ChannelTargetPanelTest, TheGaugeAndTheUnitLineShowOneScore)
{
    ASSERT_NO_FATAL_FAILURE (startLiveOnTheMidWoofer());
    feedCar (16384 + block);
    panel->timerCallback();
    ASSERT_TRUE (settle());

    auto unitScore = [this]
    {
        const auto text = panel->unitLabel.getText();
        EXPECT_TRUE (text.startsWith (utf8 ("유닛 평균 "))) << text;
        EXPECT_TRUE (text.endsWith (utf8 ("측정된 유닛 1개"))) << text;
        return text.fromFirstOccurrenceOf (utf8 ("유닛 평균 "), false, false).upToFirstOccurrenceOf (utf8 ("점"), false, false).getIntValue();
    };
    int shown = 0;
    for (int frame = 2; frame <= 180; ++frame)
    {
        feedCar (SpectrumAnalyser::defaultHop);
        panel->timerCallback();
        ASSERT_TRUE (settle()) << frame;
        if (frame % 3 != 0 || ! panel->gauge->hasAScore())
            continue;
        ++shown;
        EXPECT_EQ (unitScore(), (int) panel->gauge->getScore()) << "frame " << frame << ": " << panel->infoLabel.getText();
    }
    EXPECT_GE (shown, 30) << "scored from the band's decision on";
    panel->stopMeasuring();
}

// A live curve's scorings fit the driver's model to it (tens to hundreds of milliseconds)
// on the screen's scoring thread, never on the message thread: from the first live scoring
// through the band's reads and its decision to scores with corrections, the message thread
// fits nothing. Each result shown is what scoring the state it was asked on gives (this test
// scores a copy itself): the band, the score, the texts, the unit line and the corrections
// kept in the live record. A change of the state while a scoring runs (the target's level,
// a stop) drops that scoring's result: what is shown is the state after the change.
TEST_F (ChannelTargetPanelTest, LiveScoringsFitNothingOnTheMessageThread)
{
    ASSERT_NO_FATAL_FAILURE (startLiveOnTheMidWoofer());

    std::uint64_t fitsHere = 0;   // of this test's own scorings on this thread
    // Scores the state a rescoring was asked on as the screen did before it moved the work
    // to its thread, and compares with what the screen shows.
    auto expectShown = [&] (const ChannelTargetScoring::State& asked, const char* when)
    {
        SCOPED_TRACE (when);
        const auto fitsBefore = PassBand::fitsOnThisThread();
        const auto expected = ChannelTargetScoring::score (asked);
        fitsHere += PassBand::fitsOnThisThread() - fitsBefore;
        expectShows (expected);
        if (expected.keepAdvice)
        {
            const auto& kept = panel->scoring.liveRecords[expected.key].advice;
            ASSERT_EQ (kept.size(), expected.evaluation.corrections.size());
            for (size_t i = 0; i < kept.size(); ++i)
            {
                EXPECT_EQ (kept[i].frequencyHz, expected.evaluation.corrections[i].frequencyHz) << i;
                EXPECT_EQ (kept[i].gainDb, expected.evaluation.corrections[i].gainDb) << i;
            }
        }
    };

    // One spectrum and the rescoring it asks for; the state that rescoring scores when it
    // was posted to the scoring thread.
    auto frameOfCar = [&] (int samples, std::optional<ChannelTargetScoring::State>& asked)
    {
        feedCar (samples);
        panel->timerCallback();
        asked.reset();
        if (panel->scoringPending())
            asked = panel->scoring;
    };

    int compared = 0, open = 0, shownScores = 0, withCorrections = 0;
    std::optional<ChannelTargetScoring::State> asked;
    for (int frame = 1; frame <= 150; ++frame)
    {
        const auto fitsBefore = PassBand::fitsOnThisThread();
        frameOfCar (frame == 1 ? 16384 + block : SpectrumAnalyser::defaultHop, asked);
        ASSERT_TRUE (settle()) << frame;
        ASSERT_EQ (PassBand::fitsOnThisThread(), fitsBefore) << "frame " << frame << ": a fit on the message thread";
        if (! asked)
            continue;
        expectShown (*asked, "a live frame's rescoring");
        ASSERT_FALSE (HasFailure()) << "frame " << frame;
        ++compared;
        open += panel->result.bandOpen ? 1 : 0;
        shownScores += panel->gauge->hasAScore() ? 1 : 0;
        withCorrections += panel->shownCorrections() > 0 ? 1 : 0;
    }
    std::printf ("%d live scorings compared: %d with the band open, %d scored, %d with corrections; %llu fits here\n",
                 compared, open, shownScores, withCorrections, (unsigned long long) fitsHere);
    EXPECT_GE (compared, 35);
    EXPECT_GE (open, ChannelTargetScoring::bandReadsToFreeze - 1) << "the band is read before it is decided";
    EXPECT_GE (shownScores, 10);
    EXPECT_GE (withCorrections, 10) << "the resonance is advised";
    EXPECT_GT (fitsHere, 0u) << "the scorings compared fit models: the work the message thread is spared";

    // The target's level moved while a frame's scoring runs: that scoring's result is
    // dropped, and the one shown scores the new level.
    const auto fitsBefore = PassBand::fitsOnThisThread();
    for (int i = 0; i < 3 && ! panel->scoringPending(); ++i)
        frameOfCar (SpectrumAnalyser::defaultHop, asked);
    ASSERT_TRUE (panel->scoringPending());
    const auto curveBefore = panel->result.curveDb;
    const auto targetBefore = panel->result.targetDb;
    panel->levelSlider.setValue (3.0, juce::sendNotificationSync);
    const auto changed = panel->scoring;
    // Between any two messages: a newer curve is never shown against the old level's target.
    bool staleShown = false;
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
    {
        staleShown = staleShown || (panel->result.curveDb != curveBefore && panel->result.targetDb == targetBefore);
        return ! panel->scoringPending();
    }, 30000));
    EXPECT_FALSE (staleShown) << "the result of a scoring of the level before was shown";
    EXPECT_NE (panel->result.targetDb, targetBefore);
    EXPECT_EQ (PassBand::fitsOnThisThread(), fitsBefore);
    EXPECT_TRUE (panel->infoLabel.getText().contains (utf8 ("목표 레벨 +3.0 dB"))) << panel->infoLabel.getText();
    expectShown (changed, "after the level moved");

    // Stopped while a frame's scoring runs: the scoring shown is the stopped state's.
    for (int i = 0; i < 3 && ! panel->scoringPending(); ++i)
        frameOfCar (SpectrumAnalyser::defaultHop, asked);
    ASSERT_TRUE (panel->scoringPending());
    const auto fitsBeforeStop = PassBand::fitsOnThisThread();
    panel->stopMeasuring();
    const auto stopped = panel->scoring;
    ASSERT_FALSE (stopped.playing);
    ASSERT_TRUE (settle());
    EXPECT_EQ (PassBand::fitsOnThisThread(), fitsBeforeStop);
    expectShown (stopped, "after a stop");
}

// A scoring of stored sweeps may fit the driver's model too: a sweep scored against the
// crossover designer's band and one whose own band cannot be read (the in-band terms are
// fitted with the designed or the driver's usual filters held fixed), and the summed
// sweeps of a selection of several channels. Such a scoring runs on the screen's scoring
// thread as a live curve's does: the message thread fits nothing, and what arrives is
// what scoring the state gives (this test scores it itself), corrections included. Until
// a new selection's scoring arrives, "이 보정을 Live EQ로" sends the corrections shown, for
// the channels they were scored for.
TEST_F (ChannelTargetPanelTest, StoredSweepScoringsFitNothingOnTheMessageThread)
{
    using ChannelTargetScoring::BandSource;
    using ChannelTargetScoring::Curve;

    // Mid-woofers behind second-order slopes: one at 80 Hz and 3 kHz with a +6 dB peak at
    // 1 kHz, one without the peak, and one passing only 1 .. 1.4 kHz (no pass band: it is
    // narrower than an octave).
    auto driver = [] (double hpHz, double lpHz, double peakDb)
    {
        return curve ([=] (double f)
        {
            const double hp = std::pow (f / hpHz, 4.0), lp = std::pow (lpHz / f, 4.0), o = std::log2 (f / 1000.0);
            return 10.0 * std::log10 (hp / (1.0 + hp) * lp / (1.0 + lp)) + peakDb * std::exp (-o * o / 0.08);
        });
    };
    const auto peaked = driver (80.0, 3000.0, 6.0);
    const auto plain = driver (80.0, 3000.0, 0.0);
    const auto narrow = driver (1000.0, 1400.0, 0.0);
    using Measured = ChannelTargetPanel::Measured;
    const std::vector<Measured> pair { { "fl_mw", "FL Mid", 0xff30d158, peaked, 48000.0, 40.0f },
                                       { "fr_mw", "FR Mid", 0xffff3300, plain, 48000.0, 40.0f } };

    ChannelTarget::Band crossover;   // the designer's LR24 filters
    crossover.hpHz = 80.0f;
    crossover.lpHz = 3000.0f;

    struct Case
    {
        const char* name;
        std::vector<Measured> measured;
        std::set<juce::String> selected;
        bool designed;                   // the designer gives every channel `crossover`
        Curve curve;
        BandSource source;
    };
    const Case cases[] = {
        { "a sweep against the designer's crossover", pair, { "fl_mw" }, true, Curve::sweep, BandSource::crossover },
        { "the summed sweeps of two channels", pair, { "fl_mw", "fr_mw" }, false, Curve::summedSweeps, BandSource::measured },
        { "a sweep whose band cannot be read", { { "fl_mw", "FL Mid", 0xff30d158, narrow, 48000.0, 40.0f } }, { "fl_mw" },
          false, Curve::sweep, BandSource::byDriver },
    };

    panel->setEnabledChannels ({});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitsBefore = PassBand::fitsOnThisThread();
        panel->getBand = [&c, crossover] (const juce::String&, ChannelTarget::Band& band)
        {
            band = crossover;
            return c.designed;
        };
        panel->getMeasured = [&c] { return c.measured; };
        panel->refreshMeasured();
        panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
        panel->scoring.selected = c.selected;
        panel->refreshSelection();
        ASSERT_TRUE (settle());
        EXPECT_EQ (PassBand::fitsOnThisThread(), fitsBefore) << "a fit on the message thread";

        const auto fitsOfTheTest = PassBand::fitsOnThisThread();
        const auto expected = ChannelTargetScoring::score (panel->scoring);
        EXPECT_GT (PassBand::fitsOnThisThread(), fitsOfTheTest) << "the scoring fits a model: the work the message thread is spared";
        ASSERT_EQ (expected.curve, c.curve) << expected.infoText;
        ASSERT_EQ (expected.bandSource, c.source) << expected.infoText;
        ASSERT_TRUE (expected.showsScore()) << expected.statusText;
        std::printf ("%s: %s, score %.1f, %d corrections\n", c.name, expected.infoText.toRawUTF8(), expected.evaluation.score,
                     (int) expected.evaluation.corrections.size());
        expectShows (expected);
        EXPECT_EQ (panel->result.selectionLabel, expected.selectionLabel);
        EXPECT_EQ (panel->resultSelection, c.selected);
        const auto& corrections = panel->result.evaluation.corrections;
        ASSERT_EQ (corrections.size(), expected.evaluation.corrections.size());
        EXPECT_EQ (panel->shownCorrections(), (int) corrections.size()) << "the box has room for every one";
        for (size_t i = 0; i < corrections.size(); ++i)
        {
            EXPECT_EQ (corrections[i].frequencyHz, expected.evaluation.corrections[i].frequencyHz) << i;
            EXPECT_EQ (corrections[i].gainDb, expected.evaluation.corrections[i].gainDb) << i;
        }
    }

    // The designer's crossover on the peaked sweep, then the pair chosen: until the pair's
    // scoring arrives the button sends the sweep's corrections for its channel alone.
    std::vector<juce::String> sentTo;
    std::vector<std::pair<float, float>> sent;
    panel->onSendToLiveEQ = [&] (const std::vector<juce::String>& channels, const std::vector<std::pair<float, float>>& gains, double)
    {
        sentTo = channels;
        sent = gains;
    };
    panel->getBand = [crossover] (const juce::String&, ChannelTarget::Band& band) { band = crossover; return true; };
    panel->getMeasured = [&pair] { return pair; };
    panel->refreshMeasured();
    panel->scoring.selected = { "fl_mw" };
    panel->refreshSelection();
    ASSERT_TRUE (settle());
    const auto alone = ChannelTargetScoring::correctionPairs (panel->result.evaluation);
    ASSERT_FALSE (alone.empty()) << "the peak is advised";
    EXPECT_TRUE (panel->liveEqButton.isEnabled());

    panel->toggleSelection ("fr_mw");
    ASSERT_TRUE (panel->scoringPending());
    panel->sendCorrectionsToLiveEQ();
    EXPECT_EQ (sentTo, (std::vector<juce::String> { "fl_mw" }));
    EXPECT_EQ (sent, alone);

    ASSERT_TRUE (settle());
    EXPECT_EQ (panel->result.curve, Curve::summedSweeps);
    ASSERT_GT (panel->shownCorrections(), 0) << "the summed peak is advised";
    panel->sendCorrectionsToLiveEQ();
    EXPECT_EQ (sentTo, (std::vector<juce::String> { "fl_mw", "fr_mw" }));
    EXPECT_EQ (sent, ChannelTargetScoring::correctionPairs (panel->result.evaluation));
}
