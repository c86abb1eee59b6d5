/*
 * Returns closures that plan nothing until called, each holding its own order or bin count by
 * value.
 */
#include "engine/dsp/StartupTransforms.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

std::vector<std::function<bool()>> startupTransformSteps()
{
    std::vector<std::function<bool()>> steps;
    for (int order = RealFft::minOrder; order <= RealFft::maxMeasuredOrder; ++order)
        steps.push_back ([order] { return RealFft::shared (order)->isMeasured(); });

    // Each count is N / 2 + 1 for a power of two N: 32769 for 65536.
    for (std::size_t bins : { 32769, 65537, 131073, 262145 })
        steps.push_back ([bins]
        {
            minimumPhaseFromMagnitude (std::vector<float> (bins, 0.0f));
            return true;
        });
    return steps;
}
