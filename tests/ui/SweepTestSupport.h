#pragma once

// Helpers for the sweep screens' tests: a screen on an engine without a device, and a run
// of the time-alignment screen on a real audio device (the dummy JACK server).

#include "engine/audio/AudioEngine.h"
#include "panels/sweep/SweepPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace sweeptest
{
    // A screen on an engine without an audio device, with the sandboxed settings and the
    // program's fonts, at the given size.
    template <typename Panel>
    struct ScreenTest : public ::testing::Test
    {
        ScreenTest (int width, int height)
        {
            testsupport::sandboxSettingsFile();
            charttest::useProgramFonts();
            panel = std::make_unique<Panel> (engine);
            panel->setSize (width, height);
        }

        AudioEngine engine;
        std::unique_ptr<Panel> panel;
    };

    // Clicks the button and waits for the screen's run to end; repeated while the dummy
    // server dropped a period during the run (its recording is spoiled), at most
    // 'attempts' times. False with the reason when no clean run came about.
    inline bool measureThrough (SweepPanel& panel, juce::Button& button, AudioEngine& engine, juce::String& why, int attempts)
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const int xruns = testsupport::xrunCount (engine.deviceManager);
            liveeqtest::click (button);
            if (! panel.isMeasuring())
            {
                why = "not started: " + panel.statusLabel.getText();
                return false;
            }
            if (! testsupport::runMessageLoopUntil ([&] { return ! panel.isMeasuring(); }, 15000))
            {
                why = "no end within 15 s";
                return false;
            }
            if (testsupport::xrunCount (engine.deviceManager) == xruns)
                return true;
            why = "xruns in every attempt";
        }
        return false;
    }
}
