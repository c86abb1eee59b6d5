#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a screen may ask of the shell when it is about to be shown, so that the shell
// never compares screen ids. A screen that needs nothing of the kind does not inherit it.
// Message thread only.
class ScreenHooks
{
public:
    // Why a screen cannot open now, and the screen that can set things right. The shell
    // asks the user (title, message; "확인" opens the other screen, "취소" stays).
    struct Refusal
    {
        juce::String title;
        juce::String message;
        juce::String otherScreenId;
    };

    virtual ~ScreenHooks() = default;

    // Asked before anything changes; a refusal leaves the current screen on show.
    virtual std::optional<Refusal> refuseToOpen() const   { return std::nullopt; }

    // Called when the screen is being opened, after the screen left was hidden and before
    // this one becomes visible (also when it is opened again while already shown).
    virtual void screenOpening() {}
};
