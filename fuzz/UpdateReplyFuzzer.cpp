// The update server's reply from anywhere: reading it never crashes, and the version
// comparison is a consistent order.
#include "fuzz/FuzzSupport.h"

#include "app/UpdateChecker.h"
#include "engine/io/TextFromBytes.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    const juce::MemoryBlock body (data, size);
    const auto info = UpdateChecker::parseResponse (body, size > 0 && (data[0] & 1) != 0);

    if (info.available)
        check (info.version.isNotEmpty(), "an offered update names its version");

    // Two version texts: the input split at its first line break.
    const auto all = textFromBytes (data, size);
    const auto a = all.upToFirstOccurrenceOf ("\n", false, false);
    const auto b = all.fromFirstOccurrenceOf ("\n", false, false);

    const int ab = UpdateChecker::compareVersions (a, b);
    const int ba = UpdateChecker::compareVersions (b, a);
    check (ab >= -1 && ab <= 1, "compare gives -1, 0 or 1");
    check (ab == -ba, "compare is antisymmetric");
    check (UpdateChecker::compareVersions (a, a) == 0, "a version equals itself");
    return 0;
}
