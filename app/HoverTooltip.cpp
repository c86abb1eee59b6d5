#include "app/HoverTooltip.h"

HoverTooltip::HoverTooltip (juce::Component& w, int delayMs, int rest)
    : watched (w), tipDelayMs (delayMs), restMs (juce::jmax (rest, 2 * delayMs, 1))
{
    watched.addMouseListener (this, true);
}

HoverTooltip::~HoverTooltip()
{
    stopTimer();
    watched.removeMouseListener (this);
    window = nullptr;
}

void HoverTooltip::wake()
{
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (nullptr, tipDelayMs);
    startTimer (restMs);
}

void HoverTooltip::timerCallback()
{
    // A tip on show stays until JUCE's own rules take it away; look again later.
    if (window != nullptr && window->isVisible())
        return;
    stopTimer();
    window = nullptr;
}
