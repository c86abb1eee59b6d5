// A session file from anywhere: loading it never crashes, hangs or over-allocates; a
// refused file leaves the record as it was, and an accepted one holds only what the
// reader promises (finite values, sample rates in range, lists within their caps) and
// survives a save and a second load unchanged; every channel it leaves out is named.
#include "fuzz/FuzzSupport.h"

#include "engine/io/TextFromBytes.h"
#include "session/SessionFile.h"

#include <cmath>

namespace
{
    bool allFinite (const std::vector<float>& v)
    {
        for (auto x : v)
            if (! std::isfinite (x))
                return false;
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    const auto file = fuzzsupport::writeInput ("input.tolm", data, size);

    Session::Data record;
    record.title = "before";
    record.channels.resize (2);

    juce::String error;
    Session::LoadReport report;
    if (! Session::load (record, file, error, &report))
    {
        check (error.isNotEmpty(), "a refused file says why");
        check (record.title == "before" && record.channels.size() == 2, "a refused file changes nothing");
        return 0;
    }

    check (error.isEmpty(), "an accepted file leaves the message alone");
    check (report.channelsInFile == (int) record.channels.size() + report.dropped.size(), "every channel left out is named");

    for (const auto& c : record.channels)
    {
        check (c.sampleRate >= Session::minSampleRate && c.sampleRate <= Session::maxSampleRate, "sample rate in range");
        check (std::isfinite (c.delayMs) && std::isfinite (c.snrDb), "finite delay and SNR");
        check (allFinite (c.ir) && allFinite (c.magDb) && allFinite (c.phaseDeg), "finite curves");
        check (c.ir.size() <= Session::maxImpulseFloats && c.magDb.size() <= Session::maxChannelFloats
                   && c.phaseDeg.size() <= Session::maxChannelFloats, "curves within their cap");
    }

    const auto& d = record.distortion;
    check (d.freqs.size() <= Session::maxResultFloats && d.thdPct.size() <= Session::maxResultFloats
               && d.rubBuzzPct.size() <= Session::maxResultFloats, "distortion lists within their cap");
    check (allFinite (d.freqs) && allFinite (d.thdPct) && allFinite (d.rubBuzzPct), "finite distortion lists");
    check (isStrictUtf8 (record.title.toRawUTF8(), record.title.getNumBytesAsUTF8())
               && isStrictUtf8 (record.notes.toRawUTF8(), record.notes.getNumBytesAsUTF8()), "texts are UTF-8 as read");

    // What was read is written and read back the same (but for the time of writing).
    const auto again = fuzzsupport::scratchFolder().getChildFile ("again.tolm");
    check (Session::save (record, again, error), "an accepted record can be saved");

    Session::Data reread;
    check (Session::load (reread, again, error), "a saved record loads");
    check (Session::toJsonText (reread, {}) == Session::toJsonText (record, {}), "save and load change nothing");
    return 0;
}
