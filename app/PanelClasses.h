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
TOLM_PLACEHOLDER_PANEL (OscilloscopePanel,  "scope")
TOLM_PLACEHOLDER_PANEL (SweepPanel,         "sweep")
TOLM_PLACEHOLDER_PANEL (LevelMatchPanel,    "levelmatch")
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
TOLM_PLACEHOLDER_PANEL (SessionPanel,       "session")
TOLM_PLACEHOLDER_PANEL (WaterfallPanel,     "waterfall")
TOLM_PLACEHOLDER_PANEL (THDPanel,           "thd")
TOLM_PLACEHOLDER_PANEL (ImpedancePanel,     "impedance")
TOLM_PLACEHOLDER_PANEL (DistortionPanel,    "distortion")
TOLM_PLACEHOLDER_PANEL (TargetPanel,        "target")
#include "panels/realtime/SPLPanel.h"
TOLM_PLACEHOLDER_PANEL (DelayCalcPanel,     "delay_calc")
TOLM_PLACEHOLDER_PANEL (EQRecommendPanel,   "eq_recommend")
#include "panels/realtime/PinkNoisePanel.h"
TOLM_PLACEHOLDER_PANEL (LRLevelPanel,       "lr_level")
TOLM_PLACEHOLDER_PANEL (ImagingPanel,       "imaging")
TOLM_PLACEHOLDER_PANEL (DashPositionPanel,  "dashpos")
TOLM_PLACEHOLDER_PANEL (ChannelCenterPanel, "channelcenter")
#include "panels/realtime/SpectrogramPanel.h"
TOLM_PLACEHOLDER_PANEL (SoundMeterPanel,    "soundmeter")
TOLM_PLACEHOLDER_PANEL (AcousticsPanel,     "acoustics")
TOLM_PLACEHOLDER_PANEL (XoverAlignPanel,    "xoveralign")
TOLM_PLACEHOLDER_PANEL (ManualPanel,        "manual")

namespace placeholder
{
// The channel selector, as far as the shell reads it: the set of active channel ids
// (empty at start; the crossover screen refuses to open without one).
class ChannelsPanel : public GuidePlaceholder
{
public:
    template <typename... Args>
    explicit ChannelsPanel (Args&&...) : GuidePlaceholder ("channels") {}

    std::set<juce::String> getActiveChannels() const   { return activeChannels; }

    // Replaces the selection, as the channel tiles do, and reports it.
    void setActiveChannels (const std::set<juce::String>& ids)
    {
        activeChannels = ids;
        if (onActiveChannelsChanged)
            onActiveChannelsChanged (activeChannels);
    }

    std::function<void (const std::set<juce::String>& ids)> onActiveChannelsChanged;

private:
    std::set<juce::String> activeChannels;
};

// The crossover designer, as far as the shell feeds it: the active channels it designs
// for. It refuses to open without one and offers the channel screen instead.
class XoverPanel : public GuidePlaceholder,
                   public ScreenHooks
{
public:
    template <typename... Args>
    explicit XoverPanel (Args&&...) : GuidePlaceholder ("xover") {}

    void setEnabledChannels (const std::set<juce::String>& ids)   { enabledChannels = ids; }
    const std::set<juce::String>& getEnabledChannels() const       { return enabledChannels; }

    std::optional<Refusal> refuseToOpen() const override
    {
        if (! enabledChannels.empty())
            return std::nullopt;
        return Refusal { juce::String::fromUTF8 ("채널 선택 필요"),
                         juce::String::fromUTF8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"),
                         "channels" };
    }

private:
    std::set<juce::String> enabledChannels;
};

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

    std::function<std::vector<Measured>()> getMeasured;
    std::vector<Measured> measured;
    int rebuildCount = 0;
};
} // namespace placeholder

using ChannelsPanel = placeholder::ChannelsPanel;
using XoverPanel = placeholder::XoverPanel;
using ChannelTargetPanel = placeholder::ChannelTargetPanel;

#undef TOLM_PLACEHOLDER_PANEL
