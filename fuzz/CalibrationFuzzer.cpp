// A microphone calibration file from anywhere: loading never crashes, never takes the
// previous curve away on a failure, and a success holds a sound curve.
#include "fuzz/FuzzSupport.h"

#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "engine/io/TextFromBytes.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // libFuzzer calls this once before the first input, so the level store already points at the
    // scratch folder when loading starts.
    ReferenceLevels::getInstance().useSettingsFile (fuzzsupport::scratchFolder().getChildFile ("levels.settings"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    auto& cal = MicCalibration::getInstance();
    // The calibration object is shared by all inputs of the process, so this describes whatever
    // the last accepted input left behind.
    const auto before = cal.getDescription();

    const auto file = fuzzsupport::writeInput ("mic.txt", data, size);
    juce::String error;
    const bool ok = cal.load (file, error);

    if (! ok)
    {
        check (error.isNotEmpty(), "a refusal says why");
        // The description stands in for the whole curve here; the points themselves are not
        // compared.
        check (cal.getDescription() == before, "a refusal keeps the previous curve");
        return 0;
    }

    check (cal.isLoaded(), "a success holds a curve");
    check (std::isfinite (cal.getSensitivity()), "finite sensitivity");

    // Reaches well outside the audible band at both ends, where a correction may lie beyond the
    // file's own points.
    for (float hz : { 1.0f, 20.0f, 100.0f, 1000.0f, 12345.0f, 20000.0f, 199999.0f })
    {
        const float c = cal.correctionAt (hz);
        check (std::isfinite (c) && std::abs (c) <= 60.0f, "corrections within 60 dB");
    }

    // Parsed again straight from the bytes to get at the point list. Equal neighbours pass, and so
    // do lists of no or one point.
    const auto parsed = MicCalibration::parse (textFromBytes (data, size));
    for (size_t i = 1; i < parsed.frequencies.size(); ++i)
        check (parsed.frequencies[i] >= parsed.frequencies[i - 1], "ascending frequencies");
    return 0;
}
