// Sweep results from anywhere (today a list handed to importSweepResults, with the session
// file every loaded .tolm file): what is imported holds sample rates and curves a
// measurement can give, its display curves stay finite in every mode and smoothing, and a
// channel score is either refused or a number from 0 to 100.
//
// Input layout, repeated while bytes last (little-endian, as the regression inputs in
// tests/data/hostile/sweep are written):
//   u8 id, f64 sample rate, f32 delay ms, f32 SNR dB, u8 flags (bit 0 polarity, bit 1
//   certain, bits 2-3 phase mode, bits 4-7 smoothing in 1/4 octaves), u16 ir count,
//   u16 magnitude count, u16 phase count, then the floats of ir, magnitude and phase.
#include "fuzz/FuzzSupport.h"

#include "engine/analysis/SweepResults.h"
#include "engine/tuning/ChannelTarget.h"

#include <cmath>
#include <cstring>

namespace
{
    struct Reader
    {
        const uint8_t* p;
        size_t left;

        template <typename T>
        bool take (T& v)
        {
            if (left < sizeof (T))
                return false;
            std::memcpy (&v, p, sizeof (T));
            p += sizeof (T);
            left -= sizeof (T);
            return true;
        }

        bool takeFloats (std::vector<float>& v, uint16_t count)
        {
            v.resize (count);
            for (auto& x : v)
                if (! take (x))
                    return false;
            return true;
        }
    };

    bool allFinite (const std::vector<float>& v)
    {
        for (float x : v)
            if (! std::isfinite (x))
                return false;
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    static const char* const ids[] = { "fl_tw", "fl_wf", "fr_tw", "sub_l", "ce_tw", "x" };

    Reader in { data, size };
    std::vector<SweepResult> list;
    std::vector<uint8_t> modes;

    for (int records = 0; records < 8; ++records)
    {
        SweepResult s;
        uint8_t id = 0, flags = 0;
        uint16_t irCount = 0, magCount = 0, phaseCount = 0;
        if (! (in.take (id) && in.take (s.sampleRate) && in.take (s.delayMs) && in.take (s.snrDb) && in.take (flags)
               && in.take (irCount) && in.take (magCount) && in.take (phaseCount)))
            break;
        s.id = ids[id % 6];
        s.polarityPositive = (flags & 1) != 0;
        s.polarityCertain = (flags & 2) != 0;
        if (! (in.takeFloats (s.ir, irCount) && in.takeFloats (s.magDb, magCount) && in.takeFloats (s.phaseDeg, phaseCount)))
            break;
        list.push_back (std::move (s));
        modes.push_back (flags);
    }

    int dropped = 0;
    auto results = importSweepResults (list, &dropped);
    check (dropped >= 0 && dropped <= (int) list.size(), "dropped counts records");

    std::vector<float> targetFreqs { 20.0f, 1000.0f, 20000.0f }, targetDb { 3.0f, 0.0f, -6.0f };
    size_t k = 0;
    for (auto& [id, r] : results)
    {
        check (r.sampleRate >= importedSampleRateMin && r.sampleRate <= importedSampleRateMax, "a sample rate a measurement has");
        check (allFinite (r.ir) && allFinite (r.rawMagDb) && allFinite (r.rawPhaseDeg), "finite raw curves");
        check (std::isfinite (r.peakOffsetMs), "finite peak offset");

        const auto flags = modes[std::min (k++, modes.size() - 1)];
        const auto mode = (flags & 4) != 0 ? SweepPhaseMode::asMeasured : SweepPhaseMode::arrivalRemoved;
        reprocessSweepResult (r, (float) (flags >> 4) * 0.25f, mode);
        check (allFinite (r.magDb) && allFinite (r.phaseDeg), "finite display curves");

        if (r.rawMagDb.size() >= 2)
        {
            const auto e = ChannelTarget::evaluate (r.rawMagDb, r.sampleRate, targetFreqs, targetDb,
                                                    ChannelTarget::defaultBand (id));
            if (e.valid)
                check (e.score >= 0.0f && e.score <= 100.0f && std::isfinite (e.rmsDeviationDb), "a score from 0 to 100");
        }
    }
    return 0;
}
