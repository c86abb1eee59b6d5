#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/filters/GraphicEqualiser.h"
#include "engine/tuning/LiveEQFit.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <cmath>
#include <cstdio>

// The channel-target screen in the whole program on JACK's dummy server and the virtual
// car: two mid-woofers with the same Linkwitz-Riley crossover in the car, one of them
// with a 6 dB resonance at 1 kHz, scored live against a flat target within the band the
// crossover designer gives them. Real time: one short test (two live measurements of
// about 2.5 s each).

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Plays pink noise on the selection until its live record is scored; false when that
    // took longer than the budget. (The screen shows the last selection's scoring until the
    // new one's arrives from its scoring thread.)
    bool measureLive (ChannelTargetPanel& panel)
    {
        panel.playButton.setToggleState (true, juce::dontSendNotification);
        panel.playButton.onClick();
        const bool scored = testsupport::runMessageLoopUntil ([&]
        {
            return panel.result.curve == ChannelTargetScoring::Curve::live
                   && panel.result.key == ChannelTargetScoring::selectionKey (panel.scoring.selected);
        }, 15000);
        panel.stopActivity();
        return scored;
    }
}

TEST (ChannelTargetJack, AResonanceScoresLowerIsCutInTheLiveEqualiserAndTheDesignersBandIsScored)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::ProgramOnJack rig ("channel-target-jack");
    ASSERT_EQ (rig.open(), "");
    auto& m = rig.program;
    auto* channels = dynamic_cast<ChannelsPanel*> (m->findPanel ("channels"));
    auto* xover = m->getXoverPanel();
    auto* liveEQ = dynamic_cast<LiveEQPanel*> (m->getLiveEQPanel());
    auto* panel = m->getChannelTargetPanel();
    ASSERT_NE (channels, nullptr);
    ASSERT_NE (liveEQ, nullptr);

    // Both drivers behind an LR24 high-pass at 100 Hz and low-pass at 5 kHz (two cookbook
    // Butterworth sections each, as the designer builds them); the second resonates.
    const juce::String crossover = " biquad highpass 100 0.7071 biquad highpass 100 0.7071"
                                   " biquad lowpass 5000 0.7071 biquad lowpass 5000 0.7071";
    ASSERT_TRUE (rig.car.start ("noise_db -90; output out_1" + crossover + " output out_2" + crossover + " biquad peaking 1000 6 2",
                                rig.server))
        << rig.car.lastLog;

    // The selector's channels reach the screen and the designer; the designer's band of
    // each (route 5) is the band scored.
    channels->setActiveChannels ({ "fl_mw", "fr_mw" });
    for (const char* id : { "fl_mw", "fr_mw" })
    {
        xover->selectChannel (id);
        xover->hpFreqSlider.setValue (100.0, juce::sendNotificationSync);
        xover->lpFreqSlider.setValue (5000.0, juce::sendNotificationSync);
        ChannelTarget::Band band;
        ASSERT_TRUE (xover->getChannelXover (id, band));
        ASSERT_EQ (band.hpHz, 100.0f);
        ASSERT_EQ (band.lpHz, 5000.0f);
    }
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    m->showPanel ("channel_target");

    struct Measured { float score; ChannelTarget::Evaluation evaluation; };
    auto measure = [&] (const char* id, int comboId) -> Measured
    {
        panel->scoring.selected = { id };
        panel->refreshSelection();
        panel->outputCombo.setSelectedId (comboId, juce::sendNotificationSync);
        EXPECT_TRUE (measureLive (*panel)) << id << ": no live score in time";
        const auto& r = panel->result;
        std::printf ("%s: score %.1f, RMS %.2f dB, SNR %.1f dB, range %.0f-%.0f Hz\n", id, r.evaluation.score,
                     r.evaluation.rmsDeviationDb, r.snrDb, r.evaluation.lowHz, r.evaluation.highHz);
        for (const auto& c : r.evaluation.corrections)
            std::printf ("  %.0f Hz %+.1f dB\n", c.frequencyHz, c.gainDb);
        EXPECT_EQ (r.bandSource, ChannelTargetScoring::BandSource::crossover);
        EXPECT_TRUE (panel->infoLabel.getText().contains (utf8 ("HP 100Hz (크로스오버 설정) · LP 5.00kHz (크로스오버 설정)")))
            << panel->infoLabel.getText();
        EXPECT_NEAR (r.evaluation.lowHz, 126.0f, 1.0f);
        EXPECT_NEAR (r.evaluation.highHz, 3969.0f, 5.0f);
        EXPECT_FALSE (r.tooQuiet);
        return { r.evaluation.score, r.evaluation };
    };

    const auto flat = measure ("fl_mw", 2);        // "Out: 1"
    ASSERT_FALSE (HasFatalFailure());
    const auto resonant = measure ("fr_mw", 3);    // "Out: 2"
    ASSERT_FALSE (HasFatalFailure());

    EXPECT_GT (flat.score, 85.0f) << "the flat driver follows the target within its band";
    EXPECT_LT (resonant.score, flat.score - 5.0f);
    ASSERT_FALSE (resonant.evaluation.corrections.empty());
    const auto& cut = resonant.evaluation.corrections.front();
    EXPECT_LT (std::abs (std::log2 (cut.frequencyHz / 1000.0f)), 0.34f) << "within a third of an octave of 1 kHz";
    // The cut as the live equaliser sums the corrections' gains at its centre (a live
    // measurement may also advise the neighbouring centres, which then take a share of it).
    std::array<float, 31> sentGains {};
    for (const auto& [hz, db] : ChannelTargetScoring::correctionPairs (resonant.evaluation))
        if (const int band = LiveEQFit::bandAt (hz); band >= 0)
            sentGains[(size_t) band] = db;
    const double summedCut = GraphicEqualiser::responseDb (sentGains, cut.frequencyHz, m->getEngine().sampleRate.load());
    EXPECT_LE (summedCut, -3.5);
    EXPECT_GE (summedCut, -6.5);

    // "이 보정을 Live EQ로" (route 6): the cut lands in the live equaliser's band at its
    // centre, the equaliser is on and on show.
    ASSERT_TRUE (panel->liveEqButton.isEnabled());
    panel->liveEqButton.onClick();
    EXPECT_EQ (m->getCurrentPanelId(), "liveeq");
    EXPECT_TRUE (liveEQ->eqOn);
    const auto& centres = thirdOctaveCentres();
    const auto at = (size_t) (std::find (centres.begin(), centres.end(), cut.frequencyHz) - centres.begin());
    ASSERT_LT (at, centres.size());
    EXPECT_EQ (liveEQ->bandGains[at], cut.gainDb);
}

