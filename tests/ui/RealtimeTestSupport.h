#pragma once

// Helpers for the real-time screen tests: an engine whose audio callback the test drives
// directly with known microphone signals, so the input analyser holds a known spectrum.

#include "app/TolmLookAndFeel.h"
#include "engine/audio/AudioEngine.h"
#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace realtimetest
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // An engine started on a fake 48 kHz device (no real device, no callback thread).
    class DrivenEngine
    {
    public:
        DrivenEngine() { engine.audioDeviceAboutToStart (&device); }
        ~DrivenEngine() { engine.audioDeviceStopped(); }

        // Feeds the microphone (input 0) with numSamples of a sine (amplitude, Hz); enough
        // samples (16384 or more) make the analyser's spectrum that of this tone only.
        void feedSine (double amplitude, double hz, int numSamples = 16384 + block)
        {
            std::vector<float> mic ((size_t) block);
            for (int done = 0; done < numSamples; done += block)
            {
                for (int i = 0; i < block; ++i)
                    mic[(size_t) i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz
                                                                     * (double) (phase + i) / rate));
                phase += block;
                enginetest::runBlock (engine, { mic, mic }, 2, block);
            }
        }

        AudioEngine engine;
        enginetest::FakeDevice device { rate, block };
        long long phase = 0;
    };

    // A real-time screen on a DrivenEngine, with the program's look and fonts, at its
    // size in the main window.
    template <typename Panel>
    class ScreenTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            charttest::useProgramFonts();
            panel = std::make_unique<Panel> (driven.engine);
            panel->setLookAndFeel (&lookAndFeel);
            panel->setBounds (0, 0, 1230, 700);
        }

        void TearDown() override
        {
            panel->setLookAndFeel (nullptr);
            panel.reset();
        }

        DrivenEngine driven;
        // The tests drive the screen's ticks by hand, as its timer does while it runs; a
        // running screen reads the microphone's spectra while subscribed.
        SpectrumAnalyser::Subscription micReader = driven.engine.inputAnalyser->subscribe();
        TolmLookAndFeel lookAndFeel;
        std::unique_ptr<Panel> panel;
    };
}
