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

    // Clicks the button and waits for the screen's run to end. False with the reason when
    // it did not start or end.
    inline bool measureThrough (SweepPanel& panel, juce::Button& button, juce::String& why)
    {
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
        return true;
    }
}
