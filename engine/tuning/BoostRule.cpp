#include "engine/tuning/BoostRule.h"

namespace BoostRule
{
    bool isNull (double widthOct, float depthDb)
    {
        return depthDb > 0.0f && (widthOct < narrowestBoostOct || (depthDb > deepestBoostDb && widthOct < broadestNullOct));
    }
}
