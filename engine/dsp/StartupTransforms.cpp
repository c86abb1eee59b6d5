#include "engine/dsp/StartupTransforms.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

#include <vector>

bool prepareStartupTransforms()
{
    bool allMeasured = true;
    for (int order = RealFft::minOrder; order <= RealFft::maxMeasuredOrder; ++order)
        allMeasured = RealFft::shared (order)->isMeasured() && allMeasured;

    for (std::size_t bins : { 32769, 65537, 131073, 262145 })
        minimumPhaseFromMagnitude (std::vector<float> (bins, 0.0f));
    return allMeasured;
}
