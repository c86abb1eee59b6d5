#pragma once

#include "engine/audio/AudioEngine.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

// The level screens on a fake device driven block by block: the microphone (input 0)
// hears each output with its own gain, one block later.
namespace leveltest
{
    struct FakeCar
    {
        explicit FakeCar (std::vector<float> outputGains, int block = 480)
            : gains (std::move (outputGains)), blockSize (block)
        {
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, block, 1, (int) gains.size());
            engine.deviceManager.addAudioCallback (&engine);
            heard.assign ((size_t) block, 0.0f);
        }

        ~FakeCar()
        {
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        // Runs the device for the given time; returns the last block's outputs.
        std::vector<std::vector<float>> run (double seconds)
        {
            std::vector<std::vector<float>> out;
            const int blocks = std::max (1, (int) (seconds * 48000.0 / blockSize));
            for (int b = 0; b < blocks; ++b)
            {
                out.assign (gains.size(), std::vector<float> ((size_t) blockSize, 0.0f));
                std::vector<float*> outPointers;
                for (auto& o : out)
                    outPointers.push_back (o.data());
                const std::vector<const float*> in { heard.data() };
                if (device != nullptr)
                    device->renderBlock (in, outPointers, blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    float sum = 0.0f;
                    for (size_t k = 0; k < gains.size(); ++k)
                        sum += gains[k] * out[k][(size_t) i];
                    heard[(size_t) i] = sum;
                }
            }
            return out;
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        std::vector<float> gains;
        int blockSize;
        std::vector<float> heard;
    };

    // A level screen on a FakeCar with these output gains, at its size in the smallest
    // window; stopped at the end.
    template <typename Panel>
    struct ScreenTest : public ::testing::Test
    {
        explicit ScreenTest (std::vector<float> outputGains) : car (std::move (outputGains))
        {
            shelltest::useProgramFonts();
            panel.setSize (1100 - 180, 700 - 90); // the smallest window less the sidebar and the header
        }

        ~ScreenTest() override { panel.stopActivity(); }

        // Runs the car and the screen's timer, a tick every 100 ms.
        void tick (double seconds)
        {
            for (int t = 0; t < (int) (seconds * 10.0 + 0.5); ++t)
            {
                car.run (0.1);
                panel.timerCallback();
            }
        }

        FakeCar car;
        Panel panel { car.engine };
    };
}
