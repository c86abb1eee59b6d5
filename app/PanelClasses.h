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
TOLM_PLACEHOLDER_PANEL (ManualPanel,        "manual")

namespace placeholder
{
// The channel-target screen, as far as the shell feeds it when it opens: the measured
// channels it scores, pulled afresh every time it opens.
class ChannelTargetPanel : public GuidePlaceholder,
                           public ScreenHooks
{
public:
    struct Measured
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        std::vector<float> magDb;
        double sampleRate = 0.0;
        float snrDb = 0.0f;
    };

    template <typename... Args>
    explicit ChannelTargetPanel (Args&&...) : GuidePlaceholder ("channel_target") {}

    // Rebuilds the channel list from the active set and the measured list.
    void rebuildChannels()   { ++rebuildCount; }

    void screenOpening() override
    {
        measured = getMeasured ? getMeasured() : std::vector<Measured>();
        rebuildChannels();
    }

    // The applied target curve (stored; the real screen rescores with it).
    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& db)
    {
        targetFreqs = freqs;
        targetDb = db;
    }

    std::function<std::vector<Measured>()> getMeasured;
    std::vector<Measured> measured;
    std::vector<float> targetFreqs, targetDb;
    int rebuildCount = 0;
};
} // namespace placeholder

using ChannelTargetPanel = placeholder::ChannelTargetPanel;

#undef TOLM_PLACEHOLDER_PANEL
