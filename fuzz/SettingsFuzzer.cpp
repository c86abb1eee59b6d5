// A settings file from anywhere: reading it never crashes or hangs, the values come out
// finite and within their ranges, and a file that does not parse is kept aside.
#include "fuzz/FuzzSupport.h"

#include "engine/stores/ReferenceLevels.h"
#include "engine/stores/SettingsFileGuard.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;
    using R = ReferenceLevels;

    const bool sound = isSoundSettingsText (data, size);

    const auto file = fuzzsupport::writeInput ("levels.settings", data, size);
    const auto aside = file.getSiblingFile ("levels.settings.broken");
    aside.deleteFile();

    auto& levels = R::getInstance();
    levels.useSettingsFile (file);

    auto within = [] (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; };
    check (within (levels.outputRefDBFS, R::minOutputRefDBFS, R::maxOutputRefDBFS), "outputRefDBFS");
    check (within (levels.targetSPL, R::minTargetSPL, R::maxTargetSPL), "targetSPL");
    check (within (levels.micRefSPL, R::minMicRefSPL, R::maxMicRefSPL), "micRefSPL");
    check (within (levels.micCalOffset, R::minMicCalOffset, R::maxMicCalOffset), "micCalOffset");
    check (within (levels.inputTargetDBFS, R::minInputTargetDBFS, R::maxInputTargetDBFS), "inputTargetDBFS");
    check (levels.micInputChannel >= R::minMicInputChannel && levels.micInputChannel <= R::maxMicInputChannel,
           "micInputChannel");

    if (! sound && size > 0)
    {
        check (aside.existsAsFile() && aside.getSize() == (juce::int64) size, "a broken file is kept aside whole");
        check (! file.exists(), "a broken file is moved, not left to be overwritten");
    }

    // Parsing a sound document again must give the same answer.
    check (isSoundSettingsText (data, size) == sound, "the check is stable");
    return 0;
}
