#pragma once

// The class of every screen that the main component creates. A screen that is not built
// yet is a PlaceholderPanel, declared in the namespace placeholder under the screen's own
// class name and made visible under that name by an alias; it takes the same constructor
// arguments as the real screen. Swapping in the real screen means replacing its line
// below by the include of its header. (The placeholder classes live in their own
// namespace so that they never collide with a real screen class that is already built
// into the program but not yet swapped in here.)

#include "app/ScreenRegistry.h"
#include "panels/common/PlaceholderPanel.h"
#include "panels/common/ScreenHooks.h"

#include <functional>
#include <set>
#include <vector>

// A placeholder with the real screen's class name; takes the real constructor's
// arguments (the engine, or none) and ignores them.
namespace placeholder
{
// A placeholder showing the written guide of its screen's registry row.
class GuidePlaceholder : public PlaceholderPanel
{
public:
    explicit GuidePlaceholder (const char* panelId)
        : PlaceholderPanel (panelId, guideTitle (panelId), guideText (panelId)) {}

private:
    static juce::String guideTitle (const char* id)
    {
        auto* row = ScreenRegistry::program().find (id);
        return row != nullptr ? row->guideTitle : juce::String (id);
    }

    static juce::String guideText (const char* id)
    {
        auto* row = ScreenRegistry::program().find (id);
        return row != nullptr ? row->guide : juce::String();
    }
};
} // namespace placeholder

#define TOLM_PLACEHOLDER_PANEL(ClassName, panelId) \
    namespace placeholder \
    { \
        class ClassName : public GuidePlaceholder \
        { \
        public: \
            template <typename... Args> \
            explicit ClassName (Args&&...) : GuidePlaceholder (panelId) {} \
        }; \
    } \
    using ClassName = placeholder::ClassName;

#include "panels/realtime/LiveEQPanel.h"
#include "panels/realtime/RTAPanel.h"
#include "panels/workbench/OscilloscopePanel.h"
#include "panels/sweep/SweepPanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/session/SessionPanel.h"
#include "panels/sweep/WaterfallPanel.h"
#include "panels/sweep/THDPanel.h"
#include "panels/sweep/ImpedancePanel.h"
#include "panels/sweep/DistortionPanel.h"
#include "panels/tuning/TargetPanel.h"
#include "panels/tuning/XoverPanel.h"
#include "panels/realtime/SPLPanel.h"
#include "panels/setup/DelayCalcPanel.h"
#include "panels/tuning/EQRecommendPanel.h"
#include "panels/tuning/ChannelTargetPanel.h"
#include "panels/realtime/PinkNoisePanel.h"
#include "panels/setup/LRLevelPanel.h"
#include "panels/tuning/ImagingPanel.h"
#include "panels/tuning/DashPositionPanel.h"
#include "panels/tuning/ChannelCenterPanel.h"
#include "panels/realtime/SpectrogramPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "panels/sweep/AcousticsPanel.h"
#include "panels/sweep/XoverAlignPanel.h"
#include "guide/ManualPanel.h"

#undef TOLM_PLACEHOLDER_PANEL