// A resonance is no crossover, in the whole program: a mid-woofer behind fourth-order
// Butterworth slopes at 80 Hz and 3 kHz with a +6 dB, Q 4 peak at 1 kHz and no band from
// the crossover designer, measured live until its band is decided. The band is the one
// read from the car (within a sixth of an octave of 80 Hz and 3 kHz) or the mid-woofer's
// usual one with the note that none was read, never a band read from the peak's skirts,
// and the first correction is the cut at 1 kHz.
TEST (ChannelTargetJack, AResonanceIsNotReadAsTheLiveBandsEdge)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::ProgramOnJack rig ("channel-target-resonance-jack");
    ASSERT_EQ (rig.open(), "");
    auto& m = rig.program;
    auto* channels = dynamic_cast<ChannelsPanel*> (m->findPanel ("channels"));
    auto* panel = m->getChannelTargetPanel();
    ASSERT_NE (channels, nullptr);

    ASSERT_TRUE (rig.car.start ("noise_db -90; output out_1 biquad highpass 80 0.5411961 biquad highpass 80 1.3065630"
                                " biquad lowpass 3000 0.5411961 biquad lowpass 3000 1.3065630 biquad peaking 1000 6 4",
                                rig.server))
        << rig.car.lastLog;
    channels->setActiveChannels ({ "fl_mw" });
    ChannelTarget::Band designers;
    ASSERT_FALSE (m->getXoverPanel()->getChannelXover ("fl_mw", designers));
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    m->showPanel ("channel_target");
    panel->scoring.selected = { "fl_mw" };
    panel->refreshSelection();

    // The live curve's band reads and scorings fit models on the screen's scoring thread:
    // the message thread fits nothing while the program measures.
    const auto fitsBefore = PassBand::fitsOnThisThread();
    panel->playButton.setToggleState (true, juce::dontSendNotification);
    panel->playButton.onClick();
    const bool decided = testsupport::runMessageLoopUntil ([&]
    {
        return panel->result.curve == ChannelTargetScoring::Curve::live && ! panel->result.bandOpen;
    }, 20000);
    EXPECT_EQ (PassBand::fitsOnThisThread(), fitsBefore) << "fits on the message thread while measuring live";
    panel->stopActivity();
    ASSERT_TRUE (decided) << "no band decided in time: " << panel->infoLabel.getText();

    const auto& r = panel->result;
    const auto info = panel->infoLabel.getText();
    const auto near = [] (float hz, float expected) { return hz > 0.0f && std::abs (std::log2 (hz / expected)) <= 1.0f / 6.0f; };
    // Each end lies at the car's corner, read or (when the reads never agreed) pulled in
    // to where the live curve falls away and stated as not read ("HP 약 80Hz(읽지 못함)"),
    // or, when nothing was read, is the mid-woofer's usual one (70 Hz, 3 kHz).
    const bool measured = r.bandSource == ChannelTargetScoring::BandSource::measured;
    if (! measured)
        EXPECT_TRUE (info.startsWith (utf8 ("핑크노이즈 실시간 · 기본값 기준 (실시간 측정에서 대역을 읽지 못함)   "))) << info;
    EXPECT_TRUE (near (r.band.hpHz, 80.0f) || (! measured && r.band.hpHz == 70.0f)) << info;
    EXPECT_TRUE (near (r.band.lpHz, 3000.0f) || (! measured && r.band.lpHz == 3000.0f)) << info;
    ASSERT_TRUE (r.showsScore()) << info;
    ASSERT_FALSE (r.evaluation.corrections.empty()) << info;
    EXPECT_EQ (r.evaluation.corrections.front().frequencyHz, 1000.0f) << info;
    EXPECT_LE (r.evaluation.corrections.front().gainDb, -3.0f) << info;
}
