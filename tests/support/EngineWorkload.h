#pragma once

#include "engine/audio/AudioEngine.h"

#include <array>
#include <vector>

namespace testsupport
{
    // Sets the engine up to do everything its callback can do at once: all 31 equaliser
    // bands, 4 + 4 crossover sections and 10 peaking sections, output gain, the
    // microphone on input 2 and the transfer-function rings. The source is left to the
    // caller. The heaviest load for speed and allocation checks of the callback.
    inline void loadEveryFilter (AudioEngine& engine)
    {
        std::array<float, AudioEngine::numEqBands> gains;
        for (size_t i = 0; i < gains.size(); ++i)
            gains[i] = (i % 2 == 0 ? 3.0f : -2.5f);
        engine.setEQGains (gains.data());

        std::vector<PeakingBand> peaks;
        for (int i = 0; i < 10; ++i)
            peaks.push_back ({ 100.0f * (float) (i + 1), (i % 2 == 0 ? 4.0f : -4.0f), 2.0f });
        engine.setChannelFilters (80.0f, 48, 0, 8000.0f, 48, 1, peaks); // 4 + 4 sections

        engine.eqEnabled = true;
        engine.crossoverEnabled = true;
        engine.outputGain = 0.5f;
        engine.micInputChannel = 1;
        engine.acquireTransferFunction();
    }
}
