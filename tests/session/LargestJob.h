#pragma once

#include "engine/analysis/SweepResults.h"
#include "engine/audio/SpeakerChannels.h"
#include "session/SessionFile.h"

#include <cmath>
#include <vector>

// The largest job the screens make: every channel of the channel screen swept for 4 s at
// 768 kHz (2^22 + 1 bins of magnitude and phase, a 195,840-sample impulse each), about
// 650 MB of curves and an 830 MB session file. For the tests and benchmarks of saving,
// loading and reporting it (no test framework here).
namespace reportjob
{
    inline std::vector<SweepResult> largestJob()
    {
        std::vector<SweepResult> list;
        int c = 0;
        for (const auto& channel : sweepChannelTable)
        {
            SweepResult r;
            r.id = channel.id;
            r.name = channel.name;
            r.colour = channel.colour;
            r.sampleRate = Session::maxSampleRate;
            r.delayMs = 2.0f + 0.3f * (float) c;
            r.snrDb = 40.0f;
            r.ir.resize (Session::maxImpulseFloats);
            for (size_t i = 0; i < r.ir.size(); ++i)
                r.ir[i] = (float) std::sin (0.01 * (double) (i + (size_t) c));
            r.magDb.resize (Session::maxChannelFloats);
            r.phaseDeg.resize (Session::maxChannelFloats);
            for (size_t i = 0; i < r.magDb.size(); ++i)
            {
                r.magDb[i] = (float) (-20.0 + 10.0 * std::sin (1.0e-4 * (double) i + c));
                r.phaseDeg[i] = (float) std::fmod (0.37 * (double) i + c, 360.0) - 180.0f;
            }
            list.push_back (std::move (r));
            ++c;
        }
        return list;
    }
}
