#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "tests/ui/AudioTimeLoop.h"
#include "tests/ui/AutoModeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

// The guided noise step on the test run's JACK server, with the virtual car's cabin noise
// on the microphone: the step judges the cabin as it is during the visit, never a level
// the sound meter froze when its screen was left on an earlier visit.

using namespace automodetest;
using AutoFlow::Verdict;

TEST (AutoModeJack, TheNoiseStepJudgesOnlyAReadingTakenDuringThisVisit)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useProgramFonts();
    shelltest::ProgramOnJack rig ("auto-noise-jack");

    // A calibrated microphone: dB SPL = dBFS + 100. White noise at -59 dBFS rms is a
    // quiet cabin at 41 dB SPL, at -29 dBFS a loud one at 71 dB SPL (Z weighted).
    auto& levels = ReferenceLevels::getInstance();
    levels.micCalibrated = true;
    levels.micCalOffset = 100.0f;
    ASSERT_EQ (rig.open(), "");
    auto& m = *rig.program;
    auto* meter = dynamic_cast<SoundMeterPanel*> (m.findPanel ("soundmeter"));
    ASSERT_NE (meter, nullptr);
    meter->getWeightingBox().setSelectedId (1, juce::sendNotificationSync); // Z

    auto judgeNoiseStep = [&] (const char* cabin) -> Verdict
    {
        pickStep (m, 3);
        closeEveryModal();
        EXPECT_EQ (m.getCurrentPanelId(), "soundmeter") << cabin;
        EXPECT_TRUE (meter->isRunning()) << cabin << ": entering the step starts the meter";
        // Half a second of audio, then the installer asks for the judgement.
        EXPECT_TRUE (testsupport::runMessageLoopForAudio (m.getEngine().deviceManager, 500)) << cabin;
        testsupport::runMessageLoopFor (100);
        judgeStep (m);
        auto* guide = newestGuide();
        EXPECT_NE (guide, nullptr) << cabin;
        return guide != nullptr ? guide->getVerdict() : Verdict {};
    };
    auto levelIn = [] (const Verdict& v)
    {
        return v.headline.fromFirstOccurrenceOf (juce::String::fromUTF8 ("배경 소음 "), false, false).getDoubleValue();
    };

    ASSERT_TRUE (rig.car.start ("noise_db -59", rig.server)) << rig.car.lastLog;
    m.startAutoMode();
    const auto quiet = judgeNoiseStep ("quiet");
    EXPECT_EQ (quiet.state, Verdict::ok) << quiet.headline;
    EXPECT_NEAR (levelIn (quiet), 41.0, 0.5) << quiet.headline;

    // On to the next steps: leaving the sound meter's screen stops it with 41 dB shown.
    answer (newestGuide()->getConfirmButton());
    EXPECT_EQ (m.getCurrentAutoStep(), 4);
    EXPECT_FALSE (meter->isRunning());

    // The engine is started meanwhile: back at the noise step, 71 dB is judged, not the
    // 41 dB the meter still held when the step was entered again.
    ASSERT_TRUE (rig.car.stop());
    ASSERT_TRUE (rig.car.start ("noise_db -29", rig.server)) << rig.car.lastLog;
    const auto loud = judgeNoiseStep ("loud");
    EXPECT_EQ (loud.state, Verdict::fail) << loud.headline;
    EXPECT_NEAR (levelIn (loud), 71.0, 0.5) << loud.headline;
    EXPECT_EQ (m.getAutoStepStates()[3], Verdict::fail);

    closeEveryModal();
    meter->stopActivity();
    levels.micCalibrated = false;
    levels.micCalOffset = 0.0f;
}
